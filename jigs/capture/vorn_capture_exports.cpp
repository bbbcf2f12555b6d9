// Exports of Jig_VornCheckCalibPixel: the colour models' capture library.
#include "jigs/capture/check_calib.h"
#include "jigs/include/jig_exports.h"

namespace jigs {
namespace {

// Only the pointer array is rebuilt, without const as the jig's signature demands; the pixels are
// not copied.
int vornAfterDefectCheck(const JigCameraApi&, CAM_HANDLE camera, const uint16_t* const frames[4],
                         JIG_PROGRESS_FUNC progress, int32_t user) {
    uint16_t* views[4] = {const_cast<uint16_t*>(frames[0]), const_cast<uint16_t*>(frames[1]),
                          const_cast<uint16_t*>(frames[2]), const_cast<uint16_t*>(frames[3])};
    return Jig_VornAfterDefectCheck(camera, views, progress, user);
}

int vornShadingCheck(const uint16_t* frame) { return Jig_VornCheckDarkTimeShading(const_cast<uint16_t*>(frame)); }

}  // namespace

const CaptureModel& vornCaptureModel() {
    // Cooling is 25 for the run and 10 afterwards, with a window above 20 and below 30 degrees and
    // a defect shutter of 2/1. The false lets a run continue after a refused setter, except for
    // the shutter.
    static const CaptureModel model{25, 10, 20.0, 30.0, {2, 1}, 1, 0, false, &vornShadingCheck, &vornAfterDefectCheck};
    return model;
}

}  // namespace jigs

JIGAPI int CAM_VornCheckShadingCamera(CAM_HANDLE camera) {
    // Turns any exception into the failure answer 0, so none crosses the library boundary. The
    // default CaptureTiming applies here.
    try {
        return jigs::checkShadingCamera(jigs::camstackApi(), camera, jigs::vornCaptureModel());
    } catch (...) {
        return 0;
    }
}

JIGAPI int CAM_VornDetectAndSetPixelDefects(CAM_HANDLE camera, JIG_PROGRESS_FUNC progress, int32_t user) {
    try {
        return jigs::detectAndSetPixelDefects(jigs::camstackApi(), camera, jigs::vornCaptureModel(), progress, user);
    } catch (...) {
        return 0;
    }
}
