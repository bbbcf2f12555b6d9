// Mirror, flip and 180-degree rotation inside the image's own buffer.
#include "imaging/orient_in_place.h"

#include "imaging/image_buffer.h"
#include "imaging/internal/extent.h"
#include "imaging/internal/orient_kernels.h"

using namespace imaging;

namespace {

// Rows `rowBytes` apart; the last row needs only its pixels.
bool fits(const void* pixels, size_t bytes, int32_t width, int32_t height, int64_t rowBytes,
          int64_t pixelBytes) {
    // The order of the tests matters: negative sides are rejected before the row length, which
    // would then be negative too, is cast to unsigned. For 24-bit pixels of width 5 and height 2
    // the rows are 16 bytes apart and 16 + 15 = 31 bytes are enough.
    return pixels != nullptr && width >= 0 && height >= 0 &&
           rectangleFits(bytes, static_cast<uint64_t>(rowBytes), width, pixelBytes, 0, 0, width, height);
}

// 0 when refused, 1 when the image is empty (nothing to move, however long its other side), -1
// when there is work.
int verdict(const void* pixels, size_t bytes, int32_t width, int32_t height, int64_t rowBytes, int64_t pixelBytes) {
    if (!fits(pixels, bytes, width, height, rowBytes, pixelBytes)) {
        return 0;
    }
    // The public routines return any answer of 0 or more unchanged and start moving pixels only on
    // -1.
    return emptyArea(width, height) ? 1 : -1;
}

// The four layout checks differ only in row distance and pixel size. They share one signature so
// that the templates below can take any of them as a parameter.
int verdict8(const uint8_t* p, size_t bytes, int32_t w, int32_t h) { return verdict(p, bytes, w, h, w, 1); }
// Widened before multiplying, because four times a large 32-bit width would overflow int32_t.
int verdict32(const uint32_t* p, size_t bytes, int32_t w, int32_t h) { return verdict(p, bytes, w, h, int64_t{w} * 4, 4); }
int verdict24(const uint8_t* p, size_t bytes, int32_t w, int32_t h) {
    // This is the one layout with padded rows: the row length is rounded up to a multiple of four,
    // so 5 pixels take 15 bytes in a row of 16.
    return verdict(p, bytes, w, h, paddedRgb24RowBytes(w), 3);
}
int verdict48(const uint16_t* p, size_t bytes, int32_t w, int32_t h) { return verdict(p, bytes, w, h, int64_t{w} * 6, 6); }

// Used only after verdict24 has answered -1, so the width is positive and the conversion to size_t
// keeps its value.
size_t rowBytes24(int32_t w) { return static_cast<size_t>(paddedRgb24RowBytes(w)); }

// Swaps row r with row height - 1 - r, only the first `usedBytes` of each row.
void flipRows(uint8_t* pixels, size_t rowBytes, size_t usedBytes, int32_t height) {
    // Stopping at half the height gives each row one exchange; going on would swap the rows back.
    // With height 5, rows 0 and 4 and then 1 and 3 change places while row 2 stays. The two rows
    // are never the same one, as swapBytes requires.
    for (int32_t r = 0; r < height / 2; ++r) {
        swapBytes(pixels + static_cast<size_t>(r) * rowBytes,
                  pixels + static_cast<size_t>(height - 1 - r) * rowBytes, usedBytes);
    }
}

template <class T>
using InPlaceFn = int (*)(T*, size_t, int32_t, int32_t);
template <class T>
using VerdictFn = int (*)(const T*, size_t, int32_t, int32_t);

// The dispatchers' codes: 0 moves nothing but checks the image like the others, 10, 11 and 12 go
// to the layout's members.
template <class T>
int orientInPlace(T* pixels, size_t bytes, int32_t width, int32_t height, int32_t code,
                  VerdictFn<T> check, InPlaceFn<T> mirror, InPlaceFn<T> flip, InPlaceFn<T> rotate) {
    switch (code) {
    case IMAGE_ORIENT_NONE:
        // The check answers -1 for a valid image with pixels and 1 for an empty one; both become
        // 1, since nothing has to move.
        return check(pixels, bytes, width, height) == 0 ? 0 : 1;
    case IMAGE_ORIENT_MIRROR:
        return mirror(pixels, bytes, width, height);
    case IMAGE_ORIENT_FLIP:
        return flip(pixels, bytes, width, height);
    case IMAGE_ORIENT_ROTATE180:
        return rotate(pixels, bytes, width, height);
    // Every other code is refused with the image untouched, including IMAGE_ORIENT_NONE_ALT.
    default:
        return 0;
    }
}

// Layouts of one element a pixel in rows of exactly `width` pixels.
template <class T>
using SwapReversedFn = void (*)(T*, T*, size_t, size_t);

// Reverses each row onto itself through the kernel's in-place form, where both pointers are the
// same row.
template <class T>
int mirrorExactRows(T* pixels, size_t bytes, int32_t width, int32_t height, VerdictFn<T> check,
                    SwapReversedFn<T> swapReversed) {
    if (const int v = check(pixels, bytes, width, height); v >= 0) {
        return v;
    }
    const size_t w = static_cast<size_t>(width);
    for (int32_t r = 0; r < height; ++r) {
        T* row = pixels + static_cast<size_t>(r) * w;
        // Half the width is the number of pairs. With 5 pixels, 0 and 4 and then 1 and 3 are
        // exchanged, and pixel 2 stays. Passing w would exchange each pair twice and restore the
        // row.
        swapReversed(row, row, w, w / 2);
    }
    return 1;
}

template <class T>
int flipExactRows(T* pixels, size_t bytes, int32_t width, int32_t height, VerdictFn<T> check) {
    if (const int v = check(pixels, bytes, width, height); v >= 0) {
        return v;
    }
    const size_t rowBytes = static_cast<size_t>(width) * sizeof(T);
    // These rows have no padding, so the distance between rows and the bytes to swap are the same
    // number.
    flipRows(reinterpret_cast<uint8_t*>(pixels), rowBytes, rowBytes, height);
    return 1;
}

template <class T>
int rotateExactRows(T* pixels, size_t bytes, int32_t width, int32_t height, VerdictFn<T> check,
                    SwapReversedFn<T> swapReversed) {
    if (const int v = check(pixels, bytes, width, height); v >= 0) {
        return v;
    }
    // The whole image is treated as one sequence, which also covers an odd height without a
    // separate step for the middle row. A 3 x 3 image has 9 pixels and 4 pairs; the centre pixel,
    // index 4, stays in place.
    const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
    swapReversed(pixels, pixels, count, count / 2);
    return 1;
}

}  // namespace

extern "C" {

int MirrorInPlace8(uint8_t* pixels, size_t bytes, int32_t width, int32_t height) {
    return mirrorExactRows(pixels, bytes, width, height, verdict8, swapReversed8);
}

int FlipInPlace8(uint8_t* pixels, size_t bytes, int32_t width, int32_t height) {
    return flipExactRows(pixels, bytes, width, height, verdict8);
}

int Rotate180InPlace8(uint8_t* pixels, size_t bytes, int32_t width, int32_t height) {
    return rotateExactRows(pixels, bytes, width, height, verdict8, swapReversed8);
}

int MirrorInPlace32(uint32_t* pixels, size_t bytes, int32_t width, int32_t height) {
    return mirrorExactRows(pixels, bytes, width, height, verdict32, swapReversed32);
}

int FlipInPlace32(uint32_t* pixels, size_t bytes, int32_t width, int32_t height) {
    return flipExactRows(pixels, bytes, width, height, verdict32);
}

int Rotate180InPlace32(uint32_t* pixels, size_t bytes, int32_t width, int32_t height) {
    return rotateExactRows(pixels, bytes, width, height, verdict32, swapReversed32);
}

int MirrorInPlace24(uint8_t* pixels, size_t bytes, int32_t width, int32_t height) {
    if (const int v = verdict24(pixels, bytes, width, height); v >= 0) {
        return v;
    }
    const size_t w = static_cast<size_t>(width);
    const size_t stride = rowBytes24(width);
    for (int32_t r = 0; r < height; ++r) {
        // The row start is counted in bytes with the padded stride, while the kernel counts in
        // pixels. The padding therefore stays at the end of its row.
        uint8_t* row = pixels + static_cast<size_t>(r) * stride;
        swapReversed24(row, row, w, w / 2);
    }
    return 1;
}

int FlipInPlace24(uint8_t* pixels, size_t bytes, int32_t width, int32_t height) {
    if (const int v = verdict24(pixels, bytes, width, height); v >= 0) {
        return v;
    }
    // Swaps the pixel bytes only. The check does not demand padding after the last row, so
    // swapping full strides could run past the buffer: with width 5 and height 2, a buffer of 31
    // bytes is accepted, but two full rows need 32.
    flipRows(pixels, rowBytes24(width), static_cast<size_t>(width) * 3, height);
    return 1;
}

int Rotate180InPlace24(uint8_t* pixels, size_t bytes, int32_t width, int32_t height) {
    if (const int v = verdict24(pixels, bytes, width, height); v >= 0) {
        return v;
    }
    // Row pairs from the outside in, skipping the padding; an odd middle row is mirrored.
    const size_t w = static_cast<size_t>(width);
    // The image cannot be reversed as a single sequence like the other layouts, because the
    // padding between rows would be mixed into the pixels.
    const size_t stride = rowBytes24(width);
    for (int32_t r = 0; r < height / 2; ++r) {
        // The pair count is the full width here because the two rows differ, so each pixel is
        // exchanged once. Rows A B and C D become D C and B A.
        swapReversed24(pixels + static_cast<size_t>(r) * stride,
                       pixels + static_cast<size_t>(height - 1 - r) * stride, w, w);
    }
    if (height % 2 == 1) {
        // The middle row is its own partner, so it takes the in-place form with half the width.
        // Without this step an odd-height image would keep that row unrotated.
        uint8_t* middle = pixels + static_cast<size_t>(height / 2) * stride;
        swapReversed24(middle, middle, w, w / 2);
    }
    return 1;
}

int MirrorInPlace48(uint16_t* pixels, size_t bytes, int32_t width, int32_t height) {
    if (const int v = verdict48(pixels, bytes, width, height); v >= 0) {
        return v;
    }
    const size_t w = static_cast<size_t>(width);
    for (int32_t r = 0; r < height; ++r) {
        // The pointer steps in 16-bit words, three to a pixel, whereas the kernel takes its counts
        // in pixels.
        uint16_t* row = pixels + static_cast<size_t>(r) * w * 3;
        swapReversed48(row, row, w, w / 2);
    }
    return 1;
}

int FlipInPlace48(uint16_t* pixels, size_t bytes, int32_t width, int32_t height) {
    if (const int v = verdict48(pixels, bytes, width, height); v >= 0) {
        return v;
    }
    // flipRows works on bytes, so the row length is six bytes a pixel and the pointer is cast to
    // match.
    const size_t rowBytes = static_cast<size_t>(width) * 6;
    flipRows(reinterpret_cast<uint8_t*>(pixels), rowBytes, rowBytes, height);
    return 1;
}

int Rotate180InPlace48(uint16_t* pixels, size_t bytes, int32_t width, int32_t height) {
    if (const int v = verdict48(pixels, bytes, width, height); v >= 0) {
        return v;
    }
    // Counts pixels, not words: the kernel moves each group of three words as a unit, so the
    // channels keep their order. One sequence is enough because these rows have no padding.
    const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
    swapReversed48(pixels, pixels, count, count / 2);
    return 1;
}

// The check and the three operations handed over must belong to the same layout. The operation
// repeats the check itself, so the dispatcher calls it only for the code that moves nothing.
int OrientInPlace8(uint8_t* pixels, size_t bytes, int32_t width, int32_t height, int32_t code) {
    return orientInPlace(pixels, bytes, width, height, code, verdict8, MirrorInPlace8, FlipInPlace8,
                         Rotate180InPlace8);
}

int OrientInPlace32(uint32_t* pixels, size_t bytes, int32_t width, int32_t height, int32_t code) {
    return orientInPlace(pixels, bytes, width, height, code, verdict32, MirrorInPlace32, FlipInPlace32,
                         Rotate180InPlace32);
}

int OrientInPlace24(uint8_t* pixels, size_t bytes, int32_t width, int32_t height, int32_t code) {
    return orientInPlace(pixels, bytes, width, height, code, verdict24, MirrorInPlace24, FlipInPlace24,
                         Rotate180InPlace24);
}

// The width counts pixels of three words, while bytes is the buffer size in bytes although the
// pointer is to 16-bit words.
int OrientInPlace48(uint16_t* pixels, size_t bytes, int32_t width, int32_t height, int32_t code) {
    return orientInPlace(pixels, bytes, width, height, code, verdict48, MirrorInPlace48, FlipInPlace48,
                         Rotate180InPlace48);
}

}  // extern "C"
