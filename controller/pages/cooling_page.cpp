/*
 * Turns two camera temperatures into display text and decides, before a capture, whether the CCD
 * is near enough to its target. Settings load in the constructor, then activation and each tick
 * read both sensors through one shared reader, which keeps a failure flag per sensor. The capture
 * check makes its own CCD read instead of using the displayed text.
 */
#include "controller/pages/cooling_page.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>

#include "controller/app/store_keywords.h"
#include "controller/pages/page_strings.h"
#include "controller/support/reports.h"
#include "controller/support/settings_access.h"
#include "controller/support/string_table.h"

namespace controller::pages {
namespace {

constexpr int kGroupCheck = 52, kGroupTarget = 53, kGroupTolerance = 54;

std::string celsiusText(double value) {
    char text[64];
    std::snprintf(text, sizeof text, "%2.2lf", value);
    return text;
}

}  // namespace

CoolingPage::CoolingPage(IPageHost& host) : SettingsPage(PageKind::Cooling, host) { LoadFromSettings(); }

void CoolingPage::LoadFromSettings() {
    app::SettingsStore& s = store();
    m_warn = app::GroupIsOn(s, kGroupCheck);
    std::string display = ReadIniString("Debug", "CCD_COOLING_TARGET_TEMPERATURE_DISPLAY", "", m_host.CameraIniFile());
    display = display.substr(0, 32);
    std::transform(display.begin(), display.end(), display.begin(), [](unsigned char c) { return char(std::toupper(c)); });
    // The target controls show only if the entry spells ON in either case; an absent entry gives
    // the empty default and keeps them hidden.
    m_targetDisplay = display == "ON";
    m_target = app::ParseLeadingInt(s.groups[kGroupTarget].text);
    m_tolerance = std::strtod(s.groups[kGroupTolerance].text.c_str(), nullptr);
    if (m_targetDisplay) {
        Show(kTargetLabel), Show(kTargetEdit), Show(kTargetSpin);
    }
}

void CoolingPage::SaveToSettings() {
    app::SettingsStore& s = store();
    app::SetGroupOn(s, kGroupCheck, m_warn);
    // A hidden target is not written, so its stored text survives; the tolerance is only read
    // here.
    if (m_targetDisplay) s.groups[kGroupTarget].text = std::to_string(m_target);
}

void CoolingPage::OnSetActive() {
    m_active = true;
    refreshCcd();
    refreshOutside();
    Changed();
}

void CoolingPage::Tick() {
    if (!m_active || m_host.CaptureInProgress()) return;
    refreshCcd();
    refreshOutside();
    Changed();
}

std::string CoolingPage::readTemperature(bool ccd, bool& failing) {
    double celsius = 0.0;
    CAbstractCameraManager* camera = manager();
    const bool read = camera != nullptr && (ccd ? camera->GetCCDTemperature(&celsius) : camera->GetOutSideTemperature(&celsius));
    if (!read) {
        // The flag still holds the previous outcome, so the box appears on the first failure and
        // not again at each tick.
        if (!failing) ReportMessage(1, ccd ? IDS_CCD_TEMPERATURE_READ_FAILED : IDS_OUTSIDE_TEMPERATURE_READ_FAILED, kShowBox);
        celsius = 0.0;
    }
    failing = !read;
    return celsiusText(celsius);
}

void CoolingPage::refreshCcd() {
    m_ccdText = readTemperature(true, m_ccdFailing);
    if (m_targetDisplay) m_target = std::clamp(m_target, kTargetMinimum, kTargetMaximum);
}

void CoolingPage::refreshOutside() { m_outsideText = readTemperature(false, m_outsideFailing); }

void CoolingPage::TakeTargetText(const std::string& text) {
    m_target = std::clamp(app::ParseLeadingInt(text), kTargetMinimum, kTargetMaximum);
    Changed();
}

int CoolingPage::ConfirmTargetTemperature() {
    if (!m_warn) return 1;
    double celsius = 0.0;
    CAbstractCameraManager* camera = manager();
    if (camera == nullptr || !camera->GetCCDTemperature(&celsius)) {
        ReportMessage(1, IDS_CCD_TEMPERATURE_READ_FAILED, kShowBox);
        celsius = 0.0;
    }
    // The tolerance band includes its ends: for target -10 and tolerance 0.5, a CCD at -9.5
    // passes, while -9 gives -9.5 > -10 and asks the user.
    if (celsius - m_tolerance > m_target || celsius + m_tolerance < m_target) {
        if (!m_host.AskYesNo(LoadControllerString(IDS_TARGET_NOT_REACHED))) return 0;
    }
    return 1;
}

}  // namespace controller::pages
