/*
 * Finds the defect pixels of a black-corrected frame and sorts them by brightness into the lists
 * of Detected. Thresholds::scale has to run before classify, since the four upper limits start at
 * 0; expandNeighbours then reads the A1 to A3 lists and adds their adjacent pixels to the H list.
 */
#include "jigs/common/jig_frame.h"
#include "jigs/common/shielding.h"
#include "jigs/kelomo/kelomo_defects.h"

namespace jigs::kelomo {

std::span<Entry> Detected::list(int i) {
    switch (i) {
    case 0: return a1;
    case 1: return a2;
    case 2: return a3;
    case 3: return b;
    case 4: return c;
    case 5: return d;
    default: return h;
    }
}

int32_t EepromList::total() const {
    int32_t n = 0;
    for (int32_t c : count) n += c;
    return n;
}

// lm and l are left unscaled, and classify takes them as they are. At 31 degrees the factor is 2,
// so h1 of 3200 becomes 6400.
void Thresholds::scale(double celsius) {
    const double f = temperatureFactor(celsius);
    thH1 = saturate16(h1 * f);
    thH2 = saturate16(h2 * f);
    thH3 = saturate16(h3 * f);
    thM = saturate16(m * f);
}

void setRankBits(Entry& e) {
    static constexpr int32_t bits[7][3] = {{0, 1, 0}, {1, 1, 0}, {0, 0, 1}, {1, 0, 1}, {0, 1, 1}, {1, 1, 1}, {0, 0, 0}};
    // A rank outside A1 to H falls back to the all-zero row that H uses.
    const int32_t* b = bits[e.rank >= A1 && e.rank <= H ? e.rank - 1 : 6];
    e.t0 = b[0];
    e.t1 = b[1];
    e.t2 = b[2];
}

bool classify(const uint16_t* frame, const Thresholds& th, Detected& out) {
    // Each band includes its lower limit and excludes its upper one: with a factor of 1, a pixel
    // of 1000 lies in 816 to 1599 and becomes A3.
    const int32_t low[6] = {th.thH1, th.thH2, th.thH3, th.thM, th.lm, th.l};
    const int32_t high[6] = {INT32_MAX, th.thH1, th.thH2, th.thH3, th.thM, th.lm};
    for (uint32_t y = kClassifyFirstY; y <= kClassifyLastY; ++y) {
        for (uint32_t x = kClassifyFirstX; x <= kClassifyLastX; ++x) {
            const int32_t p = frame[size_t{y} * kFrameWidth + x];
            for (int r = 0; r < 6; ++r) {
                if (p < low[r] || p >= high[r]) continue;
                // An A1 list holding 125 refuses the next match; what was stored before that stays
                // in `out`.
                if (out.count[r] >= Detected::kMost[r]) return false;
                Entry& e = out.list(r)[out.count[r]++];
                e = Entry{};
                e.x = static_cast<int32_t>(x);
                e.y = static_cast<int32_t>(y);
                e.rank = r + 1;
                e.value = p;
                setRankBits(e);
            }
        }
    }
    return true;
}

bool expandNeighbours(Detected& d) {
    static constexpr int32_t offsets[8][2] = {{0, -1}, {0, 1}, {1, 0}, {-1, 0}, {1, -1}, {-1, -1}, {1, 1}, {-1, 1}};
    // A1 marks all eight adjacent pixels, A2 the four direct ones, A3 those above and below: 100
    // A1, 50 A2 and 10 A3 need 1020 places and are refused.
    static constexpr int neighbours[3] = {8, 4, 2};
    int32_t needed = d.count[6];
    for (int r = 0; r < 3; ++r) needed += d.count[r] * neighbours[r];
    // The H list holds 1000: a frame with more neighbours than that is refused, not overrun.
    if (needed > Detected::kCapacity[6]) return false;
    for (int r = 0; r < 3; ++r) {
        for (int32_t i = 0; i < d.count[r]; ++i) {
            const Entry& src = d.list(r)[i];
            for (int k = 0; k < neighbours[r]; ++k) {
                // Defects close together can add the same pixel more than once; duplicates are not
                // dropped here.
                Entry& e = d.h[d.count[6]++];
                e = Entry{};
                e.x = src.x + offsets[k][0];
                e.y = src.y + offsets[k][1];
                e.rank = H;
            }
        }
    }
    return true;
}

}  // namespace jigs::kelomo
