// The exposure, focus, balance and image-processing settings the camera forwards to its part
// objects (the setters the start-up defaults need live in camera_zeph_forwarding.cpp). Each
// asks the enable table first; the part checks the call mode and the values, and its refusal
// leaves the part's own pair in the camera's.
#include "camera/balance/black_balancer_core.h"
#include "camera/balance/focus_indicator_core.h"
#include "camera/balance/white_balancer_core.h"
#include "camera/core/func_enable_tables.h"
#include "camera/exposure/exposure_controller_core.h"
#include "camera/imageproc/image_processer_core.h"
#include "camera/models/camera_zeph.h"

// ---------------------------------------------------------------- exposure

int CCameraZeph::GetEXPAdjustment(int mode, int32_t* step) {
    // Passes each call to the exposure controller, focus indicator, white or black balancer, or
    // image processor through Forward, with the caller's arguments unchanged. The camera keeps no
    // copy of these values, so a getter answers what the part holds. A few methods do more:
    // stopping a one-time exposure and calibrating black add a second step, the tone curves get
    // their length from the image processor, and the custom grey weights go to three parts in a
    // fixed order. The grey-weight and colour-space calls take no mode in the part, so the camera
    // checks it there itself.
    return Forward(func_row::GetEXPAdjustment, m_exposure.get(),
                   [&](auto& object) { return object.GetAdjustment(mode, step); });
}

// Function and userData go to the exposure controller as a pair; the camera stores neither, so
// nothing here keeps userData alive.
int CCameraZeph::RegisterEXPAeEvaluateFunction(int mode, CAM_AE_EVALUATE_FUNC function, void* userData) {
    return Forward(func_row::RegisterEXPAeEvaluateFunction, m_exposure.get(),
                   [&](auto& object) { return object.RegisterEvaluateFunction(mode, function, userData); });
}

int CCameraZeph::GetEXPAeLock(int mode, tagCAM_AE_LOCK_STATE* lock) {
    return Forward(func_row::GetEXPAeLock, m_exposure.get(), [&](auto& object) { return object.GetLock(mode, lock); });
}

// The target is a separate part value from the one GetEXPAeValue reads; the two calls have the
// same signature and are easily confused.
int CCameraZeph::GetEXPTargetValue(int mode, uint32_t* target) {
    return Forward(func_row::GetEXPTargetValue, m_exposure.get(),
                   [&](auto& object) { return object.GetTargetValue(mode, target); });
}

int CCameraZeph::GetEXPExposedStatus(int mode, tagCAM_AE_STATUS* status) {
    return Forward(func_row::GetEXPExposedStatus, m_exposure.get(),
                   [&](auto& object) { return object.GetExposedStatus(mode, status); });
}

// A stopped one-time exposure leaves the camera in manual exposure.
int CCameraZeph::StopExpOneTime(int mode) {
    // A refused stop ends here, with the exposure mode untouched and the part's error kept.
    if (!Forward(func_row::StopExpOneTime, m_exposure.get(), [&](auto& object) { return object.StopOneTime(mode); }))
        return 0;
    // Mode 1 is passed whatever mode the caller used. The answer is that of the mode change, so a
    // 0 can also mean that the one-time exposure did stop but manual exposure was refused.
    return SetEXPMode(1, CAM_EXP_MANUAL);
}

// The speed goes in by pointer like the getter's, and a null one is not caught here but reaches
// the part.
int CCameraZeph::SetEXPAeShutterSpeed(int mode, tagCAM_RATIONAL* speed) {
    return Forward(func_row::SetEXPAeShutterSpeed, m_exposure.get(),
                   [&](auto& object) { return object.SetAeShutterSpeed(mode, speed); });
}

int CCameraZeph::GetEXPAeShutterSpeed(int mode, tagCAM_RATIONAL* speed) {
    return Forward(func_row::GetEXPAeShutterSpeed, m_exposure.get(),
                   [&](auto& object) { return object.GetAeShutterSpeed(mode, speed); });
}

// Reads the manual speed, which the part answers through another method than the automatic one
// above.
int CCameraZeph::GetEXPManualShutterSpeed(int mode, tagCAM_RATIONAL* speed) {
    return Forward(func_row::GetEXPManualShutterSpeed, m_exposure.get(),
                   [&](auto& object) { return object.GetManualShutterSpeed(mode, speed); });
}

int CCameraZeph::GetEXPIso(int mode, int32_t* iso) {
    return Forward(func_row::GetEXPIso, m_exposure.get(), [&](auto& object) { return object.GetIso(mode, iso); });
}

// Both values come from a single part call, so they belong to the same answer.
int CCameraZeph::GetEXPOneTimeAEConditions(int mode, int32_t* frames, int32_t* timeoutMs) {
    return Forward(func_row::GetEXPOneTimeAEConditions, m_exposure.get(),
                   [&](auto& object) { return object.GetOneTimeAEConditions(mode, frames, timeoutMs); });
}

int CCameraZeph::GetEXPAeValue(int mode, uint32_t* value) {
    return Forward(func_row::GetEXPAeValue, m_exposure.get(),
                   [&](auto& object) { return object.GetAeValue(mode, value); });
}

// The four Ave...Pixels calls share the part method's name but not the part: this one asks the
// exposure controller, the others the focus indicator and the two balancers, each under its own
// enable row.
int CCameraZeph::AveEXPAePixels(int mode, tagCAM_AREA_AVE_EX* averages) {
    return Forward(func_row::AveEXPAePixels, m_exposure.get(),
                   [&](auto& object) { return object.AvePixels(mode, averages); });
}

// Gain and ISO are separate values in the part: this pairs with GetEXPIsoGain, not with GetEXPIso.
int CCameraZeph::SetEXPIsoGain(int mode, int32_t gain) {
    return Forward(func_row::SetEXPIsoGain, m_exposure.get(),
                   [&](auto& object) { return object.SetIsoGain(mode, gain); });
}

int CCameraZeph::GetEXPIsoGain(int mode, int32_t* gain) {
    return Forward(func_row::GetEXPIsoGain, m_exposure.get(),
                   [&](auto& object) { return object.GetIsoGain(mode, gain); });
}

// The enum value is passed on without a range check here, so an unknown one is left for the part
// to judge.
int CCameraZeph::SetEXPGainedExposureMode(int mode, tagCAM_EXP_GAINED_EXPOSURE_MODE gained) {
    return Forward(func_row::SetEXPGainedExposureMode, m_exposure.get(),
                   [&](auto& object) { return object.SetGainedExposureMode(mode, gained); });
}

int CCameraZeph::GetEXPGainedExposureMode(int mode, tagCAM_EXP_GAINED_EXPOSURE_MODE* gained) {
    return Forward(func_row::GetEXPGainedExposureMode, m_exposure.get(),
                   [&](auto& object) { return object.GetGainedExposureMode(mode, gained); });
}

int CCameraZeph::SetEXPCCDSensitivityMode(int mode, tagCAM_EXP_CCD_SENSITIVITY_MODE sensitivity) {
    return Forward(func_row::SetEXPCCDSensitivityMode, m_exposure.get(),
                   [&](auto& object) { return object.SetCCDSensitivityMode(mode, sensitivity); });
}

int CCameraZeph::GetEXPCCDSensitivityMode(int mode, tagCAM_EXP_CCD_SENSITIVITY_MODE* sensitivity) {
    return Forward(func_row::GetEXPCCDSensitivityMode, m_exposure.get(),
                   [&](auto& object) { return object.GetCCDSensitivityMode(mode, sensitivity); });
}

// Takes the limit by pointer although it only sets it; null is not tested before the part is
// called.
int CCameraZeph::SetEXPRealExposureLimit(int mode, tagCAM_RATIONAL* limit) {
    return Forward(func_row::SetEXPRealExposureLimit, m_exposure.get(),
                   [&](auto& object) { return object.SetRealExposureLimit(mode, limit); });
}

int CCameraZeph::GetEXPRealExposureLimit(int mode, tagCAM_RATIONAL* limit) {
    return Forward(func_row::GetEXPRealExposureLimit, m_exposure.get(),
                   [&](auto& object) { return object.GetRealExposureLimit(mode, limit); });
}

// ---------------------------------------------------------------- focus indicator

int CCameraZeph::GetFCSIndicatorValue(int mode, int32_t* value, int32_t* maximum, int32_t* rawValue,
                                      int32_t* rawMaximum) {
    // All four outputs have the same type, so the compiler would not notice a swapped pair: the
    // order is value, maximum, raw value, raw maximum.
    return Forward(func_row::GetFCSIndicatorValue, m_focus.get(),
                   [&](auto& object) { return object.GetIndicatorValue(mode, value, maximum, rawValue, rawMaximum); });
}

// The camera enforces no order between reset, start and stop; each depends only on its own enable
// row and on the part's answer.
int CCameraZeph::ResetFCS(int mode) {
    return Forward(func_row::ResetFCS, m_focus.get(), [&](auto& object) { return object.Reset(mode); });
}

int CCameraZeph::StartFCS(int mode) {
    return Forward(func_row::StartFCS, m_focus.get(), [&](auto& object) { return object.Start(mode); });
}

int CCameraZeph::StopFCS(int mode) {
    return Forward(func_row::StopFCS, m_focus.get(), [&](auto& object) { return object.Stop(mode); });
}

int CCameraZeph::AveFCSPixels(int mode, tagCAM_AREA_AVE_EX* averages) {
    return Forward(func_row::AveFCSPixels, m_focus.get(),
                   [&](auto& object) { return object.AvePixels(mode, averages); });
}

// ---------------------------------------------------------------- white and black balance

int CCameraZeph::CalibrateWBBalance(int mode) {
    // Ends with the part's answer in every mode, while the black balance adds a correction step
    // after a calibration in mode 1.
    return Forward(func_row::CalibrateWBBalance, m_whiteBalancer.get(),
                   [&](auto& object) { return object.CalibrateBalance(mode); });
}

int CCameraZeph::GetWBMode(int mode, tagCAM_WB_MODE* balanceMode) {
    return Forward(func_row::GetWBMode, m_whiteBalancer.get(),
                   [&](auto& object) { return object.GetMode(mode, balanceMode); });
}

// Red, green and blue are passed by position and share one type, so a changed order would compile
// and silently swap the channels.
int CCameraZeph::GetWBRGBGain(int mode, double* red, double* green, double* blue) {
    return Forward(func_row::GetWBRGBGain, m_whiteBalancer.get(),
                   [&](auto& object) { return object.GetRGBGain(mode, red, green, blue); });
}

int CCameraZeph::AveWBPixels(int mode, tagCAM_AREA_AVE_EX* averages) {
    return Forward(func_row::AveWBPixels, m_whiteBalancer.get(),
                   [&](auto& object) { return object.AvePixels(mode, averages); });
}

// A calibration waited for (mode 1) is followed by the model's black-level correction.
int CCameraZeph::CalibrateBBBalance(int mode) {
    // A refused calibration returns before the correction, which therefore runs only after an
    // accepted one.
    if (!Forward(func_row::CalibrateBBBalance, m_blackBalancer.get(),
                 [&](auto& object) { return object.CalibrateBalance(mode); }))
        return 0;
    // Other modes skip the correction. Its outcome is not part of the answer: once the calibration
    // was accepted, the call returns 1.
    if (mode == 1) ExecOBCorection();
    return 1;
}

int CCameraZeph::GetBBMode(int mode, tagCAM_BB_MODE* balanceMode) {
    return Forward(func_row::GetBBMode, m_blackBalancer.get(),
                   [&](auto& object) { return object.GetMode(mode, balanceMode); });
}

// Offsets are signed 16-bit values, unlike the double gains of the white balance, so the two
// getters cannot share the caller's variables.
int CCameraZeph::GetBBRGBOffset(int mode, int16_t* red, int16_t* green, int16_t* blue) {
    return Forward(func_row::GetBBRGBOffset, m_blackBalancer.get(),
                   [&](auto& object) { return object.GetRGBOffset(mode, red, green, blue); });
}

int CCameraZeph::AveBBPixels(int mode, tagCAM_AREA_AVE_EX* averages) {
    return Forward(func_row::AveBBPixels, m_blackBalancer.get(),
                   [&](auto& object) { return object.AvePixels(mode, averages); });
}

// ---------------------------------------------------------------- image processing

int CCameraZeph::GetIPSharpness(int mode, tagCAM_IP_SHARPNESS* sharpness) {
    return Forward(func_row::GetIPSharpness, m_imageProcessor.get(),
                   [&](auto& object) { return object.GetSharpness(mode, sharpness); });
}

int CCameraZeph::GetIPLuminanceLevel(int mode, tagCAM_IP_LEVEL_ADJUST_EX* level) {
    return Forward(func_row::GetIPLuminanceLevel, m_imageProcessor.get(),
                   [&](auto& object) { return object.GetLuminanceLevel(mode, level); });
}

int CCameraZeph::GetIPContrastMode(int mode, tagCAM_IP_CONTRAST_MODE* contrast) {
    return Forward(func_row::GetIPContrastMode, m_imageProcessor.get(),
                   [&](auto& object) { return object.GetContrastMode(mode, contrast); });
}

// The four curves hold as many entries as the image processor's tone table.
int CCameraZeph::SetIPLut(int mode, int16_t** curves) {
    // Null curves are refused here, but only after the enable row: a disabled call answers 0 as it
    // would with valid curves. Only the outer pointer is tested; the single curves are passed on
    // as they are.
    if (curves == nullptr) return Enabled(func_row::SetIPLut) ? Fail(CAM_ERROR_BAD_CALL) : 0;
    // The length is read before Forward tests the part, so a missing processor has to be handled
    // here too. The 0 is only a placeholder, because Forward then never reaches SetLut.
    const uint32_t entries = m_imageProcessor ? m_imageProcessor->GetLutLength() : 0;
    return Forward(func_row::SetIPLut, m_imageProcessor.get(),
                   [&](auto& object) { return object.SetLut(mode, curves, entries); });
}

// The caller's curves need room for as many entries as GetLutLength answers, since that length and
// not a caller's size is handed to the part.
int CCameraZeph::GetIPLut(int mode, int16_t** curves) {
    if (curves == nullptr) return Enabled(func_row::GetIPLut) ? Fail(CAM_ERROR_BAD_CALL) : 0;
    const uint32_t entries = m_imageProcessor ? m_imageProcessor->GetLutLength() : 0;
    return Forward(func_row::GetIPLut, m_imageProcessor.get(),
                   [&](auto& object) { return object.GetLut(mode, curves, entries); });
}

// The parameter type fixes four columns but not the number of rows, so the compiler accepts an
// array with fewer rows than the part expects.
int CCameraZeph::SetIP3x4Matrix(int mode, tagCAM_EST_DECIMAL (*matrix)[4]) {
    return Forward(func_row::SetIP3x4Matrix, m_imageProcessor.get(),
                   [&](auto& object) { return object.Set3x4Matrix(mode, matrix); });
}

int CCameraZeph::GetIP3x4Matrix(int mode, tagCAM_EST_DECIMAL (*matrix)[4]) {
    return Forward(func_row::GetIP3x4Matrix, m_imageProcessor.get(),
                   [&](auto& object) { return object.Get3x4Matrix(mode, matrix); });
}

// Rows of two values here, against four in the 3x4 matrix; again only the column count is checked
// by the compiler.
int CCameraZeph::SetIPChromaKeyMatrix(int mode, tagCAM_EST_DECIMAL (*matrix)[2]) {
    return Forward(func_row::SetIPChromaKeyMatrix, m_imageProcessor.get(),
                   [&](auto& object) { return object.SetChromaKeyMatrix(mode, matrix); });
}

int CCameraZeph::GetIPChromaKeyMatrix(int mode, tagCAM_EST_DECIMAL (*matrix)[2]) {
    return Forward(func_row::GetIPChromaKeyMatrix, m_imageProcessor.get(),
                   [&](auto& object) { return object.GetChromaKeyMatrix(mode, matrix); });
}

// No model here has a sharpness effect.
int CCameraZeph::SetIPSharpnessEffect(int, double) { return NotSupported(); }

// Leaves the caller's variable unwritten, so its content must not be used after this call.
int CCameraZeph::GetIPSharpnessEffect(int, double*) { return NotSupported(); }

int CCameraZeph::SetIPProcess(int mode, int32_t process) {
    return Forward(func_row::SetIPProcess, m_imageProcessor.get(),
                   [&](auto& object) { return object.SetProcess(mode, process); });
}

// Writes the process value as a plain integer; the camera gives it no meaning of its own and
// passes it in both directions unchanged.
int CCameraZeph::GetIPProcess(int mode, int32_t* process) {
    return Forward(func_row::GetIPProcess, m_imageProcessor.get(),
                   [&](auto& object) { return object.GetProcess(mode, process); });
}

int CCameraZeph::SetIPNoiseReduction(int mode, tagCAM_IP_NOISE_REDUCTION reduction) {
    return Forward(func_row::SetIPNoiseReduction, m_imageProcessor.get(),
                   [&](auto& object) { return object.SetNoiseReduction(mode, reduction); });
}

int CCameraZeph::GetIPNoiseReduction(int mode, tagCAM_IP_NOISE_REDUCTION* reduction) {
    return Forward(func_row::GetIPNoiseReduction, m_imageProcessor.get(),
                   [&](auto& object) { return object.GetNoiseReduction(mode, reduction); });
}

// The count is not limited here; zero, negative or large values go to the image processor, whose
// refusal becomes the camera's error.
int CCameraZeph::SetIPDarkImageTimes(int mode, int32_t times) {
    return Forward(func_row::SetIPDarkImageTimes, m_imageProcessor.get(),
                   [&](auto& object) { return object.SetDarkImageTimes(mode, times); });
}

int CCameraZeph::GetIPDarkImageTimes(int mode, int32_t* times) {
    return Forward(func_row::GetIPDarkImageTimes, m_imageProcessor.get(),
                   [&](auto& object) { return object.GetDarkImageTimes(mode, times); });
}

int CCameraZeph::GetIPOBClamp(int mode, int32_t* clamp) {
    return Forward(func_row::GetIPOBClamp, m_imageProcessor.get(),
                   [&](auto& object) { return object.GetOBClamp(mode, clamp); });
}

// The custom grey weights go to the image processor, the exposure controller and the black
// balancer in turn. The first refusal ends the call with that part's pair: the parts before it
// keep the new weights (each part validates on its own; the image processor, which refuses on
// the models without custom grey, is asked first).
int CCameraZeph::SetIPCustomBWCoefficient(int mode, double red, double green, double blue) {
    if (!Enabled(func_row::SetIPCustomBWCoefficient)) return 0;
    // The part methods below take no mode, so this is the only place where it is checked.
    if (mode == 0) return Fail(CAM_ERROR_BAD_CALL);
    // All three parts are tested before the first is called, so a missing one cannot leave the
    // weights set in only some of them.
    if (!m_imageProcessor || !m_exposure || !m_blackBalancer) return Fail(CAM_ERROR_INTERNAL);
    if (!m_imageProcessor->SetCustomBWCoefficient(red, green, blue)) return FailPart(m_imageProcessor.get());
    if (!m_exposure->SetCustomBWCoefficient(red, green, blue)) return FailPart(m_exposure.get());
    if (!m_blackBalancer->SetCustomBWCoefficient(red, green, blue)) return FailPart(m_blackBalancer.get());
    return 1;
}

// For image-processor methods that take no mode: the checks run in the order enable row, mode,
// missing part, and then the part is called. It reads the caller's parameter by the name mode, so
// it fits only methods that have one. Each path returns, so nothing placed after it would run, and
// the do-while makes it a single statement that takes a semicolon. The commas inside the call's
// own parentheses do not split the macro argument.
#define ZEPH_MODE_CHECKED_PART_CALL(row, call)                        \
    do {                                                              \
        if (!Enabled(row)) return 0;                                  \
        if (mode == 0) return Fail(CAM_ERROR_BAD_CALL);               \
        if (!m_imageProcessor) return Fail(CAM_ERROR_INTERNAL);    \
        if (m_imageProcessor->call) return 1;                         \
        return FailPart(m_imageProcessor.get());                      \
    } while (0)

int CCameraZeph::GetIPCustomBWCoefficient(int mode, double* red, double* green, double* blue) {
    ZEPH_MODE_CHECKED_PART_CALL(func_row::GetIPCustomBWCoefficient, GetCustomBWCoefficient(red, green, blue));
}

// Both directions of the colour space consult the setter's row.
int CCameraZeph::SetIPColorSpace(int mode, tagCAM_IP_COLOR_SPACE_MODE space) {
    ZEPH_MODE_CHECKED_PART_CALL(func_row::SetIPColorSpace, SetColorSpace(space));
}

// Sharing the row means that this getter is enabled exactly when the setter is: a change to that
// row moves both.
int CCameraZeph::GetIPColorSpace(int mode, tagCAM_IP_COLOR_SPACE_MODE* space) {
    ZEPH_MODE_CHECKED_PART_CALL(func_row::SetIPColorSpace, GetColorSpace(space));
}
