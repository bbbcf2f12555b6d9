// The orientation copy with tone tables: at every vector level each pixel lands where the
// orientation puts it, mapped through its channel's table, with the fourth byte kept, for frames
// small, odd, cut into chunks and shared out in bands; refused input changes nothing.
#include <gtest/gtest.h>

#include <vector>

#include "imaging/histogram.h"
#include "imaging/orient_tone.h"
#include "imaging/tests/imaging_test_support.h"

using namespace imagingtest;

namespace {

struct Luts {
    std::vector<uint8_t> r = randomValues<uint8_t>(256, 11), g = randomValues<uint8_t>(256, 12),
                         b = randomValues<uint8_t>(256, 13);
};

const Luts& luts() {
    static const Luts l;
    return l;
}

// The element rule: destination (x, y) is the source pixel the orientation takes there, toned
// unless asked not to.
std::vector<uint32_t> expected(const std::vector<uint32_t>& src, int32_t width, int32_t height, int32_t code,
                               size_t tail, bool toned = true) {
    const Luts& t = luts();
    std::vector<uint32_t> out(static_cast<size_t>(width) * height + tail, 0xA5A5A5A5u);
    const bool mirrored = code == 10 || code == 12;
    const bool flipped = code == 11 || code == 12;
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            const int32_t sx = mirrored ? width - 1 - x : x;
            const int32_t sy = flipped ? height - 1 - y : y;
            const uint32_t p = src[static_cast<size_t>(sy) * width + sx];
            if (!toned) {
                out[static_cast<size_t>(y) * width + x] = p;
                continue;
            }
            out[static_cast<size_t>(y) * width + x] = (p & 0xFF000000u) | uint32_t{t.r[(p >> 16) & 0xFF]} << 16 |
                                                      uint32_t{t.g[(p >> 8) & 0xFF]} << 8 | t.b[p & 0xFF];
        }
    }
    return out;
}

TEST(OrientToneCopy, EveryOrientationAtEveryLevelMatchesTheElementRule) {
    struct Size {
        int32_t width, height;
        const char* what;
    };
    // One pixel; odd sizes within one chunk; a frame of many chunks and bands, with a last chunk
    // shorter than the others; a row longer than a chunk.
    const Size sizes[] = {{1, 1, "one pixel"},
                          {7, 5, "odd and small"},
                          {1361, 211, "many chunks and bands"},
                          {70001, 3, "rows longer than a chunk"}};
    constexpr size_t kTail = 19;
    const Luts& t = luts();
    forEachLevel([&] {
        for (const Size& size : sizes) {
            SCOPED_TRACE(size.what);
            const auto src = randomValues<uint32_t>(static_cast<size_t>(size.width) * size.height, 21);
            for (const int32_t code : {0, 1, 10, 11, 12}) {
                SCOPED_TRACE(code);
                std::vector<uint32_t> dst(src.size() + kTail, 0xA5A5A5A5u);
                ASSERT_EQ(1, OrientToneCopy32(dst.data(), dst.size() * 4, src.data(), src.size() * 4, size.width,
                                              size.height, code, t.r.data(), t.g.data(), t.b.data()));
                EXPECT_EQ(expected(src, size.width, size.height, code, kTail), dst);
            }
        }
    });
}

// The counting copy: the same destination, and the counts of the rectangle as the histogram
// routine gives them for the oriented frame before its tables.
TEST(OrientToneCopy, CountsAreThoseOfTheOrientedFrameBeforeItsTables) {
    constexpr int32_t kWidth = 1361, kHeight = 211;
    struct Rectangle {
        int32_t x, y, width, height;
        const char* what;
    };
    // Chunks are 36 rows of this width: the rectangles start and end inside and across them.
    const Rectangle rectangles[] = {{0, 0, kWidth, kHeight, "whole frame"},
                                    {5, 35, 700, 40, "across a chunk's edge"},
                                    {kWidth - 1, kHeight - 1, 1, 1, "last pixel"},
                                    {3, 100, 0, 0, "empty"}};
    const Luts& t = luts();
    const auto src = randomValues<uint32_t>(size_t{kWidth} * kHeight, 31);
    forEachLevel([&] {
        for (const int32_t code : {0, 10, 11, 12}) {
            const auto untoned = expected(src, kWidth, kHeight, code, 0, false);
            const auto toned = expected(src, kWidth, kHeight, code, 0);
            for (const Rectangle& r : rectangles) {
                SCOPED_TRACE(testing::Message() << "orientation " << code << ", " << r.what);
                std::vector<uint32_t> hist[3], want[3];
                for (int c = 0; c < 3; ++c) {
                    hist[c].assign(256, 7);  // counts are added to what is there
                    want[c].assign(256, 7);
                }
                int32_t first = 0, last = 0, peak = 0;
                ASSERT_EQ(1, HistogramRGB32InRegion(want[0].data(), &first, &last, &peak, want[1].data(), &first,
                                                    &last, &peak, want[2].data(), &first, &last, &peak, kWidth,
                                                    kHeight, 32, reinterpret_cast<const uint8_t*>(untoned.data()),
                                                    untoned.size() * 4, r.x, r.y, r.width, r.height, 1, 1));
                std::vector<uint32_t> dst(src.size());
                ASSERT_EQ(1, OrientToneCountCopy32(dst.data(), dst.size() * 4, src.data(), src.size() * 4, kWidth,
                                                   kHeight, code, t.r.data(), t.g.data(), t.b.data(), r.x, r.y,
                                                   r.width, r.height, hist[0].data(), hist[1].data(), hist[2].data()));
                EXPECT_EQ(toned, dst);
                for (int c = 0; c < 3; ++c) EXPECT_EQ(want[c], hist[c]) << "channel " << c;
            }
        }
    });
}

TEST(OrientToneCopy, RefusedInputChangesNothing) {
    const Luts& t = luts();
    constexpr int32_t kWidth = 9, kHeight = 4;
    std::vector<uint32_t> frame = randomValues<uint32_t>(2 * kWidth * kHeight, 5);
    const std::vector<uint32_t> before = frame;
    uint32_t* const dst = frame.data();
    const uint32_t* const src = frame.data() + kWidth * kHeight;
    const size_t bytes = size_t{kWidth} * kHeight * 4;
    struct Case {
        const char* what;
        uint32_t* dst;
        size_t dstBytes;
        const uint32_t* src;
        size_t srcBytes;
        int32_t width, height, code;
        const uint8_t* lutG;
    };
    const Case cases[] = {
        {"null destination", nullptr, bytes, src, bytes, kWidth, kHeight, 0, t.g.data()},
        {"null source", dst, bytes, nullptr, bytes, kWidth, kHeight, 0, t.g.data()},
        {"null table", dst, bytes, src, bytes, kWidth, kHeight, 0, nullptr},
        {"destination too small", dst, bytes - 1, src, bytes, kWidth, kHeight, 12, t.g.data()},
        {"source too small", dst, bytes, src, bytes - 4, kWidth, kHeight, 12, t.g.data()},
        {"negative height", dst, bytes, src, bytes, kWidth, -1, 0, t.g.data()},
        {"a turn, not a same-size orientation", dst, bytes, src, bytes, kWidth, kHeight, 13, t.g.data()},
        {"overlapping images", dst + 1, bytes, dst, bytes, kWidth, kHeight, 10, t.g.data()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(0, OrientToneCopy32(c.dst, c.dstBytes, c.src, c.srcBytes, c.width, c.height, c.code, t.r.data(),
                                      c.lutG, t.b.data()));
        EXPECT_EQ(before, frame);
    }
    // The counting copy also refuses a rectangle outside the image and a missing histogram.
    std::vector<uint32_t> hist(256, 0);
    const std::vector<uint32_t> noCounts = hist;
    struct Area {
        const char* what;
        int32_t x, y, width, height;
        uint32_t* histB;
    };
    const Area areas[] = {{"past the right edge", 1, 0, kWidth, 1, hist.data()},
                          {"past the bottom", 0, kHeight - 1, 1, 2, hist.data()},
                          {"negative corner", -1, 0, 1, 1, hist.data()},
                          {"negative size", 0, 0, -1, 1, hist.data()},
                          {"null histogram", 0, 0, 1, 1, nullptr}};
    for (const Area& a : areas) {
        SCOPED_TRACE(a.what);
        EXPECT_EQ(0, OrientToneCountCopy32(dst, bytes, src, bytes, kWidth, kHeight, 0, t.r.data(), t.g.data(),
                                           t.b.data(), a.x, a.y, a.width, a.height, hist.data(), hist.data(),
                                           a.histB));
        EXPECT_EQ(before, frame);
        EXPECT_EQ(noCounts, hist);
    }
}

}  // namespace
