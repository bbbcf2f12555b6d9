#pragma once
// Runs one region operation on a small image pair whose rows carry padding, and checks that the
// rectangle holds the expected pixel while every other element (outside the rectangle, padding,
// the source) is untouched.
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

namespace imagingtest {

struct RegionGeometry {
    size_t dstStride;      // elements of the destination type per row
    size_t dstRows;
    size_t dstPixelElems;  // elements per destination pixel
    int32_t dstX, dstY;
    size_t srcStride;
    size_t srcRows;
    size_t srcPixelElems;
    int32_t srcX, srcY;
    int32_t width, height;
};

template <class D, class S>
struct RegionCase {
    const char* name;
    int32_t op;
    int32_t shift;
    int32_t n;
    std::vector<D> dstPixel;  // the destination pixel before the call
    std::vector<S> srcPixel;
    std::vector<D> expected;  // after the call
    int result;
};

inline bool insideRect(size_t index, size_t stride, size_t pixelElems, int32_t x, int32_t y, int32_t w,
                       int32_t h) {
    const size_t row = index / stride;
    const size_t col = index % stride;
    return row >= static_cast<size_t>(y) && row < static_cast<size_t>(y + h) &&
           col >= static_cast<size_t>(x) * pixelElems && col < static_cast<size_t>(x + w) * pixelElems;
}

// call(dst, dstBytes, src, srcBytes, case) returns the routine's result.
template <class D, class S, class Call>
void runRegionCase(const RegionGeometry& g, const RegionCase<D, S>& c, Call call) {
    SCOPED_TRACE(c.name);
    std::vector<D> dst(g.dstStride * g.dstRows, static_cast<D>(0x5A));
    std::vector<S> src(g.srcStride * g.srcRows, static_cast<S>(0x77));
    for (size_t i = 0; i < dst.size(); ++i) {
        if (insideRect(i, g.dstStride, g.dstPixelElems, g.dstX, g.dstY, g.width, g.height)) {
            dst[i] = c.dstPixel[(i % g.dstStride) % g.dstPixelElems];
        }
    }
    for (size_t i = 0; i < src.size(); ++i) {
        if (insideRect(i, g.srcStride, g.srcPixelElems, g.srcX, g.srcY, g.width, g.height)) {
            src[i] = c.srcPixel[(i % g.srcStride) % g.srcPixelElems];
        }
    }
    const std::vector<D> before = dst;
    const std::vector<S> srcBefore = src;
    EXPECT_EQ(c.result, call(dst.data(), dst.size() * sizeof(D), src.data(), src.size() * sizeof(S), c));
    EXPECT_EQ(src, srcBefore);
    for (size_t i = 0; i < dst.size(); ++i) {
        const bool changed = c.result == 1 &&
                             insideRect(i, g.dstStride, g.dstPixelElems, g.dstX, g.dstY, g.width, g.height);
        const D want = changed ? c.expected[(i % g.dstStride) % g.dstPixelElems] : before[i];
        ASSERT_EQ(static_cast<uint64_t>(want), static_cast<uint64_t>(dst[i])) << "element " << i;
    }
}

}  // namespace imagingtest
