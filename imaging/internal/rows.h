#pragma once
// Walks the rows of a destination and a source rectangle together.
#include <cstddef>
#include <cstdint>

#include "imaging/internal/extent.h"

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

// The region operations' walk: proves that the width x height rectangle at (dstX, dstY) of the
// destination and the one at (srcX, srcY) of the source lie inside their buffers (strides in
// elements of each type), then calls fn(dstRun, srcRun, count) over them. 0, with nothing written,
// when either does not fit.
template <class D, class S, class Fn>
inline int combineRegions(D* dst, size_t dstBytes, int32_t dstStride, int32_t dstX, int32_t dstY,
                          const S* src, size_t srcBytes, int32_t srcStride, int32_t srcX,
                          int32_t srcY, int32_t width, int32_t height, Fn&& fn) {
    if (dst == nullptr || src == nullptr ||
        !elementRectangleFits(dstBytes, dstStride, sizeof(D), dstX, dstY, width, height) ||
        !elementRectangleFits(srcBytes, srcStride, sizeof(S), srcX, srcY, width, height)) {
        return 0;
    }
    if (emptyArea(width, height)) {
        return 1;
    }
    forEachRunPair(at(dst, dstStride, dstX, dstY), static_cast<size_t>(dstStride),
                   at(src, srcStride, srcX, srcY), static_cast<size_t>(srcStride), width, height, fn);
    return 1;
}

}  // namespace imaging
