/*
 * Moves the live-preview choices between three places: the settings store, the page's small index
 * members and the camera. LoadFromSettings turns stored codes into indices and SaveToSettings
 * turns them back; neither calls the camera. The control handlers change an index first and then
 * send it through sendBinning, ApplyExposureMode or ApplyExposureLimit, because those functions
 * read the members rather than take arguments. Enabling follows the same members in
 * UpdateControlStates. Virtual hooks let the Kelo page swap in its own exposure handling while the
 * load, save and apply sequence stays shared.
 */
#include "controller/pages/preview_page.h"

#include <algorithm>
#include <cstdlib>

#include "controller/app/store_keywords.h"
#include "controller/core/camera_manager.h"
#include "controller/pages/page_strings.h"
#include "controller/support/reports.h"
#include "controller/support/settings_access.h"
#include "controller/support/string_table.h"

namespace controller::pages {
namespace {

constexpr int kGroupBinning = 13, kGroupLiveIntegration = 14, kGroupRealExposure = 15, kGroupQuality = 18;
constexpr int32_t kCode2x2 = 42, kCode4x4 = 43, kCode8x8 = 44, kCodeAdd = 18;
// Quality codes run upward from here, so 80, 81 and 82 stand for m_quality 0, 1 and 2.
constexpr int32_t kCodeNormal = 80;

constexpr ControlRow kTips[] = {{kBinningOff, 61592}, {kBinning2, 61593},  {kBinning4, 61594},
                                {kBinning8, 61749},   {kRealExposureCheck, 61750}, {kLimitEdit, 61803},
                                {kAverageOff, 61595}, {kAverage2, 61596},  {kAverage4, 61597},
                                {kAccumulationList, 61544}, {kQualityList, 61861}, {0, 0}};
// The quality list is left out because UpdateControlStates handles it separately, for the
// successor camera.
constexpr int32_t kAllControls[] = {kBinningOff, kBinning2, kBinning4, kBinning8, kAverageOff, kAverage2,
                                    kAverage4, kAccumulationList, kRealExposureCheck, kLimitEdit, kLimitSpin};

// An empty text or 0 counts as not set (-1).
double storedSeconds(const std::string& text) {
    if (text.empty()) return -1.0;
    // strtod yields 0 for text that is not a number, so such text also ends up as -1 and the
    // built-in time stays in force.
    const double value = std::strtod(text.c_str(), nullptr);
    return value == 0.0 ? -1.0 : value;
}

}  // namespace

PreviewPage::PreviewPage(IPageHost& host) : SettingsPage(PageKind::Preview, host) {
    // Decided once here; loading, saving, sending and enabling the quality mode all depend on this
    // flag afterwards.
    m_successor = IsSuccessorCameraName(cameraName().c_str());
    if (m_successor) Show(kQualityGroup), Show(kQualityList);
}

KeloPreviewPage::KeloPreviewPage(IPageHost& host) : PreviewPage(host) {
    for (int32_t id : {kBinning8, kRealExposureGroup, kRealExposureCheck, kLimitLabel, kLimitEdit, kLimitSpin, kLimitUnit})
        Show(id);
}

ControlTable PreviewPage::Tooltips() const { return kTips; }

// Returns the index without storing it. Any unknown code becomes 0 (off), including the 8x8 code,
// which the Kelo override accepts.
int PreviewPage::SetBinningFromCode(int32_t code) const { return code == kCode2x2 ? 1 : code == kCode4x4 ? 2 : 0; }
int KeloPreviewPage::SetBinningFromCode(int32_t code) const {
    return code == kCode2x2 ? 1 : code == kCode4x4 ? 2 : code == kCode8x8 ? 3 : 0;
}
std::string PreviewPage::GetBinningCode() const { return m_binning == 1 ? "2x2" : m_binning == 2 ? "4x4" : "OFF"; }
std::string KeloPreviewPage::GetBinningCode() const {
    return m_binning == 1 ? "2x2" : m_binning == 2 ? "4x4" : m_binning == 3 ? "8x8" : "OFF";
}

void PreviewPage::LoadFromSettings() {
    app::SettingsStore& s = store();
    m_binning = SetBinningFromCode(s.groups[kGroupBinning].valueCode);
    // Code 81 gives 1; codes below 80 end at 0 and codes above 82 at 2.
    if (m_successor) m_quality = std::clamp(s.groups[kGroupQuality].valueCode - kCodeNormal, 0, 2);
    m_accumulation = s.groups[kGroupLiveIntegration].valueCode == kCodeAdd ? 1 : 0;
    // A hook that does nothing in the base class; the Kelo page reads its real exposure settings
    // here.
    LoadExposureSettings();
    const int32_t count = s.liveAverageCount;
    m_frameAverage = count == 2 ? 1 : count == 4 ? 2 : 0;
}

void KeloPreviewPage::LoadExposureSettings() {
    m_realExposure = app::GroupIsOn(store(), kGroupRealExposure);
    const int32_t limit = store().previewExposureLimit;
    // An out-of-range limit falls back to 1 instead of the nearest bound, so a stored 7 loads as
    // 1, while a typed 7 becomes 3 in ValidateExposureLimit.
    m_limit = limit >= 1 && limit <= 3 ? limit : 1;
    m_limitText = std::to_string(m_limit);
}

void PreviewPage::SaveToSettings() {
    app::SettingsStore& s = store();
    app::SetGroupKeyword(s, kGroupBinning, GetBinningCode());
    // Other cameras leave the stored quality group untouched. Text and code are written as a pair:
    // m_quality 2 stores "High" with 82.
    if (m_successor) {
        static const char* const words[] = {"Normal", "Medium", "High"};
        s.groups[kGroupQuality].text = words[std::clamp(m_quality, 0, 2)];
        s.groups[kGroupQuality].valueCode = kCodeNormal + std::clamp(m_quality, 0, 2);
    }
    app::SetGroupKeyword(s, kGroupLiveIntegration, m_accumulation == 1 ? "ADD" : "AVE");
    // Reverses the mapping in LoadFromSettings: index 2 is stored as 4 frames and reloads as index
    // 2.
    s.liveAverageCount = m_frameAverage == 1 ? 2 : m_frameAverage == 2 ? 4 : 0;
    SaveExposureSettings();
}

void KeloPreviewPage::SaveExposureSettings() {
    app::SetGroupOn(store(), kGroupRealExposure, m_realExposure);
    // Stores the last accepted number, not m_limitText, so a half-typed or out-of-range text does
    // not reach the settings.
    store().previewExposureLimit = m_limit;
}

void PreviewPage::sendBinning() {
    CAbstractCameraManager* camera = manager();
    if (camera == nullptr) return;
    // The clamp turns the initial -1 into 0 and caps the index at 2, or at 3 where
    // BinningChoices() is 4. A failure is reported, but m_binning keeps the chosen value.
    if (!camera->SetLiveBinningMode(std::clamp(m_binning, 0, BinningChoices() - 1))) {
        ReportMessage(1, IDS_BINNING_FAILED, kShowBox);
    }
    // The binning changes the exposure's scale: a manual time is sent again.
    int16_t mode = 0;
    if (camera->GetExposureMode(&mode) && mode == 2) m_host.Capture().ApplyManualExposureTime();
}

void PreviewPage::ApplyToCamera() {
    sendBinning();
    ApplyExposureMode();
}

// Takes the value without the sensitivity and display-mode questions that ChooseBinning asks.
void PreviewPage::SetBinning(int binning) {
    m_binning = binning;
    sendBinning();
    Changed();
}

// Asks before changing anything that conflicts with the new binning. m_binning is assigned after
// both questions, so a refused sensitivity change leaves the previous choice in place.
void PreviewPage::ChooseBinning(int binning) {
    if (binning == m_binning) return;
    const int old = m_binning;
    ICaptureLink& capture = m_host.Capture();
    if (!capture.IsBinningAllowed(capture.SensitivityMode(), capture.CaptureSizeIndex())) {
        if (!m_host.AskYesNo(LoadControllerString(IDS_BINNING_NEEDS_SENSITIVITY))) {
            m_binning = old;
            Changed();
            return;
        }
        capture.SetSensitivityNormal();
    }
    // Switching binning off skips this question; it is asked just for a real binning while the
    // display mode is not 0.
    if (m_host.DisplayMode() != 0 && binning != 0) {
        if (!m_host.AskYesNo(LoadControllerString(IDS_BINNING_NEEDS_NORMAL))) {
            m_binning = 0;
            Changed();
            return;
        }
        m_host.ResetDisplayMode();
    }
    m_binning = binning;
    sendBinning();
    Changed();
}

void PreviewPage::ChooseFrameAverage(int average) {
    m_frameAverage = average;
    // Same rule as in UpdateControlStates: the accumulation choice is available when averaging is
    // on. Nothing is sent to the camera here.
    SetEnabled(kAccumulationList, average != 0);
    Changed();
}

void PreviewPage::ApplyExposureMode() {
    if (m_successor) ApplyExposureLimit();
}

// Sends the quality mode as an exposure limit. Mode 0 turns the gained exposure mode off; Medium
// and High turn it on with their own limit, taken from the ini file when a usable time is stored
// there.
void PreviewPage::ApplyExposureLimit() {
    if (!m_successor) return;
    CAbstractCameraManager* camera = manager();
    if (camera == nullptr) return;
    const std::string ini = m_host.CameraIniFile();
    const double medium = storedSeconds(ReadIniString("Settings", "ImageQualityMTime", "-1", ini).substr(0, 256));
    const double high = storedSeconds(ReadIniString("Settings", "ImageQualityHTime", "-1", ini).substr(0, 256));
    // Built-in limits as numerator and denominator: 1/2 = 0.5 for Medium and 3/2 = 1.5 for High.
    // SplitExposureValue overwrites a pair when its ini time is set.
    int32_t mediumPair[2] = {1, 2}, highPair[2] = {3, 2};
    if (medium != -1.0) camera->SplitExposureValue(&mediumPair[0], &mediumPair[1], medium);
    if (high != -1.0) camera->SplitExposureValue(&highPair[0], &highPair[1], high);
    bool ok = true;
    if (m_quality == 0) {
        ok = camera->SetGainedExposureMode(0);
    } else {
        const int32_t* pair = m_quality == 1 ? mediumPair : highPair;
        // Each value is a 16-bit quantity, widened with its sign.
        tagCAM_RATIONAL limit{uint32_t(int32_t(int16_t(pair[0]))), uint32_t(int32_t(int16_t(pair[1])))};
        // The limit is sent after the mode was accepted; if the mode call fails, the limit call is
        // skipped and one message covers both.
        ok = camera->SetGainedExposureMode(1) && camera->SetRealExposureLimit(&limit);
    }
    if (!ok) ReportMessage(1, IDS_EXPOSURE_MODE_SET_FAILED, kShowBox);
}

void KeloPreviewPage::ApplyExposureMode() {
    CAbstractCameraManager* camera = manager();
    if (camera == nullptr) return;
    if (!camera->SetGainedExposureMode(m_realExposure ? 1 : 0)) ReportMessage(1, IDS_EXPOSURE_MODE_SET_FAILED, kShowBox);
    // Sent even if the mode call above failed. With real exposure off no limit is sent.
    if (m_realExposure) ApplyExposureLimit();
}

void KeloPreviewPage::ApplyExposureLimit() {
    CAbstractCameraManager* camera = manager();
    // The limit is a whole number over 1, so 3 is sent as 3/1.
    tagCAM_RATIONAL limit{uint32_t(m_limit), 1};
    if (camera == nullptr || !camera->SetRealExposureLimit(&limit)) ReportMessage(1, IDS_EXPOSURE_MODE_SET_FAILED, kShowBox);
}

// Returns 1 for a number from 1 to 3. Otherwise it returns 0 with the nearest bound in *value, so
// "9" gives 3 and "0" gives 1, and fills the notice unless quiet is set. value must not be null.
int KeloPreviewPage::ValidateExposureLimit(int quiet, std::string* notice, int* value) {
    *value = app::ParseLeadingInt(m_limitText);
    if (*value >= 1 && *value <= 3) return 1;
    *value = std::clamp(*value, 1, 3);
    if (!quiet && notice != nullptr) *notice = FormatRangeMessage(kLimitEdit, IDS_REAL_EXPOSURE_TIME, 1, 3);
    return 0;
}

void PreviewPage::ClickRealExposure(bool on) {
    // Set before the two calls below, which both read it.
    m_realExposure = on;
    UpdateControlStates();
    ApplyExposureMode();
    Changed();
}

void PreviewPage::LimitEditChanged(const std::string& text) {
    // The text is kept even when the page is inactive or guarded; the checks after it only hold
    // back the camera call. Typing "9" leaves m_limit as it was until LimitFocusLost corrects it.
    m_limitText = text;
    if (!m_active || m_spinGuard || m_host.ShuttingDown()) return;
    int value = 0;
    if (ValidateExposureLimit(1, nullptr, &value)) {
        m_limit = value;
        ApplyExposureLimit();
    }
}

void PreviewPage::LimitFocusLost() {
    if (m_host.ShuttingDown()) return;
    std::string notice;
    int value = 0;
    // A valid text needs no more work here.
    if (ValidateExposureLimit(0, &notice, &value)) return;
    m_spinGuard = true;
    m_limit = value;
    m_limitText = std::to_string(value);
    m_spinGuard = false;
    ApplyExposureLimit();
    Changed();
    if (!notice.empty()) m_host.ShowNotice(notice);
}

void PreviewPage::ChooseQuality(int mode) {
    // Choosing the current mode again sends nothing.
    if (!m_active || m_spinGuard || m_host.ShuttingDown() || mode == m_quality) return;
    m_quality = mode;
    ApplyExposureLimit();
    Changed();
}

void PreviewPage::UpdateControlStates() {
    if (!m_active) return;
    const bool stopped = m_host.LiveViewStopped();
    // Gives every listed control the same state first; the lines below then switch some off again,
    // so they must stay after this loop. With live view running, real exposure off and no
    // averaging, the limit edit, its spin and the accumulation list end up disabled.
    for (int32_t id : kAllControls) SetEnabled(id, !stopped);
    if (!stopped && !m_realExposure) SetEnabled(kLimitEdit, false), SetEnabled(kLimitSpin, false);
    if (!stopped) SetEnabled(kAccumulationList, m_frameAverage != 0);
    if (m_successor) SetEnabled(kQualityList, !stopped);
}

}  // namespace controller::pages
