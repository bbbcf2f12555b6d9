#pragma once
// The colour page: white balance (three gains) and black balance (one level), each with a mode
// (0 Off, 1 Auto, 2 On, 3 One Push, 4 One Touch), applied through the camera manager.
#include "controller/pages/page_framework.h"

namespace controller::pages {

enum BalanceMode : int { kBalanceOff = 0, kBalanceAuto = 1, kBalanceOn = 2, kBalanceOnePush = 3, kBalanceOneTouch = 4 };

// Control ids of the colour page.
enum ColorControl : int32_t {
    kWhiteOff = 1091, kWhiteAuto = 1092, kWhiteOn = 1093, kWhiteOnePush = 1094, kWhiteOneTouch = 1036,
    kRedSlider = 1098, kGreenSlider = 1100, kBlueSlider = 1099, kRedText = 1095, kGreenText = 1097, kBlueText = 1096,
    kBlackOff = 1101, kBlackAuto = 1102, kBlackOn = 1103, kBlackOnePush = 1104, kBlackOneTouch = 1037,
    kBlackSlider = 1105, kBlackText = 1106,
};

struct BalanceRegion {
    int32_t left = 0, top = 0, right = 0, bottom = 0;
};

class ColorPage : public SettingsPage {
public:
    explicit ColorPage(IPageHost& host);
    std::string Title() const override { return "Color"; }

    void LoadFromSettings() override;
    void SaveToSettings() override;
    void UpdateControlStates() override;
    void OnSetActive() override;
    ControlTable Tooltips() const override;

    // Apply one balance's current mode after it changed; -1 sends the mode again.
    void ApplyWhiteBalanceMode(int previous);
    virtual void ApplyBlackBalanceMode(int previous);
    void ApplyToCamera() override;

    void TurnWhiteBalanceOff();
    void TurnBlackBalanceOff();
    void OnBalanceRegionSelected(int black, int32_t left, int32_t top, int32_t right, int32_t bottom);
    void OnWhiteBalanceCalibrated();
    void OnBlackBalanceCalibrated();

    // The page's controls: mode radios and buttons (0..4), slider moves.
    void ChooseWhiteMode(int mode);
    void ChooseBlackMode(int mode);
    void MoveGainSlider(int32_t control, int position);
    void MoveBlackSlider(int position);
    // The frame's balance menus: the mode is stored and applied with the old one.
    void SetWhiteModeFromMenu(int mode);
    void SetBlackModeFromMenu(int mode);

    int WhiteMode() const { return m_whiteMode; }
    int BlackMode() const { return m_blackMode; }
    double Gain(int channel) const { return channel == 0 ? m_red : channel == 1 ? m_green : m_blue; }
    int16_t BlackLevel() const { return m_blackLevel; }
    int WhiteRadio() const { return m_whiteRadio; }
    int BlackRadio() const { return m_blackRadio; }
    bool WhiteOneTouchChecked() const { return m_whiteOneTouch != 0; }
    bool BlackOneTouchChecked() const { return m_blackOneTouch != 0; }
    // Slider position and text of a gain ("%1.1f") and of the black level ("%d").
    static int GainPosition(double gain);
    static double CorrectGain(double gain);
    std::string GainText(int channel) const;
    std::string BlackLevelText() const;

protected:
    virtual ControlTable ManualTable() const;
    virtual ControlTable StoppedTable() const;
    virtual ControlTable AutoTable() const;
    virtual ControlTable SflTable() const;
    void applyWhite(int previous);
    void applyBlack(int previous);
    bool sendWhite(int mode, const BalanceRegion& region = {});
    bool sendBlack(int mode, const BalanceRegion& region = {});

    int m_whiteMode = 0, m_blackMode = 0;
    double m_red = 1.0, m_green = 1.0, m_blue = 1.0;
    int16_t m_blackLevel = 0;
    int m_whiteRadio = -1, m_blackRadio = -1;
    int m_whiteOneTouch = 0, m_blackOneTouch = 0;
};

class VornColorPage : public ColorPage {
public:
    using ColorPage::ColorPage;
    void ApplyBlackBalanceMode(int previous) override;
};

class KeloColorPage : public ColorPage {
public:
    using ColorPage::ColorPage;
    void ApplyToCamera() override { ApplyBlackBalanceMode(-1); }

protected:
    ControlTable ManualTable() const override;
    ControlTable StoppedTable() const override;
    ControlTable AutoTable() const override;
    ControlTable SflTable() const override;
};

}  // namespace controller::pages
