// Region operations from 12-bit data held in 16-bit words into 16-bit planes.
#include "imaging/internal/element_rules.h"
#include "imaging/internal/rows.h"
#include "imaging/region_operations.h"

using namespace imaging;

namespace {

// Combines a rectangle of source words with a destination rectangle, element by element, after
// masking each source word to its low 12 bits. A caller enters through one operation directly or
// through RegionOperation12To16, which picks one by op code. Each operation checks its scalar
// arguments, turns them into constants for a row lambda and hands buffers, strides and rectangle
// to combineRegions, whose result it returns. No state is kept between calls, and 0 reports a
// refused request.
constexpr uint32_t kLow12 = 0xFFF;

}  // namespace

extern "C" {

int RegionCopyShift12(uint16_t* dst, size_t dstBytes, int32_t dstStride, int32_t dstX, int32_t dstY,
                      const uint16_t* src, size_t srcBytes, int32_t srcStride, int32_t srcX,
                      int32_t srcY, int32_t width, int32_t height, int32_t shift) {
    if (shift < 0) {
        return 0;
    }
    const uint32_t k = clampedShift(shift);
    return combineRegions(dst, dstBytes, dstStride, dstX, dstY, src, srcBytes, srcStride, srcX, srcY,
                          width, height, [k](uint16_t* d, const uint16_t* s, size_t count) {
                              for (size_t i = 0; i < count; ++i) {
                                  // The cast keeps the low 16 bits, so large shifts lose high bits
                                  // instead of saturating: 0xABC shifted by 4 gives 0xABC0, by 8
                                  // gives 0xBC00.
                                  d[i] = static_cast<uint16_t>((s[i] & kLow12) << k);
                              }
                          });
}

int RegionAddShift12(uint16_t* dst, size_t dstBytes, int32_t dstStride, int32_t dstX, int32_t dstY,
                     const uint16_t* src, size_t srcBytes, int32_t srcStride, int32_t srcX,
                     int32_t srcY, int32_t width, int32_t height, int32_t shift) {
    if (shift < 0) {
        return 0;
    }
    const uint32_t k = clampedShift(shift);
    return combineRegions(dst, dstBytes, dstStride, dstX, dstY, src, srcBytes, srcStride, srcX, srcY,
                          width, height, [k](uint16_t* d, const uint16_t* s, size_t count) {
                              for (size_t i = 0; i < count; ++i) {
                                  // With the shift held to 16, the largest sum is 65535 + (4095 <<
                                  // 16) = 0x0FFFFFFF, so 32 bits hold it before saturation.
                                  d[i] = saturate16(d[i] + ((s[i] & kLow12) << k));
                              }
                          });
}

int RegionRunningMean12(uint16_t* dst, size_t dstBytes, int32_t dstStride, int32_t dstX,
                        int32_t dstY, const uint16_t* src, size_t srcBytes, int32_t srcStride,
                        int32_t srcX, int32_t srcY, int32_t width, int32_t height, int32_t shift,
                        int32_t n) {
    // Shifts above 31 are refused here, not clamped as in copy and add, because the mean uses the
    // full shifted value and a clamp would change it.
    if (n < 1 || shift < 0 || shift > 31) {
        return 0;
    }
    // The old destination value counts n - 1 times and the new sample once; n = 1 gives the old
    // value no weight.
    const double weight = static_cast<double>(n) - 1.0;
    const double count = static_cast<double>(n);
    const uint32_t k = static_cast<uint32_t>(shift);
    return combineRegions(dst, dstBytes, dstStride, dstX, dstY, src, srcBytes, srcStride, srcX, srcY,
                          width, height, [=](uint16_t* d, const uint16_t* s, size_t elements) {
                              for (size_t i = 0; i < elements; ++i) {
                                  // Widening to 64 bits before the shift keeps the sample whole:
                                  // 12 bits moved by 31 need 43, which a double also holds
                                  // exactly.
                                  const double shifted =
                                      static_cast<double>(static_cast<uint64_t>(s[i] & kLow12) << k);
                                  d[i] = roundedMean(shifted, d[i], weight, count);
                              }
                          });
}

// Only the mean reads n. An op code without a case returns 0, the same answer as a bad argument.
int RegionOperation12To16(uint16_t* dst, size_t dstBytes, int32_t dstStride, int32_t dstX,
                          int32_t dstY, const uint16_t* src, size_t srcBytes, int32_t srcStride,
                          int32_t srcX, int32_t srcY, int32_t width, int32_t height, int32_t op,
                          int32_t shift, int32_t n) {
    switch (op) {
    case REGION_OP_COPY:
        return RegionCopyShift12(dst, dstBytes, dstStride, dstX, dstY, src, srcBytes, srcStride, srcX,
                                 srcY, width, height, shift);
    case REGION_OP_ADD:
        return RegionAddShift12(dst, dstBytes, dstStride, dstX, dstY, src, srcBytes, srcStride, srcX,
                                srcY, width, height, shift);
    case REGION_OP_RUNNING_MEAN_SHIFT:
        return RegionRunningMean12(dst, dstBytes, dstStride, dstX, dstY, src, srcBytes, srcStride,
                                   srcX, srcY, width, height, shift, n);
    default:
        return 0;
    }
}

}  // extern "C"
