/*
 * Converts the defect list to and from its EEPROM form: a block of five counts, and two words per
 * entry, stored group by group. The group is not stored with an entry; reading recovers it from
 * the counts and the order, so both must agree. The layout is checked before the blocks are
 * accessed, and writing leaves out the gaps that merge and code computation produce.
 */
#include <vector>

#include "jigs/common/eeprom_layout.h"
#include "jigs/common/jig_files.h"
#include "jigs/vorn/vorn_defects.h"

namespace jigs::vorn {
namespace {

bool layoutFits(const EepromAddresses& at, int32_t entries) {
    return eepromLayoutFits(at.counts, EepromList::kGroups, at.entries, entries);
}

}  // namespace


// Coordinates take 12 bits, so up to 4095. An entry at x = 100 with only d2 set gives words[0] =
// 0x4064. bFlag and value have no place here and are lost on storing.
void encodeEntry(const Entry& e, uint16_t words[2]) {
    words[0] = static_cast<uint16_t>((e.x & 0xFFF) | (e.d0 & 1) << 12 | (e.d1 & 1) << 13 | (e.d2 & 1) << 14 |
                                     (e.after & 1) << 15);
    words[1] = static_cast<uint16_t>((e.y & 0xFFF) | (e.direction & 3) << 12 | (e.directionFlag & 1) << 14 |
                                     (e.sideFlag & 1) << 15);
}

// Reverses encodeEntry; bFlag and value come back as 0.
Entry decodeEntry(const uint16_t words[2]) {
    Entry e{};
    e.x = words[0] & 0xFFF;
    e.d0 = words[0] >> 12 & 1;
    e.d1 = words[0] >> 13 & 1;
    e.d2 = words[0] >> 14 & 1;
    e.after = words[0] >> 15 & 1;
    e.y = words[1] & 0xFFF;
    e.direction = words[1] >> 12 & 3;
    e.directionFlag = words[1] >> 14 & 1;
    e.sideFlag = words[1] >> 15 & 1;
    return e;
}

bool readList(const JigCameraApi& api, CAM_HANDLE camera, const EepromAddresses& at, EepromList& list) {
    uint16_t words[EepromList::kGroups] = {};
    // With 0 entries this checks the count block before anything is read; the entry block can be
    // checked only once the counts are known.
    if (!layoutFits(at, 0) ||
        api.getEeprom(camera, 1, at.counts, EepromList::kGroups, words) != 1)
        return false;
    for (int g = 0; g < EepromList::kGroups; ++g) list.count[g] = words[g];
    // Five 16-bit counts add up to 327675 at most, so the sum cannot overflow.
    const int32_t n = list.total();
    // Counts beyond the list block or the EEPROM's end mean a corrupt count block.
    if (n > EepromList::kCapacity || !layoutFits(at, n)) return false;
    std::vector<uint16_t> data(size_t(2 * n));
    if (n > 0 && api.getEeprom(camera, 1, at.entries, uint32_t(2 * n), data.data()) != 1) return false;
    int32_t slot = 0;
    for (int g = 0; g < EepromList::kGroups; ++g) {
        // slot runs on across the groups, while i restarts in each.
        for (int32_t i = 0; i < list.count[g]; ++i, ++slot) {
            list.entries[slot] = decodeEntry(&data[size_t(2 * slot)]);
            list.group[slot] = static_cast<uint8_t>(g);
        }
    }
    list.slots = n;
    return true;
}

bool writeList(const JigCameraApi& api, CAM_HANDLE camera, const EepromAddresses& at, const EepromList& list) {
    const int32_t slots = list.slots;
    if (slots > EepromList::kCapacity) return false;
    // The count block says what follows it: the entries actually stored, group by group.
    int32_t stored = 0;
    // Counted afresh from the filled slots, so the stored counts match the entries written below
    // even where the list has gaps.
    uint16_t words[EepromList::kGroups] = {};
    for (int32_t i = 0; i < slots; ++i) {
        if (list.entries[i].empty()) continue;
        ++stored;
        ++words[list.group[i]];
    }
    // Refused before the first write, so a list that does not fit leaves the camera's data as it
    // was.
    if (!layoutFits(at, stored)) return false;

    bool ok = api.setEeprom(camera, 1, at.counts, EepromList::kGroups, words) == 1;
    TextFile dump = createTextFile("./tmp/imgStrPixelCalbList_AFTER.dat");
    if (dump)
        std::fprintf(dump.get(), "%04d,%04d,%04d,%04d,%04d\n", words[0], words[1], words[2], words[3],
                     words[4]);
    uint32_t address = at.entries;
    for (int32_t i = 0; i < slots; ++i) {
        const Entry& e = list.entries[i];
        if (e.empty()) continue;  // gaps left by the merge close up in the EEPROM
        uint16_t pair[2];
        encodeEntry(e, pair);
        // A failed pair makes the result false, but the remaining pairs are still written.
        if (api.setEeprom(camera, 1, address, 2, pair) != 1) ok = false;
        address += 2;
        if (dump)
            std::fprintf(dump.get(), "%04d,%04d,%02d,%02d,%02d,%02d,%02d,%02d,%02d,%02d,%05d\n", e.x, e.y, e.bFlag,
                         e.d0, e.d1, e.d2, e.after, e.direction, e.directionFlag, e.sideFlag, e.value);
    }
    return ok;
}

}  // namespace jigs::vorn
