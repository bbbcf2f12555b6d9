#pragma once
// Row kernel of the nearest-neighbour samplers: picks source pixels by a table of column indices,
// with vector gathers where the processor has them.
#include <cstddef>
#include <cstdint>

namespace imaging {

// Destination pixel j = the source pixel at column index[j] of `row`, for j < count; pixels of
// 4 bytes.
void gatherPixels4(uint8_t* dst, const uint8_t* row, const int32_t* index, size_t count);

// The same for 2-byte pixels. The vector path reads 4 bytes per pixel, so it runs only when
// `readableBytes` from `row` reach 2 bytes past the pixel at `maxIndex`.
void gatherPixels2(uint8_t* dst, const uint8_t* row, const int32_t* index, size_t count, int32_t maxIndex,
                   size_t readableBytes);

}  // namespace imaging
