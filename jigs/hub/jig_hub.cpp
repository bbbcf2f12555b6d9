// Jig_Hub: the wizard's entry points. They ask the camera which model it is and hand the call
// to that model's capture library.
#include "jigs/common/jig_camera_api.h"
#include "jigs/include/jig_exports.h"

namespace {

enum class Family { Colour, Monochrome, None };

Family familyOf(CAM_HANDLE camera) {
    int32_t type = 0;
    if (jigs::camstackApi().getInternalParameter(camera, 1, 2, &type) != 1) return Family::None;
    switch (type) {
    case 0:  // the colour pixel-shift model
    case 2:  // the Xalo colour model
        return Family::Colour;
    case 1:
        return Family::Monochrome;
    default:  // the third colour model has no jig
        return Family::None;
    }
}

}  // namespace

JIGAPI int CAM_CheckShadingCamera(CAM_HANDLE camera) {
    switch (familyOf(camera)) {
    case Family::Colour: return CAM_VornCheckShadingCamera(camera);
    case Family::Monochrome: return CAM_KelomoCheckShadingCamera(camera);
    default: return 0;
    }
}

JIGAPI int CAM_DetectAndSetPixelDefects(CAM_HANDLE camera, JIG_PROGRESS_FUNC progress, int32_t user) {
    switch (familyOf(camera)) {
    case Family::Colour: return CAM_VornDetectAndSetPixelDefects(camera, progress, user);
    case Family::Monochrome: return CAM_KelomoDetectAndSetPixelDefects(camera, progress, user);
    default: return 0;
    }
}
