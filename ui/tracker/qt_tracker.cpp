/*
 * Turns the tracker's toolkit-free results into Qt terms: cursor kinds become Qt shapes, and the
 * handles named by HandleMask are filled where HandleRect puts them. Painting and hit testing
 * share those two functions, so what is drawn is what can be grabbed.
 */
#include "ui/tracker/qt_tracker.h"

namespace ui::tracker {

Qt::CursorShape QtCursorShape(Cursor cursor) {
    switch (cursor) {
    case Cursor::SizeNWSE: return Qt::SizeFDiagCursor;
    case Cursor::SizeNESW: return Qt::SizeBDiagCursor;
    case Cursor::SizeNS: return Qt::SizeVerCursor;
    case Cursor::SizeWE: return Qt::SizeHorCursor;
    case Cursor::SizeAll: return Qt::SizeAllCursor;
    case Cursor::Arrow: break;
    }
    return Qt::ArrowCursor;
}

void PaintTracker(QPainter& painter, const Rect& rect, const TrackerStyle& style, const QColor& colour) {
    const Rect r = rect.Normalized();
    painter.save();
    if ((style.style & kDottedLine) != 0) {
        painter.setPen(QPen(colour, 1, Qt::DotLine));
        painter.setBrush(Qt::NoBrush);
        // A one-pixel outline covers one pixel more than the size given, hence the - 1: edges 10
        // and 20 draw pixels 10 to 19.
        painter.drawRect(r.left, r.top, r.Width() - 1, r.Height() - 1);
    }
    const uint32_t mask = HandleMask(r, style);
    for (int handle = kHitTopLeft; handle <= kHitLeft; ++handle) {
        // A handle's hit value is also its bit number in the mask.
        if ((mask & (1u << handle)) == 0) continue;
        const Rect h = HandleRect(r, handle, style);
        painter.fillRect(h.left, h.top, h.Width(), h.Height(), colour);
    }
    painter.restore();
}

}  // namespace ui::tracker
