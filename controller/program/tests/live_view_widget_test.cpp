// The live area draws a given frame at each zoom code: the grabbed widget shows the frame's
// pixels where the geometry puts them, and black margins around a smaller image.
#include <gtest/gtest.h>

#include <QImage>
#include <QPixmap>

#include "controller/program/live_view_widget.h"
#include "controller/program/tests/program_test_support.h"

namespace controller::program {
namespace {

constexpr int kBlock = 40;

// 680 x 512 of 40-pixel blocks, each with a colour of its own.
QColor blockColour(int bx, int by) { return QColor(20 + bx * 13, 30 + by * 17, (bx * 7 + by * 11) % 200 + 40); }

QImage blockFrame() {
    QImage frame(680, 512, QImage::Format_RGB32);
    for (int y = 0; y < frame.height(); ++y)
        for (int x = 0; x < frame.width(); ++x) frame.setPixelColor(x, y, blockColour(x / kBlock, y / kBlock));
    return frame;
}

TEST(LiveViewWidget, DrawsTheFrameAtEveryZoomCode) {
    programtest::application();
    LiveViewWidget view;
    view.resize(800, 600);
    const QImage frame = blockFrame();
    view.SetFrame(frame);
    for (int zoom = app::kZoomMin; zoom <= app::kZoomMax; ++zoom) {
        SCOPED_TRACE(zoom);
        view.SetZoom(zoom);
        const QImage shot = view.grab().toImage().convertToFormat(QImage::Format_RGB32);
        app::ViewGeometry geometry = view.Geometry();
        const app::ViewRect r = app::PlaceFrame(geometry, 680, 512, 800, 600).image;
        int checked = 0;
        // Block centres that land inside the canvas show their block's colour.
        for (int by = 0; by < 512 / kBlock; ++by) {
            for (int bx = 0; bx < 680 / kBlock; ++bx) {
                const int x = r.x + (bx * kBlock + kBlock / 2) * r.width / 681;
                const int y = r.y + (by * kBlock + kBlock / 2) * r.height / 513;
                if (x < 0 || y < 0 || x >= 800 || y >= 600) continue;
                ASSERT_EQ(blockColour(bx, by), shot.pixelColor(x, y)) << bx << "," << by;
                ++checked;
            }
        }
        EXPECT_GE(checked, 12);
        if (r.x > 0) {
            EXPECT_EQ(QColor(Qt::black), shot.pixelColor(r.x / 2, 300));
            EXPECT_EQ(QColor(Qt::black), shot.pixelColor(799, 300));
        }
        if (r.y > 0) {
            EXPECT_EQ(QColor(Qt::black), shot.pixelColor(400, r.y / 2));
        }
    }
}

TEST(LiveViewWidget, FitFillsTheWidgetAndNoFrameShowsTheIdlePicture) {
    programtest::application();
    LiveViewWidget view;
    view.resize(680, 512);
    const QImage frame = blockFrame();
    view.SetFrame(frame);
    view.FitToWindow();
    const QImage shot = view.grab().toImage().convertToFormat(QImage::Format_RGB32);
    for (int y = 5; y < 512; y += 37)
        for (int x = 3; x < 680; x += 41) ASSERT_EQ(frame.pixelColor(x, y), shot.pixelColor(x, y)) << x << "," << y;
    view.ClearFrame();
    const QImage idle = view.grab().toImage();
    EXPECT_EQ(QColor(64, 64, 64), idle.pixelColor(340, 256));
}

}  // namespace
}  // namespace controller::program
