#pragma once
// The camera functions the jigs call, as one table: the libraries bind it to the camera
// library's C interface, tests to a simulated camera in the same process.
#include "camera/include/camstack.h"

namespace jigs {

struct JigCameraApi {
    decltype(&CAM_EST_GetInternalParameterEx) getInternalParameter;
    decltype(&CAM_GetRegisteredCallbackEx) getRegisteredCallback;
    decltype(&CAM_RegisterCallbackEx) registerCallback;
    decltype(&CAM_SIA_GetCCDImageTypeEx) getCcdImageType;
    decltype(&CAM_SIA_SetCCDImageTypeEx) setCcdImageType;
    decltype(&CAM_SIA_GetImageSizeEx) getImageSize;
    decltype(&CAM_SIA_SetImageSizeEx) setImageSize;
    decltype(&CAM_EXP_GetIsoEx) getIso;
    decltype(&CAM_EXP_SetIsoEx) setIso;
    decltype(&CAM_EXP_GetIsoGainEx) getIsoGain;
    decltype(&CAM_EXP_SetIsoGainEx) setIsoGain;
    decltype(&CAM_EXP_GetModeEx) getExposureMode;
    decltype(&CAM_EXP_SetModeEx) setExposureMode;
    decltype(&CAM_AE_GetLockEx) getAeLock;
    decltype(&CAM_AE_SetLockEx) setAeLock;
    decltype(&CAM_AE_GetAdjustmentEx) getAeAdjustment;
    decltype(&CAM_AE_SetAdjustmentEx) setAeAdjustment;
    decltype(&CAM_EXP_GetAeShutterSpeedEx) getAeShutterSpeed;
    decltype(&CAM_EXP_GetManualShutterSpeedEx) getManualShutterSpeed;
    decltype(&CAM_EXP_SetManualShutterSpeedEx) setManualShutterSpeed;
    decltype(&CAM_SIA_GetPreCaptureModeEx) getPreCaptureMode;
    decltype(&CAM_SIA_SetPreCaptureModeEx) setPreCaptureMode;
    decltype(&CAM_IP_GetOrientationEx) getOrientation;
    decltype(&CAM_IP_SetOrientationEx) setOrientation;
    decltype(&CAM_EST_GetEepromDataEx) getEeprom;
    decltype(&CAM_EST_SetEepromDataEx) setEeprom;
    decltype(&CAM_GetCCDTemperatureEx) getCcdTemperature;
    decltype(&CAM_SIA_CaptureEx) capture;
    decltype(&CAM_SIA_StopEx) stopCapture;
};

// The table bound to libCamstack (defined in the binding library, linked only by the jigs'
// shared libraries).
const JigCameraApi& camstackApi();

// The camera's EEPROM ends here: word addresses 0 to 16383.
constexpr uint32_t kEepromWords = 16384;

}  // namespace jigs
