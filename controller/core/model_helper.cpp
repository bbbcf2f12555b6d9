/*
 * Wraps the camera driver in helper objects that remember the live and still exposures, the
 * binning and the colour mode, and convert exposures between the two binnings. A still or a
 * recording puts its own exposure on the camera, and the driver callback puts the live one back
 * when the end event arrives. Refused driver calls normally end in fail(), which keeps and logs
 * the error. Derived helpers alter the live and record start, the event filter and the colour
 * handling. Locked methods call one another, so m_lock must allow the same thread to take it
 * again.
 */
#include "controller/core/model_helper.h"

#include <cmath>
#include <cstring>
#include <mutex>

#include "controller/support/controller_log.h"
#include "platform/ticks.h"

namespace controller {

// ---- enumeration cache ----

namespace {
struct EnumerationCache {
    std::mutex lock;
    bool filled = false;
    CameraEnumerationSource source = nullptr;
    CameraNameTable names{};
};
// The static is built on the first call, and the language makes that construction thread-safe.
EnumerationCache& enumerationCache() {
    static EnumerationCache cache;
    return cache;
}
}  // namespace

int EnumCameras(CameraNameTable& names) {
    EnumerationCache& cache = enumerationCache();
    // Held across the driver call too, so that threads arriving during the first enumeration wait
    // and then get the cached names.
    std::lock_guard guard(cache.lock);
    if (!cache.filled) {
        cache.names = {};
        char* pointers[kCameraNameCount];
        for (int i = 0; i < kCameraNameCount; ++i) pointers[i] = cache.names[i].data();
        const int ok = cache.source != nullptr ? cache.source(pointers, kCameraNameCount, kCameraNameSize)
                                               : CAM_EnumCameraEx(1, pointers, kCameraNameCount, kCameraNameSize);
        // A failure is not cached: filled stays false and the next call asks again. The caller's
        // table is left as it was.
        if (!ok) {
            cache.names = {};
            return 0;
        }
        // A name that fills its whole row would otherwise have no terminator.
        for (auto& name : cache.names) name[kCameraNameSize - 1] = '\0';
        cache.filled = true;
    }
    names = cache.names;
    return 1;
}

// Installs another source of names, or with null goes back to the driver. Clearing filled is what
// makes the next EnumCameras ask again.
void ResetCameraEnumeration(CameraEnumerationSource source) {
    EnumerationCache& cache = enumerationCache();
    std::lock_guard guard(cache.lock);
    cache.source = source;
    cache.filled = false;
    cache.names = {};
}

// ---- exposure arithmetic ----

namespace {
// A zero denominator counts as 0.0, which keeps infinities out of the comparisons.
double quotient(const tagCAM_RATIONAL& r) { return r.denominator == 0 ? 0.0 : double(r.numerator) / r.denominator; }
uint32_t roundHalfUp(double x) {
    const double r = std::floor(x + 0.5);
    // Both bounds are tested before the cast, because converting a double outside the range of
    // uint32_t is undefined.
    if (r <= 0) return 0;
    if (r >= 4294967295.0) return 4294967295u;
    return uint32_t(r);
}
}  // namespace

// Compares by value but assigns the limit's own fraction: with a maximum of 600/1, 1200/1 becomes
// 600/1. A fraction within the limits is neither changed nor reduced, and a zero denominator gives
// the minimum.
void ClampExposureFraction(tagCAM_RATIONAL& exposure, const ExposureLimits& limits) {
    if (exposure.denominator == 0 || quotient(exposure) < quotient(limits.minimum)) exposure = limits.minimum;
    else if (quotient(exposure) > quotient(limits.maximum)) exposure = limits.maximum;
}

// Divides the exposure by x, enlarging one term rather than shrinking the other, which keeps the
// rounding error small. 1/100 with x = 4 becomes 1/400, and with x = 0.25 it becomes 4/100. A
// factor of zero or less changes nothing.
void ScaleExposureByFactor(tagCAM_RATIONAL& exposure, double x) {
    if (x <= 0) return;
    if (x < 1) exposure.numerator = roundHalfUp(exposure.numerator / x);
    else exposure.denominator = roundHalfUp(exposure.denominator * x);
}

// The inverse of ScaleExposureByFactor: 1/100 with x = 4 becomes 4/100, and with x = 0.25 it
// becomes 1/400. One unknown binning mode makes the callers' quotient negative, and the exposure
// is then left alone.
void MultiplyExposureByFactor(tagCAM_RATIONAL& exposure, double x) {
    if (x <= 0) return;
    if (x < 1) exposure.denominator = roundHalfUp(exposure.denominator / x);
    else exposure.numerator = roundHalfUp(exposure.numerator * x);
}

// Number of sensor pixels merged into one, growing by four with each mode. The -1 for an unknown
// mode must be considered before it is used as a divisor or factor.
int BinningPixelFactor(int binning) {
    switch (binning) {
    case 0: return 1;
    case 1: return 4;
    case 2: return 16;
    case 3: return 64;
    default: return -1;
    }
}

// The larger need of the two modes wins: modes 1 and 2 give max(2, 12) = 12 rows.
int BinningEdgeRows(int first, int second) {
    auto rows = [](int b) { return b == 1 ? 2 : b == 2 ? 12 : b == 3 ? 32 : 0; };
    return std::max(rows(first), rows(second));
}

// Looks up the automatic exposure target, or gives -1 for a mode it does not know. Exposure mode 1
// with contrast mode 0, colour mode 5 and two weights selects row 1, column 3, which is 38.
int AeTargetValue(int exposureMode, int contrastMode, int colourMode, int weightCount) {
    static constexpr int kTable[4][5] = {
        {160, 188, 160, 160, 160}, {87, 164, 87, 38, 27}, {87, 150, 87, 56, 52}, {87, 126, 87, 65, 62}};
    // Decided before the other arguments are checked, so colour mode 2 gives 160 even with an
    // exposure mode that would otherwise yield -1.
    if (colourMode == 2) return kTable[0][0];
    int column;
    switch (exposureMode) {
    case 1: case 4: case 7:
        column = colourMode == 5 ? (weightCount <= 1 ? 2 : weightCount == 2 ? 3 : 4) : 0;
        break;
    case 2: case 5: case 6: case 8: column = 1; break;
    default: return -1;
    }
    int row;
    // Contrast modes do not match the row numbers: mode 3 uses the first row and modes 0 to 2
    // follow it.
    switch (contrastMode) {
    case 0: row = 1; break;
    case 1: row = 2; break;
    case 2: row = 3; break;
    case 3: row = 0; break;
    default: return -1;
    }
    return kTable[row][column];
}

// ---- base helper ----

CZephHelper2_1::CZephHelper2_1() = default;

// The result is 0 in every case, so that callers can write return fail(camera).
int CZephHelper2_1::fail(CAM_HANDLE camera) {
    // Kept for the manager and logged, so that a refusal says why.
    tagCAM_ERROR error = CAM_ERROR_NONE;
    CAM_GetLastErrorEx(camera, 1, &error);
    m_lastError = error;
    WriteLog(4, "camera helper: the camera refused a call, error " + std::to_string(error));
    return 0;
}

int CZephHelper2_1::SetGainedExposureMode(CAM_HANDLE camera, int mode, int gained) {
    // A helper without this ability returns 0 without calling the driver, so m_lastError still
    // holds whatever an earlier refusal left there.
    if (!m_hasGainedExposure) return 0;
    std::lock_guard guard(m_lock);
    if (!CAM_EXP_SetGainedExposureModeEx(camera, mode, gained)) return fail(camera);
    // Stored only once the camera has accepted it, because CKelomoHelper::FinishLiveStart sends
    // this value again after each live start.
    m_gained = gained;
    return 1;
}

int CZephHelper2_1::GetGainedExposureMode(CAM_HANDLE camera, int mode, int* gained) {
    if (!m_hasGainedExposure) return 0;
    std::lock_guard guard(m_lock);
    tagCAM_EXP_GAINED_EXPOSURE_MODE value = 0;
    if (!CAM_EXP_GetGainedExposureModeEx(camera, mode, &value)) return fail(camera);
    m_gained = value;
    *gained = value;
    return 1;
}

int CZephHelper2_1::GetFeatureFlag(int feature) const {
    return feature == kFeatureColourModeOffForCapture ? m_featureColourOff : 0;
}

int CZephHelper2_1::RegisterCallback(CAM_HANDLE camera, ManagerCallback callback, void* userData) {
    {
        // The pair is stored before registration, so an event that arrives at once already finds
        // its handler.
        std::lock_guard guard(m_lock);
        m_callback = callback;
        m_userData = userData;
    }
    // The driver keeps this helper's address as user data, so the helper must outlive the
    // registration.
    if (!CAM_RegisterCallbackEx(camera, &CZephHelper2_1::DriverCallback, this)) return fail(camera);
    return 1;
}

void CZephHelper2_1::DriverCallback(void* camera, tagCAM_CALLBACK_ID id, uint32_t param, intptr_t value,
                                    tagCAM_ERROR error, void* user) {
    auto* helper = static_cast<CZephHelper2_1*>(user);
    ManagerCallback callback;
    void* userData;
    {
        // Callback and user data are copied under one lock, so a concurrent RegisterCallback
        // cannot mix an old one with a new one.
        std::lock_guard guard(helper->m_lock);
        // Runs before the filter and before the manager's handler, so by the time the manager
        // hears of an ended capture the attempt to restore the live settings has been made.
        helper->OnDriverEvent(camera, id, param);
        callback = helper->m_callback;
        userData = helper->m_userData;
    }
    // The manager's handler runs outside the lock: it may wait for the live-view thread, which
    // calls the helper.
    if (helper->FilterDriverEvent(camera, id) && callback != nullptr) callback(camera, id, param, value, error, userData);
}

void CZephHelper2_1::OnDriverEvent(CAM_HANDLE camera, tagCAM_CALLBACK_ID id, uint32_t param) {
    // Undoes what CaptureStill set up: the still exposure, and the colour mode it changed from 4
    // to 0.
    if (id == CAM_CB_SIA_CAPTURE_COMPLETE && param == 0) {
        ApplyManualShutterSpeed(camera, m_liveExposure);
        if (m_featureColourOff && m_rememberedColour == 4) CAM_IP_SetColorEx(camera, 1, 4);
    }
    if (id == CAM_CB_REC_STOPPED) ApplyManualShutterSpeed(camera, m_liveExposure);
    if (m_featureColourOff && (id == CAM_CB_REC_STOPPED || id == CAM_CB_REC_CHANNEL_FINISHED)) {
        // Both end events are needed, in either order. Channel finished sets bit 2, stopped sets
        // bit 1, and only the sum 3 restores the colour, once, before the set is cleared for the
        // next recording.
        m_recordEndSet |= id == CAM_CB_REC_STOPPED ? 1 : 2;
        if (m_recordEndSet == 3) {
            // Switch 1 means StartRecord went from colour 4 to 0, and switch 2 from 0 to 4; each
            // is reversed only if the remembered colour shows that a change was made.
            if (m_recordColourSwitch == 1 && m_rememberedColour == 4) CAM_IP_SetColorEx(camera, 1, 4);
            if (m_recordColourSwitch == 2 && m_rememberedColour == 0) CAM_IP_SetColorEx(camera, 1, 0);
            m_recordEndSet = 0;
        }
    }
}

int CZephHelper2_1::SetColorMode(CAM_HANDLE camera, int mode, int colour) {
    std::lock_guard guard(m_lock);
    m_colourMode = colour;
    if (!CAM_IP_SetColorEx(camera, mode, colour)) return fail(camera);
    return 1;
}

// Answers from the remembered request and does not ask the camera, which may be running another
// mode in CXaloHelper.
int CZephHelper2_1::GetColorMode(int* colour) {
    std::lock_guard guard(m_lock);
    *colour = m_colourMode;
    return 1;
}

int CZephHelper2_1::SetLiveImageSize(CAM_HANDLE camera, int mode, int32_t width, int32_t height) {
    std::lock_guard guard(m_lock);
    if (!CAM_LV_SetImageSizeEx(camera, mode, width, height)) return fail(camera);
    return 1;
}

// Takes no lock itself; SetLiveBinningMode calls it with m_lock held. Mode 0 reads the manual
// shutter, modes 1 to 8 the automatic one, and any other mode returns 0 without recording an
// error.
int CZephHelper2_1::ReadExposureTime(CAM_HANDLE camera, tagCAM_RATIONAL* out) {
    tagCAM_EXP_MODE mode = 0;
    if (!CAM_EXP_GetModeEx(camera, 1, &mode)) return fail(camera);
    if (mode == 0) return CAM_EXP_GetManualShutterSpeedEx(camera, 1, out) ? 1 : fail(camera);
    if (mode >= 1 && mode <= 8) return CAM_EXP_GetAeShutterSpeedEx(camera, 1, out) ? 1 : fail(camera);
    return 0;
}

// Writes the shutter while the camera is in exposure mode 0 and then returns to the mode it found,
// so an automatic mode is suspended only briefly. Callers that already hold m_lock take it a
// second time here.
int CZephHelper2_1::ApplyManualShutterSpeed(CAM_HANDLE camera, tagCAM_RATIONAL exposure) {
    std::lock_guard guard(m_lock);
    tagCAM_EXP_MODE mode = 0;
    tagCAM_AE_LOCK_STATE lock = CAM_AE_RUNNING;
    if (!CAM_EXP_GetModeEx(camera, 1, &mode)) return fail(camera);
    if (mode != 0) {
        // The camera refuses a change of exposure mode while its automatic exposure is locked:
        // the lock is released for the change and put back afterwards.
        if (!CAM_AE_GetLockEx(camera, 1, &lock)) return fail(camera);
        if (lock == CAM_AE_LOCKED && !CAM_AE_SetLockEx(camera, 1, CAM_AE_RUNNING)) return fail(camera);
        if (!CAM_EXP_SetModeEx(camera, 1, 0)) return fail(camera);
    }
    if (!CAM_EXP_SetManualShutterSpeedEx(camera, 1, &exposure)) return fail(camera);
    if (mode != 0) {
        if (!CAM_EXP_SetModeEx(camera, mode == 7 || mode == 8 ? 0 : 1, mode)) return fail(camera);
        if (lock == CAM_AE_LOCKED && !CAM_AE_SetLockEx(camera, 1, lock)) return fail(camera);
    }
    return 1;
}

int CZephHelper2_1::StartLiveView(CAM_HANDLE camera, int mode, uint8_t* buffer) {
    std::lock_guard guard(m_lock);
    // The live exposure goes in first, since a still or recording may have left its own. The two
    // hooks then bracket the start: CKelomoHelper switches gained exposure off before it and back
    // to m_gained after it.
    if (!ApplyManualShutterSpeed(camera, m_liveExposure) || !PrepareLiveStart(camera)) return 0;
    if (!CAM_LV_StartMovieEx(camera, mode, buffer)) {
        tagCAM_LV_MOVIE_STATE state = 0;
        CAM_LV_GetMovieStateEx(camera, 1, &state);
        return fail(camera);
    }
    if (!FinishLiveStart(camera)) return 0;
    m_liveBuffer = buffer;
    return 1;
}

int CZephHelper2_1::ContinueLiveView(CAM_HANDLE camera, int mode, uint8_t* buffer) {
    std::lock_guard guard(m_lock);
    if (!CAM_LV_ContinueMovieEx(camera, mode, buffer)) return fail(camera);
    m_liveBuffer = buffer;
    return 1;
}

int CZephHelper2_1::SetLiveBinningMode(CAM_HANDLE camera, int mode, int binning) {
    std::lock_guard guard(m_lock);
    tagCAM_LV_BINNING_MODE current = 0;
    tagCAM_RATIONAL exposure{};
    if (!CAM_LV_GetBinningModeEx(camera, 1, &current)) return fail(camera);
    if (!ReadExposureTime(camera, &exposure)) return 0;
    const int oldFactor = BinningPixelFactor(current), newFactor = BinningPixelFactor(binning);
    if (oldFactor > 0 && newFactor > 0) {
        // A binned pixel gathers more light, so the exposure shrinks by the same ratio. Going from
        // mode 0 to 1 gives 4 / 1, and 1/100 becomes 1/400.
        ScaleExposureByFactor(exposure, double(newFactor) / oldFactor);
        ClampExposureFraction(exposure, m_limits);
        // The shortened exposure is applied before the binning changes and remembered as the live
        // one, which later restores will use. With an unknown mode this block is skipped and the
        // driver alone judges the binning.
        if (!ApplyManualShutterSpeed(camera, exposure)) return 0;
        m_liveExposure = exposure;
    }
    if (!CAM_LV_SetBinningModeEx(camera, mode, binning)) return fail(camera);
    m_liveBinning = binning;
    return 1;
}

namespace {
// Accepts a rectangle dragged in any direction: left 300 and right 100 become 100 and 300.
tagCAM_RECTANGLE_EX ordered(const tagCAM_RECTANGLE_EX& r) {
    return {std::min(r.left, r.right), std::min(r.top, r.bottom), std::max(r.left, r.right), std::max(r.top, r.bottom)};
}
}  // namespace

int CZephHelper2_1::SetWhiteBalanceRegion(CAM_HANDLE camera, int mode, const tagCAM_RECTANGLE_EX* region) {
    std::lock_guard guard(m_lock);
    tagCAM_RECTANGLE_EX r{};
    // Sorting works on a copy, so the caller's rectangle is untouched. A null region is handed on
    // as null and not as an empty rectangle.
    if (region != nullptr) r = ordered(*region);
    return CAM_WB_SetRegionEx(camera, mode, region ? &r : nullptr) ? 1 : fail(camera);
}

int CZephHelper2_1::SetBlackBalanceRegion(CAM_HANDLE camera, int mode, const tagCAM_RECTANGLE_EX* region) {
    std::lock_guard guard(m_lock);
    tagCAM_RECTANGLE_EX r{};
    if (region != nullptr) r = ordered(*region);
    return CAM_BB_SetRegionEx(camera, mode, region ? &r : nullptr) ? 1 : fail(camera);
}

int CZephHelper2_1::SetAeTargetValue(CAM_HANDLE camera, int exposureMode, int contrastMode, int colourMode,
                                     int weightCount) {
    const int target = AeTargetValue(exposureMode, contrastMode, colourMode, weightCount);
    // A combination without a target stops here, before the camera is touched and without a new
    // m_lastError.
    if (target < 0) return 0;
    return CAM_AE_SetTargetValueEx(camera, 1, uint32_t(target)) ? 1 : fail(camera);
}

// Counts the nonzero weights, which select the column for colour mode 5. An unreadable set counts
// as 0, and AeTargetValue treats that like a single weight.
int CZephHelper2_1::countWeights(CAM_HANDLE camera) {
    double r = 0, g = 0, b = 0;
    if (!GetCustomBWCoefficient(camera, 1, &r, &g, &b)) return 0;
    return (r != 0) + (g != 0) + (b != 0);
}

// Takes no lock of its own; its callers hold m_lock. The target also depends on contrast, so the
// camera's current contrast mode is read first.
int CZephHelper2_1::setAeTargetLocked(CAM_HANDLE camera, int exposureMode, int colourMode) {
    tagCAM_IP_CONTRAST_MODE contrast = 0;
    if (!CAM_IP_GetContrastModeEx(camera, 1, &contrast)) return fail(camera);
    return SetAeTargetValue(camera, exposureMode, contrast, colourMode, countWeights(camera));
}

int CZephHelper2_1::GetAeExposedStatus(CAM_HANDLE camera, int, tagCAM_AE_STATUS* status) {
    std::lock_guard guard(m_lock);
    return CAM_AE_GetExposedStatusEx(camera, 1, status) ? 1 : fail(camera);
}

int CZephHelper2_1::GetAeLock(CAM_HANDLE camera, int mode, tagCAM_AE_LOCK_STATE* lock) {
    std::lock_guard guard(m_lock);
    tagCAM_EXP_MODE exposureMode = 0;
    if (!CAM_EXP_GetModeEx(camera, 1, &exposureMode)) return fail(camera);
    return CAM_AE_GetLockEx(camera, mode, lock) ? 1 : fail(camera);
}

int CZephHelper2_1::SetAeLock(CAM_HANDLE camera, int mode, tagCAM_AE_LOCK_STATE lock) {
    std::lock_guard guard(m_lock);
    if (!CAM_AE_SetLockEx(camera, mode, lock)) return fail(camera);
    m_aeLock = lock;
    return 1;
}

int CZephHelper2_1::SetAeAdjustment(CAM_HANDLE camera, int mode, int32_t value) {
    std::lock_guard guard(m_lock);  // kept consistent with the other AE operations
    if (!CAM_AE_SetAdjustmentEx(camera, mode, value)) return fail(camera);
    // Remembered so that SetExposureMode can send it again.
    m_aeAdjustment = value;
    return 1;
}

int CZephHelper2_1::SetContrastMode(CAM_HANDLE camera, int mode, int contrast) {
    std::lock_guard guard(m_lock);
    tagCAM_EXP_MODE exposureMode = 0;
    if (!CAM_EXP_GetModeEx(camera, 1, &exposureMode)) return fail(camera);
    if (exposureMode != 0) {
        tagCAM_IP_COLOR_MODE colour = 0;
        if (!CAM_IP_GetColorEx(camera, 1, &colour)) return fail(camera);
        // The target is set first, so an unknown contrast mode is turned away before the camera's
        // contrast changes. Manual exposure, mode 0, has no target to adjust.
        if (!SetAeTargetValue(camera, exposureMode, contrast, colour, countWeights(camera))) return 0;
    }
    return CAM_IP_SetContrastModeEx(camera, mode, contrast) ? 1 : fail(camera);
}

int CZephHelper2_1::SetGrayscaleMode(CAM_HANDLE camera, int mode, int on) {
    std::lock_guard guard(m_lock);
    // Only the value 1 selects colour mode 2; any other value selects 1.
    const int colour = on == 1 ? 2 : 1;
    tagCAM_EXP_MODE exposureMode = 0;
    if (!CAM_EXP_GetModeEx(camera, 1, &exposureMode)) return fail(camera);
    if (exposureMode != 0 && !setAeTargetLocked(camera, exposureMode, colour)) return 0;
    return CAM_IP_SetColorEx(camera, mode, colour) ? 1 : fail(camera);
}

int CZephHelper2_1::SetExposureMode(CAM_HANDLE camera, int mode, int exposureMode) {
    std::lock_guard guard(m_lock);
    if (exposureMode != 0) {
        tagCAM_IP_COLOR_MODE colour = 0;
        if (!CAM_IP_GetColorEx(camera, 1, &colour)) return fail(camera);
        if (!setAeTargetLocked(camera, exposureMode, colour)) return 0;
        // Modes 7 and 8 run with adjustment 0, but the remembered value survives: after an
        // adjustment of 2, mode 7 sends 0 and a later mode 1 sends 2 again.
        const int32_t adjustment = (exposureMode == 7 || exposureMode == 8) ? 0 : m_aeAdjustment;
        if (!CAM_AE_SetAdjustmentEx(camera, 1, adjustment)) return fail(camera);
    }
    return CAM_EXP_SetModeEx(camera, mode, exposureMode) ? 1 : fail(camera);
}

int CZephHelper2_1::GetCaptureImageSize(CAM_HANDLE camera, int mode, int32_t* w, int32_t* h, int32_t* pw, int32_t* ph) {
    std::lock_guard guard(m_lock);
    return CAM_SIA_GetCaptureImageSizeEx(camera, mode, w, h, pw, ph) ? 1 : fail(camera);
}

int CZephHelper2_1::SetStillTrimmingRegion(CAM_HANDLE camera, int mode, const tagCAM_RECTANGLE_EX* region) {
    std::lock_guard guard(m_lock);
    tagCAM_RECTANGLE_EX copy{};
    if (region != nullptr) copy = *region;
    return CAM_SIA_SetTrimmingRegionEx(camera, mode, region ? &copy : nullptr) ? 1 : fail(camera);
}

int CZephHelper2_1::SetRecordTrimmingRegion(CAM_HANDLE camera, int mode, uint32_t channel,
                                            const tagCAM_RECTANGLE_EX* region) {
    std::lock_guard guard(m_lock);
    return CAM_REC_SetTrimmingRegionEx(camera, mode, channel, region) ? 1 : fail(camera);
}

int CZephHelper2_1::GetStillAeExposureTime(CAM_HANDLE camera, int, tagCAM_RATIONAL* out) {
    std::lock_guard guard(m_lock);
    tagCAM_RATIONAL exposure{};
    if (!CAM_EXP_GetAeShutterSpeedEx(camera, 1, &exposure)) return fail(camera);
    // The camera's value belongs to the live binning, so it is stored as it is before being
    // converted for the still.
    m_liveExposure = exposure;
    // With live binning 1 and still binning 0 the factor is 4 / 1: a live 1/400 becomes 4/400, as
    // the unbinned still needs four times the light.
    MultiplyExposureByFactor(exposure, double(BinningPixelFactor(m_liveBinning)) / BinningPixelFactor(m_stillBinning));
    ClampExposureFraction(exposure, m_limits);
    m_stillExposure = exposure;
    *out = exposure;
    return 1;
}

int CZephHelper2_1::SetStillExposureTime(CAM_HANDLE camera, int, tagCAM_RATIONAL exposure) {
    std::lock_guard guard(m_lock);
    // The still value is kept as requested, for CaptureStill and StartRecord to apply. The camera
    // gets its live equivalent: with the binnings 0 for stills and 1 for live, 1/100 becomes
    // 1/400.
    m_stillExposure = exposure;
    MultiplyExposureByFactor(exposure, double(BinningPixelFactor(m_stillBinning)) / BinningPixelFactor(m_liveBinning));
    ClampExposureFraction(exposure, m_limits);
    if (!CAM_EXP_SetManualShutterSpeedEx(camera, 1, &exposure)) return fail(camera);
    m_liveExposure = exposure;
    return 1;
}

int CZephHelper2_1::GetStillExposureTime(CAM_HANDLE camera, int, tagCAM_RATIONAL* out) {
    std::lock_guard guard(m_lock);
    tagCAM_RATIONAL exposure{};
    if (!CAM_EXP_GetManualShutterSpeedEx(camera, 1, &exposure)) return fail(camera);
    // Converts the live shutter back to still terms. It only reports, leaving both remembered
    // exposures unchanged.
    MultiplyExposureByFactor(exposure, double(BinningPixelFactor(m_liveBinning)) / BinningPixelFactor(m_stillBinning));
    ClampExposureFraction(exposure, m_limits);
    *out = exposure;
    return 1;
}

int CZephHelper2_1::CaptureStill(CAM_HANDLE camera, int, void* buffer) {
    std::lock_guard guard(m_lock);
    if (m_featureColourOff) {
        tagCAM_IP_COLOR_MODE colour = 0;
        if (!CAM_IP_GetColorEx(camera, 1, &colour)) return fail(camera);
        // Remembered even when it is not 4, because the completion handler tests this value to
        // decide whether to switch back.
        m_rememberedColour = colour;
        if (colour == 4 && !CAM_IP_SetColorEx(camera, 1, 0)) return fail(camera);
    }
    if (!ApplyManualShutterSpeed(camera, m_stillExposure) || !CAM_SIA_CaptureEx(camera, 0, buffer)) {
        // A capture that never started cannot be relied on to send a completion event, so the
        // colour is put back here.
        if (m_featureColourOff && m_rememberedColour == 4) CAM_IP_SetColorEx(camera, 1, 4);
        return fail(camera);
    }
    return 1;
}

namespace {
struct SizeState {
    int32_t width, height;
    int binning;
};
// The permitted combinations of size and binning. 680 x 512 occurs with binning 0 and with 1, so
// the size alone does not identify a state.
constexpr SizeState kSizeStates[] = {{680, 512, 0}, {1360, 1024, 0}, {2040, 1536, 0}, {4080, 3072, 0},
                                     {680, 512, 1}, {340, 256, 2},   {170, 128, 3}};
bool supported(int32_t w, int32_t h, int b) {
    for (const SizeState& s : kSizeStates)
        if (s.width == w && s.height == h && s.binning == b) return true;
    return false;
}
}  // namespace

int CZephHelper2_1::setSize(CAM_HANDLE camera, int32_t width, int32_t height) {
    if (!CAM_SIA_SetImageSizeEx(camera, 1, width, height)) return fail(camera);
    // The recording size follows the still size only up to a width of 1360; for the larger stills
    // it stays as it was.
    if (width <= 1360 && !CAM_REC_SetImageSizeEx(camera, 1, width, height)) return fail(camera);
    return 1;
}

int CZephHelper2_1::setBinning(CAM_HANDLE camera, int binning) {
    if (!CAM_SIA_SetBinningModeEx(camera, 1, binning)) return fail(camera);
    // Must follow each accepted change, because the exposure conversions divide by this mode's
    // pixel factor.
    m_stillBinning = binning;
    if (!CAM_REC_SetBinningModeEx(camera, 1, binning >= 1 && binning <= 3 ? binning : 0)) return fail(camera);
    return 1;
}

int CZephHelper2_1::SetCaptureSize(CAM_HANDLE camera, int, int32_t width, int32_t height, int binning) {
    std::lock_guard guard(m_lock);
    int32_t cw = 0, ch = 0;
    tagCAM_SIA_BINNING_MODE cb = 0;
    if (!CAM_SIA_GetImageSizeEx(camera, 1, &cw, &ch) || !CAM_SIA_GetBinningModeEx(camera, 1, &cb)) return fail(camera);
    // A state outside the seven changes nothing and says so.
    if (!supported(cw, ch, cb) || !supported(width, height, binning)) return 0;
    const bool sizeDiffers = cw != width || ch != height;
    // The order keeps a large size from meeting a high binning. From 4080 x 3072 at 0 to 340 x 256
    // at 2 the size shrinks first; on the way back the binning drops first and the size grows
    // afterwards.
    if (binning == cb) {
        if (sizeDiffers && !setSize(camera, width, height)) return 0;
    } else if (binning > cb) {
        if (sizeDiffers && !setSize(camera, width, height)) return 0;
        if (!setBinning(camera, binning)) return 0;
    } else {
        if (!setBinning(camera, binning)) return 0;
        if (sizeDiffers && !setSize(camera, width, height)) return 0;
    }
    tagCAM_EXP_MODE mode = 0;
    if (!CAM_EXP_GetModeEx(camera, 1, &mode)) return fail(camera);
    // A new still binning changes the live equivalent of the same still exposure, so in manual
    // mode it is computed and sent again.
    if (mode == 0) return SetStillExposureTime(camera, 1, m_stillExposure);
    return 1;
}

int CZephHelper2_1::StartRecord(CAM_HANDLE camera, int mode, uint32_t channel, uint32_t durationMs, uint32_t intervalMs,
                                int recordMode, uint8_t* buffer, uint32_t bufferSize, char* fileName, int format,
                                uint64_t diskReserve, int keepColour) {
    std::lock_guard guard(m_lock);
    // Recording uses the still exposure; OnDriverEvent returns to the live one when the recording
    // stops.
    if (!ApplyManualShutterSpeed(camera, m_stillExposure)) return 0;
    if (m_featureColourOff) {
        int32_t sw = 0, sh = 0, lw = 0, lh = 0;
        if (!CAM_SIA_GetImageSizeEx(camera, 1, &sw, &sh) || !CAM_LV_GetImageSizeEx(camera, 1, &lw, &lh)) return fail(camera);
        // Cleared even when the colour is to be kept, so that the end events do not act on
        // leftovers from an earlier recording.
        m_recordColourSwitch = 0;
        m_recordEndSet = 0;
        if (!keepColour) {
            tagCAM_IP_COLOR_MODE colour = 0;
            // A large live image with a small still size, such as 1360 x 1024 with 680 x 512,
            // needs colour 4 turned into 0. The opposite pairing below needs 0 turned into 4, and
            // sizes of the same class need no switch.
            if (lw > 680 && lh > 512 && sw < 1360 && sh < 1024) {
                if (!CAM_IP_GetColorEx(camera, 1, &colour)) return fail(camera);
                m_rememberedColour = colour;
                if (colour == 4 && !CAM_IP_SetColorEx(camera, 1, 0)) return fail(camera);
                m_recordColourSwitch = 1;
            } else if (lw < 1360 && lh < 1024 && sw >= 1360 && sh >= 1024) {
                if (!CAM_IP_GetColorEx(camera, 1, &colour)) return fail(camera);
                m_rememberedColour = colour;
                if (colour == 0 && !CAM_IP_SetColorEx(camera, 1, 4)) return fail(camera);
                m_recordColourSwitch = 2;
            }
        }
    }
    tagCAM_DISK_SIZE_EX reserve{diskReserve};
    if (!PrepareRecordStart(camera) ||
        !CAM_REC_StartRecordEx(camera, mode, channel, durationMs, intervalMs, recordMode, buffer, bufferSize, fileName,
                               format, &reserve)) {
        // If recording did not start, the end events cannot be counted on to restore the colour,
        // so it is done here in the same way.
        if (m_featureColourOff) {
            if (m_recordColourSwitch == 1 && m_rememberedColour == 4) CAM_IP_SetColorEx(camera, 1, 4);
            if (m_recordColourSwitch == 2 && m_rememberedColour == 0) CAM_IP_SetColorEx(camera, 1, 0);
        }
        return fail(camera);
    }
    return 1;
}

int CZephHelper2_1::EstimateDataSize(CAM_HANDLE camera, int mode, double* outKb, int32_t width, int32_t height,
                                     double seconds, int format) {
    if (mode == 0) return 0;
    std::lock_guard guard(m_lock);
    int32_t rate = 0;
    // An unreadable or zero frame rate falls back to 15, so the estimate does not collapse to
    // nothing.
    if (!CAM_EST_GetInternalParameterEx(camera, 1, 4, &rate) || rate == 0) rate = 15;
    int32_t bytes = 1;
    tagCAM_IP_COLOR_MODE colour = 0;
    if (!CAM_SIA_GetBytesAChannelEx(camera, 1, &bytes) || !CAM_IP_GetColorEx(camera, 1, &colour)) return fail(camera);
    if (colour > 4) return 0;
    const int channels = (colour == 0 || colour == 4 || (format >= 1 && format <= 3)) ? 3 : 1;
    // In kilobytes: 680 x 512 with 3 channels of 1 byte is 1020 per frame, and 10 seconds at rate
    // 15 make 153000. Formats 1 to 3 count a third of that, 51000. Starting from a double avoids
    // integer overflow.
    double size = double(width) * height * channels * bytes / 1024.0 * rate * seconds;
    if (format >= 1 && format <= 3) size /= 3;
    *outKb = size;
    return 1;
}

// ---- monochrome helper ----

CKelomoHelper::CKelomoHelper() : m_lastTrigger(platform::tickCount()) {
    m_hasGainedExposure = true;
    m_colourMode = 1;
    // Raises or lowers the shared limit for this helper alone: exposures above 600/1 are cut to it
    // by ClampExposureFraction.
    m_limits.maximum = {600, 1};
}

int CKelomoHelper::PrepareLiveStart(CAM_HANDLE camera) { return CAM_EXP_SetGainedExposureModeEx(camera, 1, 0) ? 1 : fail(camera); }
int CKelomoHelper::FinishLiveStart(CAM_HANDLE camera) {
    return CAM_EXP_SetGainedExposureModeEx(camera, 1, m_gained) ? 1 : fail(camera);
}
int CKelomoHelper::PrepareRecordStart(CAM_HANDLE camera) { return CAM_EXP_SetGainedExposureModeEx(camera, 1, 0) ? 1 : fail(camera); }

int CKelomoHelper::FilterDriverEvent(CAM_HANDLE, tagCAM_CALLBACK_ID id) {
    if (id != CAM_CB_EXTERNAL_TRIGGER) return 1;
    const uint32_t now = platform::tickCount();
    std::lock_guard guard(m_lock);
    // A dropped trigger does not move m_lastTrigger, so a steady burst is thinned and not
    // silenced: with triggers every 40 ticks after one that passed, those at 40 and 80 are dropped
    // and the one at 120 passes.
    if (uint32_t(now - m_lastTrigger) < 100) return 0;  // unsigned difference: safe across the wrap
    m_lastTrigger = now;
    return 1;
}


// ---- successor colour helper ----

CXaloHelper::CXaloHelper() {
    // Turns on the colour switching in CaptureStill, StartRecord and OnDriverEvent.
    m_featureColourOff = 1;
    m_hasGainedExposure = true;
}

int CXaloHelper::SetColorMode(CAM_HANDLE camera, int mode, int colour) {
    std::lock_guard guard(m_lock);
    m_colourMode = colour;
    int used = colour;
    int32_t lw = 0, lh = 0;
    // Colour 0 is replaced by 4 when the live image exceeds 680 x 512 in both directions.
    // m_colourMode keeps the requested 0, and if the size cannot be read the request is used
    // unchanged.
    if (colour == 0 && CAM_LV_GetImageSizeEx(camera, 1, &lw, &lh) && lw > 680 && lh > 512) used = 4;
    tagCAM_EXP_MODE exposureMode = 0;
    if (!CAM_EXP_GetModeEx(camera, 1, &exposureMode)) return fail(camera);
    // The target is computed for the mode really sent, and before it is sent.
    if (exposureMode != 0 && !setAeTargetLocked(camera, exposureMode, used)) return 0;
    return CAM_IP_SetColorEx(camera, mode, used) ? 1 : fail(camera);
}

int CXaloHelper::SetCustomBWCoefficient(CAM_HANDLE camera, int mode, double r, double g, double b) {
    std::lock_guard guard(m_lock);
    tagCAM_EXP_MODE exposureMode = 0;
    if (!CAM_EXP_GetModeEx(camera, 1, &exposureMode)) return fail(camera);
    if (exposureMode != 0) {
        tagCAM_IP_CONTRAST_MODE contrast = 0;
        if (!CAM_IP_GetContrastModeEx(camera, 1, &contrast)) return fail(camera);
        // The new weights are counted from the arguments, because countWeights would still read
        // the old ones from the camera. Weights 0.5, 0.5 and 0 count as two.
        if (!SetAeTargetValue(camera, exposureMode, contrast, m_colourMode, (r != 0) + (g != 0) + (b != 0))) return 0;
    }
    return CAM_IP_SetCustomBWCoefficientEx(camera, mode, r, g, b) ? 1 : fail(camera);
}

int CXaloHelper::GetCustomBWCoefficient(CAM_HANDLE camera, int mode, double* r, double* g, double* b) {
    return CAM_IP_GetCustomBWCoefficientEx(camera, mode, r, g, b) ? 1 : fail(camera);
}

int CXaloHelper::SetLiveImageSize(CAM_HANDLE camera, int mode, int32_t width, int32_t height) {
    std::lock_guard guard(m_lock);
    // Modes 0 and 4 are the pair tied to image size, so only they are exchanged; the others stay.
    // m_colourMode is not updated, so a later return to 680 x 512 selects 0 again.
    if (m_colourMode == 0 || m_colourMode == 4) {
        if (!CAM_IP_SetColorEx(camera, 1, (width > 680 || height > 512) ? 4 : 0)) return fail(camera);
    }
    return CAM_LV_SetImageSizeEx(camera, mode, width, height) ? 1 : fail(camera);
}


std::unique_ptr<CZephHelper2_1> MakeCameraHelper(const std::string& name) {
    // Matches the start of the name, with case, so a suffix does no harm. A shorter or empty name
    // simply fails to match and gets the base helper. The caller owns the result.
    if (name.compare(0, 6, "Kelomo") == 0) return std::make_unique<CKelomoHelper>();
    if (name.compare(0, 4, "Xalo") == 0) return std::make_unique<CXaloHelper>();
    return std::make_unique<CZephHelper2_1>();
}

}  // namespace controller
