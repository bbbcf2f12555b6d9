#pragma once
// The cooling page (monochrome model, shown when the per-camera file asks for it): the CCD and
// the camera's outside temperature once a second while open, and the warning before a capture
// when the CCD has not reached its cooling target.
#include "controller/pages/page_framework.h"

namespace controller::pages {

enum CoolingControl : int32_t {
    kCcdTemperatureText = 1416, kOutsideTemperatureText = 1417, kWarnCheck = 1419, kTargetLabel = 1420,
    kTargetEdit = 1007, kTargetSpin = 1418,
};

class CoolingPage : public SettingsPage {
public:
    // The target's range: fixed, whatever the CCD's temperature is at the moment.
    static constexpr int kTargetMinimum = -50;
    static constexpr int kTargetMaximum = 50;

    explicit CoolingPage(IPageHost& host);
    std::string Title() const override { return "Cooling"; }

    void LoadFromSettings() override;
    void SaveToSettings() override;
    void OnSetActive() override;  // both temperatures refreshed; the widget starts its 1 s timer
    // The 1 s timer: both temperatures refreshed unless a capture runs.
    void Tick();
    // 1: the capture may go on; 0 the user said No.
    int ConfirmTargetTemperature();

    void SetWarnCheck(bool on) { m_warn = on; }
    // The target edit losing the focus: its leading integer, brought into the range.
    void TakeTargetText(const std::string& text);

    bool WarnCheck() const { return m_warn; }
    bool TargetShown() const { return m_targetDisplay; }
    int Target() const { return m_target; }
    double Tolerance() const { return m_tolerance; }
    const std::string& CcdText() const { return m_ccdText; }
    const std::string& OutsideText() const { return m_outsideText; }

private:
    void refreshCcd();
    void refreshOutside();
    // One temperature as "%2.2lf"; a failing read is reported once until a read succeeds.
    std::string readTemperature(bool ccd, bool& failing);

    bool m_warn = false;
    bool m_targetDisplay = false;
    int m_target = 0;
    double m_tolerance = 0;
    std::string m_ccdText, m_outsideText;
    // A failing read is reported once, until a read succeeds again.
    bool m_ccdFailing = false, m_outsideFailing = false;
};

}  // namespace controller::pages
