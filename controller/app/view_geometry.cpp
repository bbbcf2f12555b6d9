/*
 * Works out where a frame lands on the canvas and which bands around it stay black, and converts
 * screen points and measured lengths. PlaceFrame both reads and updates the ViewGeometry: scroll
 * offsets and the previous zoom carry over from one frame to the next, so a view must pass the
 * same object each time. The other functions keep no state.
 */
#include "controller/app/view_geometry.h"

#include <algorithm>
#include <cmath>

namespace controller::app {
namespace {

// Works on edges rather than sizes and drops a band that ends up empty, so callers may pass bands
// reaching beyond the canvas.
void addClipped(std::vector<ViewRect>& out, ViewRect band, int32_t canvasWidth, int32_t canvasHeight) {
    const int32_t left = std::max(band.x, 0);
    const int32_t top = std::max(band.y, 0);
    const int32_t right = std::min(band.x + band.width, canvasWidth);
    const int32_t bottom = std::min(band.y + band.height, canvasHeight);
    if (right > left && bottom > top) out.push_back({left, top, right - left, bottom - top});
}

}  // namespace

int32_t ZoomPercent(int32_t zoomCode) {
    switch (zoomCode) {
    case -2: return 50;
    case -1: return 75;
    case 1: return 200;
    case 2: return 400;
    default: return 100;
    }
}

FramePlacement PlaceFrame(ViewGeometry& g, int32_t frameWidth, int32_t frameHeight, int32_t W, int32_t H) {
    FramePlacement placement;
    // This overwrites the stored zoom, so clearing display100 later does not bring the former zoom
    // back.
    if (g.display100) g.zoom = 0;
    // Returns before previousZoom is updated, so a zoom changed while fitting is still treated as
    // a change by the first frame placed without fitting.
    if (g.fitToCanvas) {
        placement.image = (g.fitRect.width > 0 && g.fitRect.height > 0) ? g.fitRect : ViewRect{0, 0, W, H};
        return placement;
    }
    const int32_t percent = ZoomPercent(g.zoom);
    const int32_t w = frameWidth * percent / 100;
    const int32_t h = frameHeight * percent / 100;
    // Negative when the image overhangs: a 1360 wide frame at 200 % on a 1000 wide canvas gives
    // (1000 - 2720) / 2 = -860.
    int32_t x0 = (W - w) / 2;
    int32_t y0 = (H - h) / 2;
    if (x0 >= 0 && y0 >= 0) g.scrollX = g.scrollY = 0;

    if (g.zoom != g.previousZoom && g.scrolling) {
        // The image point under the canvas centre stays there. The image's left edge is
        // x0 - scroll x, so the point is (W / 2 - x0' + scroll x') at the previous scale.
        const int32_t previousPercent = ZoomPercent(g.previousZoom);
        const int32_t previousX0 = (W - frameWidth * previousPercent / 100) / 2;
        const int32_t previousY0 = (H - frameHeight * previousPercent / 100) / 2;
        // With canvas 1000, frame 1360 and scroll 100, going from 100 % to 200 % gives cx = 500 +
        // 180 + 100 = 780, and the new scroll is -860 - 500 + 1560 = 200.
        const int64_t cx = int64_t(W / 2 - previousX0 + g.scrollX) * 100 / previousPercent;
        const int64_t cy = int64_t(H / 2 - previousY0 + g.scrollY) * 100 / previousPercent;
        g.scrollX = int32_t(x0 - W / 2 + cx * percent / 100);
        g.scrollY = int32_t(y0 - H / 2 + cy * percent / 100);
    }
    // Recorded even without scrolling, so that an old zoom change is not applied when scrolling is
    // switched on later.
    g.previousZoom = g.zoom;

    if (g.scrolling) {
        // For an overhanging image this stops the scroll at its edges. With x0 = -860 the left
        // edge may lie between -1720 and 0; at -1720 a 2720 wide image ends exactly at 1000.
        if (x0 - g.scrollX > 0) g.scrollX = x0;
        else if (x0 - g.scrollX < 2 * x0) g.scrollX = -x0;
        if (y0 - g.scrollY > 0) g.scrollY = y0;
        else if (y0 - g.scrollY < 2 * y0) g.scrollY = -y0;
        x0 -= g.scrollX;
        y0 -= g.scrollY;
    }
    // The image is one pixel larger each way, and the far margins start one pixel later to match:
    // width 680 on canvas 1000 covers 160 to 840, and the right band starts at 841.
    placement.image = {x0, y0, w + 1, h + 1};
    if (y0 > 0) {
        addClipped(placement.margins, {0, 0, W + 10, y0}, W, H);
        addClipped(placement.margins, {0, H - y0 + 1, W + 10, H}, W, H);
    }
    if (x0 > 0) {
        addClipped(placement.margins, {0, y0, x0, H - y0 + 1}, W, H);
        addClipped(placement.margins, {W - x0 + 1, y0, W, H - y0 + 1}, W, H);
    }
    return placement;
}

ViewPoint ClientToImage(ViewPoint client, int32_t clientWidth, int32_t clientHeight, int32_t imageWidth,
                        int32_t imageHeight) {
    // Dividing by size - 1 maps the last client pixel to the last image pixel, and the floor of 1
    // prevents division by zero. Points outside the client are not clamped.
    const int32_t cw = std::max(clientWidth - 1, 1);
    const int32_t ch = std::max(clientHeight - 1, 1);
    return {int32_t(int64_t(client.x) * (imageWidth - 1) / cw), int32_t(int64_t(client.y) * (imageHeight - 1) / ch)};
}

std::optional<Calibration> ComputeCalibration(ViewPoint p1, ViewPoint p2, double length, double objectiveMagnification,
                                              double relayMagnification, int32_t displayedWidth,
                                              int32_t displayedHeight, int32_t previewMode) {
    if (length <= 0 || p1 == p2 || relayMagnification <= 0) return std::nullopt;
    int32_t referenceWidth = 0, referenceHeight = 0;
    if (previewMode == 0 || previewMode == 2) {
        referenceWidth = 1360, referenceHeight = 1024;
    } else if (previewMode == 1) {
        referenceWidth = 680, referenceHeight = 512;
    } else {
        return std::nullopt;
    }
    const double d = std::hypot(double(p2.x - p1.x), double(p2.y - p1.y));
    // A length of 100 over 50 pixels with magnifications 10 and 1 gives f = 20; shown 680 wide in
    // mode 0, x becomes 20 * 680 / 1360 = 10.
    const double f = length / d * (objectiveMagnification / relayMagnification);
    return Calibration{f * displayedWidth / referenceWidth, f * displayedHeight / referenceHeight};
}

}  // namespace controller::app
