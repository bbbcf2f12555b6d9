#pragma once
// The head's temperature words: a 12-bit two's-complement value in sixteenths of a degree; bits
// 15..8 of the word are bits 11..4, bits 3..0 are bits 3..0, bits 7..4 are not part of it.
#include <cstdint>

inline double ConvertCCDHwTempToAppTemp(uint16_t word) {
    int32_t raw = ((word >> 4) & 0xFF0) | (word & 0xF);
    if (raw & 0x800) raw -= 0x1000;
    return raw * 0.0625;
}
