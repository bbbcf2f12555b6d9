/*
 * Fits the base exposure controller to a model with sensitivity modes, its own ISO range and
 * manual times beyond 60 s. Several methods only pass this model's limits to base helpers. The
 * sensitivity mode ties the rest together: it caps the manual time, answers its getter when there
 * is no board, and decides part of the wait count. Its setter changes the stored mode only after
 * the board has accepted the word, so a failed write leaves the old mode in force.
 */
#include "camera/exposure/exposure_controller_kelo.h"

#include "camera/core/camera_parameters.h"
#include "camera/exposure/ae_func_enable_table.h"

namespace {

constexpr int32_t kIsoValues[] = {100, 200, 400, 800, 1600, 3200, 6400};
// Indexed by sensitivity mode, and searched in reverse by the getter, so the order must follow the
// mode values.
constexpr uint16_t kSensitivityWords[] = {0x000, 0x101, 0x202};
constexpr double kSensitivityLimitSeconds = 60.0;

}  // namespace

CExposureControllerKelo::CExposureControllerKelo(const tagEXPOSURE_PARTS& parts,
                                                 const ExposureEnvironment& environment)
    : CExposureControllerZeph(parts, environment) {
    // m_times is constructed after the base class, so the table pointer and the starting speeds
    // can be set only here, not through the base constructor.
    m_table = &m_times;
    m_aeSpeed = m_manualSpeed = m_times.GetAppRational(m_times.GetMinIndex());
}

int CExposureControllerKelo::SetMode(int mode, tagCAM_EXP_MODE exposureMode) { return ChangeMode(mode, exposureMode); }

int CExposureControllerKelo::StartAutoFromManual() {
    if (Seconds(m_manualSpeed) <= kLongestAutoSeconds) return CExposureControllerZeph::StartAutoFromManual();
    // Auto exposure goes no further than 60 s; the manual time follows it there.
    tagCAM_RATIONAL limit{60, 1};
    // Comes before m_aeSpeed is touched, so a failure returns 0 with the automatic speed
    // unchanged.
    if (!SetManualShutterSpeed(1, &limit)) return 0;
    m_aeSpeed = {60, 1};
    return 1;
}

int CExposureControllerKelo::WriteModeExtras(tagCAM_EXP_MODE exposureMode) {
    uint16_t category = 0;
    switch (exposureMode) {
    case CAM_EXP_MANUAL:
        category = 2;
        break;
    case CAM_EXP_AUTO_SFL:
    case CAM_EXP_AUTO_SFL_PAUSE:
    case CAM_EXP_AUTO_SFL_PAUSE2:
    case CAM_EXP_ONETIME_SFL:
        category = 1;
        break;
    // Any mode not listed above is sent as category 0, so a new mode that needs 1 or 2 must get
    // its own case.
    default:
        category = 0;
        break;
    }
    return m_board.Write(cam_param::AeCategory, &category, 2) ? 1 : 0;
}

int CExposureControllerKelo::SetManualShutterSpeed(int mode, tagCAM_RATIONAL* speed) {
    // Sensitivity modes 1 and 2 cap the time at 60 s; in mode 0 the limit is the last entry of the
    // model's time table.
    const double longest =
        SensitivityLimitsExposure() ? kSensitivityLimitSeconds : m_times.GetApp(m_times.GetMaxIndex());
    return SetManualShutterSpeedWithin(mode, speed, longest);
}

int CExposureControllerKelo::SetGainedExposureMode(int mode, tagCAM_EXP_GAINED_EXPOSURE_MODE gained) {
    return SetGainedExposureModeOnCamera(mode, gained);
}

int CExposureControllerKelo::GetGainedExposureMode(int mode, tagCAM_EXP_GAINED_EXPOSURE_MODE* gained) {
    return GetGainedExposureModeFromCamera(mode, gained);
}

int CExposureControllerKelo::SetCCDSensitivityMode(int mode, tagCAM_EXP_CCD_SENSITIVITY_MODE sensitivity) {
    Lock lock = TakeLock();
    if (!lock.owns_lock() || !Allowed(ae_func::SetCCDSensitivityMode, mode)) return 0;
    // Must precede the write below, where the value indexes the three-entry word table.
    if (sensitivity < 0 || sensitivity > 2) return Fail(CAM_ERROR_EXP_SENSITIVITY);
    // The exposure is dealt with before the camera gets the new mode; if that fails, neither the
    // camera's word nor m_sensitivity changes. Mode 0 has no 60 s limit and skips the step.
    if (sensitivity != 0 && !ConditionExposure(kSensitivityLimitSeconds)) return 0;
    if (!m_board.Write(cam_param::Sensitivity, &kSensitivityWords[sensitivity], 2)) return 0;
    m_sensitivity = sensitivity;
    return 1;
}

int CExposureControllerKelo::GetCCDSensitivityMode(int mode, tagCAM_EXP_CCD_SENSITIVITY_MODE* sensitivity) {
    Lock lock = TakeLock();
    if (!lock.owns_lock() || !Allowed(ae_func::GetCCDSensitivityMode, mode)) return 0;
    if (!sensitivity) return Fail(CAM_ERROR_BAD_CALL);
    // Without a board a read would fail with no error stored, so the last mode set is the answer.
    if (!m_board.Present()) {
        *sensitivity = static_cast<tagCAM_EXP_CCD_SENSITIVITY_MODE>(m_sensitivity);
        return 1;
    }
    uint16_t word = 0;
    if (!m_board.Read(cam_param::Sensitivity, &word, 2)) return 0;
    // Turns the camera's word back into a mode: 0x101 is found at index 1 and gives mode 1. A word
    // outside the table is an error, and m_sensitivity is not updated from the camera.
    for (int32_t value = 0; value < 3; ++value) {
        if (kSensitivityWords[value] == word) {
            *sensitivity = static_cast<tagCAM_EXP_CCD_SENSITIVITY_MODE>(value);
            return 1;
        }
    }
    return Fail(CAM_ERROR_CAMERA_UNKNOWN);
}

int CExposureControllerKelo::SetAeValueOffset(int mode, int32_t offset) {
    Lock lock = TakeLock();
    // ae_func names no id for this operation, hence -1. The offset is only stored here; nothing
    // goes to the board.
    if (!lock.owns_lock() || !Allowed(-1, mode)) return 0;
    m_aeValueOffset = offset;
    return 1;
}

int CExposureControllerKelo::SetRealExposureLimit(int mode, tagCAM_RATIONAL* limit) {
    return SetRealExposureLimitOnCamera(mode, limit, m_times.GetApp(m_times.GetMinIndex()));
}

int CExposureControllerKelo::GetRealExposureLimit(int mode, tagCAM_RATIONAL* limit) {
    return GetRealExposureLimitFromCamera(mode, limit);
}

int CExposureControllerKelo::SetCustomBWCoefficient(double, double, double) {
    return Fail(CAM_ERROR_NOT_SUPPORTED);
}

// Accepts and ignores the setting, whereas SetCustomBWCoefficient refuses with an error.
int CExposureControllerKelo::SetAECoefficientUse(int) { return 1; }

int CExposureControllerKelo::CheckGetISOValue(int32_t iso, uint16_t* code) { return IsoToCode(kIsoValues, iso, code); }
int CExposureControllerKelo::CheckGetISO(uint16_t code, int32_t* iso) { return CodeToIso(kIsoValues, code, iso); }

int32_t CExposureControllerKelo::GetAutoPauseWaitCount(int32_t width, int32_t height) {
    tagAE_WAIT_SNAPSHOT now = TakeWaitSnapshot(width, height);
    // Must be filled in before the comparisons, since the field belongs to this class and the
    // check below relies on it.
    now.sensitivity = m_sensitivity;
    // Tests run from the longest wait to the shortest, so when several things changed at once the
    // largest count wins: a new sensitivity mode together with a new frame size gives 16, not 2.
    // Each path hands the snapshot to RememberWait, including the one that waits for 0.
    if (WaitIdle(now) || now.sensitivity != m_wait.sensitivity) return RememberWait(now, 16);
    if (ExposureSettingsChanged(now, m_wait)) return RememberWait(now, 12);
    return RememberWait(now, GeometryChanged(now, m_wait) ? 2 : 0);
}
