// Frame placement, scrolling and the view's arithmetic.
#include <gtest/gtest.h>

#include "controller/app/view_geometry.h"

namespace controller::app {
namespace {

// The frame column under the canvas centre.
int32_t columnUnderCentre(const FramePlacement& p, int32_t canvasWidth, int32_t zoom) {
    // Multiplying before dividing keeps the integer arithmetic precise: at 200 % with the image at
    // x = -1020, (640 + 1020) * 100 / 200 gives column 830.
    return (canvasWidth / 2 - p.image.x) * 100 / ZoomPercent(zoom);
}

TEST(ViewGeometry, FullFrameOnANarrowerCanvasOverhangsWithoutMargins) {
    ViewGeometry g;
    // The frame is centred at (1280 - 1360) / 2 = -40, and the placed image is one pixel larger
    // than the scaled frame in both directions.
    const FramePlacement p = PlaceFrame(g, 1360, 1024, 1280, 1024);
    EXPECT_EQ((ViewRect{-40, 0, 1361, 1025}), p.image);
    EXPECT_TRUE(p.margins.empty());
}

TEST(ViewGeometry, HalfSizeIsCentredOnePixelLargerWithBlackBands) {
    ViewGeometry g;
    g.zoom = -2;
    const FramePlacement p = PlaceFrame(g, 1360, 1024, 1280, 1024);
    EXPECT_EQ((ViewRect{300, 256, 681, 513}), p.image);
    // The image ends at row 256 + 513 = 769 and column 300 + 681 = 981, leaving 255 rows and 299
    // columns. The side bands run from the image's top to the canvas bottom (256 + 768 = 1024), so
    // they share the corners with the lower band.
    const std::vector<ViewRect> bands = {
        {0, 0, 1280, 256}, {0, 769, 1280, 255}, {0, 256, 300, 768}, {981, 256, 299, 768}};
    EXPECT_EQ(bands, p.margins);
}

TEST(ViewGeometry, ZoomCodesScaleTheFrame) {
    // These are 680 columns at 50, 75, 100, 200 and 400 %. The index zoom + 2 stays inside the
    // table only for codes -2 to 2.
    const int32_t expectedWidth[] = {340, 510, 680, 1360, 2720};
    for (int32_t zoom = kZoomMin; zoom <= kZoomMax; ++zoom) {
        ViewGeometry g;
        g.zoom = zoom;
        const FramePlacement p = PlaceFrame(g, 680, 512, 800, 600);
        EXPECT_EQ(expectedWidth[zoom + 2] + 1, p.image.width) << zoom;
        EXPECT_EQ((800 - expectedWidth[zoom + 2]) / 2, p.image.x) << zoom;
    }
    ViewGeometry hundred;
    hundred.zoom = 2;
    // This switch overrides the zoom code, which alone would give a width of 2721.
    hundred.display100 = true;
    EXPECT_EQ(681, PlaceFrame(hundred, 680, 512, 800, 600).image.width);
    ViewGeometry fit;
    fit.fitToCanvas = true;
    EXPECT_EQ((ViewRect{0, 0, 800, 600}), PlaceFrame(fit, 1360, 1024, 800, 600).image);
}

TEST(ViewGeometry, ScrollingSnapsUncoveredEdges) {
    ViewGeometry g;
    g.scrolling = true;
    g.zoom = g.previousZoom = 1;
    g.scrollX = -800;  // would leave 80 columns left of the image empty
    g.scrollY = 900;   // would leave rows below the image empty
    // Vertically the centred position is (1024 - 2048) / 2 = -512; scrolling by 900 would give
    // -1412, so the image is held at -1024, where its last row meets the canvas bottom.
    const FramePlacement p = PlaceFrame(g, 1360, 1024, 1280, 1024);
    EXPECT_EQ(0, p.image.x);
    EXPECT_EQ(1024 - 2048, p.image.y);
}

TEST(ViewGeometry, ZoomingKeepsThePointUnderTheCentre) {
    ViewGeometry g;
    g.scrolling = true;
    g.zoom = g.previousZoom = 1;
    g.scrollX = 300;
    FramePlacement p = PlaceFrame(g, 1360, 1024, 1280, 1024);
    const int32_t before = columnUnderCentre(p, 1280, 1);
    EXPECT_EQ(830, before);
    g.zoom = 2;
    // Only the zoom is changed between calls. To keep column 830 in the middle at 400 %, x has to
    // become 640 - 3320 = -2680.
    p = PlaceFrame(g, 1360, 1024, 1280, 1024);
    EXPECT_EQ(before, columnUnderCentre(p, 1280, 2));
    g.zoom = 1;
    p = PlaceFrame(g, 1360, 1024, 1280, 1024);
    EXPECT_EQ(before, columnUnderCentre(p, 1280, 1));
    // At 100 % the frame overhangs by 80 columns only: the clamp wins over the centre.
    g.zoom = 0;
    p = PlaceFrame(g, 1360, 1024, 1280, 1024);
    EXPECT_EQ(-80, p.image.x);
}

TEST(ViewGeometry, ClientToImageAndCalibration) {
    // The last client pixel has to reach the last image pixel: plain doubling of 679 would stop at
    // 1358.
    EXPECT_EQ((ViewPoint{1359, 1023}), ClientToImage({679, 511}, 680, 512, 1360, 1024));
    EXPECT_EQ((ViewPoint{680, 512}), ClientToImage({340, 256}, 680, 512, 1360, 1024));

    // The line is 50 pixels long, so a size of 100 gives 2 per pixel; times objective 10 over
    // relay 0.5 that is 40. Mode 1 takes this as it is, while mode 0 halves it, by 680 / 1360 and
    // 512 / 1024.
    const auto zoomed = ComputeCalibration({0, 0}, {30, 40}, 100, 10, 0.5, 680, 512, 1);
    ASSERT_TRUE(zoomed.has_value());
    EXPECT_DOUBLE_EQ(40, zoomed->x);
    EXPECT_DOUBLE_EQ(40, zoomed->y);
    const auto normal = ComputeCalibration({0, 0}, {30, 40}, 100, 10, 0.5, 680, 512, 0);
    ASSERT_TRUE(normal.has_value());
    EXPECT_DOUBLE_EQ(20, normal->x);
    EXPECT_DOUBLE_EQ(20, normal->y);
    EXPECT_FALSE(ComputeCalibration({0, 0}, {30, 40}, 100, 10, 0, 680, 512, 0).has_value());  // relay 0
    // Coinciding points have length 0, which cannot be divided by, so there is no result rather
    // than an infinite pitch.
    EXPECT_FALSE(ComputeCalibration({5, 5}, {5, 5}, 100, 10, 1, 680, 512, 0).has_value());
    EXPECT_FALSE(ComputeCalibration({0, 0}, {1, 1}, 0, 10, 1, 680, 512, 0).has_value());
    EXPECT_FALSE(ComputeCalibration({0, 0}, {1, 1}, 5, 10, 1, 680, 512, 3).has_value());
}

}  // namespace
}  // namespace controller::app
