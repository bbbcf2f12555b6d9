/*
 * Draws from two things only, the last frame and the view geometry. The setters here change one of
 * them and call update(), which schedules a repaint; paintEvent() then places the image for the
 * widget's current size. Qt may fold several updates into one paint, so painted_ counts paints,
 * not frames received.
 */
#include "controller/program/live_view_widget.h"

#include <QPainter>

#include <algorithm>

namespace controller::program {

LiveViewWidget::LiveViewWidget(QWidget* parent) : QWidget(parent) {
    // The frame covers the widget: no background erase between frames.
    setAttribute(Qt::WA_OpaquePaintEvent);
    geometry_.fitToCanvas = true;
}

void LiveViewWidget::SetFrame(QImage frame) {
    frame_ = std::move(frame);
    update();
}

void LiveViewWidget::ClearFrame() {
    frame_ = QImage();
    update();
}

void LiveViewWidget::SetZoom(int32_t zoom) {
    geometry_.zoom = std::clamp(zoom, app::kZoomMin, app::kZoomMax);
    geometry_.fitToCanvas = false;
    geometry_.display100 = false;
    update();
}

// Fit and 100 % both leave the zoom code at 0, so one step in from either gives 1; at kZoomMax the
// clamp holds it.
void LiveViewWidget::ZoomIn() { SetZoom(geometry_.zoom + 1); }
void LiveViewWidget::ZoomOut() { SetZoom(geometry_.zoom - 1); }

void LiveViewWidget::DisplayAs100Percent() {
    geometry_.zoom = 0;
    geometry_.display100 = true;
    geometry_.fitToCanvas = false;
    update();
}

void LiveViewWidget::FitToWindow() {
    geometry_.zoom = 0;
    geometry_.display100 = false;
    geometry_.fitToCanvas = true;
    update();
}

void LiveViewWidget::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    if (frame_.isNull()) {
        painter.fillRect(rect(), QColor(64, 64, 64));  // the idle picture: no live content
        return;
    }
    // The canvas is this widget's own size, wherever the window is and however large.
    const app::FramePlacement placement = app::PlaceFrame(geometry_, frame_.width(), frame_.height(), width(), height());
    const app::ViewRect& r = placement.image;
    painter.drawImage(QRect(r.x, r.y, r.width, r.height), frame_);
    // With the background erase off, margins left unpainted could show old pixels.
    for (const app::ViewRect& band : placement.margins) painter.fillRect(band.x, band.y, band.width, band.height, Qt::black);
    ++painted_;
}

}  // namespace controller::program
