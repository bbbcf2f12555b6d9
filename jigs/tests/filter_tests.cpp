/*
 * Checks the frame filters on small frames whose results can be worked out by hand. Averaging
 * works across several frames, while median and mean work inside each of the four interleaved
 * mosaic planes. Averaging and median are also run through their exported forms, and unusable
 * arguments must be refused.
 */
#include <gtest/gtest.h>

#include <vector>

#include "jigs/sieve/frame_filters.h"
#include "jigs/sieve/jig_sieve.h"

namespace {

TEST(FrameFilters, NormalizeIsThePerPixelMeanAndRefusesBadDivisors) {
    // Pixel 0 gives (1 + 2 + 3 + 6) / 4 = 3. Pixel 1 sums to 262140, far more than 16 bits hold.
    std::vector<uint16_t> f0{1, 65535}, f1{2, 65535}, f2{3, 65535}, f3{6, 65535};
    const uint16_t* frames[4] = {f0.data(), f1.data(), f2.data(), f3.data()};
    std::vector<uint16_t> out(2, 7);
    ASSERT_TRUE(jigs::normalizePicture(frames, out.data(), 4, 2, 1));
    EXPECT_EQ(out[0], 3);
    EXPECT_EQ(out[1], 65535);  // sums do not wrap before the division

    // The 7s are a marker: they must still be there after a refused call.
    out.assign(2, 7);
    for (int32_t divisor : {0, -4}) {
        EXPECT_FALSE(jigs::normalizePicture(frames, out.data(), divisor, 2, 1));
        uint16_t* mutableFrames[4] = {f0.data(), f1.data(), f2.data(), f3.data()};
        CJigExportFilter::NormalizePicture(mutableFrames, out.data(), divisor, 2, 1);
        EXPECT_EQ(out, (std::vector<uint16_t>{7, 7}));
    }
}

// A frame of 2w x 2h whose four mosaic planes all hold `plane`.
std::vector<uint16_t> mosaic(const std::vector<uint16_t>& plane, uint32_t w, uint32_t h) {
    // Each value of the plane fills a block of 2 x 2 pixels, one pixel for each mosaic plane.
    // size_t{4} widens the product before it can overflow.
    std::vector<uint16_t> frame(size_t{4} * w * h);
    for (uint32_t y = 0; y < 2 * h; ++y)
        for (uint32_t x = 0; x < 2 * w; ++x) frame[size_t{y} * 2 * w + x] = plane[size_t{y / 2} * w + x / 2];
    return frame;
}

TEST(FrameFilters, MedianRemovesALoneSpikeEverywhereInEveryPlane) {
    std::vector<uint16_t> plane(25, 10);
    // Index 12 is the centre of the 5 x 5 plane, so a window sees the spike at most once.
    plane[12] = 1000;
    const auto frame = mosaic(plane, 5, 5);
    std::vector<uint16_t> out(frame.size(), 0);
    ASSERT_TRUE(jigs::medianFilter(frame.data(), out.data(), 10, 10, 3, 3));
    for (uint16_t v : out) EXPECT_EQ(v, 10);

    // The exported form takes the rows first.
    std::vector<uint16_t> viaExport(frame.size(), 0);
    auto src = frame;
    CJigExportFilter::MedianFilter(src.data(), viaExport.data(), 10, 10, 3, 3);
    EXPECT_EQ(viaExport, out);
}

TEST(FrameFilters, MeanClipsItsWindowAtCornersAndEdges) {
    std::vector<uint16_t> plane(16);
    // Steps of 12 make the means below whole numbers: 30 in the corner, 36 on the edge and 60
    // inside.
    for (size_t i = 0; i < plane.size(); ++i) plane[i] = static_cast<uint16_t>(i * 12);
    const auto frame = mosaic(plane, 4, 4);
    std::vector<uint16_t> out(frame.size(), 0);
    ASSERT_TRUE(jigs::meanFilter(frame.data(), out.data(), 8, 8, 3, 3));
    // Neighbours within a plane are two pixels apart in the frame, so out[2] is column 1 of the
    // first plane and out[2 * 8 + 2] its row 1, column 1.
    EXPECT_EQ(out[0], (0 + 12 + 48 + 60) / 4);                   // corner: 4 values
    EXPECT_EQ(out[2], (0 + 12 + 24 + 48 + 60 + 72) / 6);         // top edge: 6 values
    EXPECT_EQ(out[1], out[0]);                                    // the odd-column plane alike
    EXPECT_EQ(out[2 * 8 + 2], (0 + 12 + 24 + 48 + 60 + 72 + 96 + 108 + 120) / 9);
}

TEST(FrameFilters, ArgumentsThatWouldReadOutsideTheFrameAreRefused) {
    std::vector<uint16_t> frame(64, 5), out(64, 9);
    // An 8 x 8 frame has planes of 4 x 4. The mean clips its window and takes a larger kernel, the
    // median does not; a 4 x 4 kernel just fits.
    struct Case {
        uint32_t w, h, kw, kh;
        bool median, mean;
    } cases[] = {
        {8, 8, 5, 3, false, true},  // median kernel wider than a 4-wide plane
        {8, 8, 3, 5, false, true},  // taller
        {7, 8, 3, 3, false, false},  // odd width
        {8, 8, 0, 3, false, false},  // empty kernel
        {8, 8, 4, 4, true, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(jigs::medianFilter(frame.data(), out.data(), c.w, c.h, c.kw, c.kh), c.median) << c.kw << "x" << c.kh;
        EXPECT_EQ(jigs::meanFilter(frame.data(), out.data(), c.w, c.h, c.kw, c.kh), c.mean) << c.kw << "x" << c.kh;
    }
    EXPECT_FALSE(jigs::medianFilter(nullptr, out.data(), 8, 8, 3, 3));
}

}  // namespace
