/*
 * Combines newly detected defects with the list read from the camera. Old after-dark C entries go
 * first, then detections and old entries at the same position are resolved so that one gives way.
 * The remaining new defects are cut back to fixed limits, appended with k4 set to 1, and the group
 * counts are rebuilt from the entries. Both arguments are changed in place, and a refusal after
 * the first step can leave them partly changed.
 */
#include "jigs/common/defect_lists.h"
#include "jigs/kelomo/kelomo_defects.h"

namespace jigs::kelomo {
namespace {

// Removes the empty entries among the first n, keeping the order; returns the new n.
int32_t compact(EepromList& e, int32_t n) {
    int32_t kept = 0;
    for (int32_t i = 0; i < n; ++i)
        if (!e.entries[i].empty()) e.entries[kept++] = e.entries[i];
    // Clears the slots left behind by the shift: from X, empty, Y the result is X, Y, empty.
    for (int32_t i = kept; i < n; ++i) e.entries[i] = Entry{};
    return kept;
}

// k4 separates the two families of groups: a C with k4 of 0 counts as DarkC, with any other value
// as AfterC. Bright and D have no after group and give -1 there.
int groupOf(const Entry& e) {
    if (e.k4 == 0) {
        switch (e.rank) {
        case Bright: return EepromList::Bright;
        case A1: case A2: case A3: case B: return EepromList::DarkA1B;
        case C: return EepromList::DarkC;
        case D: return EepromList::DarkD;
        case H: return EepromList::HighH;
        default: return -1;
        }
    }
    switch (e.rank) {
    case A1: case A2: case A3: case B: return EepromList::AfterA1B;
    case C: return EepromList::AfterC;
    case H: return EepromList::AfterH;
    default: return -1;
    }
}

}  // namespace

bool merge(Detected& d, EepromList& e) {
    int32_t n = e.total();
    if (n > EepromList::kCapacity) return false;

    // Old after-dark C entries are measured again each run.
    for (int32_t i = 0; i < n; ++i) {
        Entry& entry = e.entries[i];
        if (entry.rank == C && entry.k4 == 1) {
            entry = Entry{};
            --e.count[EepromList::AfterC];
        }
    }
    n = compact(e, n);

    int32_t replacedA = 0, replacedB = 0;
    for (int32_t i = 0; i < n; ++i) {
        Entry& old = e.entries[i];
        // List 5, the D rank, is left out here and in the append below, so detected D entries
        // never enter the camera's list.
        for (int list : {0, 1, 2, 3, 4, 6}) {
            // An old entry that has given way has no position left to compare with the later
            // lists.
            if (old.empty()) break;
            Entry* found = firstAt(d, list, old.x, old.y);
            if (!found) continue;
            // For list 1 (A2), an old A1 or A2 stays and the detection is cleared; an old entry of
            // another rank is cleared instead.
            if (list <= 2) {
                // A detected A rank gives way to an old entry of the same or a worse A rank.
                if (old.rank >= A1 && old.rank <= list + 1) {
                    *found = Entry{};
                    ++replacedA;
                } else {
                    old = Entry{};
                }
            } else {
                *found = Entry{};
                if (list == 3) ++replacedB;
            }
        }
    }
    n = compact(e, n);

    // Cleared detections still count in d.count, so they are subtracted: counts of 5, 3 and 2 with
    // 4 replaced leave 6 new A entries.
    const int32_t newA = d.count[0] + d.count[1] + d.count[2] - replacedA;
    int32_t newB = d.count[3] - replacedB;
    // B gives way as a whole: 10 new A and 7 new B make 17, so all B are dropped and the 10 A
    // stay.
    if (newA + newB > 16) {
        d.count[3] = 0;
        newB = 0;
    }
    if (newA > 64) return false;
    const int32_t total = e.count[EepromList::AfterA1B] + newB + newA + e.count[EepromList::AfterH];
    if (total > 128) return false;
    // H has priority over C. With a total of 40, 60 H and 50 C make 150, so C goes and 100 remain;
    // with 90 H the sum is already 130 and both go.
    if (d.count[6] + total > 128) {
        d.count[6] = 0;
        d.count[4] = 0;
    } else if (d.count[6] + total + d.count[4] > 128) {
        d.count[4] = 0;
    }

    for (int list : {0, 1, 2, 3, 4, 6}) {
        for (int32_t i = 0; i < d.count[list]; ++i) {
            const Entry& found = d.list(list)[i];
            if (found.empty()) continue;
            if (n >= EepromList::kCapacity) return false;
            Entry& added = e.entries[n++];
            added = found;
            // Puts the entry in an after group in groupOf(), and lets the next run find and drop
            // it if it is a C.
            added.k4 = 1;
        }
    }

    // Counts follow the entries; an entry that fits no group is not kept.
    e.count.fill(0);
    int32_t kept = 0;
    for (int32_t i = 0; i < n; ++i) {
        const int group = groupOf(e.entries[i]);
        if (group < 0) continue;
        ++e.count[group];
        e.entries[kept++] = e.entries[i];
    }
    for (int32_t i = kept; i < n; ++i) e.entries[i] = Entry{};
    return true;
}

}  // namespace jigs::kelomo
