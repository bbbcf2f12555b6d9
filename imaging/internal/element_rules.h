#pragma once
// Per-element rules that more than one pixel layout shares.
#include <cstdint>

namespace imaging {

// Saturating byte sum and difference of the byte combinations.
inline uint8_t addSaturate8(uint8_t d, uint8_t s) {
    const unsigned v = static_cast<unsigned>(d) + s;
    return static_cast<uint8_t>(v > 255 ? 255 : v);
}
inline uint8_t subtractSaturate8(uint8_t d, uint8_t s) { return static_cast<uint8_t>(d > s ? d - s : 0); }

// The running mean of the byte layouts: the rounded mean of n exposures when the destination holds
// the mean of the first n - 1, with q = 262144 / n. Unsigned 32-bit arithmetic as the rule states.
inline uint8_t runningMeanByte(uint8_t d, uint8_t s, uint32_t q, uint32_t nMinus1) {
    return static_cast<uint8_t>((q * (nMinus1 * d + s) + 131072u) >> 18);
}

// The floating-point running mean of the 16-bit layouts: floor((s + d (n - 1)) / n + 0.5), at most
// 65535. Every term is non-negative, so truncation is the floor; it spares a library call per
// element.
inline uint16_t roundedMean(double shifted, uint16_t d, double weight, double count) {
    const double mean = (shifted + d * weight) / count + 0.5;
    return mean >= 65535.0 ? uint16_t{65535} : static_cast<uint16_t>(static_cast<uint32_t>(mean));
}

// Copies and sums into 16-bit words shift by at most 16: a shift of 16 or more moves every bit of
// a 12- or 10-bit value out of the word.
inline uint32_t clampedShift(int32_t shift) { return shift < 16 ? static_cast<uint32_t>(shift) : 16u; }

inline uint16_t saturate16(uint32_t v) { return static_cast<uint16_t>(v > 65535u ? 65535u : v); }

}  // namespace imaging
