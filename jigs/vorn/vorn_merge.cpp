/*
 * Folds newly detected A and B defects into the EEPROM list. Detections already known are blanked,
 * the rest checked against limits, then appended as After entries. Both arguments are changed;
 * ranks C and D are not looked at.
 */
#include "jigs/common/defect_lists.h"
#include "jigs/vorn/vorn_defects.h"

namespace jigs::vorn {
bool merge(Detected& d, EepromList& e) {
    if (e.slots > EepromList::kCapacity) return false;
    int32_t removedA = 0, removedB = 0;
    // Blanked detections still count in d.count, so removedA and removedB are kept to work out how
    // many are really new.
    for (int32_t i = 0; i < e.slots; ++i) {
        const Entry& old = e.entries[i];
        const int g = e.group[i];
        if (old.empty() || !(g == EepromList::Bright || g == EepromList::Dark || g == EepromList::After)) continue;
        if (Entry* found = firstAt(d, 0, old.x, old.y)) {
            *found = Entry{};
            ++removedA;
        }
        if (Entry* found = firstAt(d, 1, old.x, old.y)) {
            *found = Entry{};
            ++removedB;
        }
    }

    const int32_t newA = d.count[0] - removedA;
    const int32_t newB = d.count[1] - removedB;
    if (newA + newB > 16) d.count[1] = 0;
    // Up to here only d has changed: a merge refused by these limits leaves the EEPROM list as it
    // was.
    if (newA > 64) return false;
    if (d.count[1] - removedB + newA + e.count[EepromList::After] > 128) return false;
    if (newA == 0 && d.count[1] - removedB == 0) return true;

    // A new A or B defect supersedes a long-time entry at its place.
    for (int32_t i = 0; i < e.slots; ++i) {
        Entry& old = e.entries[i];
        const int g = e.group[i];
        if (old.empty() || !(g == EepromList::LongTime1 || g == EepromList::LongTime2)) continue;
        if (firstAt(d, 0, old.x, old.y) || firstAt(d, 1, old.x, old.y)) {
            // Slots do not move; the gap is skipped later by the code computation and by
            // writeList().
            old = Entry{};
            --e.count[g];
        }
    }

    for (int list : {0, 1}) {
        for (int32_t i = 0; i < d.count[list]; ++i) {
            const Entry& found = d.list(list)[i];
            if (found.empty()) continue;
            // Gaps use up capacity too, since new entries go after the last slot.
            if (e.slots >= EepromList::kCapacity) return false;
            Entry& added = e.entries[e.slots];
            // Rank bits and codes start at 0; computeCorrectionCodes() sets the codes afterwards.
            added = Entry{};
            added.x = found.x;
            added.y = found.y;
            added.bFlag = found.bFlag;
            added.value = found.value;
            added.after = 1;
            e.group[e.slots++] = EepromList::After;
            ++e.count[EepromList::After];
        }
    }
    return true;
}

}  // namespace jigs::vorn
