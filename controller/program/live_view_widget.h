#pragma once
// The live area: draws the last live frame by the view geometry (zoom, centring, scrolling) and
// paints the margins black. Frames arrive from the live-view thread as ready QImages.
#include <QImage>
#include <QWidget>

#include "controller/app/view_geometry.h"

namespace controller::program {

class LiveViewWidget : public QWidget {
    Q_OBJECT
public:
    explicit LiveViewWidget(QWidget* parent = nullptr);

    void SetFrame(QImage frame);
    void ClearFrame();
    const QImage& Frame() const { return frame_; }
    uint64_t FramesPainted() const { return painted_; }

    // Zoom commands: a zoom code of -2 to 2, one step in or out, 100 % or fit to the window.
    void SetZoom(int32_t zoom);
    void ZoomIn();
    void ZoomOut();
    void DisplayAs100Percent();
    void FitToWindow();
    void SetScrolling(bool on) { geometry_.scrolling = on; }
    const app::ViewGeometry& Geometry() const { return geometry_; }

    QSize sizeHint() const override { return {680, 512}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage frame_;
    app::ViewGeometry geometry_;
    uint64_t painted_ = 0;
};

}  // namespace controller::program
