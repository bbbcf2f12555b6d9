#pragma once
// The still capture's progress clock, shared by the models that estimate their capture time: the
// model starts the clock with its estimate (StartProgressClock); the correction after each
// accumulated exposure is here. The record itself, and the application's query of it, are the
// base's (m_captureProgress, GetSIACaptureProgress).
#include <algorithm>
#include <cmath>

#include "camera/models/camera_zeph.h"

template <class Camera>
class CCameraWithProgress : public Camera {
public:
    using Camera::Camera;

protected:
    void StartProgressClock(double expectedMs, int32_t exposures) {
        const auto expected = static_cast<uint32_t>(std::max(0.0, std::floor(expectedMs + 0.5)));
        this->m_captureProgress.Start(this->NowMs(), expected, exposures);
    }
    void CorrectSIACaptureCompleteTime(int32_t exposures) override {
        this->m_captureProgress.Correct(this->NowMs(), exposures);
    }
};
