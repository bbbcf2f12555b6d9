/*
 * Works out the correction codes of the list entries from the defects around them. It runs in two
 * passes, first over pixels whose column and row have the same parity, then over the mixed ones,
 * each with its own decision rules. Neighbours are looked up in a snapshot taken before the pass,
 * so the outcome does not depend on slot order. Results go back into the live list.
 */
#include <vector>

#include "jigs/vorn/vorn_defects.h"

namespace jigs::vorn {
namespace {

// Same-colour neighbours two pixels away, in the order of their direction codes 1 to 4.
constexpr int32_t kSameColour[4][2] = {{0, -2}, {0, 2}, {2, 0}, {-2, 0}};
// One column and one row away keeps the parity relation of the coordinates, as a step of two does,
// so a pixel's neighbours always belong to its own pass.
constexpr int32_t kDiagonal[4][2] = {{1, -1}, {-1, -1}, {1, 1}, {-1, 1}};

// Kind 1 covers rank A and entries with d1 set but d2 clear; kind 2 is rank B. Ranks C and D, with
// d1 and d2 both 1, give 0.
int kindOf(const Entry& q) {
    if ((q.d1 == 0 && q.bFlag == 0) || (q.d1 == 1 && q.d2 == 0)) return 1;
    if (q.d1 == 0 && q.bFlag == 1) return 2;
    return 0;
}

struct Around {
    int32_t sameKind1 = 0, sameKind2 = 0, diagonalKind1 = 0;
    // Direction code (1 up, 2 down, 3 right, 4 left) of the first defective same-colour
    // neighbour, preferring a counted one; 0 when there is none.
    int32_t direction = 0;
};

// Scans the whole snapshot for one pixel. The lowest direction code wins whatever the list order;
// a kind 0 neighbour sets the direction only if no counted one exists.
Around look(const std::vector<Entry>& copy, const Entry& p) {
    Around a;
    int32_t anyDirection = 0;
    for (const Entry& q : copy) {
        if (q.empty()) continue;
        const int kind = kindOf(q);
        for (int k = 0; k < 4; ++k) {
            if (q.x == p.x + kSameColour[k][0] && q.y == p.y + kSameColour[k][1]) {
                if (kind == 1) ++a.sameKind1;
                if (kind == 2) ++a.sameKind2;
                if (kind != 0 && (a.direction == 0 || k + 1 < a.direction)) a.direction = k + 1;
                if (anyDirection == 0 || k + 1 < anyDirection) anyDirection = k + 1;
            }
            if (q.x == p.x + kDiagonal[k][0] && q.y == p.y + kDiagonal[k][1] && kind == 1) ++a.diagonalKind1;
        }
    }
    if (a.direction == 0) a.direction = anyDirection;
    return a;
}

// Results 1, 2, 3, 4 are stored as 2, 3, 1, 0, which fits two bits. Result 4 and "none" both store
// 0, so directionFlag is what separates them.
void applyResult(Entry& p, int32_t result) {
    static constexpr int32_t direction[5] = {0, 2, 3, 1, 0};
    p.direction = direction[result];
    p.directionFlag = result == 0 ? 0 : 1;
}

constexpr int32_t kRemove = -1;

// A B entry with a kind 1 or kind 2 neighbour is removed. For d1 = 0 and d2 = 1, no direction is
// given when there are no counted neighbours, or when there are two or more of both kinds.
int32_t sameParityResult(const Entry& p, const Around& a) {
    const int32_t i = a.sameKind1, j = a.sameKind2;
    if (p.d1 != 0) return a.direction;
    if (p.bFlag == 1) return i + j > 0 ? kRemove : 0;
    if (p.d2 != 1) return a.direction;
    if (i == 0 && j == 0) return 0;
    if (i == 0) return a.direction;
    if (i == 1 || j == 0 || j == 1) return a.direction;
    return 0;
}

// A direction comes out in one case alone: two or more diagonal neighbours and exactly one
// same-colour neighbour of kind 1. The other cases are told apart by side.
void mixedParityResult(const Entry& p, const Around& a, int32_t& result, int32_t& side) {
    const int32_t same = a.sameKind1, diag = a.diagonalKind1;
    result = 0;
    if (p.d1 != 0) side = 1;
    else if (p.bFlag == 1) side = diag == 0 ? 1 : 0;
    else if (p.d2 != 1) side = 1;
    else if (diag == 0) side = 1;
    else if (diag == 1) side = same > 0 ? 0 : 1;
    else if (same == 0) side = 0;
    else if (same == 1) {
        result = a.direction;
        side = 0;
    } else side = 1;
}

bool sameParity(const Entry& p) { return (p.x % 2) == (p.y % 2); }

}  // namespace

void computeCorrectionCodes(EepromList& e) {
    // The snapshot keeps entries this pass removes. Two B entries at (100, 100) and (102, 100)
    // thus see each other and both go; on the live list the second would stay.
    std::vector<Entry> copy(e.entries, e.entries + e.slots);
    for (int32_t i = 0; i < e.slots; ++i) {
        Entry& p = e.entries[i];
        if (p.empty() || !sameParity(p)) continue;
        const int32_t result = sameParityResult(p, look(copy, p));
        if (result == kRemove) {
            // The slot becomes a gap and slots stays as it is; group[i] survives, so the right
            // count is lowered.
            p = Entry{};
            --e.count[e.group[i]];
        } else {
            applyResult(p, result);
        }
    }
    copy.assign(e.entries, e.entries + e.slots);
    for (int32_t i = 0; i < e.slots; ++i) {
        Entry& p = e.entries[i];
        if (p.empty() || sameParity(p)) continue;
        int32_t result = 0, side = 0;
        mixedParityResult(p, look(copy, p), result, side);
        applyResult(p, result);
        p.sideFlag = side;
    }
}

}  // namespace jigs::vorn
