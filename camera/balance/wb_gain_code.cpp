/*
 * Packs a gain counted in 1/128 steps into two bytes and back: 1.5 is 192 steps, 0x0140.
 */
#include "camera/balance/wb_gain_code.h"

#include <cmath>

uint16_t EncodeWhiteBalanceGain(double gain) {
    const auto steps = static_cast<uint32_t>(std::lround(gain * 128.0));
    return static_cast<uint16_t>(((steps >> 7) << 8) | (steps & 0x7F));
}

double DecodeWhiteBalanceGain(uint16_t word) { return (word & 0x7F) / 128.0 + (word >> 8); }
