#pragma once
// The still capture's progress for the application, shared by the models that estimate their
// capture time: the model starts the clock with its estimate (StartProgressClock); the correction
// after each accumulated exposure and the application's query are here. The record itself is the
// base's m_captureProgress.
#include <algorithm>
#include <cmath>

#include "camera/core/func_enable_tables.h"
#include "camera/models/camera_zeph.h"

template <class Camera>
class CCameraWithProgress : public Camera {
public:
    using Camera::Camera;

    int GetSIACaptureProgress(int mode, int32_t* percent, int32_t* done, int32_t* total) override {
        if (!this->Enabled(func_row::GetSIACaptureProgress)) return 0;
        if (mode == 0) return this->Fail(CAM_ERROR_BAD_CALL);
        const tagCAM_ERROR error = this->m_captureProgress.Answer(
            this->NowMs(), this->m_state.load() == E_CAMSTATE_STILL, percent, done, total);
        return error == CAM_ERROR_NONE ? 1 : this->Fail(error);
    }

protected:
    void StartProgressClock(double expectedMs, int32_t exposures) {
        const auto expected = static_cast<uint32_t>(std::max(0.0, std::floor(expectedMs + 0.5)));
        this->m_captureProgress.Start(this->NowMs(), expected, exposures);
    }
    void CorrectSIACaptureCompleteTime(int32_t exposures) override {
        this->m_captureProgress.Correct(this->NowMs(), exposures);
    }
};
