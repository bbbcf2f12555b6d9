// Region operations from 32-bit pixels into the padded 24-bit layout.
#include <cstring>

#include "imaging/internal/element_rules.h"
#include "imaging/internal/extent.h"
#include "imaging/internal/rows.h"
#include "imaging/cpu/simd_level.h"
#include "imaging/region_operations.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

using namespace imaging;

namespace {

#if defined(__x86_64__)
// Eight pixels per step: blue, green and red of each lane packed to 12 bytes, the two halves joined
// to 24, stored as 32. The 8 spare bytes are rewritten by the next step, and the loop stops while
// the store still ends inside the row's pixels.
__attribute__((target("avx2"))) size_t copyRowTo24Avx2(uint8_t* d, const uint32_t* s, size_t width) {
    // Picks bytes 0 to 2 of each pixel and skips the fourth. The shuffle works within each 128-bit
    // half, so the pattern appears twice; an index of -1 writes a zero byte.
    const __m256i pack = _mm256_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1,  //
                                          0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
    // After the shuffle the colour bytes fill 32-bit groups 0 to 2 and 4 to 6. This order closes
    // the gap at group 3 across the two halves, and the repeated 7 fills the spare 8 bytes with
    // zeros.
    const __m256i join = _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 7, 7);
    size_t i = 0;
    // A store covers 32 bytes from 3 * i, and 11 pixels are 33 bytes, so it stays inside the row;
    // a limit of 10 pixels would overrun by 2 bytes. For width 11 one step runs and leaves 3
    // pixels. At least 3 pixels always remain after a step, and writing them replaces the 8 spare
    // zero bytes.
    for (; i + 11 <= width; i += 8) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + i));
        const __m256i packed = _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(v, pack), join);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + 3 * i), packed);
    }
    // The index of the first pixel still to be converted, 0 when the row is shorter than 11
    // pixels. The caller must finish from there.
    return i;
}
#endif

// Four bytes per store, each overwritten by the next pixel; the last pixel stores three so nothing
// right of the rectangle is touched.
void copyRowTo24(uint8_t* d, const uint32_t* s, size_t width) {
    size_t i = 0;
#if defined(__x86_64__)
    // The row function is compiled for AVX2 on its own, so it may run only after this run-time
    // test; other processors start the loop below at pixel 0.
    if (simdLevel() >= SimdLevel::Avx2) {
        i = copyRowTo24Avx2(d, s, width);
    }
#endif
    // Needed for a zero width: the final store below writes three bytes unconditionally and would
    // land outside the row.
    if (i == width) {
        return;
    }
    for (; i + 1 < width; ++i) {
        // On a little-endian machine the low three bytes land in place as blue, green and red, and
        // the fourth spills into the next pixel's blue until that pixel is written. This requires
        // ascending order. memcpy also permits the unaligned address.
        std::memcpy(d + 3 * i, &s[i], 4);
    }
    std::memcpy(d + 3 * i, &s[i], 3);
}

// Proves that the rectangle lies inside the padded destination and the source, then calls
// fn(destinationRow, sourceRow) for each of its rows; 0, with nothing written, when it does not.
template <class RowFn>
int forEachRow24(uint8_t* dst, size_t dstBytes, int32_t dstWidth, int32_t dstX, int32_t dstY,
                 const uint32_t* src, size_t srcBytes, int32_t srcStride, int32_t srcX, int32_t srcY,
                 int32_t width, int32_t height, RowFn fn) {
    // A negative width is refused before it reaches the row size calculation, whose result is
    // later cast to unsigned.
    if (dst == nullptr || src == nullptr || dstWidth < 0) {
        return 0;
    }
    const int64_t rowBytes = paddedRgb24RowBytes(dstWidth);
    // The destination is described by its width instead of a stride, so the row size in bytes
    // comes from paddedRgb24RowBytes. Columns are checked against dstWidth, which keeps the
    // padding at the end of a row out of the rectangle.
    if (!rectangleFits(dstBytes, static_cast<uint64_t>(rowBytes), dstWidth, 3, dstX, dstY, width,
                       height) ||
        !elementRectangleFits(srcBytes, srcStride, 4, srcX, srcY, width, height)) {
        return 0;
    }
    if (emptyArea(width, height)) {
        return 1;  // before any row address: a huge destination row times a huge row number overflows
    }
    uint8_t* dFirst = dst + static_cast<size_t>(dstY) * static_cast<size_t>(rowBytes) +
                      static_cast<size_t>(dstX) * 3;
    // The two strides have different units, matching their pointers: bytes for the destination,
    // 32-bit pixels for the source.
    forEachRowPair(dFirst, static_cast<size_t>(rowBytes), at(src, srcStride, srcX, srcY),
                   static_cast<size_t>(srcStride), height, fn);
    return 1;
}

// Applies fn(destinationByte, sourceByte) to blue, green and red of every pixel.
template <class ByteFn>
int combine(uint8_t* dst, size_t dstBytes, int32_t dstWidth, int32_t dstX, int32_t dstY,
            const uint32_t* src, size_t srcBytes, int32_t srcStride, int32_t srcX, int32_t srcY,
            int32_t width, int32_t height, ByteFn fn) {
    return forEachRow24(dst, dstBytes, dstWidth, dstX, dstY, src, srcBytes, srcStride, srcX, srcY,
                        width, height, [&](uint8_t* d, const uint32_t* s) {
                            for (int32_t i = 0; i < width; ++i) {
                                const uint32_t v = s[i];
                                uint8_t* px = d + 3 * static_cast<size_t>(i);
                                // Blue is the lowest byte of the source value: 0x00332211 supplies
                                // 0x11, 0x22 and 0x33. The top byte is never used, and exactly
                                // three bytes are written per pixel, so no spill into a neighbour
                                // occurs here.
                                px[0] = fn(px[0], static_cast<uint8_t>(v));
                                px[1] = fn(px[1], static_cast<uint8_t>(v >> 8));
                                px[2] = fn(px[2], static_cast<uint8_t>(v >> 16));
                            }
                        });
}

}  // namespace

extern "C" {

// Gives callers the same row size that forEachRow24 uses, for sizing and addressing a buffer. A
// negative width yields 0. The result is 64-bit because three bytes per pixel can exceed int32_t.
int64_t Rgb24RowBytes(int32_t width) { return width < 0 ? 0 : paddedRgb24RowBytes(width); }

int RegionCopy32To24(uint8_t* dst, size_t dstBytes, int32_t dstWidth, int32_t dstX, int32_t dstY,
                     const uint32_t* src, size_t srcBytes, int32_t srcStride, int32_t srcX,
                     int32_t srcY, int32_t width, int32_t height) {
    // The conversion happens before width is checked, but w is used only in the row lambda, which
    // forEachRow24 runs after its own checks.
    const auto w = static_cast<size_t>(width);
    return forEachRow24(dst, dstBytes, dstWidth, dstX, dstY, src, srcBytes, srcStride, srcX, srcY,
                        width, height, [w](uint8_t* d, const uint32_t* s) { copyRowTo24(d, s, w); });
}

int RegionAddSaturate32To24(uint8_t* dst, size_t dstBytes, int32_t dstWidth, int32_t dstX,
                            int32_t dstY, const uint32_t* src, size_t srcBytes, int32_t srcStride,
                            int32_t srcX, int32_t srcY, int32_t width, int32_t height) {
    // Each colour saturates by itself, so 250 + 10 stores 255 and nothing carries into the next
    // channel.
    return combine(dst, dstBytes, dstWidth, dstX, dstY, src, srcBytes, srcStride, srcX, srcY, width,
                   height, [](uint8_t d, uint8_t s) { return addSaturate8(d, s); });
}

int RegionSubtractSaturate32To24(uint8_t* dst, size_t dstBytes, int32_t dstWidth, int32_t dstX,
                                 int32_t dstY, const uint32_t* src, size_t srcBytes,
                                 int32_t srcStride, int32_t srcX, int32_t srcY, int32_t width,
                                 int32_t height) {
    // The source is taken from the destination with a floor of 0: 10 - 250 stores 0, 250 - 10
    // stores 240.
    return combine(dst, dstBytes, dstWidth, dstX, dstY, src, srcBytes, srcStride, srcX, srcY, width,
                   height, [](uint8_t d, uint8_t s) { return subtractSaturate8(d, s); });
}

int RegionRunningMean32To24(uint8_t* dst, size_t dstBytes, int32_t dstWidth, int32_t dstX,
                            int32_t dstY, const uint32_t* src, size_t srcBytes, int32_t srcStride,
                            int32_t srcX, int32_t srcY, int32_t width, int32_t height, int32_t n) {
    if (n < 1) {
        return 0;  // the weight 262144 / n has no meaning below one exposure
    }
    // Uses the same weights and byte rule as RegionRunningMean32, so colours average alike in both
    // layouts. For n = 1, q is 262144 and nMinus1 is 0, leaving the old byte without weight.
    const uint32_t q = 262144u / static_cast<uint32_t>(n);
    const uint32_t nMinus1 = static_cast<uint32_t>(n) - 1;
    return combine(dst, dstBytes, dstWidth, dstX, dstY, src, srcBytes, srcStride, srcX, srcY, width,
                   height, [q, nMinus1](uint8_t d, uint8_t s) { return runningMeanByte(d, s, q, nMinus1); });
}

int RegionGain32To24(uint8_t* dst, size_t dstBytes, int32_t dstWidth, int32_t dstX, int32_t dstY,
                     const uint32_t* src, size_t srcBytes, int32_t srcStride, int32_t srcX,
                     int32_t srcY, int32_t width, int32_t height, int32_t gain) {
    const uint32_t g = static_cast<uint16_t>(gain);
    return combine(dst, dstBytes, dstWidth, dstX, dstY, src, srcBytes, srcStride, srcX, srcY, width,
                   height, [g](uint8_t, uint8_t s) {
                       // The product is reduced to 16 bits and read as signed before clamping. A
                       // byte of 100 gives 200 with gain 2, 255 with gain 3 (from 300), and 0 with
                       // gain -1, where the low 16 bits 65436 read as -100.
                       const int16_t product = static_cast<int16_t>(static_cast<uint16_t>(s * g));
                       return static_cast<uint8_t>(product < 0 ? 0 : (product > 255 ? 255 : product));
                   });
}

int RegionOperation32To24(uint8_t* dst, size_t dstBytes, int32_t dstWidth, int32_t dstX,
                          int32_t dstY, const uint32_t* src, size_t srcBytes, int32_t srcStride,
                          int32_t srcX, int32_t srcY, int32_t width, int32_t height, int32_t op,
                          int32_t n) {
    switch (op) {
    case REGION_OP_COPY:
        return RegionCopy32To24(dst, dstBytes, dstWidth, dstX, dstY, src, srcBytes, srcStride, srcX,
                                srcY, width, height);
    case REGION_OP_ADD:
        return RegionAddSaturate32To24(dst, dstBytes, dstWidth, dstX, dstY, src, srcBytes, srcStride,
                                       srcX, srcY, width, height);
    case REGION_OP_SUBTRACT:
        return RegionSubtractSaturate32To24(dst, dstBytes, dstWidth, dstX, dstY, src, srcBytes,
                                            srcStride, srcX, srcY, width, height);
    case REGION_OP_AVERAGE:
        // The average is the running mean with n fixed at 2, so the caller's n is ignored here.
        return RegionRunningMean32To24(dst, dstBytes, dstWidth, dstX, dstY, src, srcBytes, srcStride,
                                       srcX, srcY, width, height, 2);
    case REGION_OP_RUNNING_MEAN:
        return RegionRunningMean32To24(dst, dstBytes, dstWidth, dstX, dstY, src, srcBytes, srcStride,
                                       srcX, srcY, width, height, n);
    case REGION_OP_GAIN:
        // The n argument serves as the gain and is not subject to the n < 1 refusal of the means.
        return RegionGain32To24(dst, dstBytes, dstWidth, dstX, dstY, src, srcBytes, srcStride, srcX,
                                srcY, width, height, n);
    default:
        // Op codes without a case, such as REGION_OP_DOUBLE, return 0 and leave the destination
        // untouched.
        return 0;
    }
}

}  // extern "C"
