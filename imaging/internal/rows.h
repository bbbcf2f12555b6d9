#pragma once
// Walks the rows of a destination and a source rectangle together.
#include <cstddef>
#include <cstdint>

namespace imaging {

// Calls fn(dstRow, srcRow) for each of `height` rows; strides in elements of each pointer's type.
template <class D, class S, class Fn>
inline void forEachRowPair(D* dst, size_t dstStride, S* src, size_t srcStride, int64_t height,
                           Fn&& fn) {
    for (int64_t j = 0; j < height; ++j) {
        fn(dst + static_cast<size_t>(j) * dstStride, src + static_cast<size_t>(j) * srcStride);
    }
}

// Calls fn(dstRun, srcRun, count) over a width x height rectangle of two planes: once for the whole
// rectangle when both planes' rows follow one another without gaps, else once per row.
template <class D, class S, class Fn>
inline void forEachRunPair(D* dst, size_t dstStride, S* src, size_t srcStride, int64_t width,
                           int64_t height, Fn&& fn) {
    const auto w = static_cast<size_t>(width);
    if (dstStride == w && srcStride == w) {
        fn(dst, src, w * static_cast<size_t>(height));
        return;
    }
    forEachRowPair(dst, dstStride, src, srcStride, height, [&](D* d, S* s) { fn(d, s, w); });
}

// Element (x, y) of a plane whose rows are `stride` elements apart.
template <class T>
inline T* at(T* base, int32_t stride, int32_t x, int32_t y) {
    return base + static_cast<size_t>(y) * static_cast<size_t>(stride) + static_cast<size_t>(x);
}

// The running-mean rule shared by the byte layouts: the rounded mean of n exposures when the
// destination holds the mean of the first n - 1. Unsigned 32-bit arithmetic as the rule states.
inline uint8_t runningMeanByte(uint8_t d, uint8_t s, uint32_t q, uint32_t nMinus1) {
    return static_cast<uint8_t>((q * (nMinus1 * d + s) + 131072u) >> 18);
}

}  // namespace imaging
