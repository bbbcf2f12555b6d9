#pragma once
// The level page: the camera's tone curve per channel (input shadow, gamma, highlight, output
// shadow, highlight), three sets of levels (A in use, B held back, C as loaded) and the default
// record D, automatic levels, the option of what the levels act on, and the live and snapshot
// histograms.
#include <array>
#include <vector>

#include "controller/pages/page_framework.h"
#include "controller/pages/range_chooser.h"

namespace controller::pages {

enum LevelControl : int32_t {
    kSnapshotHistogram = 1137, kLiveHistogram = 1131, kCopyButton = 1334, kClearButton = 1335, kMaxText = 1367,
    kMinText = 1368, kInputChooser = 1239, kOutputChooser = 1238, kChannelList = 1130, kChannelLabel = 1366,
    kInputShadowEdit = 1132, kInputGammaEdit = 1133, kInputHighlightEdit = 1134, kOutputShadowEdit = 1135,
    kOutputHighlightEdit = 1136, kResetButton = 1227, kOptionList = 1336, kAutoLevelCheck = 1442,
};

using LevelRecord = LevelChannel;
using Histogram = std::array<uint32_t, 256>;

// Which histogram channels to draw and the count the height is scaled to.
struct HistogramRange {
    int first = 0, last = 0;
    uint32_t maximum = 0;
};

// The corrections made to a stored record when it is loaded.
LevelRecord CorrectLevelRecord(LevelRecord record);
// The line of one histogram channel in a control of `width` x `height` (left, bottom first):
// (left + j, bottom - height x count[j] / maximum) for j = 0..255, then the right edge. A maximum
// of 0 (an empty histogram) draws the line along the bottom.
std::vector<std::pair<int, int>> HistogramLine(const Histogram& counts, uint32_t maximum, int width, int height);

class LevelPage : public SettingsPage {
public:
    enum Action { kActionReset = 0, kActionAutoOff = 1, kActionAutoOn = 2, kActionToDisplay = 3, kActionFromDisplay = 4 };
    static constexpr LevelRecord kDefault{0, 1.0, 255, 0, 255};

    explicit LevelPage(IPageHost& host);
    std::string Title() const override { return "Level"; }
    ControlTable Tooltips() const override;

    void InitFromSettings();
    void LoadFromSettings() override;
    void SaveToSettings() override;
    void UpdateControlStates() override;
    void OnSetActive() override;
    void ApplyToCamera() override { ApplyLevels(); }

    void ApplyLevels();
    virtual void ApplyChannel();
    // Called for every live frame while the page is active.
    void DrawHistogram();
    const LevelSet& GetLevelSet(int second) const;
    void ExchangeLevelSets(int toCapture);
    virtual int GetChannelCount() const { return 4; }

    // ---- the page's controls ----
    void SelectChannel(int channel);
    void ClickAutoLevel(bool on);
    void ChooseOption(int option);
    void Reset() { RunAction(kActionReset); }
    void CopySnapshot() { m_snapshotRequest = m_snapshotShown = true; }
    void ClearSnapshot();
    // An edit's text changed (typing, or a chooser writing it).
    void EditChanged(int32_t control, const std::string& text);
    // An edit lost the focus: every value brought into its range, with a notice.
    void EditFocusLost();
    void RunAction(int action);

    // ---- what the widget shows ----
    int Channel() const { return m_channel; }
    int Option() const { return m_option; }
    bool AutoLevel() const { return m_autoLevel; }
    const std::string& EditText(int32_t control) const;
    const LevelRecord& Record(int set, int channel) const;  // set 0 A, 1 B, 2 C
    const Histogram& LiveHistogram(int channel) const { return m_live[size_t(channel)]; }
    const Histogram& SnapshotHistogram(int channel) const { return m_snapshot[size_t(channel)]; }
    HistogramRange LiveRange() const { return m_liveRange; }
    HistogramRange SnapshotRange() const { return m_snapshotRange; }
    bool SnapshotShown() const { return m_snapshotShown; }
    const std::string& MinText() const { return m_minText; }
    const std::string& MaxText() const { return m_maxText; }
    InputScopeChooser& InputChooser() { return m_input; }
    ScopeChooser& OutputChooser() { return m_output; }
    // The channel list's items: (text, data).
    virtual std::vector<std::pair<std::string, int>> ChannelItems() const;

    // Counts of live histograms drawn, and the widget's repaint of the histograms after each.
    uint64_t histogramsDrawn = 0;
    std::function<void()> histogramReady;

protected:
    virtual int SetChannelFromCode(int32_t code) const;
    virtual std::string GetChannelCode() const;
    virtual HistogramRange GetHistogramRange(const std::array<uint32_t, 3>& peaks) const;
    virtual int32_t GetCameraChannel() const { return m_channel; }
    virtual int GetMinMaxChannel() const;
    virtual ControlTable StoppedTable() const;
    virtual ControlTable EditTable() const;
    virtual ControlTable AutoTable() const;
    virtual ControlTable DisplayTable() const;
    void sendRecord(tagCAM_IP_LEVEL_ADJUST_EX record);
    void rewriteEdits();
    void actOnChannel(int action, int channel);

    int m_channel = 0;
    LevelSet m_a{}, m_b{}, m_c{};
    bool m_autoLevel = false;
    int m_option = 0;
    bool m_writing = false;  // the page itself writes its edits
    bool m_inFocusLost = false;
    bool m_snapshotRequest = false, m_snapshotShown = false;
    HistogramRange m_snapshotRange, m_liveRange;
    std::array<Histogram, 3> m_snapshot{}, m_live{};
    std::string m_minText, m_maxText;
    std::array<std::string, 5> m_edits;
    InputScopeChooser m_input;
    ScopeChooser m_output;
    bool m_histogramFailing = false, m_minMaxFailing = false;
};

// Colour model: RGB, R, G, B; inputs x 8, outputs x 4 for the camera.
class VornLevelPage : public LevelPage {
public:
    using LevelPage::LevelPage;
};

// Successor colour model: inputs x 4095 / 255, outputs x 1023 / 255.
class XaloLevelPage : public VornLevelPage {
public:
    using VornLevelPage::VornLevelPage;
    void ApplyChannel() override;
};

// Monochrome model: one grey channel, every value x 16.
class KeloLevelPage : public LevelPage {
public:
    using LevelPage::LevelPage;
    void ApplyChannel() override;
    int GetChannelCount() const override { return 1; }
    std::vector<std::pair<std::string, int>> ChannelItems() const override { return {{"", 0}}; }

protected:
    int SetChannelFromCode(int32_t) const override { return 0; }
    std::string GetChannelCode() const override { return "Y"; }
    HistogramRange GetHistogramRange(const std::array<uint32_t, 3>& peaks) const override {
        return {2, 2, peaks[2]};
    }
    int32_t GetCameraChannel() const override { return 1; }
    int GetMinMaxChannel() const override { return 0; }
    ControlTable StoppedTable() const override;
    ControlTable EditTable() const override;
    ControlTable AutoTable() const override;
    ControlTable DisplayTable() const override;
};

}  // namespace controller::pages
