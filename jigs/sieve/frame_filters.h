#pragma once
// Filters over frames of unsigned 16-bit pixels stored row after row. Each refuses (false,
// destination untouched) arguments it cannot honour instead of dividing by zero or reading
// outside the frame.
#include <cstdint>

namespace jigs {

// destination = per-pixel sum of the four frames / divisor (unsigned, truncating, low 16 bits).
bool normalizePicture(const uint16_t* const frames[4], uint16_t* destination, int32_t divisor, uint32_t width,
                      uint32_t height);

// Per-plane median and box mean over the four planes of the 2 x 2 mosaic; the frame's width and
// height must be even. The median's kernel must fit in a plane; the mean clips its window.
bool medianFilter(const uint16_t* source, uint16_t* destination, uint32_t width, uint32_t height, uint32_t kernelWidth,
                  uint32_t kernelHeight);
bool meanFilter(const uint16_t* source, uint16_t* destination, uint32_t width, uint32_t height, uint32_t kernelWidth,
                uint32_t kernelHeight);

}  // namespace jigs
