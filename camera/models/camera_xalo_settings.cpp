// The successor model's settings that change the live data: colour, contrast, live bytes per
// channel and the 16-bit shift (the luminance level pauses in the family base, see
// LuminanceChangePausesLive). Each is applied under the live-view lock with live view paused and
// restarted around it; a change that alters the frames is stamped so that live
// view passes over data taken before it.
#include "board/boards/virtual_camera.h"
#include "camera/balance/black_balancer_core.h"
#include "camera/core/func_enable_tables.h"
#include "camera/exposure/exposure_controller_core.h"
#include "camera/imageproc/image_processer_core.h"
#include "camera/models/camera_xalo.h"

namespace {

// Parameter 56 holds the bytes per channel less one: 0 for one byte, 1 for two.
constexpr int32_t kParamLiveBytes = 56;
constexpr tagCAM_ERROR kErrorBytesPerChannel = static_cast<tagCAM_ERROR>(140);
constexpr tagCAM_ERROR kErrorColorAndBytes = static_cast<tagCAM_ERROR>(142);

}  // namespace

// Recording counts as live here. The atomic state is read once, so both comparisons judge the same
// value.
bool CCameraXalo::LiveViewRuns() const {
    const tagE_CAMSTATE state = m_state.load();
    return state == E_CAMSTATE_LIVE || state == E_CAMSTATE_RECORDING;
}

// Runs a chain in which a step is taken only if the ones before it succeeded: image processor,
// exposure, black balance, still size, clamp, contrast. A failure skips the rest of the chain but
// not the restart of live view.
int CCameraXalo::SetIPColor(int mode, tagCAM_IP_COLOR_MODE color) {
    if (!Enabled(func_row::SetIPColor)) return 0;
    if (!m_imageProcessor || !m_exposure || !m_blackBalancer) return Fail(CAM_ERROR_INTERNAL);
    // The pairing of colour and bytes matters here only while frames flow. Testing it before the
    // pause means a refusal leaves live view undisturbed.
    if (LiveViewRuns() && !CheckColorAndBytesAChannel(color, m_lvBytesPerChannel)) return Fail(kErrorColorAndBytes);
    std::lock_guard lock(m_live.Lock());
    PauseLVMovie();
    const int32_t previous = m_colorMode;
    int result = m_imageProcessor->SetColor(mode, color) ? 1 : FailPart(m_imageProcessor.get());
    if (result && !m_exposure->SetIPColor(color)) result = FailPart(m_exposure.get());
    if (result) {
        // Stored before the still size is set again below, because that choice depends on the
        // colour.
        m_colorMode = color;
        const bool custom = color == CAM_IP_MONOCHROME_CUSTOM;
        m_exposure->SetAECoefficientUse(custom);
        // Only a real change to the custom monochrome mode resets the exposed status; choosing it
        // again while it is active does not.
        if (custom && previous != color) m_exposure->ResetExposedStatus();
        m_blackBalancer->SetBBCoefficientUse(custom);
        // The still type follows the colour: the size is chosen again for it.
        result = SetSIAImageSize(1, m_siaWidth, m_siaHeight);
    }
    if (result) {
        // The clamp is read back from the image processor and handed to both parts, so that they
        // correct by the same value.
        int32_t clamp = 0;
        if (m_imageProcessor->GetOBClamp(1, &clamp)) {
            m_imageProcessor->SetOBCorrection(clamp);
            m_blackBalancer->SetOBCorrection(clamp);
        } else {
            result = FailPart(m_imageProcessor.get());
        }
    }
    if (result) {
        // The current contrast is applied again through the base class. This class's own
        // SetIPContrastMode would pause and restart live view a second time inside this pause.
        auto contrast = static_cast<tagCAM_IP_CONTRAST_MODE>(0);
        result = m_imageProcessor->GetContrastMode(1, &contrast) ? CCameraVorn::SetIPContrastMode(1, contrast)
                                                                 : FailPart(m_imageProcessor.get());
    }
    // Runs whatever the result, so a failed step does not leave live view paused. The call
    // succeeds only if both the change and the restart did.
    const int restarted = RestartLVMovie();
    // Compares the stored mode rather than the result: once the mode has changed, frames are
    // stamped even if a later step failed.
    if (m_colorMode != previous) StampLiveSettings();
    return result && restarted;
}

// The base class does the checking and the work, so even a call it refuses goes through one pause
// and restart.
int CCameraXalo::SetIPContrastMode(int mode, tagCAM_IP_CONTRAST_MODE contrast) {
    std::lock_guard lock(m_live.Lock());
    PauseLVMovie();
    const int result = CCameraVorn::SetIPContrastMode(mode, contrast);
    const int restarted = RestartLVMovie();
    return result && restarted;
}

int CCameraXalo::SetLVBytesAChannel(int mode, int32_t bytes) {
    if (!Enabled(func_row::SetLVBytesAChannel)) return 0;
    if (mode == 0) return Fail(CAM_ERROR_BAD_CALL);
    if (LiveViewRuns() && !CheckColorAndBytesAChannel(m_colorMode, bytes)) return Fail(kErrorColorAndBytes);
    if (bytes != 1 && bytes != 2) return Fail(kErrorBytesPerChannel);
    std::lock_guard lock(m_live.Lock());
    PauseLVMovie();
    const int32_t previous = m_lvBytesPerChannel;
    // Two bytes are written as 1 and one byte as 0. Without a board the write reports success, so
    // the setting is still stored below.
    const int result = WriteCameraWord(kParamLiveBytes, bytes == 2 ? 1 : 0);
    if (result) {
        // The stored value and the black balancer's table change together, and only after the
        // write succeeded. After a failed write the value equals the previous one and no stamp is
        // made.
        m_lvBytesPerChannel = bytes;
        m_blackBalancer->SelectLUT(bytes);
    }
    const int restarted = RestartLVMovie();
    if (m_lvBytesPerChannel != previous) StampLiveSettings();
    return result && restarted;
}

int CCameraXalo::GetLVBytesAChannel(int mode, int32_t* bytes) {
    if (!Enabled(func_row::GetLVBytesAChannel)) return 0;
    if (mode == 0 || !bytes) return Fail(CAM_ERROR_BAD_CALL);
    int32_t code = 0;
    // Without a board the stored value answers: 2 bytes gives code 1, which becomes 2 again below.
    // A word above 1 from the head is refused as unknown.
    if (!ReadCameraChoice(kParamLiveBytes, 1, m_lvBytesPerChannel - 1, &code)) return 0;
    *bytes = code + 1;
    return 1;
}

int CCameraXalo::SetLVShiftBitsFor16(int mode, int32_t bits) {
    if (!Enabled(func_row::SetLVShiftBitsFor16)) return 0;
    if (mode == 0) return Fail(CAM_ERROR_BAD_CALL);
    // The shift is kept in the camera alone: no parameter is written and live view keeps running.
    // The lock keeps the change apart from live steps that hold it.
    std::lock_guard lock(m_live.Lock());
    m_lvShiftBits = bits;
    return 1;
}

int CCameraXalo::GetLVShiftBitsFor16(int mode, int32_t* bits) {
    if (!Enabled(func_row::GetLVShiftBitsFor16)) return 0;
    if (mode == 0 || !bits) return Fail(CAM_ERROR_BAD_CALL);
    std::lock_guard lock(m_live.Lock());
    *bits = m_lvShiftBits;
    return 1;
}
