/*
 * Works out the correction codes T34 and K0to3 of an entry from which of its eight adjacent pixels
 * are also in the list. A scan of the list records the directions found, and two pure functions
 * turn them into a number. The results depend on positions and ranks, not on codes already set, so
 * positions and ranks must be final before computeCorrectionCodes runs.
 */
#include "jigs/kelomo/kelomo_defects.h"

namespace jigs::kelomo {
namespace {

struct Neighbourhood {
    // up, down, right, left, upper right, upper left, lower right, lower left
    bool seen[8] = {};
    // Counted per matching entry, not per direction: two strong entries on the same pixel add 2.
    int32_t strong = 0;
};

constexpr int32_t kOffsets[8][2] = {{0, -1}, {0, 1}, {1, 0}, {-1, 0}, {1, -1}, {-1, -1}, {1, 1}, {-1, 1}};

// Ranks C and D do not count as neighbours, though a C entry can receive codes itself.
bool isT34Rank(int32_t r) { return (r >= A1 && r <= B) || r == 8 || r == 9; }
bool isKRank(int32_t r) { return isT34Rank(r) || r == H; }
bool isStrongRank(int32_t r) { return (r >= A1 && r <= A3) || r == H; }

Neighbourhood look(const EepromList& e, int32_t n, const Entry& p, bool (*counts)(int32_t)) {
    Neighbourhood hood;
    for (int32_t i = 0; i < n; ++i) {
        const Entry& q = e.entries[i];
        if (q.empty() || !counts(q.rank)) continue;
        for (int k = 0; k < 8; ++k) {
            if (q.x == p.x + kOffsets[k][0] && q.y == p.y + kOffsets[k][1]) {
                hood.seen[k] = true;
                if (isStrongRank(q.rank)) ++hood.strong;
            }
        }
    }
    return hood;
}

}  // namespace

// The vertical neighbours decide first, and the side matters differently for them: up with left
// gives 2, down with left gives 3. No neighbour at all gives 3.
int32_t t34Code(bool up, bool down, bool right, bool left) {
    if (up && down) return 3;
    if (up) return right ? 3 : 2;
    if (down) return left ? 3 : 1;
    if (right) return left ? 3 : 1;
    return left ? 2 : 3;
}

int32_t k0to3Code(bool up, bool down, bool right, bool left, bool upperLeft, bool upperRight, bool lowerLeft,
                  bool lowerRight, int32_t strongNeighbours) {
    if (strongNeighbours == 0) return t34Code(up, down, right, left);
    // Indexed by up 8, down 4, right 2, left 1: up and down make 12, hence code 11. All four make
    // 15, whose -1 passes the choice on to the diagonals.
    static constexpr int32_t table[16] = {3, 2, 1, 8, 1, 9, 1, 6, 2, 2, 10, 4, 11, 5, 7, -1};
    const int index = (up ? 8 : 0) | (down ? 4 : 0) | (right ? 2 : 0) | (left ? 1 : 0);
    if (table[index] >= 0) return table[index];
    const bool mainDiagonal = upperLeft || lowerRight;
    const bool otherDiagonal = upperRight || lowerLeft;
    if (mainDiagonal && otherDiagonal) return 14;
    if (mainDiagonal) return 13;
    if (otherDiagonal) return 12;
    return 15;
}

int32_t t34For(const EepromList& e, const Entry& p) {
    const Neighbourhood h = look(e, e.total(), p, isT34Rank);
    return t34Code(h.seen[0], h.seen[1], h.seen[2], h.seen[3]);
}

int32_t k0to3For(const EepromList& e, const Entry& p) {
    const Neighbourhood h = look(e, e.total(), p, isKRank);
    // The scan stores the right-hand diagonals before the left-hand ones, while k0to3Code takes
    // the left first, hence the order 5, 4, 7, 6.
    return k0to3Code(h.seen[0], h.seen[1], h.seen[2], h.seen[3], h.seen[5], h.seen[4], h.seen[7], h.seen[6], h.strong);
}

void computeCorrectionCodes(EepromList& e) {
    const int32_t n = e.total();
    auto isAfterDefect = [](const Entry& p) { return !p.empty() && p.k4 == 1 && p.rank >= A1 && p.rank <= C; };
    for (int32_t i = 0; i < n; ++i)
        if (isAfterDefect(e.entries[i])) e.entries[i].t34 = t34For(e, e.entries[i]);
    for (int32_t i = 0; i < n; ++i)
        if (isAfterDefect(e.entries[i])) e.entries[i].k0to3 = k0to3For(e, e.entries[i]);
}

}  // namespace jigs::kelomo
