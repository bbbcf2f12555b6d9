// Windows bitmaps through the platform's bounded BMP reader and writer.
#include <bit>
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "manager/image/file_formats.h"

namespace manager {

namespace {

uint8_t Channel(uint32_t pixel, uint32_t mask) {
    // An absent channel reads as 0. The test must come first: an empty mask would give a shift of
    // 32 and a division by zero.
    if (mask == 0) return 0;
    const int shift = std::countr_zero(mask);
    const uint64_t maximum = mask >> shift;
    // Scales the channel to 0..255, rounded to nearest. For mask 0x7C00 the maximum is 31, so 16
    // becomes (16 * 255 + 15) / 31 = 132. The product needs 64 bits when a mask is wide.
    return uint8_t((uint64_t((pixel & mask) >> shift) * 255 + maximum / 2) / maximum);
}

// An inch is 0.0254 m, hence the factor 10000 / 254; adding 127 rounds to nearest. 72 dpi gives
// 720127 / 254 = 2835.
int32_t PerMeterOf(int32_t dpi) { return int32_t((int64_t(dpi) * 10000 + 127) / 254); }

}  // namespace

bool DecodeBmp(const uint8_t* data, size_t size, Bitmap& bitmap, std::string& error) {
    media::BmpImage bmp;
    if (!media::parseBmp(data, size, bmp, error)) return false;
    const int bits = bmp.info.biBitCount;
    Bitmap out;
    // 16 and 32 bits are expanded to 24, so any fourth channel is dropped. Smaller depths stay as
    // they are, and one such as 2 is refused below.
    const int depth = bits <= 8 ? bits : 24;
    if (depth != 1 && depth != 4 && depth != 8 && depth != 24) {
        error = "a bitmap of " + std::to_string(bits) + " bits per pixel is not supported";
        return false;
    }
    if (!out.Create(bmp.width(), bmp.height(), depth, bmp.topDown(), InitialPixels::kPaddingOnly)) {
        error = "the bitmap is too large";
        return false;
    }
    if (bits <= 8) {
        out.Palette() = bmp.palette;
        // Fills a short palette with black up to the depth's full size and cuts a longer one, so
        // every index a pixel can hold has an entry.
        out.Palette().resize(size_t(1) << bits, media::RGBQUAD{0, 0, 0, 0});
    }
    uint32_t masks[3] = {bmp.masks[0], bmp.masks[1], bmp.masks[2]};
    if (bmp.info.biCompression != media::kBitmapBitFields) {
        // Without explicit masks, 16-bit pixels are 5-5-5 with the top bit unused, and 32-bit
        // pixels have 8 bits per channel.
        if (bits == 16) { masks[0] = 0x7C00; masks[1] = 0x03E0; masks[2] = 0x001F; }
        if (bits == 32) { masks[0] = 0xFF0000; masks[1] = 0xFF00; masks[2] = 0xFF; }
    }
    for (int32_t y = 0; y < out.Height(); ++y) {
        const uint8_t* src = bmp.pixels.data() + size_t(y) * bmp.rowBytes;
        uint8_t* dst = out.StoredRow(y);
        if (bits <= 8 || bits == 24) {
            // The file's row order was passed to Create, so rows are copied without flipping. The
            // smaller length keeps the copy inside both rows.
            std::memcpy(dst, src, std::min<size_t>(out.Stride(), bmp.rowBytes));
            continue;
        }
        // 16 and 32 bits: each pixel's channels through their masks into blue, green, red.
        for (int32_t x = 0; x < out.Width(); ++x) {
            uint32_t p = 0;
            if (bits == 16) p = uint32_t(src[2 * x]) | uint32_t(src[2 * x + 1]) << 8;
            else std::memcpy(&p, src + 4 * size_t(x), 4);
            dst[3 * x] = Channel(p, masks[2]);
            dst[3 * x + 1] = Channel(p, masks[1]);
            dst[3 * x + 2] = Channel(p, masks[0]);
        }
    }
    out.SetResolution(DpiOf(bmp.info.biXPelsPerMeter, ResolutionUnit::kMetre),
                      DpiOf(bmp.info.biYPelsPerMeter, ResolutionUnit::kMetre));
    // The caller's bitmap is replaced only once decoding has succeeded.
    bitmap = std::move(out);
    return true;
}

bool EncodeBmp(const Bitmap& bitmap, std::vector<uint8_t>& out, std::string& error) {
    media::BITMAPINFOHEADER info{};
    info.biSize = 40;
    info.biWidth = bitmap.Width();
    // A negative height marks rows stored from the top down, so the pixel bytes can be written in
    // their stored order.
    info.biHeight = bitmap.TopDown() ? -bitmap.Height() : bitmap.Height();
    info.biPlanes = 1;
    info.biBitCount = uint16_t(bitmap.BitsPerPixel());
    info.biCompression = media::kBitmapRgb;
    info.biXPelsPerMeter = PerMeterOf(bitmap.XResolution());
    info.biYPelsPerMeter = PerMeterOf(bitmap.YResolution());
    const auto& palette = bitmap.Palette();
    return media::encodeBmp(info, palette.empty() ? nullptr : palette.data(), palette.size(), bitmap.Bits().data(),
                               bitmap.Bits().size(), out, error);
}

}  // namespace manager
