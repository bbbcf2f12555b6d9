/*
 * Sorts the bright pixels of a black-corrected frame into four ranks by value. The two upper
 * thresholds follow the temperature and must be scaled before classification; the two lower ones
 * are used as set.
 */
#include "jigs/common/jig_frame.h"
#include "jigs/common/shielding.h"
#include "jigs/vorn/vorn_defects.h"

namespace jigs::vorn {

std::span<Entry> Detected::list(int i) {
    switch (i) {
    case 0: return a;
    case 1: return b;
    case 2: return c;
    default: return d;
    }
}

int32_t EepromList::total() const {
    int32_t n = 0;
    for (int32_t c : count) n += c;
    return n;
}

void Thresholds::scale(double celsius) {
    const double f = temperatureFactor(celsius);
    // Clamped to 16 bits, so a hot sensor raises the limit to 65535 instead of wrapping round to a
    // small one.
    thH = saturate16(darkRef * f * 1.825);
    thM = saturate16(darkRef * f * 0.75);
}

// Appends after the entries already counted, so the caller must zero the counts first.
bool classify(const uint16_t* frame, const Thresholds& th, Detected& out) {
    // Strict bounds on both sides: a pixel equal to a threshold is in no rank.
    const int32_t low[4] = {th.thH, th.thM, th.lm, th.l};
    // The lower limit of one rank is the upper limit of the next, so with descending thresholds a
    // pixel fits at most one rank. Rank A is open upwards.
    const int32_t high[4] = {INT32_MAX, th.thH, th.thM, th.lm};
    static constexpr int32_t bits[4][4] = {{0, 0, 1, 0}, {0, 0, 1, 1}, {0, 1, 1, 0}, {1, 1, 1, 0}};  // D0 D1 D2 B
    bool complete = true;
    for (uint32_t y = kClassifyFirstY; y <= kClassifyLastY; ++y) {
        for (uint32_t x = kClassifyFirstX; x <= kClassifyLastX; ++x) {
            const int32_t p = frame[size_t{y} * kFrameWidth + x];
            for (int r = 0; r < 4; ++r) {
                if (p <= low[r] || p >= high[r]) continue;
                if (out.count[r] >= Detected::kMost[r]) {
                    complete = false;
                    continue;
                }
                Entry& e = out.list(r)[out.count[r]++];
                e = Entry{};
                e.x = static_cast<int32_t>(x);
                e.y = static_cast<int32_t>(y);
                e.d0 = bits[r][0];
                e.d1 = bits[r][1];
                e.d2 = bits[r][2];
                e.bFlag = bits[r][3];
                e.value = p;
            }
        }
    }
    return complete;
}

}  // namespace jigs::vorn
