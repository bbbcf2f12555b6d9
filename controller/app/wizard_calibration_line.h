#pragma once
// The line a user draws on the live image along a calibration sample of known size: the view's
// calibration-line tool (off, armed, drawn) and the pixel pitch the scale calibration takes from
// it. The view feeds it the mouse; the scale calibration's step cards arm it, check it and finish
// it.
#include <cstdint>
#include <optional>

#include "controller/app/view_geometry.h"

namespace controller::app {

class CalibrationLine {
public:
    enum State : int32_t { kOff = 0, kArmed = 1, kDrawn = 2 };

    // On: armed with both end points cleared (also when a line was drawn). Off: the tool leaves.
    void Arm(bool on);
    State state() const { return state_; }
    // The primary button went down at a point: the line starts there while armed.
    void Press(ViewPoint point);
    // The button came up: the line ends there; a line whose ends coincide is discarded and the
    // tool stays armed.
    void Release(ViewPoint point);
    // Both end points set and different.
    bool IsSet() const;
    ViewPoint Start() const { return start_; }
    ViewPoint End() const { return end_; }

    // Leaves the tool. When `accepted` and a line was drawn: the pitch per displayed pixel of a
    // sample `actualSize` long (see ComputeCalibration); nullopt otherwise.
    std::optional<Calibration> Finish(bool accepted, double actualSize, double objectiveMagnification,
                                      double relayMagnification, int32_t displayedWidth, int32_t displayedHeight,
                                      int32_t previewMode);

private:
    static constexpr ViewPoint kUnset{-1, -1};
    State state_ = kOff;
    ViewPoint start_ = kUnset;
    ViewPoint end_ = kUnset;
};

}  // namespace controller::app
