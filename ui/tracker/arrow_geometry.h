#pragma once
// An arrow from a box to a tip point: which box point it leaves from, its head, and what a point
// on or near it hits. Shared by the controller's text overlays and the image manager's arrows.
#include "ui/tracker/rect_tracker.h"

namespace ui::tracker {

struct PointF {
    double x = 0, y = 0;
};

struct ArrowHead {
    PointF tip, base, wing1, wing2;
};

// The head of an arrow ending at `tip` and coming from `tail`: `length` back along the shaft to
// its base and `width` across at the base. A tail on the tip points the head straight down.
ArrowHead ComputeHead(PointF tip, PointF tail, double width, double length);

// Where the arrow leaves the box: its left edge unless the tip lies right of the box, its top
// edge when the tip lies above the box, else its bottom edge.
Point ArrowTail(const Rect& box, Point tip);

// What `point` hits of the arrow from `tail` to `tip`, with `tolerance` pixels either way:
// kHitArrowTip near the tip (along and across the shaft), kHitArrowShaft beside the shaft between
// tail and tip, else kHitNothing.
int ArrowHitTest(Point tail, Point tip, Point point, int tolerance);

}  // namespace ui::tracker
