// Exports of Jig_KelomoCcdDarkTimeCalibPixelSetting.
#include "jigs/include/jig_exports.h"
#include "jigs/kelomo/kelomo_setting.h"

// An exception ends here as 0, the same value that a null frame or a frame above the shielding
// limit gives, so the caller sees one kind of refusal.
JIGAPI int Jig_KelomoCheckDarkTimeShading(uint16_t* frame) {
    try {
        return jigs::kelomo::checkDarkTimeShading(frame);
    } catch (...) {
        return 0;
    }
}

JIGAPI int Jig_KelomoAfterDefectCheck(CAM_HANDLE camera, uint16_t** frames, JIG_PROGRESS_FUNC progress, int32_t user) {
    // Tests the array itself; a null among its four frame pointers is refused later, by
    // normalizePicture() inside detect().
    if (!frames) return 0;
    try {
        return jigs::kelomo::afterDefectCheck(jigs::camstackApi(), camera, frames, progress, user);
    } catch (...) {
        return 0;
    }
}

JIGAPI int Jig_KelomoCcdDarkTimeCalibPixelSettingFunc(const char* baseName, CAM_HANDLE camera, uint16_t** frames,
                                                      int32_t* brightList) {
    if (!baseName || !frames) return 0;
    try {
        return jigs::kelomo::standaloneSetting(jigs::camstackApi(), baseName, camera, frames, brightList);
    } catch (...) {
        return 0;
    }
}
