/*
 * Keeps two model-specific sets of image settings in step with the store, the enabled controls and
 * the camera. The monochrome variant remembers the subtraction mode and image count it last sent,
 * so repeated requests cost no camera call, and a failure clears that memory. The colour variant
 * derives three grey weights from channel checks and one shared value, and sends them along with a
 * colour mode. In both, the control tables are applied only once the page is active.
 */
#include "controller/pages/image_quality_page.h"

#include "controller/app/store_keywords.h"
#include "controller/pages/page_strings.h"
#include "controller/support/reports.h"

namespace controller::pages {
namespace {

constexpr int kGroupNoise = 34;

constexpr ControlRow kTips[] = {{kCalibrationButton, 61789}, {kSubtractCheck, 61790}, {kBackgroundList, 61804},
                                {kCustomGreyOn, 61855},     {kCustomRed, 61856},     {kCustomGreen, 61857},
                                {kCustomBlue, 61858},       {0, 0}};
constexpr ControlRow kKeloStopped[] = {{kCalibrationButton, 1}, {kSubtractCheck, 0}, {kBackgroundList, 0}, {0, 0}};
constexpr ControlRow kKeloSubtractOn[] = {{kCalibrationButton, 1}, {kSubtractCheck, 1}, {kBackgroundList, 1}, {0, 0}};
constexpr ControlRow kKeloSubtractOff[] = {{kCalibrationButton, 1}, {kSubtractCheck, 1}, {kBackgroundList, 0}, {0, 0}};
// Builds a complete row list, so each state sets the same controls and nothing is left over from
// the previous state; the zero row closes the list.
#define GREY(group, on, channels)                                                                             \
    {kCustomGreyGroup, group}, {kCalibrationButton, 1}, {kCustomGreyOn, on}, {kCustomRed, channels},          \
        {kCustomGreen, channels}, {kCustomBlue, channels}, {0, 0}
constexpr ControlRow kXaloStopped[] = {GREY(1, 0, 0)};
constexpr ControlRow kXaloGreyCustomOff[] = {GREY(1, 1, 0)};
constexpr ControlRow kXaloGreyCustomOn[] = {GREY(1, 1, 1)};
constexpr ControlRow kXaloColour[] = {GREY(0, 0, 0)};
#undef GREY

}  // namespace

ControlTable ImageQualityPage::Tooltips() const { return kTips; }

void ImageQualityPage::OnSetActive() {
    m_active = true;
    UpdateControlStates();
    Changed();
}

// ---- monochrome: background subtraction ----

KeloImageQualityPage::KeloImageQualityPage(IPageHost& host) : ImageQualityPage(host) {
    for (int32_t id : {kSubtractGroup, kSubtractCheck, kBackgroundLabel, kBackgroundList}) Show(id);
}

void KeloImageQualityPage::LoadFromSettings() {
    m_subtract = app::GroupIsOn(store(), kGroupNoise);
    const int32_t count = store().noiseReductionCount;
    // Only the counts offered in the list are accepted from the store; a stored 3, for example,
    // becomes 2.
    m_count = (count == 1 || count == 2 || count == 4 || count == 8) ? count : 2;
}

void KeloImageQualityPage::SaveToSettings() {
    app::SetGroupOn(store(), kGroupNoise, m_subtract);
    store().noiseReductionCount = m_count;
}

void KeloImageQualityPage::UpdateControlStates() {
    if (!m_active) return;
    // A stopped live view takes precedence over the subtraction check; the calibration button
    // stays enabled in all three tables.
    ApplyTable(m_host.LiveViewStopped() ? kKeloStopped : m_subtract ? kKeloSubtractOn : kKeloSubtractOff);
}

void KeloImageQualityPage::OnSetActive() {
    m_active = true;
    UpdateControlStates();
    // Capture in movie takes no background images.
    if (timelapseCaptureMode && timelapseCaptureMode() == 3) {
        // This must follow UpdateControlStates, whose table may just have enabled the same two
        // controls.
        SetEnabled(kSubtractCheck, false);
        SetEnabled(kBackgroundList, false);
    }
    Changed();
}

void KeloImageQualityPage::ApplyToCamera() {
    // The mode goes first because ApplyBackgroundCount consults the mode last sent and skips the
    // camera when it is 0.
    SetSubtractMode(-1);
    ApplyBackgroundCount();
}

int KeloImageQualityPage::SetSubtractMode(int mode) {
    // A mode of -1 sends the remembered one again, even if unchanged; any other value equal to the
    // remembered one returns at once.
    if (mode != -1) {
        if (mode == m_modeSent) return 1;
        m_modeSent = mode;
    }
    // The page's mode numbers differ from the camera's: 1 is sent as 2, 2 as 3 and 3 as 1. A
    // number outside 0 to 3 returns 0 without a camera call.
    int cameraMode = 0;
    switch (m_modeSent) {
    case 0: cameraMode = 0; break;
    case 1: cameraMode = 2; break;
    case 2: cameraMode = 3; break;
    case 3: cameraMode = 1; break;
    default: return 0;
    }
    CAbstractCameraManager* camera = manager();
    if (camera == nullptr || !camera->SetNoiseReductionMode(cameraMode)) {
        ReportMessage(1, IDS_NOISE_REDUCTION_FAILED, kShowBox);
        // Forgetting the mode lets the next request for the same one reach the camera instead of
        // being taken as already done.
        m_modeSent = -1;
        return 0;
    }
    return 1;
}

int KeloImageQualityPage::ApplyBackgroundCount() {
    // With mode 0 the count is not recorded as sent, so a later call under another mode still
    // delivers it.
    if (m_modeSent == 0 || m_count == m_countSent) return 1;
    m_countSent = m_count;
    CAbstractCameraManager* camera = manager();
    if (camera == nullptr || !camera->SetDarkImageTimes(m_count)) {
        ReportMessage(1, IDS_BACKGROUND_COUNT_FAILED, kShowBox);
        // No list entry equals -1, so the next call with a listed count tries again.
        m_countSent = -1;
        return 0;
    }
    return 1;
}

void KeloImageQualityPage::ClickSubtract(bool on) {
    m_subtract = on;
    UpdateControlStates();
    Changed();
}

void KeloImageQualityPage::ChooseCountText(const std::string& text) {
    m_count = app::ParseLeadingInt(text);
    Changed();
}

int KeloImageQualityPage::CountItem() {
    for (int item = 0; item < 4; ++item)
        if (std::to_string(m_count) == kCounts[item]) return item;
    // The fallback changes the stored count as well as the selection, so the list and the value
    // sent later agree; item 1 is the text "2".
    m_count = 2;
    return 1;
}

// ---- successor colour model: custom grayscale ----

XaloImageQualityPage::XaloImageQualityPage(IPageHost& host) : ImageQualityPage(host) {
    for (int32_t id : {kCustomGreyGroup, kCustomGreyOn, kCustomRed, kCustomGreen, kCustomBlue}) Show(id);
}

void XaloImageQualityPage::LoadFromSettings() {
    const app::CustomGraySettings& g = store().customGray;
    m_customOn = g.mode != 0;
    m_channels = {g.red != 0, g.green != 0, g.blue != 0};
    m_value = g.coefficient;
}

void XaloImageQualityPage::SaveToSettings() {
    app::CustomGraySettings& g = store().customGray;
    g.mode = m_customOn, g.red = m_channels[0], g.green = m_channels[1], g.blue = m_channels[2];
    g.coefficient = m_value;
}

std::array<double, 3> XaloImageQualityPage::Coefficients() const {
    // With a value of 0.5 and red and blue checked, the weights are 0.5, 0 and 0.5.
    return {m_channels[0] ? m_value : 0.0, m_channels[1] ? m_value : 0.0, m_channels[2] ? m_value : 0.0};
}

bool XaloImageQualityPage::sendColourMode(int code) {
    CAbstractCameraManager* camera = manager();
    if (camera != nullptr && camera->SetColorMode(code)) return true;
    ReportMessage(1, IDS_COLOUR_MODE_FAILED, kShowBox);
    return false;
}

bool XaloImageQualityPage::sendCoefficients() {
    CAbstractCameraManager* camera = manager();
    const std::array<double, 3> c = Coefficients();
    if (camera != nullptr && camera->SetCustomBWCoefficient(c[0], c[1], c[2])) return true;
    ReportMessage(1, IDS_GREY_COEFFICIENTS_FAILED, kShowBox);
    return false;
}

void XaloImageQualityPage::ApplyToCamera() {
    // Custom grey counts only while grayscale is on: the code is then 5 with it and 1 without it,
    // and 0 for colour.
    sendColourMode(m_host.GrayscaleOn() ? (m_customOn ? 5 : 1) : 0);
    sendCoefficients();
}

void XaloImageQualityPage::Click(int32_t control, bool checked) {
    // The copy serves twice: it restores the last channel when its check is removed, and it shows
    // below whether the weights changed at all.
    const std::array<bool, 3> before = m_channels;
    if (control == kCustomGreyOn) m_customOn = checked;
    else if (control >= kCustomRed && control <= kCustomBlue) m_channels[size_t(control - kCustomRed)] = checked;
    // At least one channel stays checked.
    if (!m_channels[0] && !m_channels[1] && !m_channels[2]) m_channels = before;
    if (control == kCustomGreyOn) UpdateControlStates();
    if (!m_customOn) {
        sendColourMode(1);
    } else if (control == kCustomGreyOn) {
        // The weights follow only if the mode was accepted, so a refused mode gives one message
        // instead of possibly two.
        if (sendColourMode(5)) sendCoefficients();
    } else if (m_channels != before) {
        // A click undone by the rule above leaves the channels equal to the copy, so nothing is
        // sent.
        sendCoefficients();
    }
    Changed();
}

void XaloImageQualityPage::UpdateControlStates() {
    if (!m_active) return;
    // The tests run from strongest to weakest: a stopped view disables the custom controls, colour
    // disables the group, and only then does the custom switch decide about the channels.
    if (m_host.LiveViewStopped()) ApplyTable(kXaloStopped);
    else if (!m_host.GrayscaleOn()) ApplyTable(kXaloColour);
    else ApplyTable(m_customOn ? kXaloGreyCustomOn : kXaloGreyCustomOff);
}

}  // namespace controller::pages
