// The rectangle tracker: handles, hits, cursors and the drag loop, as tables of points.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include "ui/tracker/qt_tracker.h"
#include "ui/tracker/rect_tracker.h"

namespace ui::tracker {
namespace {

// Checks hit testing, handle placement, cursors, dragging and painting against fixed pixel
// coordinates. Most tests share this style, with 5-pixel handles inside the box and a 30 by 30
// minimum, so changing it shifts many expected values; tests needing outside or absent handles
// build their own.
const TrackerStyle kInside{kSolidLine | kResizeInside, 5, 30, 30};

TEST(RectTracker, HitsHandlesInsideTheCornersAndEdgesThenTheInside) {
    const Rect box{100, 100, 200, 160};
    struct Case {
        Point point;
        int hit;
    };
    // Points sit on both sides of each limit. The top left handle covers 100 to 104, so 104 still
    // hits it and 105 falls through to the inside. Right and bottom are exclusive, so x 200 and y
    // 160 miss.
    const Case cases[] = {
        {{100, 100}, kHitTopLeft},     {{104, 104}, kHitTopLeft},     {{105, 105}, kHitMiddle},
        {{199, 100}, kHitTopRight},    {{195, 159}, kHitBottomRight}, {{100, 159}, kHitBottomLeft},
        {{150, 100}, kHitTop},         {{199, 130}, kHitRight},       {{150, 159}, kHitBottom},
        {{100, 130}, kHitLeft},        {{150, 130}, kHitMiddle},      {{200, 130}, kHitNothing},
        {{99, 100}, kHitNothing},      {{150, 160}, kHitNothing},
    };
    for (const Case& c : cases) EXPECT_EQ(c.hit, HitTest(box, c.point, kInside)) << c.point.x << "," << c.point.y;
    // A reversed rectangle is hit as its normal form.
    EXPECT_EQ(kHitTopLeft, HitTest({200, 160, 100, 100}, {101, 101}, kInside));
}

TEST(RectTracker, HandlesOutsideSitBeyondTheEdges) {
    const TrackerStyle outside{kSolidLine | kResizeOutside, 5, 0, 0};
    const Rect box{100, 100, 200, 160};
    EXPECT_EQ((Rect{95, 95, 100, 100}), HandleRect(box, kHitTopLeft, outside));
    EXPECT_EQ(kHitTopLeft, HitTest(box, {97, 97}, outside));
    // This point lies outside the box itself; it hits because the handle starts at the exclusive
    // corner (200, 160) and reaches 204, 164.
    EXPECT_EQ(kHitBottomRight, HitTest(box, {202, 162}, outside));
}

TEST(RectTracker, SmallRectanglesAndHandlelessTrackersShowFewerHandles) {
    EXPECT_EQ(0xFFu, HandleMask({0, 0, 15, 15}, kInside));
    // Three handles need 15 pixels, so a width of 14 drops top and bottom, while the height of 15
    // keeps left and right. 0x0F is the four corners.
    EXPECT_EQ(0x0Fu | (1u << kHitLeft) | (1u << kHitRight), HandleMask({0, 0, 14, 15}, kInside));
    const TrackerStyle noHandles{kSolidLine | kResizeInside, 0, 0, 0};
    EXPECT_EQ(0u, HandleMask({0, 0, 100, 100}, noHandles));
    EXPECT_EQ(kHitMiddle, HitTest({0, 0, 100, 100}, {0, 0}, noHandles));
}

TEST(RectTracker, CursorsFollowTheHit) {
    EXPECT_EQ(Qt::SizeFDiagCursor, QtCursorForHit(kHitTopLeft));
    EXPECT_EQ(Qt::SizeFDiagCursor, QtCursorForHit(kHitBottomRight));
    EXPECT_EQ(Qt::SizeBDiagCursor, QtCursorForHit(kHitTopRight));
    EXPECT_EQ(Qt::SizeVerCursor, QtCursorForHit(kHitBottom));
    EXPECT_EQ(Qt::SizeHorCursor, QtCursorForHit(kHitLeft));
    EXPECT_EQ(Qt::SizeAllCursor, QtCursorForHit(kHitMiddle));
    EXPECT_EQ(Qt::SizeAllCursor, QtCursorForHit(kHitArrowShaft));
    EXPECT_EQ(Qt::ArrowCursor, QtCursorForHit(kHitNothing));
}

TEST(RectTracker, DragMovesTheHitEdgesAndKeepsTheMinimumSize) {
    const Rect box{100, 100, 200, 160};
    struct Case {
        int hit;
        Point to;
        Rect expected;
    };
    // Only the distance from the press at (150, 110) counts, even when the press is not on the
    // handle. For the top left case it is +100, +90, which would give 200, 190; the minimum holds
    // the corner at 200 - 30 = 170 and 160 - 30 = 130.
    const Case cases[] = {
        {kHitMiddle, {160, 120}, {110, 110, 210, 170}},
        {kHitBottomRight, {170, 140}, {100, 100, 220, 190}},
        {kHitTopLeft, {250, 200}, {170, 130, 200, 160}},   // stops at the minimum, never flips
        {kHitRight, {0, 0}, {100, 100, 130, 160}},
        {kHitTop, {150, 90}, {100, 80, 200, 160}},
        {kHitLeft, {140, 400}, {90, 100, 200, 160}},
        {kHitNothing, {0, 0}, box},
    };
    for (const Case& c : cases) {
        const Drag drag(box, c.hit, {150, 110}, kInside);
        EXPECT_EQ(c.expected, drag.MoveTo(c.to)) << "hit " << c.hit;
    }
}

TEST(RectTracker, PaintsTheShownHandles) {
    QImage image(60, 60, QImage::Format_RGB32);
    // A new QImage has undefined pixels, so the black check below depends on this fill.
    image.fill(Qt::black);
    QPainter painter(&image);
    PaintTracker(painter, {10, 10, 50, 50}, kInside, Qt::white);
    painter.end();
    EXPECT_EQ(QColor(Qt::white).rgb(), image.pixel(10, 10));
    EXPECT_EQ(QColor(Qt::white).rgb(), image.pixel(49, 49));
    EXPECT_EQ(QColor(Qt::white).rgb(), image.pixel(29, 10));  // top edge handle
    EXPECT_EQ(QColor(Qt::black).rgb(), image.pixel(30, 30));
}

}  // namespace
}  // namespace ui::tracker
