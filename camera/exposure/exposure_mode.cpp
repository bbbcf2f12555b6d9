// The exposure mode: the change of mode, the pause and histogram parameters each mode runs with,
// and the frame counters it reloads.
#include <algorithm>

#include "camera/exposure/ae_func_enable_table.h"
#include "camera/exposure/exposure_controller_zeph.h"
#include "platform/paths.h"
#include "platform/profile.h"

namespace {

// Anchors the library's folder, where the settings file lives.
void SettingsAnchor() {}

std::string DefaultSettingsFile() {
    return platform::moduleSettingsFolder(reinterpret_cast<const void*>(&SettingsAnchor)) + "/Camstack.ini";
}

// The pausing and custom modes have no case of their own and fall to the running state. ChangeMode
// checks the range before calling this, so the default does not hide an invalid mode there.
tagE_EXP_STATE StateOfMode(tagCAM_EXP_MODE exposureMode) {
    switch (exposureMode) {
    case CAM_EXP_MANUAL:
        return E_EXP_STATE_MANUAL;
    case CAM_EXP_ONETIME_NORMAL:
    case CAM_EXP_ONETIME_SFL:
        return E_EXP_STATE_ONETIME;
    default:
        return E_EXP_STATE_RUNNING;
    }
}

}  // namespace

// Every refusal happens before anything is written, and m_mode and m_state are assigned after the
// camera writes have succeeded, so a failed change leaves the old mode in force. SetParam takes
// the lock again while this method holds it, so the lock has to be re-entrant.
int CExposureControllerZeph::ChangeMode(int mode, tagCAM_EXP_MODE exposureMode) {
    Lock lock = TakeLock();
    if (!lock.owns_lock()) return 0;
    if (!GetFuncEnable(ae_func::SetMode, m_state)) return Fail(CAM_ERROR_NOT_ENABLED);
    if (exposureMode < CAM_EXP_MANUAL || exposureMode > CAM_EXP_ONETIME_SFL) return Fail(CAM_ERROR_EXP_MODE);
    const bool oneTime = exposureMode == CAM_EXP_ONETIME_NORMAL || exposureMode == CAM_EXP_ONETIME_SFL;
    // The two one-time modes go with mode 0 and the others with mode 1; asking for
    // CAM_EXP_ONETIME_SFL with mode 1, for example, is a bad call.
    if (mode != (oneTime ? 0 : 1)) return Fail(CAM_ERROR_BAD_CALL);
    if (exposureMode == CAM_EXP_AUTO_CUSTOM && !m_evaluate) return Fail(CAM_ERROR_EXP_NO_FUNCTION);

    if (IsAutoMode(m_mode) && exposureMode == CAM_EXP_MANUAL) {
        // The camera keeps the last automatic time as the manual one.
        tagCAM_RATIONAL speed = m_aeSpeed;
        // The call replaces its argument with the table entry it wrote, so a copy goes in and both
        // speeds then take the value the camera was given.
        if (!WriteAeShutterSpeed(&speed)) return 0;
        m_aeSpeed = speed;
        m_manualSpeed = speed;
    } else if (m_mode == CAM_EXP_MANUAL && IsAutoMode(exposureMode)) {
        if (!StartAutoFromManual()) return 0;
    }
    // A judgement reached under the old mode does not carry over to the new one. Selecting the
    // current mode again keeps it.
    if (exposureMode != m_mode) m_status = CAM_AE_NOT_JUDGED;
    if (!WriteModeExtras(exposureMode)) return 0;

    m_mode = exposureMode;
    SetAeParam(exposureMode);
    m_state = StateOfMode(exposureMode);
    RestartOneTimeTimer();
    return 1;
}

// Automatic exposure carries on from the manual time. Just the field is copied, with no write to
// the camera.
int CExposureControllerZeph::StartAutoFromManual() {
    m_aeSpeed = m_manualSpeed;
    return 1;
}

int CExposureControllerZeph::WriteModeExtras(tagCAM_EXP_MODE) { return 1; }

// Manual mode returns early, so the parameters and counters of the last automatic mode stay as
// they were.
void CExposureControllerZeph::SetAeParam(tagCAM_EXP_MODE exposureMode) {
    switch (exposureMode) {
    case CAM_EXP_AUTO_NORMAL:
    case CAM_EXP_AUTO_SFL:
    case CAM_EXP_AUTO_CUSTOM:
    case CAM_EXP_ONETIME_NORMAL:
    case CAM_EXP_ONETIME_SFL:
        // In SetParam's order, 3000 and 5000 are the small and large change limits, each followed
        // by its pause in milliseconds. Both pauses are 0 for these modes.
        SetParam(32, 2, 2, 230, 3000, 0, 5000, 0, 5);
        break;
    case CAM_EXP_AUTO_NORMAL_PAUSE:
    case CAM_EXP_AUTO_SFL_PAUSE:
        SetParam(32, 2, 2, 230, 150, 1500, 1000, 2500, 5);
        break;
    case CAM_EXP_AUTO_SFL_PAUSE2:
        // The small change limit is the one difference from the other pausing modes: 300 instead
        // of 150.
        SetParam(32, 2, 2, 230, 300, 1500, 1000, 2500, 5);
        break;
    default:
        return;
    }
    ResetAEExecCounter(exposureMode);
}

// The unnamed last argument has no effect, because the shift stored in m_pause comes from the
// settings file. That file is read on the first call, so m_settingsFile has to be set before then
// to count.
int CExposureControllerZeph::SetParam(int32_t blockSize, int32_t divisor, int32_t countThreshold,
                                      int32_t brightnessThreshold, int32_t smallChange, int32_t smallPauseMs,
                                      int32_t largeChange, int32_t largePauseMs, int32_t) {
    Lock lock = TakeLock();
    if (!lock.owns_lock()) return 0;
    if (!m_histogramShiftRead) {
        // Read once, from the library's own folder: a value outside 0..1000 would make the cut
        // larger than the band or negative.
        const std::string file = m_settingsFile.empty() ? DefaultSettingsFile() : m_settingsFile;
        m_fileHistogramShift = std::clamp(platform::profileInt("AE Parameter", "HistgramShift", 5, file), 0, 1000);
        m_histogramShiftRead = true;
    }
    m_pause = {blockSize,   divisor,     countThreshold, brightnessThreshold, smallChange,
               smallPauseMs, largeChange, largePauseMs,   m_fileHistogramShift};
    return 1;
}

// The counters are reloaded at once, so new values apply without waiting for a mode change.
void CExposureControllerZeph::SetCounterReloads(int32_t normal, int32_t sfl, int32_t custom) {
    m_normalReload = normal;
    m_sflReload = sfl;
    m_customReload = custom;
    ResetAEExecCounterAll();
}

void CExposureControllerZeph::ResetAEExecCounterAll() {
    m_normalCounter = m_normalReload;
    m_sflCounter = m_sflReload;
    m_customCounter = m_customReload;
}

// One counter serves a whole family: the plain, pausing and one-time variants of a mode reload the
// same one, and the counters of the other families keep running.
void CExposureControllerZeph::ResetAEExecCounter(tagCAM_EXP_MODE exposureMode) {
    switch (exposureMode) {
    case CAM_EXP_AUTO_NORMAL:
    case CAM_EXP_AUTO_NORMAL_PAUSE:
    case CAM_EXP_ONETIME_NORMAL:
        m_normalCounter = m_normalReload;
        break;
    case CAM_EXP_AUTO_SFL:
    case CAM_EXP_AUTO_SFL_PAUSE:
    case CAM_EXP_AUTO_SFL_PAUSE2:
    case CAM_EXP_ONETIME_SFL:
        m_sflCounter = m_sflReload;
        break;
    case CAM_EXP_AUTO_CUSTOM:
        m_customCounter = m_customReload;
        break;
    default:
        break;
    }
}
