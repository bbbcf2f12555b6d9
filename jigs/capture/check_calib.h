#pragma once
// The capture libraries' work: take the camera over, capture dark frames into owned buffers,
// hand them to the model's dark-time jig and put the camera back as it was.
#include <cstdint>

#include "jigs/common/jig_camera_api.h"
#include "jigs/common/jig_frame.h"

namespace jigs {

struct CaptureModel {
    uint16_t coolingRun;
    uint16_t coolingRestore;
    double temperatureAbove, temperatureBelow;  // exclusive window
    tagCAM_RATIONAL defectShutter;
    int32_t ccdImageType;
    int32_t orientation;
    bool failedSetterStops;  // monochrome: a refused setter ends the run
    int (*shadingCheck)(const uint16_t* frame);
    int (*afterDefectCheck)(const JigCameraApi& api, CAM_HANDLE camera, const uint16_t* const frames[4],
                            JIG_PROGRESS_FUNC progress, int32_t user);
};

struct CaptureTiming {
    // How long one capture may take before the run fails; its end is awaited, not polled.
    uint32_t captureTimeoutMs = 15000;
    uint32_t temperatureAttempts = 100;
    uint32_t temperatureSleepMs = 500;
    // After a capture that timed out and was stopped, how long to wait for its last report.
    uint32_t stopGraceMs = 2000;
};

const CaptureModel& vornCaptureModel();
const CaptureModel& kelomoCaptureModel();

int checkShadingCamera(const JigCameraApi& api, CAM_HANDLE camera, const CaptureModel& model,
                       const CaptureTiming& timing = {});
int detectAndSetPixelDefects(const JigCameraApi& api, CAM_HANDLE camera, const CaptureModel& model,
                             JIG_PROGRESS_FUNC progress, int32_t user, const CaptureTiming& timing = {});

// For tests only: how long the monochrome capture library waits for one capture (the 15 s of
// CaptureTiming unless set). Lives in that library.
void setKelomoCaptureWaitForTests(uint32_t ms);

// Buffers the camera might still write into after a capture that could not be stopped; they
// are kept for the life of the process rather than freed under the camera.
size_t retiredBufferCount();

}  // namespace jigs
