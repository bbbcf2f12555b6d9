// Pictures of the simulated heads turned in place.
#include "board/sim/sensor_mounting.h"

#include <algorithm>
#include <cstddef>

namespace {

void SwapPixels(uint8_t* a, uint8_t* b, int32_t pixelBytes) { std::swap_ranges(a, a + pixelBytes, b); }

void MirrorRow(uint8_t* row, int32_t width, int32_t pixelBytes) {
    for (int32_t left = 0, right = width - 1; left < right; ++left, --right) {
        SwapPixels(row + size_t(left) * pixelBytes, row + size_t(right) * pixelBytes, pixelBytes);
    }
}

}  // namespace

void OrientPixelsInPlace(uint8_t* pixels, int32_t width, int32_t height, int32_t pixelBytes, int32_t orientation) {
    if (!pixels || width <= 0 || height <= 0 || pixelBytes <= 0) return;
    const size_t row = size_t(width) * size_t(pixelBytes);
    const bool flip = orientation == 1 || orientation == 3;
    const bool mirror = orientation == 2 || orientation == 3;
    if (flip) {
        for (int32_t top = 0, bottom = height - 1; top < bottom; ++top, --bottom) {
            std::swap_ranges(pixels + size_t(top) * row, pixels + size_t(top + 1) * row, pixels + size_t(bottom) * row);
        }
    }
    if (mirror) {
        for (int32_t y = 0; y < height; ++y) MirrorRow(pixels + size_t(y) * row, width, pixelBytes);
    }
}
