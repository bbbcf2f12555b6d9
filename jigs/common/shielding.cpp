/*
 * Measures how dark and how even a frame is and supplies the corrections built on that.
 * ShieldingWindows::measure must run before the other methods, which read the sums it leaves;
 * subtractBlack changes the frame in place, so windows measured earlier do not follow it.
 */
#include "jigs/common/shielding.h"

#include <cmath>

#include "jigs/common/jig_frame.h"

namespace jigs {

void ShieldingWindows::measure(const uint16_t* frame) {
    for (auto& column : sums) column.fill(0);
    for (size_t c = 0; c < kColumns.size(); ++c) {
        for (size_t r = 0; r < kRows.size(); ++r) {
            // 4096 pixels of at most 65535 add up to 268431360, which fits a signed 32-bit value.
            int32_t sum = 0;
            for (uint32_t y = kRows[r]; y < kRows[r] + kSize; ++y) {
                const uint16_t* row = frame + size_t{y} * kFrameWidth;
                for (uint32_t x = kColumns[c]; x < kColumns[c] + kSize; ++x) sum += row[x];
            }
            sums[c][r] = sum;
        }
    }
}

bool ShieldingWindows::anyMeanAbove(int32_t limit) const {
    for (const auto& column : sums)
        for (int32_t sum : column)
            if (sum / static_cast<int32_t>(kPixels) > limit) return true;
    return false;
}

int32_t ShieldingWindows::shadingLevel() const {
    int32_t total = 0;
    for (const auto& column : sums)
        for (int32_t sum : column) total += sum / static_cast<int32_t>(kPixels);
    return total / 25;
}

void subtractBlack(uint16_t* frame, int32_t black) {
    for (size_t i = 0; i < kFramePixels; ++i) {
        const int32_t v = int32_t{frame[i]} - black;
        frame[i] = static_cast<uint16_t>(v < 0 ? 0 : v);
    }
}

double temperatureFactor(double celsius) {
    // The factor doubles every 8 degrees: 31 gives 2.0, 27 about 1.41.
    return celsius <= 23.0 ? 1.0 : std::pow(2.0, (celsius - 23.0) * 0.125);
}

uint16_t saturate16(double value) {
    // The negated test also sends NaN to 0.
    if (!(value > 0.0)) return 0;
    if (value >= 65535.0) return 65535;
    return static_cast<uint16_t>(value);
}

}  // namespace jigs
