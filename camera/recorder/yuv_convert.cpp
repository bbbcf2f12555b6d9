/*
 * Turns padded 24-bit rows into three consecutive planes: full-size luma, then blue and red
 * difference with both sides halved and rounded up. Luma is computed per pixel, chroma from the
 * colour sums of each 2 x 2 block. The destination must hold all three planes, 17 bytes for a 3 x
 * 3 image.
 */
#include "camera/recorder/yuv_convert.h"

#include <cstddef>

#include "imaging/region_operations.h"

void ConvertBgr24ToYuv420(const uint8_t* source, int32_t width, int32_t height, uint8_t* destination) {
    if (!source || !destination || width <= 0 || height <= 0) return;
    const size_t w = static_cast<size_t>(width);
    const size_t h = static_cast<size_t>(height);
    const auto sourceRow = static_cast<size_t>(Rgb24RowBytes(width));
    const size_t chromaWidth = (w + 1) / 2;
    const size_t chromaHeight = (h + 1) / 2;
    uint8_t* luma = destination;
    uint8_t* blueDifference = destination + w * h;
    uint8_t* redDifference = blueDifference + chromaWidth * chromaHeight;

    for (size_t y = 0; y < h; ++y) {
        const uint8_t* pixel = source + y * sourceRow;
        uint8_t* out = luma + y * w;
        for (size_t x = 0; x < w; ++x, pixel += 3) {
            out[x] = RecordedLuma(pixel);
        }
    }
    for (size_t by = 0; by < chromaHeight; ++by) {
        // For h = 3 the block row by = 1 has only row 2, since 3 < 3 is false; reading a second
        // row would run past the image.
        const size_t rows = (2 * by + 1 < h) ? 2 : 1;
        for (size_t bx = 0; bx < chromaWidth; ++bx) {
            const size_t columns = (2 * bx + 1 < w) ? 2 : 1;
            int32_t blue = 0;
            int32_t green = 0;
            int32_t red = 0;
            for (size_t r = 0; r < rows; ++r) {
                const uint8_t* pixel = source + (2 * by + r) * sourceRow + 2 * bx * 3;
                for (size_t c = 0; c < columns; ++c, pixel += 3) {
                    blue += pixel[0];
                    green += pixel[1];
                    red += pixel[2];
                }
            }
            // Arithmetic shifts (floor) of the weighted sums; the divisor stays 1024 for partial blocks.
            const int32_t cb = ((128 * blue - 85 * green - 43 * red + 511) >> 10) + 128;
            const int32_t cr = ((128 * red - 107 * green - 21 * blue + 511) >> 10) + 128;
            // Adding 511 rather than 512 keeps the value within a byte: four blue pixels give
            // (130560 + 511) >> 10 = 127, so cb is 255, where 512 would give 256 and wrap to 0.
            blueDifference[by * chromaWidth + bx] = static_cast<uint8_t>(cb);
            redDifference[by * chromaWidth + bx] = static_cast<uint8_t>(cr);
        }
    }
}
