#pragma once
// Extent checks shared by the image routines: every routine proves that what it touches lies in
// the caller's buffer before it touches anything.
#include <cstddef>
#include <cstdint>

namespace imaging {

// Whether a x b x c bytes fit in `have` bytes, without overflow.
inline bool productFits(uint64_t have, uint64_t a, uint64_t b, uint64_t c = 1) {
    uint64_t ab = 0;
    uint64_t abc = 0;
    if (__builtin_mul_overflow(a, b, &ab) || __builtin_mul_overflow(ab, c, &abc)) {
        return false;
    }
    return abc <= have;
}

// A rectangle of width x height elements at (x, y) of a plane whose rows lie `strideBytes` apart,
// each element `elementBytes` wide: it must not start left of or above the plane, must not run past
// the row length (`rowElements`), and its last element must end inside `bufferBytes`.
inline bool rectangleFits(uint64_t bufferBytes, uint64_t strideBytes, int64_t rowElements,
                          int64_t elementBytes, int64_t x, int64_t y, int64_t width,
                          int64_t height) {
    if (x < 0 || y < 0 || width < 0 || height < 0 || rowElements < 0) {
        return false;
    }
    if (x + width > rowElements) {
        return false;
    }
    if (width == 0 || height == 0) {
        return true;
    }
    // Wide arithmetic: a hostile stride times a row count may pass 2^64.
    const unsigned __int128 lastRowStart =
        static_cast<unsigned __int128>(static_cast<uint64_t>(y) + height - 1) * strideBytes;
    const unsigned __int128 end =
        lastRowStart + static_cast<unsigned __int128>(static_cast<uint64_t>(x) + width) * elementBytes;
    return end <= bufferBytes;
}

// Same, for a plane whose stride is given in elements.
inline bool elementRectangleFits(uint64_t bufferBytes, int32_t strideElements, int64_t elementBytes,
                                 int64_t x, int64_t y, int64_t width, int64_t height) {
    if (strideElements < 0) {
        return false;
    }
    return rectangleFits(bufferBytes, static_cast<uint64_t>(strideElements) * elementBytes,
                         strideElements, elementBytes, x, y, width, height);
}

// A rectangle with no row or no column: accepted once its checks pass, with nothing to walk. The
// other extent may be huge, so callers return before their row loops.
inline bool emptyArea(int64_t width, int64_t height) { return width == 0 || height == 0; }

// Row length of the padded 24-bit layout.
inline int64_t paddedRgb24RowBytes(int64_t width) { return (width * 3 + 3) / 4 * 4; }

}  // namespace imaging
