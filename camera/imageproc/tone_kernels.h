#pragma once
// The per-frame table look-ups of the frame step. Where the processor has the vector
// instructions (AVX-512 with byte permutes) they run sixteen pixels at a time; elsewhere they
// are the image routines' loops. Either way the bytes are exactly those of the element rules:
// - 32-bit: blue = lutB[blue], green = lutG[green], red = lutR[red], the fourth byte kept;
// - packed 10-bit: each ten-bit field through its table, values taken modulo 1024, bits 30 and
//   31 cleared;
// - 16-bit: the top twelve bits through the table (values modulo 4096), the low four kept.
#include <cstddef>
#include <cstdint>

namespace tone_kernels {

// 0 (nothing changed) when the image does not fit in `bytes` or a pointer is null.
int ApplyRGB32(uint32_t* pixels, size_t bytes, int32_t width, int32_t height, const uint8_t* lutR,
               const uint8_t* lutG, const uint8_t* lutB);
int ApplyPacked30(uint32_t* pixels, size_t bytes, int32_t width, int32_t height, const uint16_t* lut0,
                  const uint16_t* lut1, const uint16_t* lut2);
int ApplyMono16(uint16_t* pixels, size_t bytes, int32_t width, int32_t height, const int16_t* table12);

// Whether the vector paths are in use; tests turn them off to compare both.
bool VectorPathsAvailable();
bool SetVectorPaths(bool on);  // returns the previous setting

}  // namespace tone_kernels
