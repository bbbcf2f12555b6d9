// The part-object operations the defaults after initialisation and the frame paths run: the
// exposure, focus, balance and image-processing setters of InitDefaultZeph and of the model's
// defaults, and the settings steps of live view and still capture.
#include "camera/balance/black_balancer_core.h"
#include "camera/balance/focus_indicator_core.h"
#include "camera/balance/white_balancer_core.h"
#include "camera/core/coordinates_converter.h"
#include "camera/exposure/exposure_controller_core.h"
#include "camera/imageproc/image_processer_core.h"
#include "camera/models/camera_zeph.h"
#include "camera/models/record_region_scaling.h"

// ---------------------------------------------------------------- exposure

int CCameraZeph::SetEXPAdjustment(int mode, int32_t step) {
    // Forward runs the lambda on the part behind the pointer, and its zero result means failure:
    // SetEXPMode, SetIPOrientation and others stop on it. The plain setters below return that
    // result unchanged. The leading number differs from operation to operation, so a new setter
    // must not reuse a neighbour's.
    return Forward(72, m_exposure.get(), [&](auto& part) { return part.SetAdjustment(mode, step); });
}

// While a recording runs at another live width than the application chose, the parts hold their
// regions in the recording's geometry: a region set then is scaled on a copy; null stays null.
bool CCameraZeph::RecordingGeometry() const {
    // Either condition is enough, so regions are also scaled while the recording is busy but the
    // camera state is not, or no longer, E_CAMSTATE_RECORDING.
    return m_state.load() == E_CAMSTATE_RECORDING || m_recording.Busy();
}

// The result points either at the caller's own region or at copy, so copy must outlive every use
// of the result. That is why the setters declare it beside the Forward call and not inside the
// lambda.
const tagCAM_RECTANGLE_EX* CCameraZeph::RegionForParts(const tagCAM_RECTANGLE_EX* region,
                                                       tagCAM_RECTANGLE_EX& copy) const {
    if (!region || !RecordingGeometry()) return region;
    // The width of the recording's start condition is the scale the caller's region is in; the
    // current live width and height are the target.
    const tagCAM_LV_CONDITION start = m_recording.Condition();
    copy = ScaleRecordRegion(*region, start.width, m_lvWidth, m_lvHeight);
    return &copy;
}

int CCameraZeph::SetEXPAeRegion(int mode, const tagCAM_RECTANGLE_EX* region) {
    tagCAM_RECTANGLE_EX copy{};
    const tagCAM_RECTANGLE_EX* scaled = RegionForParts(region, copy);
    return Forward(75, m_exposure.get(), [&](auto& part) { return part.SetRegion(mode, scaled); });
}

int CCameraZeph::SetEXPTargetValue(int mode, uint32_t target) {
    return Forward(81, m_exposure.get(), [&](auto& part) { return part.SetTargetValue(mode, target); });
}

// Three steps in order: the exposure part takes the mode, the tone curve follows while frames are
// running, then the adjustment state is matched to the mode. A failure in a later step returns
// without undoing the earlier ones, so after a zero the exposure part may already hold the new
// mode.
int CCameraZeph::SetEXPMode(int mode, tagCAM_EXP_MODE exposureMode) {
    if (!Forward(77, m_exposure.get(), [&](auto& part) { return part.SetMode(mode, exposureMode); })) return 0;
    const tagE_CAMSTATE state = m_state.load();
    // Outside live view and recording the tone curve is left as it is. The state was read once
    // above, so both comparisons judge the same value even if another thread changes it.
    if ((state == E_CAMSTATE_LIVE || state == E_CAMSTATE_RECORDING) &&
        !ChangeIPLUTMode(GetIPLUTModeForLV(m_lvBinning, exposureMode), 0)) {
        return 0;
    }
    return ChangeEXPAdjustmentState(GetExpAdjustmentMode(exposureMode));
}

int CCameraZeph::GetEXPMode(int mode, tagCAM_EXP_MODE* exposureMode) {
    return Forward(78, m_exposure.get(), [&](auto& part) { return part.GetMode(mode, exposureMode); });
}

int CCameraZeph::SetEXPManualShutterSpeed(int mode, tagCAM_RATIONAL* speed) {
    return Forward(87, m_exposure.get(), [&](auto& part) { return part.SetManualShutterSpeed(mode, speed); });
}

int CCameraZeph::SetEXPAeLock(int mode, tagCAM_AE_LOCK_STATE lock) {
    return Forward(79, m_exposure.get(), [&](auto& part) { return part.SetLock(mode, lock); });
}

int CCameraZeph::SetEXPIso(int mode, int32_t iso) {
    return Forward(89, m_exposure.get(), [&](auto& part) { return part.SetIso(mode, iso); });
}

int CCameraZeph::SetEXPOneTimeAEConditions(int mode, int32_t frames, int32_t timeoutMs) {
    return Forward(91, m_exposure.get(),
                   [&](auto& part) { return part.SetOneTimeAEConditions(mode, frames, timeoutMs); });
}

// ---------------------------------------------------------------- focus and balance

int CCameraZeph::SetFCSRegion(int mode, const tagCAM_RECTANGLE_EX* region) {
    tagCAM_RECTANGLE_EX copy{};
    const tagCAM_RECTANGLE_EX* scaled = RegionForParts(region, copy);
    return Forward(104, m_focus.get(), [&](auto& part) { return part.SetRegion(mode, scaled); });
}

int CCameraZeph::SetWBMode(int mode, tagCAM_WB_MODE balanceMode) {
    return Forward(111, m_whiteBalancer.get(), [&](auto& part) { return part.SetMode(mode, balanceMode); });
}

int CCameraZeph::SetWBRegion(int mode, tagCAM_RECTANGLE_EX* region) {
    tagCAM_RECTANGLE_EX copy{};
    // The cast only takes off the const that RegionForParts added: both the caller's region and
    // the copy are writable objects. During a recording the balancer works on the copy, so the
    // caller's rectangle stays as it was.
    auto* scaled = const_cast<tagCAM_RECTANGLE_EX*>(RegionForParts(region, copy));
    return Forward(113, m_whiteBalancer.get(), [&](auto& part) { return part.SetRegion(mode, scaled); });
}

// The gains go to the balancer alone here; UpdateExposureControlCondition reads them back and
// passes them on to the exposure part.
int CCameraZeph::SetWBRGBGain(int mode, double red, double green, double blue) {
    return Forward(115, m_whiteBalancer.get(), [&](auto& part) { return part.SetRGBGain(mode, red, green, blue); });
}

int CCameraZeph::SetBBMode(int mode, tagCAM_BB_MODE balanceMode) {
    return Forward(119, m_blackBalancer.get(), [&](auto& part) { return part.SetMode(mode, balanceMode); });
}

int CCameraZeph::SetBBRegion(int mode, tagCAM_RECTANGLE_EX* region) {
    tagCAM_RECTANGLE_EX copy{};
    auto* scaled = const_cast<tagCAM_RECTANGLE_EX*>(RegionForParts(region, copy));
    return Forward(121, m_blackBalancer.get(), [&](auto& part) { return part.SetRegion(mode, scaled); });
}

int CCameraZeph::SetBBRGBOffset(int mode, int16_t red, int16_t green, int16_t blue) {
    return Forward(123, m_blackBalancer.get(), [&](auto& part) { return part.SetRGBOffset(mode, red, green, blue); });
}

// ---------------------------------------------------------------- image processing

// The image processor turns the image as the sensor is mounted: the model maps the application's
// orientation on the way in and back on the way out.
int CCameraZeph::SetIPOrientation(int mode, tagCAM_IP_ORIENTATION orientation, int32_t option) {
    // GetIPOrientation maps back with this same function, so MountRotate has to be its own inverse
    // for a caller to read back what was set.
    const auto mounted = static_cast<tagCAM_IP_ORIENTATION>(MountRotate(orientation));
    if (!Forward(126, m_imageProcessor.get(), [&](auto& part) { return part.SetOrientation(mode, mounted, option); })) {
        return 0;
    }
    // The converter gets the application's orientation, not the mounted one, and only once the
    // processor has accepted the change. The trimming region is renewed last, so a zero from that
    // step still leaves the new orientation in place.
    m_converter->SetLVOrientation(orientation);
    return RenewSIATrimmingRegion();
}

int CCameraZeph::GetIPOrientation(int mode, tagCAM_IP_ORIENTATION* orientation, int32_t* option) {
    if (!Forward(127, m_imageProcessor.get(),
                 [&](auto& part) { return part.GetOrientation(mode, orientation, option); })) {
        return 0;
    }
    // A null orientation skips the mapping. The option is passed through unmapped, as it is when
    // set.
    if (orientation) *orientation = static_cast<tagCAM_IP_ORIENTATION>(MountRotate(*orientation));
    return 1;
}

int CCameraZeph::SetIPSharpness(int mode, tagCAM_IP_SHARPNESS sharpness) {
    return Forward(128, m_imageProcessor.get(), [&](auto& part) { return part.SetSharpness(mode, sharpness); });
}

// The level is taken by the live frames under the live-view lock; the models whose head must
// stop for it pause live view around the change and pass over the frames taken before it.
int CCameraZeph::SetIPLuminanceLevel(int mode, const tagCAM_IP_LEVEL_ADJUST_EX* level) {
    std::lock_guard lock(m_live.Lock());
    // Asked once and kept, so that a pause is always matched by a restart.
    const bool pause = LuminanceChangePausesLive();
    if (pause) PauseLVMovie();
    // The result is held back instead of returned on failure: live view is already paused and must
    // be restarted even if the level was refused.
    const int result =
        Forward(132, m_imageProcessor.get(), [&](auto& part) { return part.SetLuminanceLevel(mode, level); });
    if (!pause) return result;
    // The lock is held from the pause to the stamp, so OnReport, which takes it to read the
    // frame's destination, waits until the change is over. Success needs both the level and the
    // restart.
    const int restarted = RestartLVMovie();
    StampLiveSettings();
    return result && restarted;
}

// A new contrast mode rebuilds the live tone curve at once.
int CCameraZeph::SetIPContrastMode(int mode, tagCAM_IP_CONTRAST_MODE contrast) {
    if (!Forward(134, m_imageProcessor.get(), [&](auto& part) { return part.SetContrastMode(mode, contrast); })) {
        return 0;
    }
    // The tone curve mode is chosen from binning and exposure mode, so the current exposure mode
    // is fetched first.
    tagCAM_EXP_MODE exposureMode = CAM_EXP_MANUAL;
    if (!m_exposure->GetMode(1, &exposureMode)) return FailPart(m_exposure.get());
    // Contrast is not among the inputs of GetIPLUTModeForLV, so the mode number can come out the
    // same as before; force is 1 here, where SetEXPMode passes 0.
    return ChangeIPLUTMode(GetIPLUTModeForLV(m_lvBinning, exposureMode), 1);
}

int CCameraZeph::SetIPColor(int mode, tagCAM_IP_COLOR_MODE color) {
    if (!Forward(130, m_imageProcessor.get(), [&](auto& part) { return part.SetColor(mode, color); })) return 0;
    if (!m_exposure->SetIPColor(color)) return FailPart(m_exposure.get());
    // Recorded only after both parts have taken the colour. If the exposure part refuses, the
    // member keeps the old value although the processor already has the new one.
    m_colorMode = color;
    return 1;
}

int CCameraZeph::GetIPColor(int mode, tagCAM_IP_COLOR_MODE* color) {
    return Forward(131, m_imageProcessor.get(), [&](auto& part) { return part.GetColor(mode, color); });
}

// ---------------------------------------------------------------- settings steps of the paths

int CCameraZeph::SetDefaultParameters() {
    if (!m_exposure->SetDefaultParameters()) return FailPart(m_exposure.get());
    return 1;
}

// Gathers what the exposure part needs from the balancers and the live binning. A getter that
// fails just skips its step, leaving the exposure part's earlier value, and the result is 1
// regardless, so callers cannot tell from it that something was skipped.
int CCameraZeph::UpdateExposureControlCondition() {
    double red = 1, green = 1, blue = 1;
    if (m_whiteBalancer->GetRGBGain(1, &red, &green, &blue)) m_exposure->SetWBGain(red, green, blue);
    int16_t r = 0, g = 0, b = 0;
    if (m_blackBalancer->GetRGBOffset(1, &r, &g, &b)) m_exposure->SetBBOffset(r, g, b);
    m_exposure->SetLVBinningMode(static_cast<tagCAM_LV_BINNING_MODE>(m_lvBinning));
    tagCAM_RECTANGLE_EX region{};
    // The region comes from the exposure part itself and goes back into its region buffer.
    if (m_exposure->GetRegion(1, &region)) m_exposure->SetRegionBuffer(region);
    return 1;
}

int32_t CCameraZeph::GetExpAdjustmentMode(int32_t exposureMode) const {
    static constexpr int32_t kModes[9] = {0, 1, 2, 1, 1, 2, 2, 1, 2};
    // The exposure mode is the index: 3 gives 1 and 6 gives 2. Anything outside 0 to 8, such as -1
    // or 9, gives 0 instead of reading past the table.
    return exposureMode >= 0 && exposureMode <= 8 ? kModes[exposureMode] : 0;
}

int CCameraZeph::ChangeEXPAdjustmentState(int32_t state) {
    if (!m_exposure->SetAdjustmentMode(static_cast<tagE_EXP_ADJUSTMENT_MODE>(state))) {
        tagCAM_ERROR error = CAM_ERROR_INTERNAL, detail = CAM_DETAIL_NONE;
        m_exposure->GetDetailError(&error, &detail);
        // A refusal is reported as a board error without its detail; any other error passes
        // through with its detail. The values set above stand if GetDetailError leaves them
        // untouched.
        return error == CAM_ERROR_REFUSED ? Fail(CAM_ERROR_BOARD) : Fail(error, detail);
    }
    // Read after the mode change, so the processor's tone curve gets the gain that belongs to the
    // new adjustment mode.
    m_imageProcessor->SetEXPAdjustmentGainToLUT(m_exposure->GetAdjustmentGainForLUT());
    return 1;
}

int CCameraZeph::ChangeIPLUTMode(int32_t lutMode, int force) {
    if (m_imageProcessor->SetLUTMode(static_cast<tagE_IP_LUT_MODE>(lutMode), force)) return 1;
    tagCAM_ERROR error = CAM_ERROR_INTERNAL, detail = CAM_DETAIL_NONE;
    m_imageProcessor->GetDetailError(&error, &detail);
    return error == CAM_ERROR_REFUSED ? Fail(CAM_ERROR_BOARD) : Fail(error, detail);
}
