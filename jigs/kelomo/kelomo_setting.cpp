// The standalone setting: a whole defect list from the caller's bright-time list and four dark
// frames, written into the camera in one block.
#include <memory>
#include <vector>

#include "jigs/common/defect_lists.h"
#include "jigs/common/eeprom_layout.h"
#include "jigs/common/jig_files.h"
#include "jigs/common/region_check.h"
#include "jigs/common/standalone_setting.h"
#include "jigs/kelomo/kelomo_setting.h"

namespace jigs::kelomo {
namespace {

// Differs from kResultSection, under which detect() writes, so equal key names do not overwrite
// each other.
constexpr const char* kSection = "DARK_TIME_DEFECT_CHECK";

bool samePlace(const Entry& a, const Entry& b) { return a.x == b.x && a.y == b.y; }

// Rank 9 is handled as a bright-time defect here and in removeOverlaps(). The A ranks, B and H
// share one region group; other unknown ranks fall into none.
int regionGroupOf(int32_t rank) {
    if (rank == Bright || rank == 9) return kRegionBright;
    if ((rank >= A1 && rank <= B) || rank == H) return kRegionDark;
    if (rank == C) return kRegionC;
    if (rank == D) return kRegionD;
    return kRegionNone;
}

// The spellings are the keys of the result file, so correcting one would write the value under a
// different key.
void writeCounts(const EepromList& list, const std::string& resultFile) {
    writeResult(kSection, "Bridht Defects_cnt", list.count[EepromList::Bright], resultFile);
    writeResult(kSection, "Dark Defects_cnt", list.count[EepromList::DarkA1B], resultFile);
    writeResult(kSection, "LongTime1 Defects_cnt", list.count[EepromList::DarkC], resultFile);
    writeResult(kSection, "LongTime2 Defects_cnt", list.count[EepromList::DarkD], resultFile);
    writeResult(kSection, "High Sensitivity Defects_cnt", list.count[EepromList::HighH], resultFile);
}

void writeFinalDump(const EepromList& list) {
    TextFile f = createTextFile("strCommonPixelDefectList.txt");
    // The dump is informative: if the file cannot be created, the setting goes on without it.
    if (!f) return;
    std::fputs("暗時欠陥情報\n", f.get());
    std::fputs("欠陥リストの最終結果。すべての重複を消しこんだ最終データ\n", f.get());
    std::fputs("[明時欠陥個数]　, [暗時A1,A2,A3,Ｂ,個数] ，[暗時Ｃ] , [暗時Ｄ], [高感度Ｈ] \n", f.get());
    std::fprintf(f.get(), "%04d,%04d,%04d,%04d,%04d\n", list.count[EepromList::Bright], list.count[EepromList::DarkA1B],
                 list.count[EepromList::DarkC], list.count[EepromList::DarkD], list.count[EepromList::HighH]);
    std::fprintf(f.get(), "欠陥総合計 = %04d\n", list.total());
    dumpEntriesWithValues(f.get(), list);
}

}  // namespace

void removeOverlaps(std::vector<Entry>& bright, Detected& d) {
    std::vector<Entry> kept;
    // Works on a copy, so a changed rank reaches the result through `kept`. H, list 6, is not
    // compared here; buildFinalList() leaves out the H entries whose place is taken.
    for (Entry b : bright) {
        bool removed = false;
        for (int list = 0; list < 6 && !removed; ++list) {
            Entry* found = firstAt(d, list, b.x, b.y);
            if (!found) continue;
            // An A1 removes the bright entry only for rank 8 or 9; with another rank the entry
            // stays and the search goes on through the later lists.
            if (list == 0) removed = b.rank == Bright || b.rank == 9;
            else if (list <= 2) removed = true;
            else if (list == 3) {
                // The loop continues after this, so a C or D at the same position is cleared too.
                b.rank = Bright;  // a bright-time defect that is also a B keeps its bright place
                *found = Entry{};
            } else {
                *found = Entry{};
            }
        }
        if (!removed) kept.push_back(b);
    }
    bright.swap(kept);
    // Closes the gaps left by cleared detections; buildFinalList() copies up to each count without
    // testing for empty entries.
    for (int list = 0; list < 6; ++list) dropEmpty(d, list);
}

// Lays the groups out one after another: bright, A1 to B, C, D, then H. Each append raises the
// count of its group, so total() matches the number of entries. A false from a full list leaves
// `out` partly filled.
bool buildFinalList(const std::vector<Entry>& bright, const Detected& d, EepromList& out) {
    out.count.fill(0);
    int32_t n = 0;
    auto append = [&](const Entry& e, EepromList::Group g) {
        if (n >= EepromList::kCapacity) return false;
        out.entries[n++] = e;
        ++out.count[g];
        return true;
    };
    for (const Entry& b : bright)
        if (!append(b, EepromList::Bright)) return false;
    for (int list = 0; list < 4; ++list)
        for (int32_t i = 0; i < d.count[list]; ++i)
            if (!append(d.list(list)[i], EepromList::DarkA1B)) return false;
    for (int32_t i = 0; i < d.count[4]; ++i)
        if (!append(d.c[i], EepromList::DarkC)) return false;
    for (int32_t i = 0; i < d.count[5]; ++i)
        if (!append(d.d[i], EepromList::DarkD)) return false;
    // H entries are compared with the entries of the other groups only, so `others` is fixed
    // before the first H is added. Two H entries at one position are both kept.
    const int32_t others = n;
    for (int32_t i = 0; i < d.count[6]; ++i) {
        bool held = false;
        for (int32_t j = 0; j < others && !held; ++j) held = samePlace(out.entries[j], d.h[i]);
        // An H whose position is held is skipped and is no failure; false is returned only when
        // the list is full.
        if (!held && !append(d.h[i], EepromList::HighH)) return false;
    }
    return true;
}

// Codes over the whole final list: T34 for every entry but D and H, K0to3 for every entry but
// D; those get 0 rather than whatever the entry before them had.
void computeFinalCodes(EepromList& list) {
    // Both helpers take the whole list, so this belongs after the last removal and before
    // prepareBlock() encodes the entries. The second pass starts once every t34 is set. An H gets
    // 0 for t34 but still a computed k0to3.
    for (int32_t i = 0; i < list.total(); ++i) {
        Entry& p = list.entries[i];
        p.t34 = (p.rank == D || p.rank == H) ? 0 : t34For(list, p);
    }
    for (int32_t i = 0; i < list.total(); ++i) {
        Entry& p = list.entries[i];
        p.k0to3 = p.rank == D ? 0 : k0to3For(list, p);
    }
}

namespace {

// The monochrome steps of the shared standalone setting.
struct StandaloneSteps : StandaloneStepsBase<DarkTimeJig, Detected, EepromList> {
    using StandaloneStepsBase::StandaloneStepsBase;
    using Entry = kelomo::Entry;
    static constexpr int32_t kCapacity = EepromList::kCapacity;
    static constexpr bool kColour = false;

    // Filled by prepareBlock() and sent by write(), which therefore depends on it having run.
    std::vector<uint16_t> counts, words;

    bool detect() { return jig.detect(baseName, api, camera, frames, *d); }
    // The qualified name is needed, because the member function hides the free function of the
    // same name.
    void removeOverlaps(std::vector<Entry>& bright) { kelomo::removeOverlaps(bright, *d); }
    bool buildFinalList(const std::vector<Entry>& bright) { return kelomo::buildFinalList(bright, *d, *list); }
    // Item i describes entry i. keepUncut() relies on that match, so the list must not change
    // between the two calls.
    std::vector<RegionItem> regionItems() const {
        std::vector<RegionItem> items;
        for (int32_t i = 0; i < list->total(); ++i) {
            const Entry& e = list->entries[i];
            items.push_back({e.x, e.y, regionGroupOf(e.rank), e.value});
        }
        return items;
    }
    void keepUncut(const std::vector<RegionItem>& items) {
        int32_t kept = 0;
        // Taken before the loop because each removal lowers a count. With 10 entries and 3
        // removed, a fresh total() would fall to 7 and the last entries would not be visited.
        const int32_t total = list->total();
        for (int32_t i = 0; i < total; ++i) {
            if (items[size_t(i)].removed) {
                // A removed entry that is not a C is counted off the D group, so the region check
                // may mark only C and D entries. Any other rank would put the counts out of step
                // with the entries.
                --list->count[list->entries[i].rank == C ? EepromList::DarkC : EepromList::DarkD];
                continue;
            }
            // Shifts entries forward in place; `kept` never passes i, so nothing unread is
            // overwritten and the group order stays.
            list->entries[kept++] = list->entries[i];
        }
    }
    void regionFailed() { writeCounts(*list, resultFile); }
    void regionPassed(int32_t level) { writeResult(kSection, "DarkthＬ", level, resultFile); }
    void codes() { computeFinalCodes(*list); }
    bool prepareBlock() {
        // Count words as the camera keeps them; the after groups are empty in a fresh list.
        const int32_t n = list->total();
        counts = {static_cast<uint16_t>(list->count[EepromList::Bright]),
                  static_cast<uint16_t>(list->count[EepromList::DarkA1B]),
                  static_cast<uint16_t>(list->count[EepromList::DarkC]),
                  static_cast<uint16_t>(list->count[EepromList::DarkD]),
                  0, 0, 0,
                  static_cast<uint16_t>(list->count[EepromList::HighH])};
        // Checked before anything is sent. With the default addresses, the 8 count words from 8192
        // end at 8200, where the entries begin.
        if (!eepromLayoutFits(jig.addresses.counts, 8, jig.addresses.entries, n)) return false;
        // Two words per entry: 3 entries take 6 words, and the last one starts at words[4].
        words.assign(size_t(2 * n), 0);
        for (int32_t i = 0; i < n; ++i) encodeEntry(list->entries[i], &words[size_t(2 * i)]);
        return true;
    }
    bool write() {
        const EepromAddresses& at = jig.addresses;
        bool written = api.setEeprom(camera, 1, at.counts, 8, counts.data()) == 1;
        // The counts are read back once written, as the camera's own tools do; the values are not used.
        uint16_t readBack[8];
        api.getEeprom(camera, 1, at.counts, 8, readBack);
        // An empty list sends its zero counts and no entry block.
        if (!words.empty())
            written = api.setEeprom(camera, 1, at.entries, uint32_t(words.size()), words.data()) == 1 && written;
        return written;
    }
    void finish() {
        writeFinalDump(*list);
        writeCounts(*list, resultFile);
    }
};

}  // namespace

// The shared runner sets the order of the steps; this call supplies the monochrome step type and
// the settings file.
int standaloneSetting(const JigCameraApi& api, const std::string& baseName, CAM_HANDLE camera,
                      const uint16_t* const frames[4], const int32_t* brightList) {
    return runStandaloneSetting<StandaloneSteps>(api, baseName, camera, frames, brightList, kSettingsFile);
}

}  // namespace jigs::kelomo
