/*
 * Supplies what the colour models do differently from the shared Zeph controller: the shutter
 * table, the ISO list, the wait counts of auto pause and the extras a model accepts. The classes
 * form a chain, Vorn, Xalo, Trel, where each inherits the rules of the one before. Area averages
 * pass through Xalo's GetAvePixelsData, which fetches them by the virtual ReadAreaAverages and
 * then weights them, so Trel changes the source and keeps the weighting. For auto pause, a
 * snapshot of the settings is compared with the remembered one, turned into a count and then
 * remembered in its place.
 */
#include "camera/exposure/exposure_controller_vorn.h"

namespace {

// The position in this list decides the camera code in both directions, so inserting a value in
// the middle shifts the codes of those after it.
constexpr int32_t kIsoValues[] = {200, 400, 800, 1600, 3200};
constexpr double kShortestRealLimitSeconds = 0.01;

}  // namespace

// ---- colour pixel-shift model ----

CExposureControllerVorn::CExposureControllerVorn(const tagEXPOSURE_PARTS& parts,
                                                 const ExposureEnvironment& environment)
    : CExposureControllerZeph(parts, environment) {
    // The base constructor leaves m_table null because m_times does not exist until the base is
    // built. The table is a member, so the pointer stays valid as long as the controller; the base
    // class forbids copying, which would leave it pointing into another object.
    m_table = &m_times;
    // Both speeds start at a real table entry, replacing the base's 1/1.
    m_aeSpeed = m_manualSpeed = m_times.GetAppRational(m_times.GetMinIndex());
}

int CExposureControllerVorn::SetMode(int mode, tagCAM_EXP_MODE exposureMode) { return ChangeMode(mode, exposureMode); }

int CExposureControllerVorn::SetManualShutterSpeed(int mode, tagCAM_RATIONAL* speed) {
    return SetManualShutterSpeedWithin(mode, speed, m_times.GetApp(m_times.GetMaxIndex()));
}

int CExposureControllerVorn::SetGainedExposureMode(int, tagCAM_EXP_GAINED_EXPOSURE_MODE) { return 0; }
int CExposureControllerVorn::GetGainedExposureMode(int, tagCAM_EXP_GAINED_EXPOSURE_MODE*) { return 0; }
int CExposureControllerVorn::SetCCDSensitivityMode(int, tagCAM_EXP_CCD_SENSITIVITY_MODE) { return 0; }
int CExposureControllerVorn::GetCCDSensitivityMode(int, tagCAM_EXP_CCD_SENSITIVITY_MODE*) { return 0; }
// Accepted and ignored: the answer is 1 and m_aeValueOffset keeps its value.
int CExposureControllerVorn::SetAeValueOffset(int, int32_t) { return 1; }
// Unlike the gained-exposure and sensitivity calls above, this refusal is recorded, so the caller
// can read the reason with GetLastError.
int CExposureControllerVorn::SetRealExposureLimit(int, tagCAM_RATIONAL*) { return Fail(CAM_ERROR_NOT_SUPPORTED); }
int CExposureControllerVorn::GetRealExposureLimit(int, tagCAM_RATIONAL*) { return Fail(CAM_ERROR_NOT_SUPPORTED); }
int CExposureControllerVorn::SetCustomBWCoefficient(double, double, double) { return Fail(CAM_ERROR_NOT_SUPPORTED); }
int CExposureControllerVorn::SetAECoefficientUse(int) { return 1; }

int CExposureControllerVorn::CheckGetISOValue(int32_t iso, uint16_t* code) { return IsoToCode(kIsoValues, iso, code); }
int CExposureControllerVorn::CheckGetISO(uint16_t code, int32_t* iso) { return CodeToIso(kIsoValues, code, iso); }

int32_t CExposureControllerVorn::GetAutoPauseWaitCount(int32_t width, int32_t height) {
    return ColourWaitCount(TakeWaitSnapshot(width, height), false);
}

int32_t CExposureControllerVorn::ColourWaitCount(const tagAE_WAIT_SNAPSHOT& now, bool weightsChanged) {
    // The first rule that matches wins and counts are not added: an ISO change together with a
    // zoom change gives 12, not 14. The idle test comes first because on the first call m_wait
    // holds only defaults, which mean nothing to compare with.
    if (WaitIdle(now)) return RememberWait(now, 16);
    if (ExposureSettingsChanged(now, m_wait) || weightsChanged) return RememberWait(now, 12);
    if (now.colorMode != m_wait.colorMode) return RememberWait(now, 4);
    // A count of 0 still goes through RememberWait, so the idle gap runs from the latest call and
    // not from the latest change.
    return RememberWait(now, GeometryChanged(now, m_wait) ? 2 : 0);
}

// ---- successor colour model ----

CExposureControllerXalo::CExposureControllerXalo(const tagEXPOSURE_PARTS& parts,
                                                 const ExposureEnvironment& environment)
    : CExposureControllerVorn(parts, environment) {
    // Replaces the base's reloads of 4, 4 and 0.
    SetCounterReloads(5, 5, 1);
}

int CExposureControllerXalo::SetGainedExposureMode(int mode, tagCAM_EXP_GAINED_EXPOSURE_MODE gained) {
    return SetGainedExposureModeOnCamera(mode, gained);
}

int CExposureControllerXalo::GetGainedExposureMode(int mode, tagCAM_EXP_GAINED_EXPOSURE_MODE* gained) {
    return GetGainedExposureModeFromCamera(mode, gained);
}

int CExposureControllerXalo::SetRealExposureLimit(int mode, tagCAM_RATIONAL* limit) {
    return SetRealExposureLimitOnCamera(mode, limit, kShortestRealLimitSeconds);
}

int CExposureControllerXalo::GetRealExposureLimit(int mode, tagCAM_RATIONAL* limit) {
    return GetRealExposureLimitFromCamera(mode, limit);
}

// Stores the weights without a range check; they affect the averages only once SetAECoefficientUse
// has been given 1.
int CExposureControllerXalo::SetCustomBWCoefficient(double red, double green, double blue) {
    Lock lock = TakeLock();
    if (!lock.owns_lock()) return 0;
    m_weights[0] = red;
    m_weights[1] = green;
    m_weights[2] = blue;
    return 1;
}

int CExposureControllerXalo::SetAECoefficientUse(int use) {
    Lock lock = TakeLock();
    if (!lock.owns_lock()) return 0;
    m_weightsInUse = use;
    return 1;
}

int CExposureControllerXalo::ReadAreaAverages(tagCAM_AREA_AVE_EX* averages) {
    // The call is qualified on purpose: a plain GetAvePixelsData would dispatch back to this
    // class's override, which calls ReadAreaAverages again, without end.
    return CExposureControllerVorn::GetAvePixelsData(averages);
}

int CExposureControllerXalo::GetAvePixelsData(tagCAM_AREA_AVE_EX* averages) {
    // Checked before the read because Trel's ReadAreaAverages writes through the pointer
    // unchecked.
    if (!averages) return Fail(CAM_ERROR_BAD_CALL);
    if (!ReadAreaAverages(averages)) return 0;
    // Only the value 1 turns weighting on. Averages of 100, 80 and 40 with weights 0.5, 0.25 and
    // 0.25 give 50 + 20 + 10, so all three become 80.
    if (m_weightsInUse == 1) ApplyWeights(averages, m_weights);
    return 1;
}

int32_t CExposureControllerXalo::GetAutoPauseWaitCount(int32_t width, int32_t height) {
    tagAE_WAIT_SNAPSHOT now = TakeWaitSnapshot(width, height);
    // The weights are stored in the snapshot in every colour mode. Weights changed in colour are
    // therefore already remembered when custom monochrome is chosen later, and that switch counts
    // 4, not 12.
    for (int i = 0; i < 3; ++i) now.weights[i] = m_weights[i];
    const bool weightsChanged = now.weights[0] != m_wait.weights[0] || now.weights[1] != m_wait.weights[1] ||
                                now.weights[2] != m_wait.weights[2];
    // The weights matter only while they make the picture.
    return ColourWaitCount(now, now.colorMode == CAM_IP_MONOCHROME_CUSTOM && weightsChanged);
}

// ---- newest colour model ----

CExposureControllerTrel::CExposureControllerTrel(const tagEXPOSURE_PARTS& parts, const CAM_IMAGE_INFO* imageInfo,
                                                 const ExposureEnvironment& environment)
    : CExposureControllerXalo(parts, environment), m_imageInfo(imageInfo) {}

// Replaces the board read by unpacking one word, lowest byte first, and ignores the top byte:
// 0x00503C28 gives 40, 60 and 80. Without a record the word is 0, so the averages are zeros and
// the call still succeeds.
int CExposureControllerTrel::ReadAreaAverages(tagCAM_AREA_AVE_EX* averages) {
    // The head's automatic exposure measure travels in the frame's foot packet.
    const uint32_t word = m_imageInfo ? m_imageInfo->foot2 : 0;
    *averages = {static_cast<int32_t>(word & 0xFF), static_cast<int32_t>((word >> 8) & 0xFF),
                 static_cast<int32_t>((word >> 16) & 0xFF)};
    return 1;
}
