#pragma once
// The C exports of the calibration jig libraries. Each answers 1 for success, 0 for failure.
#include <stdint.h>

#include "camera/include/camstack.h"
#include "jigs/common/jig_frame.h"

#define JIGAPI extern "C" __attribute__((visibility("default")))

// Jig_Hub: the wizard's entry points; they dispatch on the camera model.
JIGAPI int CAM_CheckShadingCamera(CAM_HANDLE camera);
JIGAPI int CAM_DetectAndSetPixelDefects(CAM_HANDLE camera, JIG_PROGRESS_FUNC progress, int32_t user);

// Jig_VornCheckCalibPixel and Jig_KelomoCheckCalibPixel: capture and calibration per model.
JIGAPI int CAM_VornCheckShadingCamera(CAM_HANDLE camera);
JIGAPI int CAM_VornDetectAndSetPixelDefects(CAM_HANDLE camera, JIG_PROGRESS_FUNC progress, int32_t user);
JIGAPI int CAM_KelomoCheckShadingCamera(CAM_HANDLE camera);
JIGAPI int CAM_KelomoDetectAndSetPixelDefects(CAM_HANDLE camera, JIG_PROGRESS_FUNC progress, int32_t user);

// Jig_KelomoCcdDarkTimeCalibPixelSetting and Jig_VornCcdDarkTimeCalibPixelSetting: dark-time
// defect detection on frames of 1050 rows of 1434 16-bit values; `frames` holds four of them.
JIGAPI int Jig_KelomoCheckDarkTimeShading(uint16_t* frame);
JIGAPI int Jig_KelomoAfterDefectCheck(CAM_HANDLE camera, uint16_t** frames, JIG_PROGRESS_FUNC progress, int32_t user);
JIGAPI int Jig_VornCheckDarkTimeShading(uint16_t* frame);

// The standalone settings: a whole list from four dark frames and the caller's bright-time list
// (a 32-bit count, then entries of the model's layout); result keys go to "./<baseName>.ini".
JIGAPI int Jig_KelomoCcdDarkTimeCalibPixelSettingFunc(const char* baseName, CAM_HANDLE camera, uint16_t** frames,
                                                      int32_t* brightList);
JIGAPI int Jig_VornCcdDarkTimeDefectSetting(const char* baseName, CAM_HANDLE camera, uint16_t** frames,
                                            int32_t* brightList);
JIGAPI int Jig_VornAfterDefectCheck(CAM_HANDLE camera, uint16_t** frames, JIG_PROGRESS_FUNC progress, int32_t user);
