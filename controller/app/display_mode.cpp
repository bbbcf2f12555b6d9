/*
 * Turns display mode and 16-bit choices into values and steps for the frame and the camera. The
 * free functions work only on their arguments or the settings store. LiveZoomSender and
 * ShiftBitsSender each remember the last value they returned, and an empty result from Next means
 * there is nothing to send.
 */
#include "controller/app/display_mode.h"

#include "controller/app/store_keywords.h"
#include "controller/app/view_state.h"
#include "platform/profile_document.h"

namespace controller::app {
namespace {
constexpr int kGroupBinning = 13;
}

int32_t PreviewModeOf(int32_t displayMode) {
    switch (displayMode) {
    case kDisplayZoom: return kPreviewZoom;
    case kDisplayFull: return kPreviewFull;
    default: return kPreviewNormal;
    }
}

PixelSize LiveWindowSize(int32_t previewMode) {
    return previewMode == kPreviewFull ? PixelSize{1360, 1024} : PixelSize{680, 512};
}

PreviewModeStep PreviewModeTransition(int32_t from, int32_t to) {
    switch (from) {
    case kPreviewNormal: return {to == kPreviewZoom, true};
    case kPreviewFull:
        if (to == kPreviewZoom) return {true, true};
        if (to == kPreviewNormal) return {std::nullopt, true};
        return {};
    case kPreviewZoom:
        if (to == kPreviewZoom) return {};
        // Zoom and normal share the 680 x 512 live size, so only the step to full resizes; the
        // zoom is switched off either way.
        return {false, to == kPreviewFull};
    default: return {to == kPreviewZoom, true};
    }
}

bool AsksBinningQuestion(int32_t currentDisplay, int32_t chosenDisplay, bool previewBinningOn) {
    return previewBinningOn && currentDisplay == kDisplayNormal && chosenDisplay != kDisplayNormal;
}

std::string BinningQuestionText(bool sensitivityMustChange) {
    std::string text = "Zoom or Full mode can be used when Preview Binning is OFF.\nDo you want to turn OFF Preview Binning?";
    if (sensitivityMustChange) text += "\nCCD Sensitivity Mode will be also changed to Normal";
    return text;
}

bool PreviewBinningOn(const SettingsStore& store) {
    const std::string keyword = GroupKeyword(store, kGroupBinning);
    // An empty keyword counts as off, as does "OFF" in any letter case.
    return !keyword.empty() && !platform::profile_detail::equalsIgnoringCase(keyword, "OFF");
}

void SetPreviewBinningOff(SettingsStore& store) { SetGroupKeyword(store, kGroupBinning, "OFF"); }

std::optional<LiveZoomSender::Send> LiveZoomSender::Next(bool on, PixelPoint offset) {
    const Send send{on ? PixelPoint{offset.x + 340, offset.y + 256} : PixelPoint{170, 128}, on};
    // Only repeats while on are dropped; off is returned each time. An offset of (10, 20) gives
    // the centre (350, 276).
    if (on && last_ == send) return std::nullopt;
    last_ = send;
    return send;
}

int CaptureBitsPerPixel(bool monochrome, bool sixteenBit) {
    if (monochrome) return sixteenBit ? 16 : 8;
    return sixteenBit ? 48 : 24;
}

uint32_t SixteenBitQuestionId(bool turningOn, int32_t timelapseCaptureMode) {
    if (!turningOn) return 0;
    if (timelapseCaptureMode == 2) return 61627;
    if (timelapseCaptureMode == 3) return 61755;
    return 0;
}

std::optional<int> ShiftBitsSender::Next(bool sixteenBit, bool expand) {
    const int value = sixteenBit && expand ? 1 : 0;
    // The initial -1 equals neither 0 nor 1, so the first call returns a value even when it is 0.
    if (value == last_) return std::nullopt;
    last_ = value;
    return value;
}

}  // namespace controller::app
