/*
 * Draws a 24-bit picture in memory by asking a callback for each pixel, then hands header and
 * pixels to the bitmap writer; the test pattern is one such callback.
 */
#include "platform/tests/support/bitmap_file.h"

#include <vector>

#include "media/bmp_file.h"

namespace testenv {

bool writeBitmap24(const std::string& path, int32_t width, int32_t height,
                   const std::function<void(int32_t x, int32_t y, uint8_t* bgr)>& pixel, std::string& error) {
    // Bitmap rows are padded to a multiple of 4 bytes: width 3 needs 9 bytes and takes 12.
    const size_t row = (size_t(width) * 3 + 3) / 4 * 4;
    std::vector<uint8_t> pixels(row * size_t(height), 0);
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) pixel(x, y, &pixels[size_t(y) * row + size_t(x) * 3]);
    }
    media::BITMAPINFOHEADER info{};
    info.biSize = sizeof info;
    info.biWidth = width;
    // A positive height means bottom-up, so y = 0 is the lowest row.
    info.biHeight = height;
    info.biPlanes = 1;
    info.biBitCount = 24;
    return media::writeBmpFile(path, info, nullptr, 0, pixels.data(), pixels.size(), error);
}

bool writeTestPattern24(const std::string& path, int32_t width, int32_t height, std::string& error, int32_t dim) {
    return writeBitmap24(path, width, height,
                         [dim](int32_t x, int32_t y, uint8_t* p) {
                             // The sum wraps to 8 bits before the division: 300 becomes 44, and 11
                             // with `dim` 4.
                             p[0] = uint8_t(uint8_t(x * 3 + y) / dim);
                             p[1] = uint8_t(uint8_t(y * 2 + 7) / dim);
                             p[2] = uint8_t(uint8_t((x ^ y) * 5) / dim);
                         },
                         error);
}

}  // namespace testenv
