// Region operations from 10:10:10 packed words into three 16-bit words per pixel.
#include "imaging/internal/element_rules.h"
#include "imaging/internal/extent.h"
#include "imaging/internal/rows.h"
#include "imaging/region_operations.h"

using namespace imaging;

namespace {

// The three 10-bit fields of a packed word, lowest first.
inline uint32_t field(uint32_t word, unsigned index) { return (word >> (10 * index)) & 0x3FFu; }

// A field moved by the shift: up for 0..31 (at most 16 where the caller clamps), down for -31..-1.
struct FieldShift {
    int32_t shift;
    uint64_t operator()(uint32_t f) const {
        // The field is widened first because 10 bits moved up by 31 need 41. A field of 1023
        // becomes 65472 with shift 6 and 255 with shift -2, the low bits being dropped.
        return shift >= 0 ? uint64_t{f} << shift : uint64_t{f} >> -shift;
    }
};

// Must pass before a FieldShift is applied: it keeps both shift directions below the word width
// and keeps out INT32_MIN, whose negation would overflow.
inline bool shiftInRange(int32_t shift) { return shift >= -31 && shift <= 31; }

// The copy, add and subtract shifts: left shifts beyond 16 act as 16 (every bit leaves the word).
inline FieldShift wordShift(int32_t shift) {
    // Only left shifts are clamped; negative ones go through unchanged. At 16 the low word is
    // already zero, so a copy gives 0, while any nonzero field is at least 65536, enough to
    // saturate an add or empty a subtract. Larger shifts would give the same results but could
    // outgrow 32 bits.
    return FieldShift{shift >= 0 ? static_cast<int32_t>(clampedShift(shift)) : shift};
}

// Applies fn(destinationWord, fieldValue) to the three channels of every pixel in the rectangle.
template <class ChannelFn>
int combine(uint16_t* dst, size_t dstBytes, int32_t dstStride, int32_t dstX, int32_t dstY,
            const uint32_t* src, size_t srcBytes, int32_t srcStride, int32_t srcX, int32_t srcY,
            int32_t width, int32_t height, ChannelFn fn) {
    // Both rectangles are checked before any pointer is formed, with 6 bytes per destination pixel
    // and 4 per source pixel. A failure returns 0 with nothing written.
    if (dst == nullptr || src == nullptr ||
        !elementRectangleFits(dstBytes, dstStride, 6, dstX, dstY, width, height) ||
        !elementRectangleFits(srcBytes, srcStride, 4, srcX, srcY, width, height)) {
        return 0;
    }
    // An empty area is a success, but only after the checks above, so a null buffer still returns
    // 0 even for an empty rectangle.
    if (emptyArea(width, height)) {
        return 1;
    }
    // Destination strides count pixels of three words each.
    const size_t dStride = static_cast<size_t>(dstStride) * 3;
    // Row and column are both scaled to words: with a stride of 100 pixels, dstY 2 and dstX 5
    // start at word 2 * 300 + 15 = 615.
    uint16_t* dFirst = dst + static_cast<size_t>(dstY) * dStride + static_cast<size_t>(dstX) * 3;
    forEachRowPair(dFirst, dStride, at(src, srcStride, srcX, srcY), static_cast<size_t>(srcStride),
                   height, [&](uint16_t* d, const uint32_t* s) {
                       for (int32_t i = 0; i < width; ++i) {
                           const uint32_t word = s[i];
                           uint16_t* px = d + 3 * static_cast<size_t>(i);
                           // The lowest field goes to the first word, and fn also receives the
                           // word's old value. The word 0x3FF00001 yields 1, 0 and 1023; the top
                           // two bits of a packed word are masked away.
                           px[0] = fn(px[0], field(word, 0));
                           px[1] = fn(px[1], field(word, 1));
                           px[2] = fn(px[2], field(word, 2));
                       }
                   });
    return 1;
}

}  // namespace

extern "C" {

int RegionCopyShift30(uint16_t* dst, size_t dstBytes, int32_t dstStride, int32_t dstX, int32_t dstY,
                      const uint32_t* src, size_t srcBytes, int32_t srcStride, int32_t srcX,
                      int32_t srcY, int32_t width, int32_t height, int32_t shift) {
    if (!shiftInRange(shift)) {
        return 0;
    }
    const FieldShift k = wordShift(shift);
    // The old word is ignored and the result keeps its low 16 bits without saturating: 1023
    // shifted by 7 is 130944, stored as 65408.
    return combine(dst, dstBytes, dstStride, dstX, dstY, src, srcBytes, srcStride, srcX, srcY, width,
                   height, [k](uint16_t, uint32_t f) { return static_cast<uint16_t>(k(f)); });
}

int RegionAddShift30(uint16_t* dst, size_t dstBytes, int32_t dstStride, int32_t dstX, int32_t dstY,
                     const uint32_t* src, size_t srcBytes, int32_t srcStride, int32_t srcX,
                     int32_t srcY, int32_t width, int32_t height, int32_t shift) {
    if (!shiftInRange(shift)) {
        return 0;
    }
    const FieldShift k = wordShift(shift);
    // The narrowing to 32 bits loses nothing because wordShift stops at 16, where the sum is at
    // most 67108863. Unclamped, a field of 2 shifted by 31 would be 2^32 and narrow to 0, adding
    // nothing.
    return combine(dst, dstBytes, dstStride, dstX, dstY, src, srcBytes, srcStride, srcX, srcY, width,
                   height, [k](uint16_t d, uint32_t f) { return saturate16(static_cast<uint32_t>(d + k(f))); });
}

int RegionSubtractShift30(uint16_t* dst, size_t dstBytes, int32_t dstStride, int32_t dstX,
                          int32_t dstY, const uint32_t* src, size_t srcBytes, int32_t srcStride,
                          int32_t srcX, int32_t srcY, int32_t width, int32_t height, int32_t shift) {
    if (!shiftInRange(shift)) {
        return 0;
    }
    const FieldShift k = wordShift(shift);
    return combine(dst, dstBytes, dstStride, dstX, dstY, src, srcBytes, srcStride, srcX, srcY, width,
                   height, [k](uint16_t d, uint32_t f) {
                       const uint32_t v = static_cast<uint32_t>(k(f));
                       // The comparison comes first because an unsigned difference would wrap.
                       // With field 1023 and shift -2, v is 255: an old word of 1000 becomes 745,
                       // and one of 100 becomes 0.
                       return static_cast<uint16_t>(d > v ? d - v : 0u);
                   });
}

int RegionRunningMean30(uint16_t* dst, size_t dstBytes, int32_t dstStride, int32_t dstX,
                        int32_t dstY, const uint32_t* src, size_t srcBytes, int32_t srcStride,
                        int32_t srcX, int32_t srcY, int32_t width, int32_t height, int32_t shift,
                        int32_t n) {
    if (n < 1 || !shiftInRange(shift)) {
        return 0;
    }
    const double weight = static_cast<double>(n) - 1.0;
    const double count = static_cast<double>(n);
    // Built without wordShift, since the division by n can bring a large shifted value back into
    // range and a clamp at 16 would alter the mean. The widest value has 41 bits, exact in a
    // double.
    const FieldShift k{shift};
    return combine(dst, dstBytes, dstStride, dstX, dstY, src, srcBytes, srcStride, srcX, srcY, width,
                   height, [=](uint16_t d, uint32_t f) {
                       const double shifted = static_cast<double>(k(f));
                       return roundedMean(shifted, d, weight, count);
                   });
}

// Computes the running mean in 32-bit fixed point: q stands for 1 / n scaled by 2^m, and half
// makes the final shift round to nearest. The bit budget counts on destination words of at most
// 1023, which is also the largest value this mean stores.
int RegionRunningMeanInt30(uint16_t* dst, size_t dstBytes, int32_t dstStride, int32_t dstX,
                           int32_t dstY, const uint32_t* src, size_t srcBytes, int32_t srcStride,
                           int32_t srcX, int32_t srcY, int32_t width, int32_t height, int32_t n) {
    if (n < 1) {
        return 0;
    }
    // m = 32 - floor(log2(n x 1023) + 1): n x 1023 is odd times n, never a power of two, so the
    // bit length gives the same floor without rounding doubt.
    const uint64_t range = static_cast<uint64_t>(n) * 1023u;
    // n is at least 1 here, so range is never zero, a value for which __builtin_clzll is
    // undefined.
    const int bits = 64 - __builtin_clzll(range);
    const int m = 32 - bits;
    if (m < 1) {
        return 0;  // no fraction bits left: the scaled sum no longer fits 32 bits
    }
    const uint32_t q = static_cast<uint32_t>((uint64_t{1} << m) / static_cast<uint64_t>(n));
    // Relies on the m < 1 check above, as m - 1 would otherwise be a negative shift count.
    const uint32_t half = uint32_t{1} << (m - 1);
    const uint32_t nMinus1 = static_cast<uint32_t>(n) - 1;
    const unsigned mShift = static_cast<unsigned>(m);
    return combine(dst, dstBytes, dstStride, dstX, dstY, src, srcBytes, srcStride, srcX, srcY, width,
                   height, [=](uint16_t d, uint32_t f) {
                       // For n = 8, m is 19, q is 65536 and half is 262144. An old word of 100 and
                       // a field of 200 give 7 * 100 + 200 = 900, then 59244544 >> 19 = 113, which
                       // is 112.5 rounded up.
                       return static_cast<uint16_t>((half + q * (nMinus1 * d + f)) >> mShift);
                   });
}

int RegionGain30(uint16_t* dst, size_t dstBytes, int32_t dstStride, int32_t dstX, int32_t dstY,
                 const uint32_t* src, size_t srcBytes, int32_t srcStride, int32_t srcX, int32_t srcY,
                 int32_t width, int32_t height, int32_t shift, int32_t gain) {
    if (!shiftInRange(shift)) {
        return 0;
    }
    const uint32_t g = static_cast<uint32_t>(gain);
    const FieldShift k{shift};
    // The shift comes before the multiplication, so bits dropped by a right shift are not
    // recovered: 1023 with shift -2 is 255, and a gain of 300 makes 76500, stored as 65535. The
    // old destination word is not used.
    return combine(dst, dstBytes, dstStride, dstX, dstY, src, srcBytes, srcStride, srcX, srcY, width,
                   height, [=](uint16_t, uint32_t f) { return saturate16(g * static_cast<uint32_t>(k(f))); });
}

int RegionOperation30To48(uint16_t* dst, size_t dstBytes, int32_t dstStride, int32_t dstX,
                          int32_t dstY, const uint32_t* src, size_t srcBytes, int32_t srcStride,
                          int32_t srcX, int32_t srcY, int32_t width, int32_t height, int32_t op,
                          int32_t shift, int32_t n) {
    switch (op) {
    case REGION_OP_COPY:
        return RegionCopyShift30(dst, dstBytes, dstStride, dstX, dstY, src, srcBytes, srcStride, srcX,
                                 srcY, width, height, shift);
    case REGION_OP_ADD:
        return RegionAddShift30(dst, dstBytes, dstStride, dstX, dstY, src, srcBytes, srcStride, srcX,
                                srcY, width, height, shift);
    case REGION_OP_SUBTRACT:
        return RegionSubtractShift30(dst, dstBytes, dstStride, dstX, dstY, src, srcBytes, srcStride,
                                     srcX, srcY, width, height, shift);
    case REGION_OP_AVERAGE:
    case REGION_OP_AVERAGE_ALT:
        // Both average codes run the floating-point mean with n fixed at 2, so they accept a shift
        // and ignore the caller's n.
        return RegionRunningMean30(dst, dstBytes, dstStride, dstX, dstY, src, srcBytes, srcStride,
                                   srcX, srcY, width, height, shift, 2);
    case REGION_OP_RUNNING_MEAN:
        if (shift != 0) {
            return 0;  // the integer mean has no shift
        }
        return RegionRunningMeanInt30(dst, dstBytes, dstStride, dstX, dstY, src, srcBytes, srcStride,
                                      srcX, srcY, width, height, n);
    case REGION_OP_RUNNING_MEAN_SHIFT:
        return RegionRunningMean30(dst, dstBytes, dstStride, dstX, dstY, src, srcBytes, srcStride,
                                   srcX, srcY, width, height, shift, n);
    case REGION_OP_GAIN:
        // The n argument carries the gain here. It is not held to n >= 1 as in the means, so 0 is
        // accepted and clears the rectangle.
        return RegionGain30(dst, dstBytes, dstStride, dstX, dstY, src, srcBytes, srcStride, srcX, srcY,
                            width, height, shift, n);
    default:
        return 0;
    }
}

}  // extern "C"
