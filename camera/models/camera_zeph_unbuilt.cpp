// Camera operations of Parts not built yet: each answers the not-supported pair (10, 1000).
// Entries leave this file as their operations are built in their own files.
#include "camera/models/camera_zeph.h"

int CCameraZeph::GetVersion(int, tagCAM_DEVICE_ID, char*) { return NotSupported(); }
int CCameraZeph::SetLightPathShutterState(int, tagCAM_LIGHTPATH_SHUTTER_STATE) { return NotSupported(); }
int CCameraZeph::GetLightPathShutterState(int, tagCAM_LIGHTPATH_SHUTTER_STATE*) { return NotSupported(); }
int CCameraZeph::SetSerialNumber(int, tagCAM_DEVICE_ID, const char*) { return NotSupported(); }
int CCameraZeph::GetSerialNumber(int, tagCAM_DEVICE_ID, char*) { return NotSupported(); }
int CCameraZeph::SetPowerState(int, tagCAM_POWER_STATE) { return NotSupported(); }
int CCameraZeph::GetPowerState(int, tagCAM_POWER_STATE*) { return NotSupported(); }
int CCameraZeph::GetCCDTemperature(int, double*) { return NotSupported(); }
int CCameraZeph::GetOutSideTemperature(int, double*) { return NotSupported(); }
int CCameraZeph::SetCCDTargetTemperature(int, int32_t) { return NotSupported(); }
int CCameraZeph::GetCCDTargetTemperature(int, int32_t*) { return NotSupported(); }
int CCameraZeph::GetCameraConnectionStatus(int, tagCAM_CONNECT_STATUS*) { return NotSupported(); }
int CCameraZeph::SetExternalTriggerCondition(int, int, int, double, int, int, int) { return NotSupported(); }
int CCameraZeph::GetExternalTriggerCondition(int, int*, int*, double*, int*, int*, int*) { return NotSupported(); }
int CCameraZeph::SetExternalTriggerState(int, tagCAM_EXTERNAL_TRIGGER_STATE_EX) { return NotSupported(); }
int CCameraZeph::GetExternalTriggerState(int, tagCAM_EXTERNAL_TRIGGER_STATE_EX*) { return NotSupported(); }
int CCameraZeph::GetVirtualCameraName(int, char*, uint32_t, tagCAM_VIRTUAL_LEVEL*) { return NotSupported(); }
int CCameraZeph::GetEXPAdjustment(int, int32_t*) { return NotSupported(); }
int CCameraZeph::RegisterEXPAeEvaluateFunction(int, CAM_AE_EVALUATE_FUNC, void*) { return NotSupported(); }
int CCameraZeph::GetEXPAeRegion(int, tagCAM_RECTANGLE_EX*) { return NotSupported(); }
int CCameraZeph::GetEXPAeLock(int, tagCAM_AE_LOCK_STATE*) { return NotSupported(); }
int CCameraZeph::GetEXPTargetValue(int, uint32_t*) { return NotSupported(); }
int CCameraZeph::GetEXPExposedStatus(int, tagCAM_AE_STATUS*) { return NotSupported(); }
int CCameraZeph::StopExpOneTime(int) { return NotSupported(); }
int CCameraZeph::SetEXPAeShutterSpeed(int, tagCAM_RATIONAL*) { return NotSupported(); }
int CCameraZeph::GetEXPAeShutterSpeed(int, tagCAM_RATIONAL*) { return NotSupported(); }
int CCameraZeph::GetEXPManualShutterSpeed(int, tagCAM_RATIONAL*) { return NotSupported(); }
int CCameraZeph::GetEXPIso(int, int32_t*) { return NotSupported(); }
int CCameraZeph::GetEXPOneTimeAEConditions(int, int32_t*, int32_t*) { return NotSupported(); }
int CCameraZeph::GetEXPAeValue(int, uint32_t*) { return NotSupported(); }
int CCameraZeph::AveEXPAePixels(int, tagCAM_AREA_AVE_EX*) { return NotSupported(); }
int CCameraZeph::SetEXPIsoGain(int, int32_t) { return NotSupported(); }
int CCameraZeph::GetEXPIsoGain(int, int32_t*) { return NotSupported(); }
int CCameraZeph::SetEXPGainedExposureMode(int, tagCAM_EXP_GAINED_EXPOSURE_MODE) { return NotSupported(); }
int CCameraZeph::GetEXPGainedExposureMode(int, tagCAM_EXP_GAINED_EXPOSURE_MODE*) { return NotSupported(); }
int CCameraZeph::SetEXPCCDSensitivityMode(int, tagCAM_EXP_CCD_SENSITIVITY_MODE) { return NotSupported(); }
int CCameraZeph::GetEXPCCDSensitivityMode(int, tagCAM_EXP_CCD_SENSITIVITY_MODE*) { return NotSupported(); }
int CCameraZeph::SetEXPRealExposureLimit(int, tagCAM_RATIONAL*) { return NotSupported(); }
int CCameraZeph::GetEXPRealExposureLimit(int, tagCAM_RATIONAL*) { return NotSupported(); }
int CCameraZeph::GetFCSIndicatorValue(int, int32_t*, int32_t*, int32_t*, int32_t*) { return NotSupported(); }
int CCameraZeph::GetFCSRegion(int, tagCAM_RECTANGLE_EX*) { return NotSupported(); }
int CCameraZeph::ResetFCS(int) { return NotSupported(); }
int CCameraZeph::StartFCS(int) { return NotSupported(); }
int CCameraZeph::StopFCS(int) { return NotSupported(); }
int CCameraZeph::AveFCSPixels(int, tagCAM_AREA_AVE_EX*) { return NotSupported(); }
int CCameraZeph::CalibrateWBBalance(int) { return NotSupported(); }
int CCameraZeph::GetWBMode(int, tagCAM_WB_MODE*) { return NotSupported(); }
int CCameraZeph::GetWBRegion(int, tagCAM_RECTANGLE_EX*) { return NotSupported(); }
int CCameraZeph::GetWBRGBGain(int, double*, double*, double*) { return NotSupported(); }
int CCameraZeph::AveWBPixels(int, tagCAM_AREA_AVE_EX*) { return NotSupported(); }
int CCameraZeph::CalibrateBBBalance(int) { return NotSupported(); }
int CCameraZeph::GetBBMode(int, tagCAM_BB_MODE*) { return NotSupported(); }
int CCameraZeph::GetBBRegion(int, tagCAM_RECTANGLE_EX*) { return NotSupported(); }
int CCameraZeph::GetBBRGBOffset(int, int16_t*, int16_t*, int16_t*) { return NotSupported(); }
int CCameraZeph::AveBBPixels(int, tagCAM_AREA_AVE_EX*) { return NotSupported(); }
int CCameraZeph::GetIPSharpness(int, tagCAM_IP_SHARPNESS*) { return NotSupported(); }
int CCameraZeph::GetIPLuminanceLevel(int, tagCAM_IP_LEVEL_ADJUST_EX*) { return NotSupported(); }
int CCameraZeph::GetIPContrastMode(int, tagCAM_IP_CONTRAST_MODE*) { return NotSupported(); }
int CCameraZeph::SetIPLut(int, int16_t**) { return NotSupported(); }
int CCameraZeph::GetIPLut(int, int16_t**) { return NotSupported(); }
int CCameraZeph::SetIP3x4Matrix(int, tagCAM_EST_DECIMAL (*)[4]) { return NotSupported(); }
int CCameraZeph::GetIP3x4Matrix(int, tagCAM_EST_DECIMAL (*)[4]) { return NotSupported(); }
int CCameraZeph::SetIPChromaKeyMatrix(int, tagCAM_EST_DECIMAL (*)[2]) { return NotSupported(); }
int CCameraZeph::GetIPChromaKeyMatrix(int, tagCAM_EST_DECIMAL (*)[2]) { return NotSupported(); }
int CCameraZeph::SetIPSharpnessEffect(int, double) { return NotSupported(); }
int CCameraZeph::GetIPSharpnessEffect(int, double*) { return NotSupported(); }
int CCameraZeph::SetIPProcess(int, int32_t) { return NotSupported(); }
int CCameraZeph::GetIPProcess(int, int32_t*) { return NotSupported(); }
int CCameraZeph::SetIPNoiseReduction(int, tagCAM_IP_NOISE_REDUCTION) { return NotSupported(); }
int CCameraZeph::GetIPNoiseReduction(int, tagCAM_IP_NOISE_REDUCTION*) { return NotSupported(); }
int CCameraZeph::SetIPDarkImageTimes(int, int32_t) { return NotSupported(); }
int CCameraZeph::GetIPDarkImageTimes(int, int32_t*) { return NotSupported(); }
int CCameraZeph::GetIPOBClamp(int, int32_t*) { return NotSupported(); }
int CCameraZeph::SetIPCustomBWCoefficient(int, double, double, double) { return NotSupported(); }
int CCameraZeph::GetIPCustomBWCoefficient(int, double*, double*, double*) { return NotSupported(); }
int CCameraZeph::SetIPColorSpace(int, tagCAM_IP_COLOR_SPACE_MODE) { return NotSupported(); }
int CCameraZeph::GetIPColorSpace(int, tagCAM_IP_COLOR_SPACE_MODE*) { return NotSupported(); }
int CCameraZeph::SetLVShiftBitsFor16(int, int32_t) { return NotSupported(); }
int CCameraZeph::GetLVShiftBitsFor16(int, int32_t*) { return NotSupported(); }
int CCameraZeph::SetLVBytesAChannel(int, int32_t) { return NotSupported(); }
int CCameraZeph::GetLVBytesAChannel(int, int32_t*) { return NotSupported(); }
int CCameraZeph::GetRECRecordProgress(int, uint32_t, uint32_t*, uint32_t*, uint32_t*, uint32_t*, uint32_t*) { return NotSupported(); }
int CCameraZeph::ResetRECRecordState(int, uint32_t) { return NotSupported(); }
int CCameraZeph::GetRECTrimmingRegion(int, uint32_t, tagCAM_RECTANGLE_EX*) { return NotSupported(); }
int CCameraZeph::FlushRECBuffer(int, uint32_t, char*) { return NotSupported(); }
int CCameraZeph::GetSIACaptureProgress(int, int32_t*, int32_t*, int32_t*) { return NotSupported(); }
int CCameraZeph::SetEepromData(int, uint32_t, uint32_t, uint16_t*) { return NotSupported(); }
int CCameraZeph::GetEepromData(int, uint32_t, uint32_t, uint16_t*) { return NotSupported(); }
int CCameraZeph::SetEepromDataAll(int, uint16_t*) { return NotSupported(); }
int CCameraZeph::GetEepromDataAll(int, uint16_t*) { return NotSupported(); }
int CCameraZeph::SetMemoryData(int, uint32_t, uint32_t, uint32_t*) { return NotSupported(); }
int CCameraZeph::GetMemoryData(int, uint32_t, uint32_t, uint32_t*) { return NotSupported(); }
int CCameraZeph::SetCameraDebugReg(int, tagCAM_DEBUG_REGISTER_EX, uint16_t, uint16_t) { return NotSupported(); }
int CCameraZeph::GetCameraDebugReg(int, tagCAM_DEBUG_REGISTER_EX, uint16_t, uint16_t*) { return NotSupported(); }
int CCameraZeph::GetTemperature(int, tagCAM_TEMPERATURE_TYPE_EX, double*) { return NotSupported(); }
int CCameraZeph::GetLightPathShutterCounter(int, uint32_t*) { return NotSupported(); }
int CCameraZeph::GetInternalParam(int32_t, int32_t*) { return NotSupported(); }
int CCameraZeph::Update(int, tagCAM_EST_UPDATE_DATA*) { return NotSupported(); }
int CCameraZeph::GetFWMemoryData(int, uint32_t, uint32_t, uint8_t*) { return NotSupported(); }
int CCameraZeph::SetBehaviorMode(int, tagCAM_EST_BEHAVIOR_MODE, uint32_t) { return NotSupported(); }
int CCameraZeph::GetVersionFromHW(tagCAM_DEVICE_ID, char*) { return NotSupported(); }
int CCameraZeph::GetImageInformation(CAM_IMAGE_INFO*) { return NotSupported(); }
int CCameraZeph::LnkUartOpen(int) { return NotSupported(); }
int CCameraZeph::LnkSendFrame(int, uint8_t*, uint32_t) { return NotSupported(); }
int CCameraZeph::LnkSendFrameComplete() { return NotSupported(); }
int CCameraZeph::LnkReceiveFrame(int, uint8_t*, uint32_t*) { return NotSupported(); }
int CCameraZeph::LnkGetStatus(int, tagCAM_LNK_STATUS*) { return NotSupported(); }
int CCameraZeph::LnkGetErrStatus(int, tagCAM_LNK_ERROR_STATUS*) { return NotSupported(); }
