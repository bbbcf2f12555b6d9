/*
 * Fills the jigs' camera table with the addresses of the Camstack functions, so code holding a
 * JigCameraApi reference reaches the real camera library without calling it by name.
 */
#include "jigs/common/jig_camera_api.h"

namespace jigs {

const JigCameraApi& camstackApi() {
    // The initialisers are positional and must follow the member order of JigCameraApi: two
    // functions of the same signature swapped here would still compile.
    static const JigCameraApi api{
        &CAM_EST_GetInternalParameterEx, &CAM_GetRegisteredCallbackEx, &CAM_RegisterCallbackEx,
        &CAM_SIA_GetCCDImageTypeEx,      &CAM_SIA_SetCCDImageTypeEx,   &CAM_SIA_GetImageSizeEx,
        &CAM_SIA_SetImageSizeEx,         &CAM_EXP_GetIsoEx,            &CAM_EXP_SetIsoEx,
        &CAM_EXP_GetIsoGainEx,           &CAM_EXP_SetIsoGainEx,        &CAM_EXP_GetModeEx,
        &CAM_EXP_SetModeEx,              &CAM_AE_GetLockEx,            &CAM_AE_SetLockEx,
        &CAM_AE_GetAdjustmentEx,         &CAM_AE_SetAdjustmentEx,      &CAM_EXP_GetAeShutterSpeedEx,
        &CAM_EXP_GetManualShutterSpeedEx, &CAM_EXP_SetManualShutterSpeedEx, &CAM_SIA_GetPreCaptureModeEx,
        &CAM_SIA_SetPreCaptureModeEx,    &CAM_IP_GetOrientationEx,     &CAM_IP_SetOrientationEx,
        &CAM_EST_GetEepromDataEx,        &CAM_EST_SetEepromDataEx,     &CAM_GetCCDTemperatureEx,
        &CAM_SIA_CaptureEx,              &CAM_SIA_StopEx,
    };
    return api;
}

}  // namespace jigs
