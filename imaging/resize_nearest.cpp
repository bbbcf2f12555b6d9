// Nearest-neighbour scaling between two described images in 16.16 fixed point.
#include <cstring>

#include "imaging/internal/extent.h"
#include "imaging/internal/gather_kernels.h"
#include "imaging/resize.h"

using namespace imaging;

namespace {

// How rows of an image are laid out: 8-bit images by their bytesPerLine, 16-bit ones packed.
struct Plane {
    // Const for the destination as well, since one struct describes both images; scale casts it
    // away for writing.
    const uint8_t* pixels;
    // Distance in bytes from one row to the next, including any padding.
    uint64_t rowBytes;
    int32_t width;
    int32_t height;
    uint64_t bufferBytes;
};

// Checks one descriptor against the layout the caller expects and fills plane only when everything
// holds; on false, plane is left as it was.
bool describe(const IMAGE_BUFFER* image, int32_t channels, int32_t bytesPerChannel, Plane* plane) {
    if (image == nullptr || image->pixels == nullptr || image->channels != channels ||
        image->bytesPerChannel != bytesPerChannel || image->width < 0 || image->height < 0) {
        return false;
    }
    const int64_t pixelBytes = int64_t{channels} * bytesPerChannel;
    int64_t rowBytes = 0;
    if (bytesPerChannel == 1) {
        if (image->bytesPerLine < 0) {
            return false;
        }
        rowBytes = image->bytesPerLine;
    } else {
        rowBytes = int64_t{image->width} * pixelBytes;  // these rows are never padded
    }
    // The third argument is the number of whole pixels a row has room for: a bytesPerLine of 32
    // with 3-byte pixels gives 10.
    if (!rectangleFits(image->bufferBytes, static_cast<uint64_t>(rowBytes), rowBytes / pixelBytes,
                       pixelBytes, 0, 0, image->width, image->height)) {
        return false;
    }
    plane->pixels = static_cast<const uint8_t*>(image->pixels);
    plane->rowBytes = static_cast<uint64_t>(rowBytes);
    plane->width = image->width;
    plane->height = image->height;
    plane->bufferBytes = image->bufferBytes;
    return true;
}

// Needs nonzero sizes in both planes, which resize ensures. Steps round down, so the last position
// stays below the source size: 5 columns scaled to 3 give stepX = 327680 / 3 = 109226, positions
// 0, 109226 and 218452, and so source columns 0, 1 and 3.
template <size_t PixelBytes>
void scale(const Plane& out, const Plane& in) {
    // Steps in 64 bits for every layout, so that wide images do not overflow.
    const uint64_t stepX = (static_cast<uint64_t>(in.width) << 16) / static_cast<uint64_t>(out.width);
    const uint64_t stepY = (static_cast<uint64_t>(in.height) << 16) / static_cast<uint64_t>(out.height);
    auto* outPixels = const_cast<uint8_t*>(out.pixels);
    if constexpr (PixelBytes == 2 || PixelBytes == 4) {
        // Every row reads the same columns: gather them by a table, chunk by chunk.
        constexpr int32_t kChunk = 2048;
        int32_t index[kChunk];
        for (int32_t c0 = 0; c0 < out.width; c0 += kChunk) {
            // The last chunk takes what is left: a width of 5000 is done as 2048, 2048 and 904.
            const int32_t n = out.width - c0 < kChunk ? out.width - c0 : kChunk;
            // Multiplying gives exactly the position that stepping from column 0 would have
            // reached, so chunks join without a shift.
            uint64_t x = static_cast<uint64_t>(c0) * stepX;
            for (int32_t t = 0; t < n; ++t, x += stepX) {
                index[t] = static_cast<int32_t>(x >> 16);
            }
            // Each chunk runs down the full height before the next begins, so the row position
            // starts again from 0.
            uint64_t y = 0;
            for (int32_t i = 0; i < out.height; ++i, y += stepY) {
                uint8_t* d = outPixels + static_cast<size_t>(i) * out.rowBytes + static_cast<size_t>(c0) * PixelBytes;
                const size_t rowStart = static_cast<size_t>(y >> 16) * in.rowBytes;
                if constexpr (PixelBytes == 4) {
                    gatherPixels4(d, in.pixels + rowStart, index, static_cast<size_t>(n));
                } else {
                    // Columns never decrease along the table, so index[n - 1] is the largest one
                    // read; n is at least 1 here. The last argument is what remains of the source
                    // buffer from this row's start.
                    gatherPixels2(d, in.pixels + rowStart, index, static_cast<size_t>(n), index[n - 1],
                                  in.bufferBytes - rowStart);
                }
            }
        }
        return;
    }
    // Pixels of 1, 3 and 6 bytes are copied one at a time; memcpy puts no alignment demand on
    // either pointer.
    uint64_t y = 0;
    for (int32_t i = 0; i < out.height; ++i, y += stepY) {
        uint8_t* d = outPixels + static_cast<size_t>(i) * out.rowBytes;
        // Enlarging repeats rows: 2 rows scaled to 4 give stepY = 32768 and source rows 0, 0, 1,
        // 1.
        const uint8_t* s = in.pixels + static_cast<size_t>(y >> 16) * in.rowBytes;
        uint64_t x = 0;
        for (int32_t j = 0; j < out.width; ++j, x += stepX) {
            std::memcpy(d + static_cast<size_t>(j) * PixelBytes, s + static_cast<size_t>(x >> 16) * PixelBytes,
                        PixelBytes);
        }
    }
}

// PixelBytes must equal channels x bytesPerChannel, as in 6 for 3 channels of 2 bytes; nothing
// here checks that the callers below keep to it.
template <size_t PixelBytes>
int resize(const IMAGE_BUFFER* dst, const IMAGE_BUFFER* src, int32_t channels, int32_t bytesPerChannel) {
    Plane out{}, in{};
    // Both images are checked before the first write, so a refused call leaves the destination
    // alone.
    if (!describe(dst, channels, bytesPerChannel, &out) || !describe(src, channels, bytesPerChannel, &in)) {
        return 0;
    }
    // Comes before the source test, so an empty destination succeeds even with an empty source,
    // and scale never divides by zero.
    if (out.width == 0 || out.height == 0) {
        return 1;
    }
    if (in.width == 0 || in.height == 0) {
        return 0;  // nothing to take the destination's pixels from
    }
    scale<PixelBytes>(out, in);
    return 1;
}

}  // namespace

extern "C" {

int ResizeNearestGray8(const IMAGE_BUFFER* dst, const IMAGE_BUFFER* src) { return resize<1>(dst, src, 1, 1); }
int ResizeNearestRGB8(const IMAGE_BUFFER* dst, const IMAGE_BUFFER* src) { return resize<3>(dst, src, 3, 1); }
int ResizeNearestRGBX8(const IMAGE_BUFFER* dst, const IMAGE_BUFFER* src) { return resize<4>(dst, src, 4, 1); }
int ResizeNearestGray16(const IMAGE_BUFFER* dst, const IMAGE_BUFFER* src) { return resize<2>(dst, src, 1, 2); }
int ResizeNearestRGB16(const IMAGE_BUFFER* dst, const IMAGE_BUFFER* src) { return resize<6>(dst, src, 3, 2); }

int ResizeNearest(const IMAGE_BUFFER* dst, const IMAGE_BUFFER* src) {
    if (dst == nullptr || src == nullptr || dst->channels != src->channels ||
        dst->bytesPerChannel != src->bytesPerChannel) {
        return 0;  // a layout change is not a resize: say so rather than report a copy never made
    }
    // The layouts are known to be equal by now, so the source's alone selects the routine; sizes
    // and pixel pointers are checked there.
    if (src->bytesPerChannel == 1) {
        switch (src->channels) {
        case 1:
            return ResizeNearestGray8(dst, src);
        case 3:
            return ResizeNearestRGB8(dst, src);
        case 4:
            return ResizeNearestRGBX8(dst, src);
        default:
            return 0;
        }
    }
    if (src->bytesPerChannel == 2) {
        switch (src->channels) {
        case 1:
            return ResizeNearestGray16(dst, src);
        case 3:
            return ResizeNearestRGB16(dst, src);
        default:
            return 0;
        }
    }
    return 0;
}

}  // extern "C"
