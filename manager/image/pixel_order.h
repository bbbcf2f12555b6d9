#pragma once
// Red-green-blue rows to the blue-green-red order of our bitmaps and back (the same exchange of
// the first and third byte of every pixel).
#include <cstddef>
#include <cstdint>

namespace manager {

// `dst` and `src` may be the same row; otherwise they must not overlap.
void SwapRedBlue24(uint8_t* dst, const uint8_t* src, size_t pixels);

}  // namespace manager
