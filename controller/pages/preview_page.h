/*
 * PreviewPage keeps the user's choices as indices and runs the common load, save and apply steps,
 * calling the protected virtual functions where models differ. KeloPreviewPage overrides those to
 * add a fourth binning and a real exposure limit in whole units. The public Choose, Click and
 * Limit functions are the entry points for control events, and the plain getters expose the
 * resulting state.
 */
#pragma once
// The preview page: live binning, the real-time frame average, and per model the real exposure
// time mode (monochrome) or the preview image quality mode (successor colour model).
#include "controller/pages/page_framework.h"

namespace controller::pages {

// The ids do not follow the order of the choices: kAccumulationList (1144) lies between
// kAverageOff and kAverage2, so an index cannot be added to a base id.
enum PreviewControl : int32_t {
    kBinningOff = 1139, kBinning2 = 1140, kBinning4 = 1141, kBinning8 = 1142, kAverageOff = 1143,
    kAverage2 = 1145, kAverage4 = 1146, kAccumulationList = 1144, kAverageGroup = 1459, kRealExposureGroup = 1365,
    kRealExposureCheck = 1364, kLimitLabel = 1422, kLimitEdit = 1010, kLimitSpin = 1421, kLimitUnit = 1423,
    kQualityGroup = 1458, kQualityList = 1457,
};

class PreviewPage : public SettingsPage {
public:
    explicit PreviewPage(IPageHost& host);
    std::string Title() const override { return "Preview"; }
    ControlTable Tooltips() const override;

    void InitFromSettings() { LoadFromSettings(); }
    void LoadFromSettings() override;
    void SaveToSettings() override;
    void UpdateControlStates() override;
    void ApplyToCamera() override;
    // Stores the binning, refreshes the page and sends it (the view's display-mode commands).
    void SetBinning(int binning);

    // ---- controls ----
    void ChooseBinning(int binning);
    void ChooseFrameAverage(int average);
    // Stored without a camera call; SaveToSettings writes it as "ADD" for 1 and "AVE" otherwise.
    void ChooseAccumulation(int mode) { m_accumulation = mode; }
    void ClickRealExposure(bool on);
    void LimitEditChanged(const std::string& text);
    void LimitFocusLost();
    void ChooseQuality(int mode);

    int Binning() const { return m_binning; }
    int FrameAverage() const { return m_frameAverage; }
    int Accumulation() const { return m_accumulation; }
    bool RealExposureMode() const { return m_realExposure; }
    int ExposureLimit() const { return m_limit; }
    int QualityMode() const { return m_quality; }
    const std::string& LimitText() const { return m_limitText; }
    bool SuccessorCamera() const { return m_successor; }
    // The binning choices this model offers.
    virtual int BinningChoices() const { return 3; }

protected:
    virtual int SetBinningFromCode(int32_t code) const;
    virtual std::string GetBinningCode() const;
    virtual void ApplyExposureMode();
    virtual void ApplyExposureLimit();
    virtual void LoadExposureSettings() {}
    virtual void SaveExposureSettings() {}
    // The base version rejects every text and leaves both output arguments as they were.
    virtual int ValidateExposureLimit(int, std::string*, int*) { return 0; }
    void sendBinning();

    // Index, not factor: 0 off, 1 for 2x2, 2 for 4x4, 3 for 8x8. The -1 before the first load
    // differs from each choice.
    int m_binning = -1;
    // Index again: 1 means 2 frames and 2 means 4.
    int m_frameAverage = 0;
    bool m_realExposure = false;
    int m_accumulation = 0;
    int m_limit = 1;
    int m_quality = 0;
    // While set, LimitEditChanged sends nothing and ChooseQuality returns at once.
    bool m_spinGuard = false;
    bool m_successor = false;
    // Text as typed, which may differ from m_limit until the edit loses focus.
    std::string m_limitText = "1";
};

using VornPreviewPage = PreviewPage;

class KeloPreviewPage : public PreviewPage {
public:
    explicit KeloPreviewPage(IPageHost& host);
    // Raises the upper bound of the clamp in sendBinning to 3.
    int BinningChoices() const override { return 4; }

protected:
    int SetBinningFromCode(int32_t code) const override;
    std::string GetBinningCode() const override;
    void ApplyExposureMode() override;
    void ApplyExposureLimit() override;
    void LoadExposureSettings() override;
    void SaveExposureSettings() override;
    int ValidateExposureLimit(int quiet, std::string* notice, int* value) override;
};

}  // namespace controller::pages
