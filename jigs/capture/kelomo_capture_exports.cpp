// Exports of Jig_KelomoCheckCalibPixel: the monochrome model' capture library.
#include <atomic>

#include "jigs/capture/check_calib.h"
#include "jigs/include/jig_exports.h"

namespace jigs {
namespace {

// Atomic because the setter may run on another thread than a capture. It starts at the
// CaptureTiming default, 15000 ms.
std::atomic<uint32_t> captureWaitMs{CaptureTiming{}.captureTimeoutMs};

// Read once per exported call, so a new wait applies to the next run and not to one under way.
CaptureTiming kelomoTiming() {
    CaptureTiming timing;
    timing.captureTimeoutMs = captureWaitMs.load();
    return timing;
}

// The jig takes pointers to non-const data, so the frame pointers are copied into a local array
// that lasts for the call.
int kelomoAfterDefectCheck(const JigCameraApi&, CAM_HANDLE camera, const uint16_t* const frames[4],
                         JIG_PROGRESS_FUNC progress, int32_t user) {
    uint16_t* views[4] = {const_cast<uint16_t*>(frames[0]), const_cast<uint16_t*>(frames[1]),
                          const_cast<uint16_t*>(frames[2]), const_cast<uint16_t*>(frames[3])};
    return Jig_KelomoAfterDefectCheck(camera, views, progress, user);
}

int kelomoShadingCheck(const uint16_t* frame) { return Jig_KelomoCheckDarkTimeShading(const_cast<uint16_t*>(frame)); }

}  // namespace

const CaptureModel& kelomoCaptureModel() {
    // In field order: cooling 23 for the run and 5 afterwards, a window above 19 and below 27
    // degrees, defect shutter 4/1, image type 3, orientation 3, and refused setters end the run.
    static const CaptureModel model{23, 5, 19.0, 27.0, {4, 1}, 3, 3, true, &kelomoShadingCheck, &kelomoAfterDefectCheck};
    return model;
}

void setKelomoCaptureWaitForTests(uint32_t ms) { captureWaitMs.store(ms); }

}  // namespace jigs

JIGAPI int CAM_KelomoCheckShadingCamera(CAM_HANDLE camera) {
    // No exception may leave through the exported function; a thrown one is answered like a failed
    // check.
    try {
        return jigs::checkShadingCamera(jigs::camstackApi(), camera, jigs::kelomoCaptureModel(), jigs::kelomoTiming());
    } catch (...) {
        return 0;
    }
}

JIGAPI int CAM_KelomoDetectAndSetPixelDefects(CAM_HANDLE camera, JIG_PROGRESS_FUNC progress, int32_t user) {
    try {
        return jigs::detectAndSetPixelDefects(jigs::camstackApi(), camera, jigs::kelomoCaptureModel(), progress, user,
                                             jigs::kelomoTiming());
    } catch (...) {
        return 0;
    }
}
