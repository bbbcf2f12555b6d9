// Region operations on 32-bit pixels (blue, green, red, fourth byte).
#include <cstring>

#include "imaging/internal/byte_kernels.h"
#include "imaging/internal/element_rules.h"
#include "imaging/internal/extent.h"
#include "imaging/internal/rows.h"
#include "imaging/region_operations.h"

using namespace imaging;

namespace {

using ByteRowFn = void (*)(uint8_t*, const uint8_t*, size_t);

// All four bytes of every pixel go through the same packed byte rule.
int combineBytes(uint32_t* dst, size_t dstBytes, int32_t dstStride, int32_t dstX, int32_t dstY,
                 const uint32_t* src, size_t srcBytes, int32_t srcStride, int32_t srcX, int32_t srcY,
                 int32_t width, int32_t height, ByteRowFn byteRow) {
    return combineRegions(dst, dstBytes, dstStride, dstX, dstY, src, srcBytes, srcStride, srcX, srcY,
                          width, height, [byteRow](uint32_t* d, const uint32_t* s, size_t pixels) {
                              // The row length arrives in pixels while the byte rules count bytes,
                              // hence the factor of 4. The fourth byte is therefore combined like
                              // the colours, unlike in RegionRunningMean32.
                              byteRow(reinterpret_cast<uint8_t*>(d),
                                      reinterpret_cast<const uint8_t*>(s), pixels * 4);
                          });
}

}  // namespace

extern "C" {

int RegionCopy32(uint32_t* dst, size_t dstBytes, int32_t dstStride, int32_t dstX, int32_t dstY,
                 const uint32_t* src, size_t srcBytes, int32_t srcStride, int32_t srcX, int32_t srcY,
                 int32_t width, int32_t height) {
    return combineRegions(dst, dstBytes, dstStride, dstX, dstY, src, srcBytes, srcStride, srcX, srcY,
                          width, height, [](uint32_t* d, const uint32_t* s, size_t pixels) {
                              // memmove allows the source and destination parts of a row to
                              // overlap, as when pixels are shifted sideways inside one image;
                              // memcpy would be undefined there.
                              std::memmove(d, s, pixels * 4);
                          });
}

// Enlarges the source rectangle to twice its width and height by writing each pixel as a 2 x 2
// block. It does its own checking and row walk because the two rectangles differ in size, whereas
// combineRegions takes a single width and height.
int RegionDouble32(uint32_t* dst, size_t dstBytes, int32_t dstStride, int32_t dstX, int32_t dstY,
                   const uint32_t* src, size_t srcBytes, int32_t srcStride, int32_t srcX,
                   int32_t srcY, int32_t width, int32_t height) {
    // Doubled in 64 bits, since a width or height above 1073741823 would overflow int32_t and the
    // bounds check would see a wrong size.
    const int64_t dstWidth = 2 * static_cast<int64_t>(width);
    const int64_t dstHeight = 2 * static_cast<int64_t>(height);
    // The destination is tested with the doubled size and the source with the given size. Failing
    // either returns 0 before a pixel is written.
    if (dst == nullptr || src == nullptr ||
        !elementRectangleFits(dstBytes, dstStride, 4, dstX, dstY, dstWidth, dstHeight) ||
        !elementRectangleFits(srcBytes, srcStride, 4, srcX, srcY, width, height)) {
        return 0;
    }
    if (emptyArea(width, height)) {
        return 1;
    }
    const size_t dStride = static_cast<size_t>(dstStride);
    uint32_t* dRow = at(dst, dstStride, dstX, dstY);
    const uint32_t* sRow = at(src, srcStride, srcX, srcY);
    // One source row fills two destination rows, so the destination pointer advances by two
    // strides for each single source stride.
    for (int32_t j = 0; j < height; ++j, dRow += 2 * dStride, sRow += srcStride) {
        uint32_t* upper = dRow;
        // Strides count pixels, so this is the same column one row down. Source column 1 of the
        // first row, for example, fills columns 2 and 3 of both upper and lower.
        uint32_t* lower = dRow + dStride;
        for (int32_t i = 0; i < width; ++i) {
            const uint32_t v = sRow[i];
            upper[2 * i] = v;
            upper[2 * i + 1] = v;
            lower[2 * i] = v;
            lower[2 * i + 1] = v;
        }
    }
    return 1;
}

// Adds the source to the destination byte by byte, each byte saturating without a carry into its
// neighbour: 200 + 100 stays at 255. The fourth byte is added too.
int RegionAddSaturate32(uint32_t* dst, size_t dstBytes, int32_t dstStride, int32_t dstX,
                        int32_t dstY, const uint32_t* src, size_t srcBytes, int32_t srcStride,
                        int32_t srcX, int32_t srcY, int32_t width, int32_t height) {
    return combineBytes(dst, dstBytes, dstStride, dstX, dstY, src, srcBytes, srcStride, srcX, srcY,
                        width, height, addSaturateBytes);
}

// Takes the source away from the destination with 0 as the floor for each byte. This includes the
// fourth byte, so two pixels that both hold 255 there leave 0.
int RegionSubtractSaturate32(uint32_t* dst, size_t dstBytes, int32_t dstStride, int32_t dstX,
                             int32_t dstY, const uint32_t* src, size_t srcBytes, int32_t srcStride,
                             int32_t srcX, int32_t srcY, int32_t width, int32_t height) {
    return combineBytes(dst, dstBytes, dstStride, dstX, dstY, src, srcBytes, srcStride, srcX, srcY,
                        width, height, subtractSaturateBytes);
}

// Averages old and new bytes in all four positions. A caller who needs the destination's fourth
// byte kept can use the running mean with n = 2 instead.
int RegionAverage32(uint32_t* dst, size_t dstBytes, int32_t dstStride, int32_t dstX, int32_t dstY,
                    const uint32_t* src, size_t srcBytes, int32_t srcStride, int32_t srcX,
                    int32_t srcY, int32_t width, int32_t height) {
    return combineBytes(dst, dstBytes, dstStride, dstX, dstY, src, srcBytes, srcStride, srcX, srcY,
                        width, height, averageBytes);
}

int RegionRunningMean32(uint32_t* dst, size_t dstBytes, int32_t dstStride, int32_t dstX,
                        int32_t dstY, const uint32_t* src, size_t srcBytes, int32_t srcStride,
                        int32_t srcX, int32_t srcY, int32_t width, int32_t height, int32_t n) {
    if (n < 1) {
        return 0;  // the weight 262144 / n has no meaning below one exposure
    }
    // Computed once per call so that the pixel loop has no division. The quotient is truncated: n
    // = 4 gives exactly 65536, n = 3 gives 87381.
    const uint32_t q = 262144u / static_cast<uint32_t>(n);
    const uint32_t nMinus1 = static_cast<uint32_t>(n) - 1;
    return combineRegions(dst, dstBytes, dstStride, dstX, dstY, src, srcBytes, srcStride, srcX, srcY,
                          width, height, [q, nMinus1](uint32_t* d, const uint32_t* s, size_t pixels) {
                              // Byte by byte so the compiler can vectorise; every fourth byte is kept.
                              auto* db = reinterpret_cast<uint8_t*>(d);
                              const auto* sb = reinterpret_cast<const uint8_t*>(s);
                              for (size_t i = 0; i < pixels * 4; ++i) {
                                  const uint8_t mean = runningMeanByte(db[i], sb[i], q, nMinus1);
                                  // Each row starts on a pixel boundary, so index 3, 7, 11 and so
                                  // on is a fourth byte. Its mean is computed and then discarded,
                                  // which gives all bytes the same work; writing back db[i] leaves
                                  // it unchanged.
                                  db[i] = (i & 3) == 3 ? db[i] : mean;
                              }
                          });
}

// Width and height always describe the source rectangle; for REGION_OP_DOUBLE the destination must
// have room for twice both. Only the running mean reads n, and an op code without a case returns 0
// with nothing written.
int RegionOperation32(uint32_t* dst, size_t dstBytes, int32_t dstStride, int32_t dstX, int32_t dstY,
                      const uint32_t* src, size_t srcBytes, int32_t srcStride, int32_t srcX,
                      int32_t srcY, int32_t width, int32_t height, int32_t op, int32_t n) {
    switch (op) {
    case REGION_OP_COPY:
        return RegionCopy32(dst, dstBytes, dstStride, dstX, dstY, src, srcBytes, srcStride, srcX, srcY,
                            width, height);
    case REGION_OP_DOUBLE:
        return RegionDouble32(dst, dstBytes, dstStride, dstX, dstY, src, srcBytes, srcStride, srcX,
                              srcY, width, height);
    case REGION_OP_ADD:
        return RegionAddSaturate32(dst, dstBytes, dstStride, dstX, dstY, src, srcBytes, srcStride,
                                   srcX, srcY, width, height);
    case REGION_OP_SUBTRACT:
        return RegionSubtractSaturate32(dst, dstBytes, dstStride, dstX, dstY, src, srcBytes,
                                        srcStride, srcX, srcY, width, height);
    case REGION_OP_AVERAGE:
        return RegionAverage32(dst, dstBytes, dstStride, dstX, dstY, src, srcBytes, srcStride, srcX,
                               srcY, width, height);
    case REGION_OP_RUNNING_MEAN:
        return RegionRunningMean32(dst, dstBytes, dstStride, dstX, dstY, src, srcBytes, srcStride,
                                   srcX, srcY, width, height, n);
    default:
        return 0;
    }
}

}  // extern "C"
