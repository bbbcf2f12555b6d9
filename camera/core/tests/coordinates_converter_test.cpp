/*
 * Checks conversions between live-view, sensor and still-image coordinates with worked numbers.
 * Most cases set up a converter with size, zoom, binning or orientation ids, convert a rectangle
 * and compare every edge. Live rectangles include their right and bottom pixels, while sensor
 * regions carry an origin with a width and height, so many expected values contain a plus or minus
 * one. The Vorn and Kelo converters are compared where their axis directions differ.
 */
#include <gtest/gtest.h>

#include <climits>

#include "camera/core/coordinates_converter.h"

namespace {

::testing::AssertionResult SameRect(const tagCAM_RECTANGLE_EX& a, const tagCAM_RECTANGLE_EX& b) {
    if (a == b) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "(" << a.left << ", " << a.top << ", " << a.right << ", " << a.bottom
                                         << ") != (" << b.left << ", " << b.top << ", " << b.right << ", " << b.bottom
                                         << ")";
}

TEST(CoordinatesConverter, DefaultLiveFrameCoversTheWholeSensor) {
    CCoordinatesConverterVorn converter;
    tagCAM_CCD_REGION region{};
    // Edges are inclusive, so 0 to 679 is 680 columns; at two sensor pixels each that gives a
    // width of 1360, and 512 lines give 1024.
    ASSERT_EQ(converter.ConvertToCCDCoordinates({0, 0, 679, 511}, &region), 1);
    EXPECT_EQ(region.x, 0);
    EXPECT_EQ(region.y, 0);
    EXPECT_EQ(region.width, 1360);
    EXPECT_EQ(region.height, 1024);

    tagCAM_RECTANGLE_EX back{};
    ASSERT_EQ(converter.ConvertToMovieCoordinates(region, &back), 1);
    EXPECT_TRUE(SameRect(back, {0, 0, 679, 511}));
}

TEST(CoordinatesConverter, RectangleReachingOutsideTheSensorFails) {
    CCoordinatesConverterVorn converter;
    tagCAM_CCD_REGION region{};
    // A right edge of 680 means 681 columns, or 1362 sensor pixels, just past the 1360 available.
    EXPECT_EQ(converter.ConvertToCCDCoordinates({0, 0, 680, 511}, &region), 0);
    EXPECT_EQ(converter.ConvertToCCDCoordinates({-1, 0, 10, 10}, &region), 0);
    // The width of this rectangle does not fit in 32 bits, so the range check must not be fooled
    // by a wrapped difference.
    EXPECT_EQ(converter.ConvertToCCDCoordinates({INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX}, &region), 0);
}

// Each case gives the sensor pixels per live pixel as a fraction for both axes. Size 0 starts at
// 2/1; zoom 1 halves it to 1/1, and binning 1 halves the lines only. Binning 3 divides the line
// factor by 8, from 2 to 1/4, and leaves the columns at 2/1. Whole fractions keep such factors
// exact.
TEST(CoordinatesConverter, SensorCoefficientsAsWholeFractions) {
    struct Case {
        int32_t size, zoom, binning;
        tagCAM_COORDINATESCONVERTCOEF expected;
    };
    const Case cases[] = {
        {0, 0, 0, {2, 1, 2, 1}},  // 680 x 512 live of a 1360 x 1024 sensor
        {0, 0, 1, {2, 1, 1, 1}},  // binned lines
        {0, 0, 3, {2, 1, 1, 4}},
        {2, 0, 0, {8, 1, 8, 1}},
        {1, 3, 0, {1, 8, 1, 8}},
        {0, 1, 0, {1, 1, 1, 1}},
        {3, 2, 2, {1, 1, 1, 1}},  // zoom with binning
    };
    CCoordinatesConverterVorn converter;
    for (const Case& c : cases) {
        tagCAM_COORDINATESCONVERTCOEF coef{};
        ASSERT_EQ(converter.GetCCDCoordinatesConv(c.size, c.zoom, c.binning, &coef), 1);
        EXPECT_EQ(coef.xNumerator, c.expected.xNumerator) << c.size << c.zoom << c.binning;
        EXPECT_EQ(coef.xDenominator, c.expected.xDenominator) << c.size << c.zoom << c.binning;
        EXPECT_EQ(coef.yNumerator, c.expected.yNumerator) << c.size << c.zoom << c.binning;
        EXPECT_EQ(coef.yDenominator, c.expected.yDenominator) << c.size << c.zoom << c.binning;
    }
}

TEST(CoordinatesConverter, UnknownIdsAreRefusedInsteadOfIndexingPastTheTables) {
    CCoordinatesConverterVorn converter;
    tagCAM_COORDINATESCONVERTCOEF coef{};
    tagCAM_TRIMMINGREGION_CONVERTCOEF trim{};
    // One argument at a time is out of range while the others are valid, so each refusal can only
    // come from that argument.
    EXPECT_EQ(converter.GetCCDCoordinatesConv(4, 0, 0, &coef), 0);
    EXPECT_EQ(converter.GetCCDCoordinatesConv(0, -1, 0, &coef), 0);
    EXPECT_EQ(converter.GetCCDCoordinatesConv(0, 0, 4, &coef), 0);
    EXPECT_EQ(converter.GetTrimmingRegionConv(0, 0, 8, &trim), 0);
    EXPECT_EQ(converter.GetSIAWidth(8), 0);
    EXPECT_EQ(converter.GetSIAHeight(-1), 0);
    EXPECT_EQ(converter.GetLVImageSizeCoef(7), 0.0);
    EXPECT_EQ(converter.GetLVZoomRateCoef(4), 0.0);

    // Refused setters must leave the earlier state alone; the size read back below is still the
    // default 680 with id 0.
    EXPECT_EQ(converter.SetLVImageSize(680, 512, 4), 0);
    EXPECT_EQ(converter.SetLVZoom(0, 0, 9), 0);
    EXPECT_EQ(converter.SetLVBinningMode(-1), 0);
    EXPECT_EQ(converter.SetSIAImageSize(8), 0);
    EXPECT_EQ(converter.SetLVOrientation(4), 0);
    // The size id starts at -1, so the 0 expected later proves that the getter wrote it.
    int32_t width = 0, height = 0, size = -1;
    converter.GetLVImageSize(&width, &height, &size);
    EXPECT_EQ(width, 680);
    EXPECT_EQ(size, 0);

    // A saved condition with an unknown zoom id.
    tagCAM_LV_CONDITION condition{680, 512, 0, 0, 0, 0, 17, 0};
    // A saved condition does not pass through the setters, so its ids need their own check during
    // the conversion.
    tagCAM_RECTANGLE_EX out{};
    EXPECT_EQ(converter.ConvertRegionInCurrentLVCondition(condition, {0, 0, 9, 9}, &out), 0);
}

// The rectangle spans 100 by 40 pixels. Orientation 1 mirrors the lines, 2 the columns and 3 both.
// For 2, the new left edge is 680 - 109 - 1 = 570, because the old right edge becomes the left
// one. Applying the orientation again must return the starting rectangle with no off-by-one drift.
TEST(CoordinatesConverter, OrientationIsUndoneAndReappliedExactly) {
    const tagCAM_RECTANGLE_EX rect{10, 20, 109, 59};
    struct Case {
        int32_t orientation;
        tagCAM_CCD_REGION expected;
    };
    const Case cases[] = {
        {0, {10, 20, 100, 40}},
        {1, {10, 512 - 59 - 1, 100, 40}},
        {2, {680 - 109 - 1, 20, 100, 40}},
        {3, {680 - 109 - 1, 512 - 59 - 1, 100, 40}},
    };
    for (const Case& c : cases) {
        tagCAM_CCD_REGION region{};
        ASSERT_EQ(CCoordinatesConverterZeph::CalcNonOrientedRegion(c.orientation, 680, 512, rect, &region), 1);
        EXPECT_EQ(region.x, c.expected.x) << c.orientation;
        EXPECT_EQ(region.y, c.expected.y) << c.orientation;
        EXPECT_EQ(region.width, c.expected.width);
        EXPECT_EQ(region.height, c.expected.height);
        tagCAM_RECTANGLE_EX back{};
        ASSERT_EQ(CCoordinatesConverterZeph::CalcOrientedRegion(c.orientation, 680, 512, region, &back), 1);
        EXPECT_TRUE(SameRect(back, rect)) << c.orientation;
    }
}

TEST(CoordinatesConverter, RegionFollowsTheLiveCondition) {
    CCoordinatesConverterVorn converter;
    const tagCAM_LV_CONDITION saved{680, 512, 0, 0, 0, 0, 0, 0};
    // Now zoomed by 2 at sensor origin (340, 256): the saved centre quarter fills the view.
    ASSERT_EQ(converter.SetLVZoom(340, 256, 1), 1);
    // Under the saved condition, 170 to 509 is 340 columns, which start at sensor column 340 and
    // cover 680. The zoomed view starts at the same column with one sensor pixel per live pixel,
    // so they land on 0 to 679.
    tagCAM_RECTANGLE_EX out{};
    ASSERT_EQ(converter.ConvertRegionInCurrentLVCondition(saved, {170, 128, 509, 383}, &out), 1);
    EXPECT_TRUE(SameRect(out, {0, 0, 679, 511}));
}

TEST(CoordinatesConverter, TrimmingRegionPerOrientationAndStillSize) {
    struct Case {
        int32_t stillSize, orientation;
        tagCAM_RECTANGLE_EX input, expected;
    };
    // Inclusive right edges scale as (right + 1) * f - 1: with f = 2, 109 becomes 219. At size 6
    // the scaled view is 680 * 6 = 4080 wide in a 4140 image, which leaves 30 on either side. The
    // mirrored row gives 4140 - 3480 - 30 = 630, the same left edge as 100 * 6 + 30.
    const Case cases[] = {
        {1, 0, {0, 0, 679, 511}, {0, 0, 679, 511}},
        {2, 0, {10, 20, 109, 69}, {20, 40, 219, 139}},
        // Still size 6 (4140 x 3072): f = 6, moved right by 30, or left by 30 when mirrored.
        {6, 0, {100, 0, 199, 99}, {630, 0, 1229, 599}},
        {6, 2, {100, 0, 199, 99}, {4140 - 580 * 6 - 30, 0, 4140 - 580 * 6 - 30 + 599, 599}},
        {7, 3, {0, 0, 99, 99}, {2070 - 680 * 3 - 15, 1536 - 512 * 3, 2070 - 680 * 3 - 15 + 299, 299}},
    };
    for (const Case& c : cases) {
        // A new converter for each case keeps the still size and orientation of one row out of the
        // next.
        CCoordinatesConverterVorn converter;
        ASSERT_EQ(converter.SetSIAImageSize(c.stillSize), 1);
        ASSERT_EQ(converter.SetLVOrientation(c.orientation), 1);
        tagCAM_RECTANGLE_EX out{};
        ASSERT_EQ(converter.ConvertTrimmingRegion(c.input, &out, 0), 1) << c.stillSize << "/" << c.orientation;
        EXPECT_TRUE(SameRect(out, c.expected)) << c.stillSize << "/" << c.orientation;
    }
}

TEST(CoordinatesConverter, TrimmingRegionOutsideTheStillImageFails) {
    CCoordinatesConverterVorn converter;
    ASSERT_EQ(converter.SetSIAImageSize(1), 1);
    // The -7 marks show that a refused conversion leaves the caller's rectangle untouched.
    tagCAM_RECTANGLE_EX out{-7, -7, -7, -7};
    EXPECT_EQ(converter.ConvertTrimmingRegion({600, 0, 700, 10}, &out, 0), 0);
    EXPECT_EQ(converter.ConvertTrimmingRegion({-5, 0, 10, 10}, &out, 0), 0);
    EXPECT_TRUE(SameRect(out, {-7, -7, -7, -7}));
    // A pre-capture image is 1360 x 1024 at twice the scale.
    EXPECT_EQ(converter.ConvertTrimmingRegionForPreCaptureImage({600, 0, 650, 10}, &out), 1);
    // The last column becomes (650 + 1) * 2 - 1 = 1301 and the last line (10 + 1) * 2 - 1 = 21.
    EXPECT_TRUE(SameRect(out, {1200, 0, 1301, 21}));
}

TEST(CoordinatesConverter, MonochromeAxesRunTheOtherWay) {
    CCoordinatesConverterKelo kelo;
    CCoordinatesConverterVorn vorn;
    int32_t x = 100, y = 50;
    // The view covers 680 by 512 sensor pixels here, so reversing the origin gives 1360 - 100 -
    // 680 = 580 and 1024 - 50 - 512 = 462.
    ASSERT_EQ(kelo.ConvertCCDAxis(&x, &y, 1), 1);
    EXPECT_EQ(x, 1360 - 100 - 680);
    EXPECT_EQ(y, 1024 - 50 - 512);
    // The call above wrote its results into x and y, so they are set again before the other
    // converter is tried.
    x = 100;
    y = 50;
    ASSERT_EQ(vorn.ConvertCCDAxis(&x, &y, 1), 1);
    EXPECT_EQ(x, 100);
    EXPECT_EQ(y, 50);
    EXPECT_EQ(vorn.ConvertCCDAxis(&x, &y, 4), 0);
}

TEST(CoordinatesConverter, MovieFullRegion) {
    CCoordinatesConverterVorn vorn;
    tagCAM_RECTANGLE_EX out{};
    ASSERT_EQ(vorn.GetMovieFullRegion(&out), 1);
    EXPECT_TRUE(SameRect(out, {0, 0, 679, 511}));

    CCoordinatesConverterKelo kelo;
    ASSERT_EQ(kelo.SetLVZoom(0, 0, 1), 1);
    ASSERT_EQ(kelo.GetMovieFullRegion(&out), 1);
    // With reversed axes, sensor origin (0, 0) puts the zoomed view at (680, 512). Seen from the
    // view's own corner, the sensor therefore starts at (-680, -512) and ends at (679, 511).
    EXPECT_TRUE(SameRect(out, {-680, -512, 679, 511}));
}

// Line regions end one past the last pixel, so right 3 becomes 4 and bottom 4 becomes 5. An edge
// at INT32_MAX has no such successor and must be refused.
TEST(CoordinatesConverter, LineRegionsAreExclusive) {
    tagLINE_REGION line{};
    ASSERT_EQ(CCoordinatesConverterZeph::ConvertPixelRegionToLineRegion({1, 2, 3, 4}, &line), 1);
    EXPECT_EQ(line.right, 4);
    EXPECT_EQ(line.bottom, 5);
    tagCAM_RECTANGLE_EX back{};
    ASSERT_EQ(CCoordinatesConverterZeph::ConvertLineRegionToPixelRegion(line, &back), 1);
    EXPECT_TRUE(SameRect(back, {1, 2, 3, 4}));
    EXPECT_EQ(CCoordinatesConverterZeph::ConvertPixelRegionToLineRegion({0, 0, INT32_MAX, 0}, &line), 0);
}

}  // namespace
