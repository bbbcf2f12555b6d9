#pragma once
// The tracker's Qt side: the cursor shape for a hit and the handles painted over a rectangle.
#include <QColor>
#include <QPainter>

#include "ui/tracker/rect_tracker.h"

namespace ui::tracker {

Qt::CursorShape QtCursorShape(Cursor cursor);
inline Qt::CursorShape QtCursorForHit(int hit) { return QtCursorShape(CursorFor(hit)); }

// The tracker's own drawing: a dotted border when the style asks for one, and the handles that
// the rectangle shows, filled with `colour`.
void PaintTracker(QPainter& painter, const Rect& rect, const TrackerStyle& style, const QColor& colour);

}  // namespace ui::tracker
