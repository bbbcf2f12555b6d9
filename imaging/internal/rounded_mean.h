#pragma once
// The floating-point running mean of the 16-bit layouts: floor((s + d (n - 1)) / n + 0.5), at most
// 65535.
#include <cstdint>

namespace imaging {

// Every term is non-negative, so truncation is the floor; it spares a library call per element.
inline uint16_t roundedMean(double shifted, uint16_t d, double weight, double count) {
    const double mean = (shifted + d * weight) / count + 0.5;
    return mean >= 65535.0 ? uint16_t{65535} : static_cast<uint16_t>(static_cast<uint32_t>(mean));
}

}  // namespace imaging
