#pragma once
// Where the live view puts a frame: zoom codes, centring, scrolling that keeps the image point
// under the centre, the black margins around a smaller image, and the view's coordinate and
// calibration arithmetic. Plain integers, so that the window and the tests agree.
#include <cstdint>
#include <optional>
#include <vector>

namespace controller::app {

struct ViewRect {
    int32_t x = 0, y = 0, width = 0, height = 0;
    bool operator==(const ViewRect&) const = default;
};

// Zoom codes: -2 (50 %), -1 (75 %), 0 (100 %), 1 (200 %), 2 (400 %).
inline constexpr int32_t kZoomMin = -2;
inline constexpr int32_t kZoomMax = 2;
int32_t ZoomPercent(int32_t zoomCode);

struct ViewGeometry {
    int32_t zoom = 0;
    int32_t previousZoom = 0;
    int32_t scrollX = 0;  // the image's offset against its centred place, in screen pixels
    int32_t scrollY = 0;
    bool scrolling = false;
    bool display100 = false;
    bool fitToCanvas = false;
    ViewRect fitRect;  // where a fitted frame goes; empty: the whole canvas
};

struct FramePlacement {
    ViewRect image;                 // the destination of the whole frame
    std::vector<ViewRect> margins;  // bands to paint black, clipped to the canvas
};

// Places a frame of the given size on a canvas (the widget's client size) and updates the
// geometry state as the next frame needs it.
FramePlacement PlaceFrame(ViewGeometry& geometry, int32_t frameWidth, int32_t frameHeight, int32_t canvasWidth,
                          int32_t canvasHeight);

// A client point to image coordinates: x * (image width - 1) / (client width - 1).
struct ViewPoint {
    int32_t x = 0, y = 0;
    bool operator==(const ViewPoint&) const = default;
};
ViewPoint ClientToImage(ViewPoint client, int32_t clientWidth, int32_t clientHeight, int32_t imageWidth,
                        int32_t imageHeight);

// Length per pixel from a line of `length` measured between two screen points. Preview modes 0
// and 2 refer to 1360 x 1024, mode 1 to 680 x 512. nullopt for a length that is not positive,
// equal points, a relay magnification that is not positive, or another preview mode.
struct Calibration {
    double x = 1, y = 1;
};
std::optional<Calibration> ComputeCalibration(ViewPoint p1, ViewPoint p2, double length, double objectiveMagnification,
                                              double relayMagnification, int32_t displayedWidth,
                                              int32_t displayedHeight, int32_t previewMode);

}  // namespace controller::app
