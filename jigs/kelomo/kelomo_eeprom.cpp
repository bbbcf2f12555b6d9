/*
 * Moves the defect list between EepromList and the camera's EEPROM, packing an entry into two
 * 16-bit words and leaving text dumps of what was read and written. readList checks the counts
 * before it fetches and decodes entries; writeList sends the counts first, then the entries that
 * are not empty. Brightness values have no place in the words, so a list read back has them at 0.
 */
#include <vector>

#include "jigs/common/eeprom_layout.h"
#include "jigs/common/jig_files.h"
#include "jigs/kelomo/kelomo_defects.h"

namespace jigs::kelomo {
namespace {

bool layoutFits(const EepromAddresses& at, int32_t entries) {
    return eepromLayoutFits(at.counts, 8, at.entries, entries);
}

}  // namespace

namespace {

// The count block's word order differs from the list block's group order.
constexpr int kWordOfGroup[EepromList::kGroups] = {0, 1, 2, 3, 7, 4, 5, 6};

// The index is T0 + 2 * T1 + 4 * T2, the inverse of setRankBits for ranks A1 to H: A2 has T0 and
// T1 set, so it sits at 3. Changing one table without the other would misread stored lists.
constexpr int32_t kRankOfBits[8] = {H, Bright, A1, A2, A3, B, C, D};

void dumpCounts(std::FILE* f, const EepromList& list) {
    int32_t words[8];
    // Counts are printed in EEPROM word order, so HighH, the fifth group, comes last.
    for (int g = 0; g < EepromList::kGroups; ++g) words[kWordOfGroup[g]] = list.count[g];
    std::fprintf(f, "%04d,%04d,%04d,%04d,%04d,%04d,%04d,%04d\n", words[0], words[1], words[2], words[3], words[4],
                 words[5], words[6], words[7]);
    std::fprintf(f, "欠陥総合計 = %04d\n", list.total());
}

void dumpBefore(const EepromList& list) {
    // The dump is only an aid: when it cannot be created it is skipped, and the read still
    // succeeds.
    TextFile f = createTextFile("./tmp/imgStrPixelDefectList_BEFOR.dat");
    if (!f) return;
    std::fputs("後発画素欠陥実施前EEPROM欠陥情報\n", f.get());
    std::fputs("EEPROMに書き込まれている欠陥情報を読み出し分類したデータ\n", f.get());
    std::fputs("[明時欠陥個数]　, [暗時A1,A2,A3,Ｂ 個数] ，[暗時Ｃ] , [暗時Ｄ] , [後発暗時] , [後発暗時Ｃ] , "
               "[後発高感度Ｈ] , [高感度Ｈ] \n",
               f.get());
    dumpCounts(f.get(), list);
    std::fputs("[Ｘ],[Ｙ],[ランク種],[TO],[T1],[T2],[T34],[K0to3],[K4]\n", f.get());
    for (int32_t i = 0; i < list.total(); ++i) {
        const Entry& e = list.entries[i];
        std::fprintf(f.get(), "%04d,%04d,%02d,%02d,%02d,%02d,%02d,%02d,%02d\n", e.x, e.y, e.rank, e.t0, e.t1, e.t2,
                     e.t34, e.k0to3, e.k4);
    }
}

void dumpAfter(const EepromList& list) {
    TextFile f = createTextFile("./tmp/imgStrPixelDefectList_AFTER.dat");
    if (!f) return;
    std::fputs("後発画素欠陥実施後　EEPROM書込み欠陥情報\n", f.get());
    std::fputs("後発画素欠陥実施後にEEPROMに書き込む欠陥情報データ\n", f.get());
    std::fputs("[明時欠陥個数]　, [暗時A1,A2,A3,Ｂ個数] ，[暗時Ｃ] , [暗時Ｄ] , [後発A1～Ｂ], [後発C],[後発高感度Ｈ],"
               "[高感度H] \n",
               f.get());
    dumpCounts(f.get(), list);
    dumpEntriesWithValues(f.get(), list);
}

}  // namespace

void dumpEntriesWithValues(std::FILE* f, const EepromList& list) {
    std::fputs("[Ｘ],[Ｙ],[ランク種],[TO],[T1],[T2],[T34],[K0to3],[K4],[輝度値]\n", f);
    // Empty entries get a line here too, although writeList does not store them.
    for (int32_t i = 0; i < list.total(); ++i) {
        const Entry& e = list.entries[i];
        std::fprintf(f, "%04d,%04d,%02d,%02d,%02d,%02d,%02d,%02d,%02d,%05d\n", e.x, e.y, e.rank, e.t0, e.t1, e.t2, e.t34,
                     e.k0to3, e.k4, e.value);
    }
}

// Coordinates get 11 bits each, up to 2047, which covers the 1434 x 1050 frame. For x = 100, rank
// A2 and T34 = 3 the first word is 100 + 2048 + 4096 + 49152 = 55396 (0xD864). The masks cut off
// larger values so that they cannot spill into the neighbouring fields.
void encodeEntry(const Entry& e, uint16_t words[2]) {
    words[0] = static_cast<uint16_t>((e.x & 0x7FF) | (e.t0 & 1) << 11 | (e.t1 & 1) << 12 | (e.t2 & 1) << 13 |
                                     (e.t34 & 3) << 14);
    words[1] = static_cast<uint16_t>((e.y & 0x7FF) | (e.k0to3 & 0xF) << 11 | (e.k4 & 1) << 15);
}

Entry decodeEntry(const uint16_t words[2]) {
    Entry e{};
    e.x = words[0] & 0x7FF;
    e.t0 = words[0] >> 11 & 1;
    e.t1 = words[0] >> 12 & 1;
    e.t2 = words[0] >> 13 & 1;
    e.t34 = words[0] >> 14 & 3;
    // The rank is not stored as a number; it comes back from the three T bits.
    e.rank = kRankOfBits[words[0] >> 11 & 7];
    e.y = words[1] & 0x7FF;
    e.k0to3 = words[1] >> 11 & 0xF;
    e.k4 = words[1] >> 15 & 1;
    return e;
}

bool readList(const JigCameraApi& api, CAM_HANDLE camera, const EepromAddresses& at, EepromList& list) {
    uint16_t words[8] = {};
    if (!layoutFits(at, 0) || api.getEeprom(camera, 1, at.counts, 8, words) != 1) return false;
    // Word 0 keeps 10 bits, the others 12. From here on the list's counts are overwritten, so
    // after a later failure they no longer match its entries and the list must not be used.
    for (int g = 0; g < EepromList::kGroups; ++g)
        list.count[g] = words[kWordOfGroup[g]] & (kWordOfGroup[g] == 0 ? 0x3FF : 0xFFF);
    // Eight masked counts can add up to 1023 + 7 * 4095 = 29688, far above the 3000 entries the
    // array holds.
    const int32_t n = list.total();
    // A count block that promises more than the list block holds, or than the EEPROM has room
    // for, is corrupt.
    if (n > EepromList::kCapacity || !layoutFits(at, n)) return false;
    std::vector<uint16_t> data(size_t(2 * n));
    if (n > 0 && api.getEeprom(camera, 1, at.entries, uint32_t(2 * n), data.data()) != 1) return false;
    for (int32_t i = 0; i < n; ++i) list.entries[i] = decodeEntry(&data[size_t(2 * i)]);
    dumpBefore(list);
    return true;
}

bool writeList(const JigCameraApi& api, CAM_HANDLE camera, const EepromAddresses& at, const EepromList& list) {
    const int32_t n = list.total();
    if (n > EepromList::kCapacity) return false;
    // Empty entries are skipped when writing, so they are left out of the room needed.
    int32_t stored = 0;
    for (int32_t i = 0; i < n; ++i)
        if (!list.entries[i].empty()) ++stored;
    if (!layoutFits(at, stored)) return false;

    bool ok = true;
    uint16_t words[8];
    for (int g = 0; g < EepromList::kGroups; ++g) words[kWordOfGroup[g]] = static_cast<uint16_t>(list.count[g]);
    // The counts go out before the entries, and a refusal here does not stop the entries from
    // following.
    ok = api.setEeprom(camera, 1, at.counts, 8, words) == 1;
    uint32_t address = at.entries;
    for (int32_t i = 0; i < n; ++i) {
        const Entry& e = list.entries[i];
        if (e.empty()) continue;
        uint16_t pair[2];
        encodeEntry(e, pair);
        // A refused word is remembered, the rest still go out so the list is as whole as it can be.
        if (api.setEeprom(camera, 1, address, 2, pair) != 1) ok = false;
        // The address moves on even after a refused write, so later entries keep their places;
        // empty entries leave no gap. With the default layout the third stored entry goes to 8204.
        address += 2;
    }
    // Written even when the camera refused a word, so the dump shows what was meant to be stored.
    dumpAfter(list);
    return ok;
}

}  // namespace jigs::kelomo
