#pragma once
// The image quality page: the calibration wizard for every model, background subtraction for the
// monochrome model and custom grayscale for the successor colour model.
#include <functional>

#include "controller/pages/page_framework.h"

namespace controller::pages {

enum ImageQualityControl : int32_t {
    kCalibrationButton = 1385, kSubtractGroup = 1383, kSubtractCheck = 1384, kBackgroundLabel = 1425,
    kBackgroundList = 1438, kCustomGreyGroup = 1446, kCustomGreyOn = 1037, kCustomRed = 1443, kCustomGreen = 1444,
    kCustomBlue = 1445,
};

class ImageQualityPage : public SettingsPage {
public:
    explicit ImageQualityPage(IPageHost& host) : SettingsPage(PageKind::ImageQuality, host) {}
    std::string Title() const override { return "Image Quality"; }
    ControlTable Tooltips() const override;

    virtual bool IsSubtractOn() const { return false; }
    // 1 done or unchanged, 0 failed.
    virtual int SetSubtractMode(int) { return 1; }
    virtual int ApplyBackgroundCount() { return 1; }
    virtual int GetBackgroundCount() const { return 0; }
    virtual bool IsCustomGrayOn() const { return false; }
    void StartCalibration() { m_host.RunCalibrationWizard(); }
    void OnSetActive() override;

    // The time-lapse page's capture mode (3 disables subtraction while it is set).
    std::function<int()> timelapseCaptureMode;
};

class KeloImageQualityPage : public ImageQualityPage {
public:
    static constexpr const char* kCounts[] = {"1", "2", "4", "8"};

    explicit KeloImageQualityPage(IPageHost& host);
    void LoadFromSettings() override;
    void SaveToSettings() override;
    void UpdateControlStates() override;
    void OnSetActive() override;
    void ApplyToCamera() override;
    bool IsSubtractOn() const override { return m_subtract; }
    int SetSubtractMode(int mode) override;
    int ApplyBackgroundCount() override;
    int GetBackgroundCount() const override { return m_count; }

    void ClickSubtract(bool on);
    // A new selection in the list: its text's integer.
    void ChooseCountText(const std::string& text);
    // The list item that shows the count (the count becomes 2 when none does).
    int CountItem();

private:
    bool m_subtract = false;
    int m_modeSent = 0;
    int m_count = 2;
    int m_countSent = 0;
};

class XaloImageQualityPage : public ImageQualityPage {
public:
    explicit XaloImageQualityPage(IPageHost& host);
    void LoadFromSettings() override;
    void SaveToSettings() override;
    void UpdateControlStates() override;
    void ApplyToCamera() override;
    bool IsCustomGrayOn() const override { return m_customOn; }

    // A click on "On" (1037) or on a channel check (1443-1445) with its new state.
    void Click(int32_t control, bool checked);
    bool Channel(int index) const { return m_channels[size_t(index)]; }
    double GreyValue() const { return m_value; }
    // Red, green and blue weights: the grey value for a checked channel, else 0.
    std::array<double, 3> Coefficients() const;

private:
    bool sendColourMode(int code);
    bool sendCoefficients();

    bool m_customOn = false;
    std::array<bool, 3> m_channels{true, false, false};
    double m_value = 1.0;
};

}  // namespace controller::pages
