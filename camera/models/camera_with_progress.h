#pragma once
// The still capture's progress for the application, shared by the models that estimate their
// capture time: the model starts the clock with its estimate (StartProgressClock); the end of the
// capture, the correction after each accumulated exposure and the application's query are here.
#include <algorithm>
#include <cmath>

#include "camera/core/func_enable_tables.h"
#include "camera/models/camera_zeph.h"
#include "camera/models/capture_progress.h"

template <class Camera>
class CCameraWithProgress : public Camera {
public:
    using Camera::Camera;

    int GetSIACaptureProgress(int mode, int32_t* percent, int32_t* done, int32_t* total) override {
        if (!this->Enabled(func_row::GetSIACaptureProgress)) return 0;
        if (mode == 0) return this->Fail(CAM_ERROR_BAD_CALL);
        const tagCAM_ERROR error = m_progress.Answer(this->NowMs(), this->m_state.load() == E_CAMSTATE_STILL,
                                                     this->m_accumulated, percent, done, total);
        return error == CAM_ERROR_NONE ? 1 : this->Fail(error);
    }

protected:
    void StartProgressClock(double expectedMs, int32_t exposures) {
        this->m_expectedCaptureMs = static_cast<uint32_t>(std::max(0.0, std::floor(expectedMs + 0.5)));
        m_progress.Start(this->NowMs(), this->m_expectedCaptureMs, exposures);
    }
    void EndSIACaptureProgressTime() override {
        Camera::EndSIACaptureProgressTime();
        m_progress.End(this->NowMs());
    }
    void CorrectSIACaptureCompleteTime(int32_t exposures) override {
        if (m_progress.Correct(this->NowMs(), exposures)) this->m_expectedCaptureMs = m_progress.ExpectedMs();
    }

private:
    CCaptureProgress m_progress;
};
