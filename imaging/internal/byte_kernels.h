#pragma once
// Packed byte arithmetic on one row: the saturating and averaging combinations of the region
// operations, vectorised where the processor allows and identical to the per-byte rules.
#include <cstddef>
#include <cstdint>

namespace imaging {

void addSaturateBytes(uint8_t* dst, const uint8_t* src, size_t count);      // min(d + s, 255)
void subtractSaturateBytes(uint8_t* dst, const uint8_t* src, size_t count); // max(d - s, 0)
void averageBytes(uint8_t* dst, const uint8_t* src, size_t count);          // (d + s + 1) >> 1

}  // namespace imaging
