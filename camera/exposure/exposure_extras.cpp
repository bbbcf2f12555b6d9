// What several models share beyond the common behaviour: the wait-count comparisons of auto
// pause, the ISO codes, the gained-exposure mode, the real-exposure limit and the custom
// monochrome weights.
#include "camera/core/camera_parameters.h"
#include "camera/core/coordinates_converter.h"
#include "camera/exposure/ae_func_enable_table.h"
#include "camera/exposure/exposure_controller_zeph.h"

namespace {

constexpr uint32_t kWaitIdleMs = 2000;

}  // namespace

// The frame size comes from the caller, the settings from members. The colour mode is recorded
// too, but neither ExposureSettingsChanged nor GeometryChanged looks at it, so a caller that cares
// must compare it itself.
tagAE_WAIT_SNAPSHOT CExposureControllerZeph::TakeWaitSnapshot(int32_t width, int32_t height) const {
    tagAE_WAIT_SNAPSHOT s;
    s.time = Now();
    s.iso = m_iso;
    s.binning = m_binning;
    s.target = m_target;
    s.step = m_step;
    s.colorMode = m_colorMode;
    s.width = width;
    s.height = height;
    if (m_converter) {
        m_converter->GetLVOrientation(&s.orientation);
        m_converter->GetLVZoom(&s.zoomX, &s.zoomY, &s.zoomId);
    }
    return s;
}

// Also true before the first RememberWait, when m_wait holds nothing to compare with. An age of
// exactly 2000 ms is not yet idle.
bool CExposureControllerZeph::WaitIdle(const tagAE_WAIT_SNAPSHOT& now) const {
    return !m_waitTaken || now.time - m_wait.time > kWaitIdleMs;
}

bool CExposureControllerZeph::ExposureSettingsChanged(const tagAE_WAIT_SNAPSHOT& a, const tagAE_WAIT_SNAPSHOT& b) {
    return a.iso != b.iso || a.binning != b.binning || a.target != b.target || a.step != b.step;
}

bool CExposureControllerZeph::GeometryChanged(const tagAE_WAIT_SNAPSHOT& a, const tagAE_WAIT_SNAPSHOT& b) {
    return a.width != b.width || a.height != b.height || a.orientation != b.orientation || a.zoomX != b.zoomX ||
           a.zoomY != b.zoomY || a.zoomId != b.zoomId;
}

// Hands count back unchanged, so a caller can store the snapshot and return its wait count in one
// statement.
int32_t CExposureControllerZeph::RememberWait(const tagAE_WAIT_SNAPSHOT& now, int32_t count) {
    m_wait = now;
    m_waitTaken = true;
    return count;
}

// The code is the position in the table: with 100, 200, 400, ISO 200 gives code 1. A duplicate
// gives its first position, and an ISO that is not listed returns 0 and leaves *code untouched.
int CExposureControllerZeph::IsoToCode(std::span<const int32_t> values, int32_t iso, uint16_t* code) {
    for (size_t i = 0; i < values.size(); ++i) {
        if (values[i] == iso) {
            *code = static_cast<uint16_t>(i);
            return 1;
        }
    }
    return 0;
}

int CExposureControllerZeph::CodeToIso(std::span<const int32_t> values, uint16_t code, int32_t* iso) {
    if (code >= values.size()) return 0;
    *iso = values[code];
    return 1;
}

int CExposureControllerZeph::SetGainedExposureModeOnCamera(int mode, tagCAM_EXP_GAINED_EXPOSURE_MODE gained) {
    Lock lock = TakeLock();
    if (!lock.owns_lock() || !Allowed(ae_func::SetGainedExposureMode, mode)) return 0;
    if (gained != 0 && gained != 1) return Fail(CAM_ERROR_EXP_GAINED_MODE);
    const uint16_t word = static_cast<uint16_t>(gained);
    // The member changes only after the write succeeds, because GetGainedExposureModeFromCamera
    // answers from it when no board is present.
    if (!m_board.Write(cam_param::GainedExposure, &word, 2)) return 0;
    m_gainedMode = gained;
    return 1;
}

int CExposureControllerZeph::GetGainedExposureModeFromCamera(int mode, tagCAM_EXP_GAINED_EXPOSURE_MODE* gained) {
    Lock lock = TakeLock();
    if (!lock.owns_lock() || !Allowed(ae_func::GetGainedExposureMode, mode)) return 0;
    if (!gained) return Fail(CAM_ERROR_BAD_CALL);
    if (!m_board.Present()) {
        *gained = static_cast<tagCAM_EXP_GAINED_EXPOSURE_MODE>(m_gainedMode);
        return 1;
    }
    uint16_t word = 0;
    if (!m_board.Read(cam_param::GainedExposure, &word, 2)) return 0;
    // The same two values are accepted as in the setter; another word from the camera is an error
    // and *gained keeps its old value.
    if (word > 1) return Fail(CAM_ERROR_CAMERA_UNKNOWN);
    *gained = static_cast<tagCAM_EXP_GAINED_EXPOSURE_MODE>(word);
    return 1;
}

int CExposureControllerZeph::SetRealExposureLimitOnCamera(int mode, tagCAM_RATIONAL* limit, double shortestSeconds) {
    Lock lock = TakeLock();
    if (!lock.owns_lock() || !Allowed(ae_func::SetRealExposureLimit, mode)) return 0;
    if (!limit || limit->denominator == 0) return Fail(CAM_ERROR_EXP_REAL_LIMIT);
    const double seconds = Seconds(*limit);
    // The time and both of its parts must fit: 20/2 is 10 s and passes the upper bound, 21/2 fails
    // it, and 20000/20000 is only 1 s yet fails because the numerator exceeds 16383.
    if (seconds < shortestSeconds || seconds > 10.0 || limit->numerator > 0x3FFF || limit->denominator > 0xFFFF) {
        return Fail(CAM_ERROR_EXP_REAL_LIMIT);
    }
    // The denominator goes first: 1/8000 is sent as 8000, 1. GetRealExposureLimitFromCamera swaps
    // the words back, so the two must change together.
    const uint16_t words[2] = {static_cast<uint16_t>(limit->denominator), static_cast<uint16_t>(limit->numerator)};
    if (!m_board.Write(cam_param::RealLimit, words, 4)) return 0;
    m_realLimit = *limit;
    return 1;
}

int CExposureControllerZeph::GetRealExposureLimitFromCamera(int mode, tagCAM_RATIONAL* limit) {
    Lock lock = TakeLock();
    if (!lock.owns_lock() || !Allowed(ae_func::GetRealExposureLimit, mode)) return 0;
    if (!limit) return Fail(CAM_ERROR_EXP_REAL_LIMIT);
    if (!m_board.Present()) {
        *limit = m_realLimit;
        return 1;
    }
    uint16_t words[2] = {0, 0};
    if (!m_board.Read(cam_param::RealLimit, words, 4)) return 0;
    *limit = {words[1], words[0]};
    return 1;
}

// Replaces the three averages with one weighted grey value, cut to a whole number and held within
// 0 to 255. Averages 100, 200, 50 with weights 0.3, 0.59, 0.11 give 153.5, stored as 153 in each
// channel.
void CExposureControllerZeph::ApplyWeights(tagCAM_AREA_AVE_EX* averages, const double* weights) {
    const double mixed = averages->red * weights[0] + averages->green * weights[1] + averages->blue * weights[2];
    const int32_t value = mixed >= 255.0 ? 255 : (mixed >= 0.0 ? static_cast<int32_t>(mixed) : 0);
    *averages = {value, value, value};
}
