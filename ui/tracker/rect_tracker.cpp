/*
 * Decides where a rectangle's resize handles are, which part a point hits and how a drag changes
 * the rectangle. HandleMask says which handles exist and HandleRect where each lies; HitTest
 * combines them into a hit value, which selects both the cursor and the edges that Drag moves.
 * Queries normalize the rectangle first, so swapped edges do no harm there, whereas a drag works
 * on the start rectangle as it is.
 */
#include "ui/tracker/rect_tracker.h"

#include <algorithm>
#include <cstdlib>
#include <utility>

namespace ui::tracker {

Rect Rect::Normalized() const {
    Rect r = *this;
    if (r.left > r.right) std::swap(r.left, r.right);
    if (r.top > r.bottom) std::swap(r.top, r.bottom);
    return r;
}

namespace {

bool HasHandles(const TrackerStyle& style) {
    return style.handleSize > 0 && (style.style & (kResizeInside | kResizeOutside)) != 0;
}

// Which edges a handle moves.
struct Edges {
    // No handle moves two opposite edges, so MoveTo can always measure the minimum size from the
    // edge that stays.
    bool left, top, right, bottom;
};
Edges EdgesOf(int hit) {
    switch (hit) {
    case kHitTopLeft: return {true, true, false, false};
    case kHitTopRight: return {false, true, true, false};
    case kHitBottomRight: return {false, false, true, true};
    case kHitBottomLeft: return {true, false, false, true};
    case kHitTop: return {false, true, false, false};
    case kHitRight: return {false, false, true, false};
    case kHitBottom: return {false, false, false, true};
    case kHitLeft: return {true, false, false, false};
    default: return {false, false, false, false};
    }
}

}  // namespace

uint32_t HandleMask(const Rect& rect, const TrackerStyle& style) {
    if (!HasHandles(style)) return 0;
    const Rect r = rect.Normalized();
    // This needs the four corner hit values to be 0 to 3, as each value is used as a bit number.
    uint32_t mask = 0x0F;  // the corners always
    // Three sizes leave room for both corners and the middle handle between them. With size 6, a
    // width of 18 shows the top and bottom handles and 17 does not.
    if (r.Width() >= 3 * style.handleSize) mask |= (1u << kHitTop) | (1u << kHitBottom);
    if (r.Height() >= 3 * style.handleSize) mask |= (1u << kHitLeft) | (1u << kHitRight);
    return mask;
}

Rect HandleRect(const Rect& rect, int handle, const TrackerStyle& style) {
    const Rect r = rect.Normalized();
    const int32_t s = style.handleSize;
    // When both resize bits are set, outside wins.
    const bool inside = (style.style & kResizeOutside) == 0;
    // Left or top edge of the handle along one axis: at the low edge, the middle or the high edge.
    auto place = [&](int32_t low, int32_t high, int where) {
        if (where == 0) return inside ? low : low - s;
        if (where == 2) return inside ? high - s : high;
        // Centres the handle: edges 10 and 30 with size 6 give 10 + (20 - 6) / 2 = 17, so it
        // covers 17 to 23.
        return low + (high - low - s) / 2;
    };
    int wx = 1, wy = 1;
    switch (handle) {
    case kHitTopLeft: wx = 0, wy = 0; break;
    case kHitTopRight: wx = 2, wy = 0; break;
    case kHitBottomRight: wx = 2, wy = 2; break;
    case kHitBottomLeft: wx = 0, wy = 2; break;
    case kHitTop: wx = 1, wy = 0; break;
    case kHitRight: wx = 2, wy = 1; break;
    case kHitBottom: wx = 1, wy = 2; break;
    case kHitLeft: wx = 0, wy = 1; break;
    default: return {};
    }
    const int32_t x = place(r.left, r.right, wx), y = place(r.top, r.bottom, wy);
    return {x, y, x + s, y + s};
}

int HitTest(const Rect& rect, Point point, const TrackerStyle& style) {
    const uint32_t mask = HandleMask(rect, style);
    // Handles come before the middle because inside handles overlap the rectangle. Where handles
    // overlap each other, the lowest hit value wins.
    for (int handle = kHitTopLeft; handle <= kHitLeft; ++handle) {
        if ((mask & (1u << handle)) != 0 && HandleRect(rect, handle, style).Contains(point)) return handle;
    }
    return rect.Normalized().Contains(point) ? kHitMiddle : kHitNothing;
}

Cursor CursorFor(int hit) {
    switch (hit) {
    case kHitTopLeft:
    case kHitBottomRight: return Cursor::SizeNWSE;
    case kHitTopRight:
    case kHitBottomLeft: return Cursor::SizeNESW;
    case kHitTop:
    case kHitBottom: return Cursor::SizeNS;
    case kHitLeft:
    case kHitRight: return Cursor::SizeWE;
    case kHitMiddle:
    case kHitArrowTip:
    case kHitArrowShaft: return Cursor::SizeAll;
    default: return Cursor::Arrow;
    }
}

// Works from the press point and the start rectangle, not from the previous move, so a drag held
// at the minimum size recovers exactly when the pointer comes back.
Rect Drag::MoveTo(Point point) const {
    const int32_t dx = point.x - press_.x, dy = point.y - press_.y;
    if (hit_ == kHitMiddle) return start_.Offset(dx, dy);
    if (!IsHandle(hit_)) return start_;
    const Edges edges = EdgesOf(hit_);
    // A negative minimum counts as 0, which still keeps a moved edge from crossing the opposite
    // one.
    const int32_t minW = std::max(style_.minimumWidth, 0), minH = std::max(style_.minimumHeight, 0);
    Rect r = start_;
    // The moved edge stops at the minimum while the other stays put: edges 10 and 50 with minimum
    // 20 and dx 35 give min(45, 30) = 30.
    if (edges.left) r.left = std::min(start_.left + dx, start_.right - minW);
    if (edges.right) r.right = std::max(start_.right + dx, start_.left + minW);
    if (edges.top) r.top = std::min(start_.top + dy, start_.bottom - minH);
    if (edges.bottom) r.bottom = std::max(start_.bottom + dy, start_.top + minH);
    return r;
}

}  // namespace ui::tracker
