#pragma once
// White-balance gains as the camera takes them: the whole part in the high byte and a 7-bit
// fraction (1/128 steps) in the low byte.
#include <cstdint>

// round(gain x 128) split into whole part and fraction, so a fraction that rounds up to a whole
// carries into the whole part (1.999 becomes 2.0, not a low byte of 128).
uint16_t EncodeWhiteBalanceGain(double gain);
double DecodeWhiteBalanceGain(uint16_t word);
