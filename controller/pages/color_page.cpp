/*
 * Holds the white and black balance choices of the settings page and carries them between the
 * settings store, the controls and the camera manager. A choice first stores the new mode in the
 * member, then calls an Apply method with the old mode, which tells it what has to be ended. The
 * camera calls may change gains or level, and calibration results are fetched later by the
 * Calibrated methods. The two balances share state: switching white on turns black off, and
 * VornColorPage does the same the other way round. Control tables are applied in layers, so a
 * later table overrides an earlier one.
 */
#include "controller/pages/color_page.h"

#include <cmath>
#include <cstdio>

#include "controller/app/store_keywords.h"
#include "controller/pages/page_strings.h"
#include "controller/support/reports.h"

namespace controller::pages {
namespace {

constexpr int32_t kCodeOff = 0, kCodeAuto = 5, kCodeManual = 6, kCodeOnePush = 45;
// These are indexes into the store's groups and also the group numbers passed to SetGroupKeyword.
constexpr int kGroupExposureMode = 6, kGroupWhite = 19, kGroupBlack = 20;

// Table parts: white controls, black controls, sliders, the monochrome model's white labels.
#define WHITE(v) {kWhiteOff, v}, {kWhiteAuto, v}, {kWhiteOn, v}, {kWhiteOnePush, v}, {kWhiteOneTouch, v}
// Each macro expands to comma-separated rows with one common value, so a table can switch a whole
// set of controls in one entry.
#define BLACK(v) {kBlackOff, v}, {kBlackAuto, v}, {kBlackOn, v}, {kBlackOnePush, v}, {kBlackOneTouch, v}
#define SLIDERS(v) {kRedSlider, v}, {kGreenSlider, v}, {kBlueSlider, v}, {kBlackSlider, v}
#define WHITE_LABELS(v) {1390, v}, {1391, v}, {1392, v}, {1393, v}, {kRedText, v}, {kGreenText, v}, {kBlueText, v}

// Each table closes with a {0, 0} row, which has to stay last when rows are added.
constexpr ControlRow kVornManual[] = {WHITE(1), BLACK(1), {0, 0}};
// Under automatic exposure the black controls are off, matching LoadFromSettings, which drops a
// manual black balance in that case.
constexpr ControlRow kVornAuto[] = {WHITE(1), BLACK(0), {0, 0}};
constexpr ControlRow kVornSfl[] = {WHITE(0), BLACK(1), {0, 0}};
// Includes the sliders because UpdateControlStates does not apply the separate slider tables while
// live view is stopped.
constexpr ControlRow kVornStopped[] = {WHITE(0), BLACK(0), SLIDERS(0), {0, 0}};
// The four Kelo tables keep the white controls and their labels off in every state; only the black
// part varies.
constexpr ControlRow kKeloManual[] = {WHITE(0), BLACK(1), WHITE_LABELS(0), {0, 0}};
constexpr ControlRow kKeloAuto[] = {WHITE(0), BLACK(0), WHITE_LABELS(0), {0, 0}};
constexpr ControlRow kKeloSfl[] = {WHITE(0), BLACK(1), WHITE_LABELS(0), {0, 0}};
constexpr ControlRow kKeloStopped[] = {WHITE(0), BLACK(0), SLIDERS(0), WHITE_LABELS(0), {0, 0}};
constexpr ControlRow kRawTable[] = {BLACK(0), {kBlackSlider, 0}, {0, 0}};
constexpr ControlRow kWhiteSlidersOn[] = {{kRedSlider, 1}, {kGreenSlider, 1}, {kBlueSlider, 1}, {0, 0}};
constexpr ControlRow kWhiteSlidersOff[] = {{kRedSlider, 0}, {kGreenSlider, 0}, {kBlueSlider, 0}, {0, 0}};
constexpr ControlRow kBlackSliderOn[] = {{kBlackSlider, 1}, {0, 0}};
constexpr ControlRow kBlackSliderOff[] = {{kBlackSlider, 0}, {0, 0}};
// Same row shape, but the second number is a text id here, not an on or off state.
constexpr ControlRow kTips[] = {{kWhiteOff, 61598}, {kWhiteOn, 61600}, {kWhiteOneTouch, 61645},
                                {kWhiteOnePush, 61601}, {kRedSlider, 61602}, {kBlueSlider, 61603},
                                {kGreenSlider, 61604}, {kBlackOff, 61605}, {kBlackOn, 61607},
                                {kBlackOneTouch, 61646}, {kBlackOnePush, 61608}, {kBlackSlider, 61548},
                                {0, 0}};
#undef WHITE
#undef BLACK
#undef SLIDERS
#undef WHITE_LABELS

// Takes an int so that large unsigned levels are limited before they are narrowed: 40000 becomes
// 300, whereas narrowing it first would turn it negative.
int16_t clampLevel(int value) { return int16_t(value < 0 ? 0 : value > 300 ? 300 : value); }

}  // namespace

ColorPage::ColorPage(IPageHost& host) : SettingsPage(PageKind::Color, host) { LoadFromSettings(); }

double ColorPage::CorrectGain(double gain) {
    if (!(gain + 0.05 >= 0.1)) return 0.1;  // NaN too
    if (gain + 0.05 > 2.0) return 2.0;
    return gain;
}

// Adding half a step before the floor rounds to the nearest tenth: 1.26 gives 13 and 1.24 gives
// 12. The limits of CorrectGain keep the position within 1 to 20, and MoveGainSlider turns it back
// by dividing by 10.
int ColorPage::GainPosition(double gain) { return int(std::floor((CorrectGain(gain) + 0.05) * 10.0)); }

std::string ColorPage::GainText(int channel) const {
    char text[32];
    std::snprintf(text, sizeof text, "%1.1f", CorrectGain(Gain(channel)));
    return text;
}

std::string ColorPage::BlackLevelText() const { return std::to_string(clampLevel(m_blackLevel)); }

void ColorPage::LoadFromSettings() {
    app::SettingsStore& s = store();
    const int32_t white = s.groups[kGroupWhite].valueCode;
    // White has no stored automatic mode: the auto code, like other codes not named here, loads as
    // off.
    m_whiteMode = white == kCodeManual ? kBalanceOn : white == kCodeOnePush ? kBalanceOnePush : kBalanceOff;
    const int32_t black = s.groups[kGroupBlack].valueCode;
    m_blackMode = black == kCodeAuto      ? kBalanceAuto
                  : black == kCodeManual  ? kBalanceOn
                  : black == kCodeOnePush ? kBalanceOnePush
                                          : kBalanceOff;
    const bool exposureAuto = s.groups[kGroupExposureMode].valueCode == kCodeAuto;
    // Manual and one-push black balance cannot be combined with automatic exposure, but automatic
    // black stays. The level is dropped as well: a stored 120 loads as 0, and a later save writes
    // that 0 back.
    if ((m_blackMode == kBalanceOn || m_blackMode == kBalanceOnePush) && exposureAuto) m_blackMode = kBalanceOff;
    m_red = CorrectGain(s.whiteBalanceRed);
    m_green = CorrectGain(s.whiteBalanceGreen);
    m_blue = CorrectGain(s.whiteBalanceBlue);
    m_blackLevel = exposureAuto ? 0 : clampLevel(s.blackBalanceLevel);
}

void ColorPage::SaveToSettings() {
    app::SettingsStore& s = store();
    // One-touch has no keyword and is saved as OFF, as is an automatic white mode. The keywords
    // have to lead to the value codes that LoadFromSettings compares.
    const char* white = m_whiteMode == kBalanceOn ? "manual" : m_whiteMode == kBalanceOnePush ? "onepush" : "OFF";
    const char* black = m_blackMode == kBalanceAuto      ? "auto"
                        : m_blackMode == kBalanceOn      ? "manual"
                        : m_blackMode == kBalanceOnePush ? "onepush"
                                                         : "OFF";
    app::SetGroupKeyword(s, kGroupWhite, white);
    app::SetGroupKeyword(s, kGroupBlack, black);
    s.whiteBalanceRed = m_red;
    s.whiteBalanceGreen = m_green;
    s.whiteBalanceBlue = m_blue;
    s.blackBalanceLevel = m_blackLevel;
}

ControlTable ColorPage::Tooltips() const { return kTips; }
ControlTable ColorPage::ManualTable() const { return kVornManual; }
ControlTable ColorPage::StoppedTable() const { return kVornStopped; }
ControlTable ColorPage::AutoTable() const { return kVornAuto; }
ControlTable ColorPage::SflTable() const { return kVornSfl; }
ControlTable KeloColorPage::ManualTable() const { return kKeloManual; }
ControlTable KeloColorPage::StoppedTable() const { return kKeloStopped; }
ControlTable KeloColorPage::AutoTable() const { return kKeloAuto; }
ControlTable KeloColorPage::SflTable() const { return kKeloSfl; }

// Order matters. The sliders follow the balance modes, then the table for the exposure mode
// follows, and the raw table comes last so that it can switch off black controls that an earlier
// table switched on.
void ColorPage::UpdateControlStates() {
    if (!m_active) return;
    if (m_host.LiveViewStopped()) {
        ApplyTable(StoppedTable());
    } else {
        ApplyTable(m_whiteMode == kBalanceOn || m_whiteMode == kBalanceOnePush ? kWhiteSlidersOn : kWhiteSlidersOff);
        ApplyTable(m_blackMode == kBalanceOff || m_blackMode == kBalanceAuto || m_blackMode == kBalanceOneTouch
                       ? kBlackSliderOff
                       : kBlackSliderOn);
        const int exposure = m_host.Capture().ExposureMode();
        ApplyTable(exposure == 0 ? AutoTable() : exposure == 1 ? SflTable() : ManualTable());
    }
    if (m_host.Capture().RawSizeChosen()) ApplyTable(kRawTable);
}

void ColorPage::OnSetActive() {
    m_active = true;
    // Modes numbered above kBalanceOn leave the radio button where it was.
    if (m_whiteMode <= kBalanceOn) m_whiteRadio = m_whiteMode;
    if (m_blackMode <= kBalanceOn) m_blackRadio = m_blackMode;
    UpdateControlStates();
    Changed();
}

// The gains are passed as pointers to the members, so values the camera manager writes there
// become the page's gains. A missing manager and a refused call are reported to the user in the
// same way.
bool ColorPage::sendWhite(int mode, const BalanceRegion& r) {
    CAbstractCameraManager* camera = manager();
    if (camera == nullptr || !camera->SetWhiteBalance(mode, &m_red, &m_green, &m_blue, r.left, r.top, r.right, r.bottom)) {
        ReportMessage(1, IDS_WHITE_BALANCE_FAILED, kShowBox);
        return false;
    }
    return true;
}

bool ColorPage::sendBlack(int mode, const BalanceRegion& r) {
    CAbstractCameraManager* camera = manager();
    // The level goes out in a local copy and is taken over, limited again, only after success, so
    // a failed call leaves m_blackLevel as it was.
    uint16_t level = uint16_t(clampLevel(m_blackLevel));
    if (camera == nullptr || !camera->SetBlackBalance(mode, &level, r.left, r.top, r.right, r.bottom)) {
        ReportMessage(1, IDS_BLACK_BALANCE_FAILED, kShowBox);
        return false;
    }
    m_blackLevel = clampLevel(level);
    return true;
}

// The previous mode decides what must be ended, such as the region tracker of one-touch. A
// previous of -1 means that nothing was chosen and the stored state is to be sent again.
void ColorPage::applyWhite(int previous) {
    if (previous == kBalanceOneTouch) {
        m_host.SetBalanceRegionTracker(0, false);
        m_whiteOneTouch = 0;
    }
    switch (m_whiteMode) {
    // Off is sent to the camera as neutral gains, so the earlier slider values are lost.
    case kBalanceOff: m_red = m_green = m_blue = 1.0; break;
    case kBalanceAuto: return;
    case kBalanceOneTouch:
        m_host.SetBalanceRegionTracker(0, true);
        m_whiteOneTouch = 1;
        return;
    case kBalanceOn:
        // Switching to manual sends nothing by itself; the gains go out when a slider moves. Only
        // the resend with -1 passes them on here.
        if (previous != -1) return;
        break;
    default: break;
    }
    const bool sent = sendWhite(m_whiteMode);
    // A one-push that did not start leaves the balance as it was before the choice.
    if (m_whiteMode == kBalanceOnePush) m_whiteMode = sent ? kBalanceOn : (previous == kBalanceOn ? kBalanceOn : kBalanceOff);
}

// Follows the same steps as applyWhite, with tracker 1 and a single level that Off sets to 0.
void ColorPage::applyBlack(int previous) {
    if (previous == kBalanceOneTouch) {
        m_host.SetBalanceRegionTracker(1, false);
        m_blackOneTouch = 0;
    }
    switch (m_blackMode) {
    case kBalanceOff: m_blackLevel = 0; break;
    case kBalanceAuto: return;
    case kBalanceOneTouch:
        m_host.SetBalanceRegionTracker(1, true);
        m_blackOneTouch = 1;
        return;
    case kBalanceOn:
        if (previous != -1) return;
        break;
    default: break;
    }
    const bool sent = sendBlack(m_blackMode);
    if (m_blackMode == kBalanceOnePush) m_blackMode = sent ? kBalanceOn : (previous == kBalanceOn ? kBalanceOn : kBalanceOff);
}

void ColorPage::ApplyWhiteBalanceMode(int previous) {
    // Choosing one-touch for white leaves black alone until a region is selected, unless black is
    // waiting for a region too. Other white modes except Off end the black balance at once.
    if (m_whiteMode != kBalanceOff && (m_whiteMode != kBalanceOneTouch || m_blackMode == kBalanceOneTouch)) {
        const int oldBlack = m_blackMode;
        // Black is stored as Off before the call, so the rule in VornColorPage that turns white
        // off does not apply and cannot undo the choice being made.
        m_blackMode = kBalanceOff;
        ApplyBlackBalanceMode(oldBlack);
        m_blackRadio = m_blackMode;
    }
    applyWhite(previous);
    if (m_whiteMode <= kBalanceOn) m_whiteRadio = m_whiteMode;
    // While live view is stopped the sliders are left alone, because the stopped table has
    // switched them off.
    if (m_active && !m_host.LiveViewStopped())
        ApplyTable(m_whiteMode == kBalanceOn || m_whiteMode == kBalanceOnePush ? kWhiteSlidersOn : kWhiteSlidersOff);
    Changed();
}

// This version leaves white as it is; the exclusion from the black side is added by VornColorPage.
void ColorPage::ApplyBlackBalanceMode(int previous) {
    applyBlack(previous);
    if (m_blackMode <= kBalanceOn) m_blackRadio = m_blackMode;
    if (m_active && !m_host.LiveViewStopped())
        ApplyTable(m_blackMode == kBalanceOff || m_blackMode == kBalanceAuto || m_blackMode == kBalanceOneTouch
                       ? kBlackSliderOff
                       : kBlackSliderOn);
    Changed();
}

void VornColorPage::ApplyBlackBalanceMode(int previous) {
    // Mirrors the rule in ApplyWhiteBalanceMode. White is set to Off before its Apply call, so
    // that call skips its own black part and the two methods do not call each other endlessly.
    if (m_blackMode != kBalanceOff && (m_blackMode != kBalanceOneTouch || m_whiteMode == kBalanceOneTouch)) {
        const int oldWhite = m_whiteMode;
        m_whiteMode = kBalanceOff;
        ApplyWhiteBalanceMode(oldWhite);
    }
    ColorPage::ApplyBlackBalanceMode(previous);
}

void ColorPage::ApplyToCamera() {
    // White goes first and wins: if both are stored as manual, this call turns black off with
    // level 0, and the next call just sends that Off again.
    ApplyWhiteBalanceMode(-1);
    ApplyBlackBalanceMode(-1);
}

void ColorPage::TurnWhiteBalanceOff() {
    const int old = m_whiteMode;
    // Takes the same path as a user's choice, so an active one-touch tracker is released and
    // neutral gains are sent.
    m_whiteMode = kBalanceOff;
    ApplyWhiteBalanceMode(old);
}

void ColorPage::TurnBlackBalanceOff() {
    const int old = m_blackMode;
    m_blackMode = kBalanceOff;
    ApplyBlackBalanceMode(old);
}

void ColorPage::OnBalanceRegionSelected(int black, int32_t left, int32_t top, int32_t right, int32_t bottom) {
    const BalanceRegion region{left, top, right, bottom};
    if (black) {
        m_blackOneTouch = 0;
        // The region is sent while the mode is still the one-touch mode. Only then does the mode
        // become manual, and passing Off as the previous mode keeps applyBlack from sending again
        // without the region.
        sendBlack(m_blackMode, region);
        m_blackMode = kBalanceOn;
        ApplyBlackBalanceMode(kBalanceOff);
    } else {
        m_whiteOneTouch = 0;
        sendWhite(m_whiteMode, region);
        m_whiteMode = kBalanceOn;
        ApplyWhiteBalanceMode(kBalanceOff);
    }
    Changed();
}

void ColorPage::OnWhiteBalanceCalibrated() {
    CAbstractCameraManager* camera = manager();
    // The gains are read into locals, so a failed read cannot leave the members half changed.
    double r = m_red, g = m_green, b = m_blue;
    if (camera == nullptr || !camera->GetWhiteBalanceGain(&r, &g, &b)) {
        ReportMessage(1, IDS_WHITE_BALANCE_FAILED, kShowBox);
    } else {
        m_red = r, m_green = g, m_blue = b;
    }
    Changed();
}

void ColorPage::OnBlackBalanceCalibrated() {
    CAbstractCameraManager* camera = manager();
    uint16_t level = 0;
    if (camera == nullptr || !camera->GetBlackBalanceLevel(&level)) {
        ReportMessage(1, IDS_BLACK_BALANCE_FAILED, kShowBox);
    } else {
        m_blackLevel = clampLevel(level);
    }
    Changed();
}

void ColorPage::ChooseWhiteMode(int mode) {
    const int old = m_whiteMode;
    // One-touch is applied even when it is already chosen: the tracker is switched off and on
    // again, so the user can start a new selection. Other modes are skipped when nothing changed.
    if (mode == kBalanceOneTouch) {
        m_whiteMode = mode;
        ApplyWhiteBalanceMode(old);
        return;
    }
    m_whiteMode = mode;
    if (mode != old || old == kBalanceOnePush) ApplyWhiteBalanceMode(old);
    Changed();
}

void ColorPage::ChooseBlackMode(int mode) {
    const int old = m_blackMode;
    m_blackMode = mode;
    // The same rule as in ChooseWhiteMode, put into one condition.
    if (mode == kBalanceOneTouch || mode != old || old == kBalanceOnePush) ApplyBlackBalanceMode(old);
    Changed();
}

void ColorPage::SetWhiteModeFromMenu(int mode) {
    const int old = m_whiteMode;
    // Unlike ChooseWhiteMode, a menu choice is applied even if the mode is the same, so choosing
    // Off again resends the neutral gains.
    m_whiteMode = mode;
    ApplyWhiteBalanceMode(old);
}

void ColorPage::SetBlackModeFromMenu(int mode) {
    const int old = m_blackMode;
    m_blackMode = mode;
    ApplyBlackBalanceMode(old);
}

void ColorPage::MoveGainSlider(int32_t control, int position) {
    // Positions are tenths of a gain, so 13 means 1.3. A control that is not one of the three gain
    // sliders returns without sending.
    const double gain = position / 10.0;
    if (control == kRedSlider) m_red = gain;
    else if (control == kGreenSlider) m_green = gain;
    else if (control == kBlueSlider) m_blue = gain;
    else return;
    sendWhite(m_whiteMode);
    Changed();
}

void ColorPage::MoveBlackSlider(int position) {
    m_blackLevel = clampLevel(position);
    // Sent in the current mode, which does not change. sendBlack may then replace the level with
    // the one the camera manager returned, so Changed comes after it.
    sendBlack(m_blackMode);
    Changed();
}

}  // namespace controller::pages
