/*
 * Keeps the state of the calibration line: Arm clears it, Press sets the start, Release completes
 * or drops it, and Finish turns it into a calibration. Press and Release act just in the armed
 * state, so a drawn line stays fixed until Arm or Finish resets it.
 */
#include "controller/app/wizard_calibration_line.h"

namespace controller::app {

void CalibrationLine::Arm(bool on) {
    start_ = end_ = kUnset;
    state_ = on ? kArmed : kOff;
}

void CalibrationLine::Press(ViewPoint point) {
    if (state_ != kArmed) return;
    start_ = point;
    end_ = kUnset;
}

void CalibrationLine::Release(ViewPoint point) {
    if (state_ != kArmed || start_ == kUnset) return;
    end_ = point;
    if (IsSet()) {
        state_ = kDrawn;
    } else {
        start_ = end_ = kUnset;
    }
}

bool CalibrationLine::IsSet() const {
    // A coordinate of -1 on either axis counts as unset, so a line with such an end is dropped
    // like one of zero length.
    const bool unset = start_.x == -1 || start_.y == -1 || end_.x == -1 || end_.y == -1;
    return !unset && !(start_ == end_);
}

std::optional<Calibration> CalibrationLine::Finish(bool accepted, double actualSize, double objectiveMagnification,
                                                   double relayMagnification, int32_t displayedWidth,
                                                   int32_t displayedHeight, int32_t previewMode) {
    const bool drawn = state_ == kDrawn;
    // Copied first, because Arm(false) clears both points and the state, also when the line is not
    // accepted.
    const ViewPoint start = start_, end = end_;
    Arm(false);
    if (!accepted || !drawn) return std::nullopt;
    return ComputeCalibration(start, end, actualSize, objectiveMagnification, relayMagnification, displayedWidth,
                              displayedHeight, previewMode);
}

}  // namespace controller::app
