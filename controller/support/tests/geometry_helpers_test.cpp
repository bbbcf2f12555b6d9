// The controller's small numeric helpers.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "controller/support/geometry_helpers.h"
#include "platform/tests/support/test_env.h"

using namespace controller;

namespace {

// Both bounds belong to the range. The result is 1 only when the value had to be changed, as with
// -1, which becomes 0, and 11, which becomes 10.
TEST(Clamp, ValuesOnTheBoundsAreLeftAlone) {
    struct Case {
        int32_t in;
        int32_t out;
        int changed;
    };
    for (const Case& c : {Case{5, 5, 0}, Case{0, 0, 0}, Case{10, 10, 0}, Case{-1, 0, 1}, Case{11, 10, 1}}) {
        int32_t value = c.in;
        EXPECT_EQ(ClampToRange(value, 0, 10), c.changed) << c.in;
        EXPECT_EQ(value, c.out) << c.in;
    }
    double real = 2.5;
    EXPECT_EQ(ClampToRangeReal(real, 0.5, 2.5), 0);
    real = 2.51;
    EXPECT_EQ(ClampToRangeReal(real, 0.5, 2.5), 1);
    EXPECT_EQ(real, 2.5);
}

// The right and bottom given are one past the last pixel, the ones returned are the last pixel
// itself: 110 becomes 109 and 220 becomes 219.
TEST(InclusiveRect, RightAndBottomMoveIn) {
    EXPECT_EQ(MakeInclusiveRect(10, 20, 110, 220), (PixelRect{10, 20, 109, 219}));
}

// First and last pixel map to first and last pixel, so the distance from the origin is scaled by
// (target - 1) / (source - 1). For -3 with extents 11 and 6 that is -3 * 5 / 10 = -1.5, cut toward
// zero to -1. A source extent of 1 or 0 allows no such division and gives the origin, here 3.
TEST(ScaleCoordinate, MapsExtentsEndToEnd) {
    struct Case {
        int32_t value, source, target, origin, expected;
    };
    for (const Case& c : {Case{0, 1360, 680, 0, 0}, Case{1359, 1360, 680, 0, 679}, Case{500, 1360, 680, 500, 500},
                          Case{679, 680, 1360, 0, 1359}, Case{-10, 11, 6, 0, -5}, Case{-3, 11, 6, 0, -1},
                          Case{7, 1, 680, 3, 3}, Case{7, 0, 680, 3, 3}}) {
        EXPECT_EQ(ScaleCoordinate(c.value, c.source, c.target, c.origin), c.expected)
            << c.value << " " << c.source << " " << c.target << " " << c.origin;
    }
}

TEST(ScaleAboutCentre, EqualSizesKeepTheRectangle) {
    const PixelRect rect{-7, 3, 250, 999};
    EXPECT_EQ(ScaleRectAboutCentre(680, 512, 680, 512, PixelRect{0, 0, 680, 512}, rect), rect);
}

TEST(ScaleAboutCentre, RoundsHalvesAwayFromZero) {
    // Centre 0: -5 / 2 = -2.5 becomes -3, 5 / 2 = 2.5 becomes 3.
    const PixelRect half = ScaleRectAboutCentre(2, 2, 1, 1, PixelRect{0, 0, 0, 0}, PixelRect{-5, -5, 5, 5});
    EXPECT_EQ(half, (PixelRect{-3, -3, 3, 3}));
    // About the centre (340, 256) of a 680 x 512 canvas, doubled.
    const PixelRect doubled =
        ScaleRectAboutCentre(680, 512, 1360, 1024, PixelRect{0, 0, 680, 512}, PixelRect{300, 200, 400, 300});
    // The left edge 300 lies 40 left of the centre 340, doubled 80, which gives 260; the top edge
    // 200 lies 56 above 256, doubled 112, which gives 144.
    EXPECT_EQ(doubled, (PixelRect{260, 144, 460, 344}));
}

TEST(ScaleAboutCentre, PointAboutTheReferenceOrTheOrigin) {
    PixelPoint point{100, 50};
    ScalePointAboutCentre({680, 512}, {1360, 1024}, std::nullopt, point);
    EXPECT_EQ(point, (PixelPoint{200, 100}));
    point = {340, 256};
    // With a reference size the fixed point is its centre, (340, 256), so that point stays put.
    // Without one, as above, the fixed point is (0, 0).
    ScalePointAboutCentre({680, 512}, {1360, 1024}, PixelSize{680, 512}, point);
    EXPECT_EQ(point, (PixelPoint{340, 256}));
    point = {5, 5};
    // The height halves, so 5 * 2 / 4 = 2.5 is rounded to 3.
    ScalePointAboutCentre({0, 4}, {10, 2}, std::nullopt, point);
    EXPECT_EQ(point, (PixelPoint{5, 3})) << "an axis without a source size is kept";
}

TEST(FileExists, OnlyReadableFilesCount) {
    const std::string folder = testenv::makeTempFolder("exists");
    std::ofstream(folder + "/a.ini") << "x";
    EXPECT_EQ(FileExists(folder + "/a.ini"), 1);
    EXPECT_EQ(FileExists(folder + "/missing.ini"), 0);
    // A folder exists as a path but does not count as a file.
    EXPECT_EQ(FileExists(folder), 0);
}

}  // namespace
