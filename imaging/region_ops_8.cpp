// Region operations on 8-bit planes.
#include <cstring>

#include "imaging/internal/byte_kernels.h"
#include "imaging/internal/element_rules.h"
#include "imaging/internal/rows.h"
#include "imaging/region_operations.h"

using namespace imaging;

extern "C" {

// Gives the 8-bit region operations C entry points that share one signature, except that the
// running mean and the dispatcher also take n. Each operation hands its buffers and rectangle
// unchanged to combineRegions along with a function for a run of bytes, and returns that call's
// result. RegionOperation8 picks one of them by op code. Nothing is kept between calls, so a
// running mean carries on only through dst and the n its caller passes.
int RegionCopy8(uint8_t* dst, size_t dstBytes, int32_t dstStride, int32_t dstX, int32_t dstY,
                const uint8_t* src, size_t srcBytes, int32_t srcStride, int32_t srcX, int32_t srcY,
                int32_t width, int32_t height) {
    return combineRegions(dst, dstBytes, dstStride, dstX, dstY, src, srcBytes, srcStride, srcX, srcY,
                          width, height, [](uint8_t* d, const uint8_t* s, size_t count) {
                              // A pixel here is one byte, so count serves directly as the byte
                              // length. memmove, unlike memcpy, allows d and s of one call to
                              // overlap.
                              std::memmove(d, s, count);
                          });
}

int RegionAddSaturate8(uint8_t* dst, size_t dstBytes, int32_t dstStride, int32_t dstX, int32_t dstY,
                       const uint8_t* src, size_t srcBytes, int32_t srcStride, int32_t srcX,
                       int32_t srcY, int32_t width, int32_t height) {
    return combineRegions(dst, dstBytes, dstStride, dstX, dstY, src, srcBytes, srcStride, srcX, srcY,
                          width, height, addSaturateBytes);
}

int RegionRunningMean8(uint8_t* dst, size_t dstBytes, int32_t dstStride, int32_t dstX, int32_t dstY,
                       const uint8_t* src, size_t srcBytes, int32_t srcStride, int32_t srcX,
                       int32_t srcY, int32_t width, int32_t height, int32_t n) {
    // Tested before the division and the cast: zero would divide by zero, and a negative n would
    // turn into a huge unsigned value.
    if (n < 1) {
        return 0;  // the weight 262144 / n has no meaning below one exposure
    }
    // Both factors are worked out once per call, not per pixel. The division drops its remainder:
    // n = 3 gives q = 87381 and nMinus1 = 2.
    const uint32_t q = 262144u / static_cast<uint32_t>(n);
    const uint32_t nMinus1 = static_cast<uint32_t>(n) - 1;
    return combineRegions(dst, dstBytes, dstStride, dstX, dstY, src, srcBytes, srcStride, srcX, srcY,
                          width, height, [q, nMinus1](uint8_t* d, const uint8_t* s, size_t count) {
                              for (size_t i = 0; i < count; ++i) {
                                  // The old d[i] is an input too, so dst must already hold the
                                  // result so far when the call is made.
                                  d[i] = runningMeanByte(d[i], s[i], q, nMinus1);
                              }
                          });
}

int RegionOperation8(uint8_t* dst, size_t dstBytes, int32_t dstStride, int32_t dstX, int32_t dstY,
                     const uint8_t* src, size_t srcBytes, int32_t srcStride, int32_t srcX,
                     int32_t srcY, int32_t width, int32_t height, int32_t op, int32_t n) {
    switch (op) {
    case REGION_OP_COPY:
        return RegionCopy8(dst, dstBytes, dstStride, dstX, dstY, src, srcBytes, srcStride, srcX, srcY,
                           width, height);
    case REGION_OP_ADD:
        return RegionAddSaturate8(dst, dstBytes, dstStride, dstX, dstY, src, srcBytes, srcStride, srcX,
                                  srcY, width, height);
    case REGION_OP_RUNNING_MEAN:
        // Only this case looks at n; copy and add give the same result whatever n holds.
        return RegionRunningMean8(dst, dstBytes, dstStride, dstX, dstY, src, srcBytes, srcStride, srcX,
                                  srcY, width, height, n);
    // An unknown op returns 0 before any buffer is touched.
    default:
        return 0;
    }
}

}  // extern "C"
