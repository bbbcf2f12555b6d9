#pragma once
// The 25 light-shielding windows of 64 x 64 pixels spread over the dark frame: their means say
// whether the camera was shielded, give the shading level and, at the centre, the black level.
#include <array>
#include <cstdint>

namespace jigs {

struct ShieldingWindows {
    static constexpr std::array<uint32_t, 5> kColumns{184, 428, 664, 904, 1144};
    static constexpr std::array<uint32_t, 5> kRows{96, 296, 496, 696, 896};
    static constexpr uint32_t kSize = 64;
    static constexpr uint32_t kPixels = kSize * kSize;

    // Sums indexed by column origin, then row origin.
    std::array<std::array<int32_t, 5>, 5> sums{};

    // Fills the sums from a 1434 x 1050 frame.
    void measure(const uint16_t* frame);
    // True when any window mean is above `limit`.
    bool anyMeanAbove(int32_t limit) const;
    // Sum of the 25 truncated means / 25.
    int32_t shadingLevel() const;
    // Mean of the centre window (column 664, row 496).
    int32_t blackLevel() const { return sums[2][2] / static_cast<int32_t>(kPixels); }
};

// Subtracts `black` from every pixel of a 1434 x 1050 frame; negative results become 0.
void subtractBlack(uint16_t* frame, int32_t black);

// 2 ^ ((T - 23) / 8) above 23 degrees, else 1.
double temperatureFactor(double celsius);
// Thresholds live in 16 bits: scaled values above 65535 stay at 65535 instead of wrapping.
uint16_t saturate16(double value);

}  // namespace jigs
