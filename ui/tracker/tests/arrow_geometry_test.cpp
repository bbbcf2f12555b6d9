// The arrow of a box: where it leaves the box, its head and what lies on it.
#include <gtest/gtest.h>

#include <cmath>

#include "ui/tracker/arrow_geometry.h"

namespace ui::tracker {
namespace {

TEST(ArrowGeometry, HitsTipAndShaftWithinTheTolerance) {
    const Point tail{100, 100}, tip{200, 100};
    struct Case {
        Point point;
        int hit;
    };
    const Case cases[] = {
        {{150, 108}, kHitArrowShaft}, {{150, 92}, kHitArrowShaft}, {{150, 112}, kHitNothing},
        {{205, 95}, kHitArrowTip},    {{191, 100}, kHitArrowTip},  {{189, 100}, kHitArrowShaft},
        {{211, 100}, kHitNothing},    {{95, 100}, kHitNothing},    {{100, 100}, kHitArrowShaft},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.hit, ArrowHitTest(tail, tip, c.point, 10)) << c.point.x << "," << c.point.y;
    // A slanted arrow measures across its own direction.
    EXPECT_EQ(kHitArrowShaft, ArrowHitTest({0, 0}, {100, 100}, {56, 44}, 10));
    EXPECT_EQ(kHitNothing, ArrowHitTest({0, 0}, {100, 100}, {60, 40}, 10));
    // An arrow without length is only its tip.
    EXPECT_EQ(kHitArrowTip, ArrowHitTest({5, 5}, {5, 5}, {9, 9}, 10));
}

TEST(ArrowGeometry, TailLeavesTheBoxFacingTheTip) {
    const Rect box{100, 100, 200, 140};
    EXPECT_EQ((Point{100, 140}), ArrowTail(box, {150, 200}));  // below: left, bottom
    EXPECT_EQ((Point{100, 100}), ArrowTail(box, {150, 50}));   // above: left, top
    EXPECT_EQ((Point{200, 140}), ArrowTail(box, {250, 200}));  // right of the box: right edge
    EXPECT_EQ((Point{100, 140}), ArrowTail(box, {200, 200}));  // at the right edge: still the left
}

TEST(ArrowGeometry, HeadLiesBackAlongTheShaft) {
    const ArrowHead head = ComputeHead({100, 100}, {100, 200}, 12, 11);
    EXPECT_DOUBLE_EQ(100, head.base.x);
    EXPECT_DOUBLE_EQ(111, head.base.y);
    EXPECT_DOUBLE_EQ(12, std::hypot(head.wing1.x - head.wing2.x, head.wing1.y - head.wing2.y));
    EXPECT_DOUBLE_EQ(111, head.wing1.y);
    // No shaft: the head points down onto the tip.
    const ArrowHead still = ComputeHead({10, 10}, {10, 10}, 10, 9);
    EXPECT_DOUBLE_EQ(19, still.base.y);
}

}  // namespace
}  // namespace ui::tracker
