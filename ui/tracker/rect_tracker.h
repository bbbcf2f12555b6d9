#pragma once
// A movable, resizable rectangle as the user drags it: its handles, what a point hits, the cursor
// for a hit and the drag from a press to a release. Plain integers in window coordinates; the
// owner keeps its own rectangle and applies its own limits after each step of a drag.
#include <cstdint>

namespace ui::tracker {

struct Point {
    int32_t x = 0, y = 0;
    bool operator==(const Point&) const = default;
};

struct Rect {
    int32_t left = 0, top = 0, right = 0, bottom = 0;

    int32_t Width() const { return right - left; }
    int32_t Height() const { return bottom - top; }
    // Left above right and top above bottom.
    Rect Normalized() const;
    // Left and top inclusive, right and bottom exclusive.
    bool Contains(Point p) const { return p.x >= left && p.x < right && p.y >= top && p.y < bottom; }
    Rect Offset(int32_t dx, int32_t dy) const { return {left + dx, top + dy, right + dx, bottom + dy}; }
    bool operator==(const Rect&) const = default;
};

// What a point hits: nothing, one of the eight handles, the inside; arrows add their tip and shaft.
enum Hit : int {
    kHitNothing = -1,
    kHitTopLeft = 0,
    kHitTopRight = 1,
    kHitBottomRight = 2,
    kHitBottomLeft = 3,
    kHitTop = 4,
    kHitRight = 5,
    kHitBottom = 6,
    kHitLeft = 7,
    kHitMiddle = 8,
    kHitArrowTip = 10,
    kHitArrowShaft = 11,
};
// A hit that resizes: a handle (0 to 7).
inline bool IsHandle(int hit) { return hit >= kHitTopLeft && hit <= kHitLeft; }

// Border and handle styles; the values are those stored with the trackers.
enum StyleBits : uint32_t {
    kSolidLine = 1,
    kDottedLine = 2,
    kHatchedBorder = 4,
    kResizeInside = 8,
    kResizeOutside = 16,
    kHatchInside = 32,
};

struct TrackerStyle {
    uint32_t style = kSolidLine | kResizeInside;
    int32_t handleSize = 5;             // 0: no handles, the tracker only moves
    int32_t minimumWidth = 0, minimumHeight = 0;
};

enum class Cursor { Arrow, SizeNWSE, SizeNESW, SizeNS, SizeWE, SizeAll };

// The handles drawn for a rectangle: bit n for handle n. The edge handles go when their edge is
// shorter than three handles; no handle without a handle size or a resize style.
uint32_t HandleMask(const Rect& rect, const TrackerStyle& style);
// Where handle `handle` (0-7) lies: inside the rectangle's corners and edges, or outside them.
Rect HandleRect(const Rect& rect, int handle, const TrackerStyle& style);
// What the point hits: a shown handle first, then the inside, else nothing.
int HitTest(const Rect& rect, Point point, const TrackerStyle& style);
Cursor CursorFor(int hit);

// One drag from the press on a hit to the release. Handles move their edges, the inside moves
// the whole rectangle; an edge never passes the opposite edge closer than the minimum size.
class Drag {
public:
    Drag(const Rect& start, int hit, Point press, const TrackerStyle& style)
        : start_(start.Normalized()), hit_(hit), press_(press), style_(style) {}

    int HitCode() const { return hit_; }
    const Rect& Start() const { return start_; }
    // The rectangle for the mouse at `point`.
    Rect MoveTo(Point point) const;
    // Whether the mouse moved at all between press and `point`.
    bool Moved(Point point) const { return !(point == press_); }

private:
    Rect start_;
    int hit_;
    Point press_;
    TrackerStyle style_;
};

}  // namespace ui::tracker
