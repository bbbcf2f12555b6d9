// Exports of Jig_VornCcdDarkTimeCalibPixelSetting.
#include "jigs/include/jig_exports.h"
#include "jigs/vorn/vorn_setting.h"

// Exceptions end here as 0, the same answer as for a null or an unshielded frame.
JIGAPI int Jig_VornCheckDarkTimeShading(uint16_t* frame) {
    try {
        return jigs::vorn::checkDarkTimeShading(frame);
    } catch (...) {
        return 0;
    }
}

// frames must hold four frame pointers; the check here covers the array itself.
JIGAPI int Jig_VornAfterDefectCheck(CAM_HANDLE camera, uint16_t** frames, JIG_PROGRESS_FUNC progress, int32_t user) {
    if (!frames) return 0;
    try {
        return jigs::vorn::afterDefectCheck(jigs::camstackApi(), camera, frames, progress, user);
    } catch (...) {
        return 0;
    }
}

// baseName becomes a std::string further down, so null has to stop here; brightList is passed on
// unchecked.
JIGAPI int Jig_VornCcdDarkTimeDefectSetting(const char* baseName, CAM_HANDLE camera, uint16_t** frames,
                                            int32_t* brightList) {
    if (!baseName || !frames) return 0;
    try {
        return jigs::vorn::standaloneSetting(jigs::camstackApi(), baseName, camera, frames, brightList);
    } catch (...) {
        return 0;
    }
}
