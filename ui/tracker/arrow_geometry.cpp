/*
 * Computes arrow shapes and hits from the direction between tail and tip, without any stored
 * state. ComputeHead measures from the tip back to the tail, while ArrowHitTest measures from the
 * tail to the tip.
 */
#include "ui/tracker/arrow_geometry.h"

#include <cmath>

namespace ui::tracker {

ArrowHead ComputeHead(PointF tip, PointF tail, double width, double length) {
    double ux = tail.x - tip.x, uy = tail.y - tip.y;
    const double norm = std::hypot(ux, uy);
    if (norm > 0) {
        ux /= norm, uy /= norm;
    } else {
        ux = 0, uy = 1;
    }
    ArrowHead head;
    head.tip = tip;
    head.base = {tip.x + length * ux, tip.y + length * uy};
    const double half = width / 2;
    // The wings lie at right angles to the shaft, half the width to either side. Tip (0,0), tail
    // (10,0), width 4 and length 3 give base (3,0) and wings (3,2) and (3,-2).
    head.wing1 = {head.base.x - half * uy, head.base.y + half * ux};
    head.wing2 = {head.base.x + half * uy, head.base.y - half * ux};
    return head;
}

Point ArrowTail(const Rect& box, Point tip) {
    const Rect r = box.Normalized();
    return {r.right >= tip.x ? r.left : r.right, tip.y < r.top ? r.top : r.bottom};
}

int ArrowHitTest(Point tail, Point tip, Point point, int tolerance) {
    const double dx = double(tip.x) - tail.x, dy = double(tip.y) - tail.y;
    const double length = std::hypot(dx, dy);
    const double px = double(point.x) - tail.x, py = double(point.y) - tail.y;
    if (length == 0) {
        return std::hypot(px, py) <= tolerance ? kHitArrowTip : kHitNothing;
    }
    // Position along the shaft from the tail and distance across it.
    const double along = (px * dx + py * dy) / length;
    const double across = std::fabs(px * dy - py * dx) / length;
    if (across > tolerance) return kHitNothing;
    // Tested before the shaft, so the tip wins where both match, and a point slightly beyond the
    // tip still counts.
    if (std::fabs(along - length) <= tolerance) return kHitArrowTip;
    if (along >= 0 && along <= length) return kHitArrowShaft;
    return kHitNothing;
}

}  // namespace ui::tracker
