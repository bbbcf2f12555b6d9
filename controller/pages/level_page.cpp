/*
 * Edits level records per channel, scales them to the camera's ranges and draws the live
 * histogram. Set m_a is what the page shows and sends, while m_b and m_c hold values put aside
 * when auto level or the option changes what may be applied. Typed text and chooser moves end in
 * the current channel's record and then in ApplyChannel, which the models override for their own
 * scaling. ApplyChannel works on m_channel, so loops over channels move that field and must
 * restore it. The flag m_writing keeps the page's own updates of the edits from being applied as
 * user input.
 */
#include "controller/pages/level_page.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "controller/app/store_keywords.h"
#include "controller/pages/page_strings.h"
#include "controller/support/reports.h"
#include "controller/support/string_table.h"

namespace controller::pages {
namespace {

constexpr int kGroupChannel = 21, kGroupAutoLevelMode = 22;
constexpr int32_t kCodeR = 47, kCodeG = 48, kCodeB = 49, kCodePreview = 74, kCodeManager = 76;

// Each state lists the same controls and differs only in the five group switches, so changing
// tables leaves no control in an earlier state.
#define ROWS(channel, inputs, outputs, buttons, options)                                                       \
    {kChannelList, channel}, {kChannelLabel, channel}, {kInputShadowEdit, inputs}, {kInputGammaEdit, inputs},  \
        {kInputHighlightEdit, inputs}, {kInputChooser, inputs}, {kOutputShadowEdit, outputs},                  \
        {kOutputHighlightEdit, outputs}, {kOutputChooser, outputs}, {kResetButton, buttons},                  \
        {kCopyButton, buttons}, {kClearButton, buttons}, {kMaxText, buttons}, {kMinText, buttons},            \
        {kOptionList, options}, {kAutoLevelCheck, options}, {0, 0}
constexpr ControlRow kStopped[] = {ROWS(0, 0, 0, 0, 0)};
constexpr ControlRow kEdit[] = {ROWS(1, 1, 1, 1, 1)};
constexpr ControlRow kAuto[] = {ROWS(1, 0, 0, 0, 1)};
// With option 1 the output edits are disabled, matching the records, whose output pair is held at
// the defaults meanwhile.
constexpr ControlRow kDisplay[] = {ROWS(1, 1, 0, 1, 1)};
// The monochrome model has one channel: its list stays disabled.
constexpr ControlRow kKeloStopped[] = {ROWS(0, 0, 0, 0, 0)};
constexpr ControlRow kKeloEdit[] = {ROWS(0, 1, 1, 1, 1)};
constexpr ControlRow kKeloAuto[] = {ROWS(0, 0, 0, 0, 1)};
constexpr ControlRow kKeloDisplay[] = {ROWS(0, 1, 0, 1, 1)};
#undef ROWS
constexpr ControlRow kTips[] = {{kLiveHistogram, 61635},      {kInputChooser, 61634},    {kOutputChooser, 61556},
                                {kChannelList, 61555},        {kInputShadowEdit, 61549}, {kInputGammaEdit, 61550},
                                {kInputHighlightEdit, 61551}, {kOutputShadowEdit, 61552}, {kOutputHighlightEdit, 61553},
                                {kResetButton, 61554},        {kSnapshotHistogram, 61799}, {kCopyButton, 61800},
                                {kClearButton, 61801},        {kOptionList, 61849},      {kAutoLevelCheck, 61802},
                                {0, 0}};

// Channels in the order an action visits them: the current one last.
constexpr int kVisitOrder[4][4] = {{3, 2, 1, 0}, {3, 2, 0, 1}, {3, 1, 0, 2}, {2, 1, 0, 3}};

std::string gammaText(double gamma) {
    char text[32];
    std::snprintf(text, sizeof text, "%1.2f", gamma);
    return text;
}

bool within(double value, double low, double high) { return value >= low && value <= high; }

}  // namespace

// Each value is brought into its own range first and the pairs are ordered afterwards. An input
// highlight of 300 becomes 2, and with a shadow of 10 it then becomes 12. A NaN gamma fails the
// range test and becomes 0.1.
LevelRecord CorrectLevelRecord(LevelRecord r) {
    if (!within(r.inputShadow, 0, 253)) r.inputShadow = 0;
    if (!within(r.inputGamma, 0.1, 9.99)) r.inputGamma = 0.1;
    if (!within(r.inputHighlight, 2, 255)) r.inputHighlight = 2;
    if (!within(r.outputShadow, 0, 253)) r.outputShadow = 0;
    if (!within(r.outputHighlight, 2, 255)) r.outputHighlight = 2;
    if (r.inputShadow >= r.inputHighlight) r.inputHighlight = std::min(r.inputShadow + 2, 255);
    if (r.outputShadow >= r.outputHighlight) r.outputHighlight = std::min(r.outputShadow + 2, 255);
    return r;
}

std::vector<std::pair<int, int>> HistogramLine(const Histogram& counts, uint32_t maximum, int width, int height) {
    std::vector<std::pair<int, int>> line;
    // Room for 256 bins plus the two bottom corners that close the outline.
    line.reserve(258);
    const int bottom = height - 1;
    line.emplace_back(0, bottom);
    for (int j = 0; j < 256; ++j) {
        // No count to scale to: the line stays on the bottom (an empty histogram).
        const int64_t rise = maximum == 0 ? 0 : int64_t(bottom) * std::min(counts[size_t(j)], maximum) / maximum;
        // With a height of 101, a maximum of 200 and a count of 50, the rise is 100 * 50 / 200 =
        // 25 and the point lies at 75. Counts above the maximum are cut to it, so the line stays
        // inside the height.
        line.emplace_back(j, bottom - int(rise));
    }
    line.emplace_back(width - 1, bottom);
    return line;
}

LevelPage::LevelPage(IPageHost& host) : SettingsPage(PageKind::Level, host) {
    m_b.fill(kDefault);
    m_input.SetWidth(276);
    m_output.SetWidth(276);
    // The choosers write their values into the edits, which the page then reads like typed text.
    auto writer = [this](int32_t control) {
        // The closure keeps its control id, whose distance from the first edit is the index into
        // m_edits. While rewriteEdits runs, EditChanged stores the text but stops before the
        // record.
        return [this, control](const std::string& text) {
            m_edits[size_t(control - kInputShadowEdit)] = text;
            EditChanged(control, text);
        };
    };
    m_input.lowEdit = writer(kInputShadowEdit);
    m_input.highEdit = writer(kInputHighlightEdit);
    m_input.gammaEdit = writer(kInputGammaEdit);
    m_output.lowEdit = writer(kOutputShadowEdit);
    m_output.highEdit = writer(kOutputHighlightEdit);
    // The output pair is put in the record and sent here at once; the input chooser has no such
    // handler and relies on its edit writers.
    m_output.changed = [this](int low, int high) {
        LevelRecord& record = m_a[size_t(m_channel)];
        record.outputShadow = low, record.outputHighlight = high;
        ApplyChannel();
    };
}

ControlTable LevelPage::Tooltips() const { return kTips; }
ControlTable LevelPage::StoppedTable() const { return kStopped; }
ControlTable LevelPage::EditTable() const { return kEdit; }
ControlTable LevelPage::AutoTable() const { return kAuto; }
ControlTable LevelPage::DisplayTable() const { return kDisplay; }
ControlTable KeloLevelPage::StoppedTable() const { return kKeloStopped; }
ControlTable KeloLevelPage::EditTable() const { return kKeloEdit; }
ControlTable KeloLevelPage::AutoTable() const { return kKeloAuto; }
ControlTable KeloLevelPage::DisplayTable() const { return kKeloDisplay; }

std::vector<std::pair<std::string, int>> LevelPage::ChannelItems() const {
    return {{"RGB", 0}, {"R", 1}, {"G", 2}, {"B", 3}};
}

int LevelPage::SetChannelFromCode(int32_t code) const {
    // A code that matches none of the three colours selects channel 0, the combined RGB entry.
    return code == kCodeR ? 1 : code == kCodeG ? 2 : code == kCodeB ? 3 : 0;
}

std::string LevelPage::GetChannelCode() const {
    static const char* const codes[] = {"RGB", "R", "G", "B"};
    return codes[std::clamp(m_channel, 0, 3)];
}

HistogramRange LevelPage::GetHistogramRange(const std::array<uint32_t, 3>& peaks) const {
    switch (m_channel) {
    case 1: return {0, 0, peaks[0]};
    case 2: return {1, 1, peaks[1]};
    case 3: return {2, 2, peaks[2]};
    // The combined view covers all three colours and scales them to the highest peak, so their
    // curves stay comparable; a single colour uses its own peak.
    default: return {0, 2, std::max({peaks[0], peaks[1], peaks[2]})};
    }
}

// The page counts RGB as 0 and the colours from 1, while the camera call takes -1 for all and
// colours from 0; G, page channel 2, becomes 1.
int LevelPage::GetMinMaxChannel() const { return m_channel == 0 ? -1 : m_channel - 1; }

const std::string& LevelPage::EditText(int32_t control) const {
    return m_edits[size_t(std::clamp(control - kInputShadowEdit, 0, 4))];
}

const LevelRecord& LevelPage::Record(int set, int channel) const {
    const LevelSet& levels = set == 0 ? m_a : set == 1 ? m_b : m_c;
    return levels[size_t(std::clamp(channel, 0, 3))];
}

void LevelPage::InitFromSettings() {
    // LoadFromSettings fills only the first GetChannelCount() records, so this gives the remaining
    // ones a defined value.
    m_a.fill(LevelRecord{0, 0.0, 0, 0, 0});
    LoadFromSettings();
}

void LevelPage::LoadFromSettings() {
    app::SettingsStore& s = store();
    m_channel = SetChannelFromCode(s.groups[kGroupChannel].valueCode);
    // The applied set and m_c both start from the corrected stored record; m_b is not touched by
    // loading.
    for (int c = 0; c < GetChannelCount(); ++c) m_a[size_t(c)] = m_c[size_t(c)] = CorrectLevelRecord(s.levels[size_t(c)]);
    const int32_t option = s.groups[kGroupAutoLevelMode].valueCode;
    // Any other code counts as option 0, which SaveToSettings writes as "Picture".
    m_option = option == kCodeManager ? 1 : option == kCodePreview ? 2 : 0;
    m_autoLevel = s.autoLevel != 0;
    rewriteEdits();
}

void LevelPage::SaveToSettings() {
    app::SettingsStore& s = store();
    app::SetGroupKeyword(s, kGroupChannel, GetChannelCode());
    s.levels = m_a;
    app::SetGroupKeyword(s, kGroupAutoLevelMode, m_option == 1 ? "ZephManager" : m_option == 2 ? "Preview" : "Picture");
    s.autoLevel = m_autoLevel;
}

// The record is taken by value, so the camera call gets a pointer to a private copy that lives
// until this method returns.
void LevelPage::sendRecord(tagCAM_IP_LEVEL_ADJUST_EX record) {
    CAbstractCameraManager* camera = manager();
    if (camera == nullptr || !camera->SetLuminanceLevel(&record)) ReportMessage(1, IDS_LEVEL_FAILED, kShowBox);
}

void LevelPage::ApplyChannel() {
    const LevelRecord& r = m_a[size_t(m_channel)];
    // Inputs are multiplied by 8 and outputs by 4, so 255 becomes 2040 and 1020.
    sendRecord({GetCameraChannel(), r.inputShadow * 8, r.inputHighlight * 8, r.inputGamma, r.outputShadow * 4,
                r.outputHighlight * 4});
}

void XaloLevelPage::ApplyChannel() {
    const LevelRecord& r = m_a[size_t(m_channel)];
    // Multiplying before dividing keeps the precision of integer arithmetic: 255 maps exactly to
    // 4095 and 1023, and an input of 128 gives 524160 / 255, cut to 2055.
    sendRecord({GetCameraChannel(), r.inputShadow * 4095 / 255, r.inputHighlight * 4095 / 255, r.inputGamma,
                r.outputShadow * 1023 / 255, r.outputHighlight * 1023 / 255});
}

void KeloLevelPage::ApplyChannel() {
    // With a single channel the first record is used whatever m_channel says, and both pairs take
    // the same factor: 255 becomes 4080.
    const LevelRecord& r = m_a[0];
    sendRecord({GetCameraChannel(), r.inputShadow * 16, r.inputHighlight * 16, r.inputGamma, r.outputShadow * 16,
                r.outputHighlight * 16});
}

void LevelPage::ApplyLevels() {
    // ApplyChannel takes its record from m_channel, so the loop moves the field and the saved
    // value brings the user's selection back.
    const int current = m_channel;
    for (int c = 0; c < GetChannelCount(); ++c) {
        m_channel = c;
        ApplyChannel();
    }
    m_channel = current;
}

const LevelSet& LevelPage::GetLevelSet(int second) const {
    // The second set differs from the first only with auto level off and option 0 or 1; otherwise
    // callers get m_a for either request.
    return second != 0 && !m_autoLevel && (m_option == 0 || m_option == 1) ? m_b : m_a;
}

void LevelPage::ExchangeLevelSets(int toCapture) {
    // Calls must come in pairs, one in each direction. Moving to capture puts m_a aside in m_b and
    // leaves defaults; a second such call would overwrite the saved levels with those defaults.
    if (m_autoLevel || (m_option != 1 && m_option != 2)) return;
    for (int c = 0; c < GetChannelCount(); ++c) {
        if (toCapture) m_b[size_t(c)] = m_a[size_t(c)], m_a[size_t(c)] = kDefault;
        else m_a[size_t(c)] = m_b[size_t(c)], m_b[size_t(c)] = kDefault;
    }
    ApplyLevels();
    rewriteEdits();
    Changed();
}

void LevelPage::actOnChannel(int action, int c) {
    LevelRecord& a = m_a[size_t(c)];
    LevelRecord& b = m_b[size_t(c)];
    LevelRecord& cc = m_c[size_t(c)];
    switch (action) {
    case kActionReset: a = b = cc = kDefault; break;
    // Auto level off brings the saved record back. With option 1 the outputs must stay at default
    // in m_a, so m_b keeps only them: from a saved 10, 1.5, 200, 20, 230, m_a takes the first
    // three and m_b the last two.
    case kActionAutoOff:
        a = b;
        if (m_option == 1) {
            a.outputShadow = kDefault.outputShadow, a.outputHighlight = kDefault.outputHighlight;
            b.inputShadow = kDefault.inputShadow, b.inputGamma = kDefault.inputGamma;
            b.inputHighlight = kDefault.inputHighlight;
        } else {
            b = kDefault;
        }
        break;
    case kActionAutoOn:
        // The user's record is saved before m_a is set to the defaults. With option 1 the outputs
        // in m_a are already defaults, so the real ones come from m_c.
        b = a;
        if (m_option == 1) b.outputShadow = cc.outputShadow, b.outputHighlight = cc.outputHighlight;
        else cc = a;
        a = kDefault;
        break;
    case kActionToDisplay:
        // The full record is saved before the outputs are reset; kActionFromDisplay later takes
        // them back from m_c.
        cc = a, b = a;
        a.outputShadow = kDefault.outputShadow, a.outputHighlight = kDefault.outputHighlight;
        break;
    case kActionFromDisplay:
        // Only the outputs return, because the inputs may have been edited in the meantime and m_a
        // holds their current values.
        a.outputShadow = cc.outputShadow, a.outputHighlight = cc.outputHighlight;
        b = cc = kDefault;
        break;
    default: break;
    }
}

void LevelPage::RunAction(int action) {
    const int current = m_channel;
    const int count = GetChannelCount();
    for (int step = 0; step < 4; ++step) {
        // Starting from channel 1 the order is 3, 2, 0, 1, so the last record sent to the camera
        // is that of the selected channel. A model with one channel does a single step on record
        // 0.
        const int c = count == 1 ? 0 : kVisitOrder[std::clamp(current, 0, 3)][step];
        actOnChannel(action, c);
        m_channel = c;
        ApplyChannel();
        if (count == 1) break;
    }
    m_channel = current;
    rewriteEdits();
    UpdateControlStates();
    Changed();
}

void LevelPage::ClickAutoLevel(bool on) {
    // The flag is set first because RunAction ends in UpdateControlStates, which picks the table
    // from it.
    m_autoLevel = on;
    RunAction(on ? kActionAutoOn : kActionAutoOff);
}

void LevelPage::ChooseOption(int option) {
    const int old = m_option;
    m_option = option;
    // Only entering or leaving option 1 moves records: 0 to 1 saves the outputs, 1 to 2 restores
    // them, and 0 to 2 does neither. With auto level on, just the option changes.
    if (!m_autoLevel) {
        if (old != 1 && option == 1) RunAction(kActionToDisplay);
        else if (old == 1 && option != 1) RunAction(kActionFromDisplay);
    }
    UpdateControlStates();
    Changed();
}

void LevelPage::SelectChannel(int channel) {
    if (channel < 0 || channel >= GetChannelCount()) return;
    m_channel = channel;
    rewriteEdits();
    UpdateControlStates();
    ApplyChannel();
    Changed();
}

void LevelPage::ClearSnapshot() {
    m_snapshotShown = false;
    Changed();
}

void LevelPage::rewriteEdits() {
    // Restoring the earlier value instead of clearing the flag keeps an outer update protected
    // when this runs inside one.
    const bool wasWriting = m_writing;
    m_writing = true;
    const LevelRecord& r = m_a[size_t(m_channel)];
    m_edits = {std::to_string(r.inputShadow), gammaText(r.inputGamma), std::to_string(r.inputHighlight),
               std::to_string(r.outputShadow), std::to_string(r.outputHighlight)};
    m_input.Place(r.inputShadow, r.inputHighlight);
    m_input.SetGamma(r.inputGamma, 0, 0);
    m_output.Place(r.outputShadow, r.outputHighlight);
    m_writing = wasWriting;
}

void LevelPage::EditChanged(int32_t control, const std::string& text) {
    // The text is stored even when the edit is not acted on, so EditText returns what was last
    // reported.
    if (control >= kInputShadowEdit && control <= kOutputHighlightEdit) m_edits[size_t(control - kInputShadowEdit)] = text;
    if (!m_active || m_writing) return;
    LevelRecord& r = m_a[size_t(m_channel)];
    if (control >= kInputShadowEdit && control <= kInputHighlightEdit) {
        const int shadow = app::ParseLeadingInt(m_edits[0]);
        const double gamma = std::strtod(m_edits[1].c_str(), nullptr);
        const int highlight = app::ParseLeadingInt(m_edits[2]);
        // Each end is tested against the other end as last stored, with a gap of at least 2. With
        // a stored highlight of 200, a typed shadow of 199 is ignored: the text stays, but the
        // record and camera keep their old values until the focus leaves.
        if (!within(shadow, 0, r.inputHighlight - 2) || !within(gamma, 0.1, 9.99) ||
            !within(highlight, r.inputShadow + 2, 255))
            return;
        r.inputShadow = shadow, r.inputGamma = gamma, r.inputHighlight = highlight;
        // Placing the markers writes the edits through the closures; without the flag that would
        // come back here and be handled as new input.
        m_writing = true;
        m_input.Place(shadow, highlight);
        m_input.SetGamma(gamma, 0, 0);
        m_writing = false;
        ApplyChannel();
    } else if (control == kOutputShadowEdit || control == kOutputHighlightEdit) {
        const int shadow = app::ParseLeadingInt(m_edits[3]);
        const int highlight = app::ParseLeadingInt(m_edits[4]);
        if (!within(shadow, 0, r.outputHighlight - 2) || !within(highlight, r.outputShadow + 2, 255)) return;
        r.outputShadow = shadow, r.outputHighlight = highlight;
        m_output.Place(shadow, highlight);
        ApplyChannel();
    }
    Changed();
}

void LevelPage::EditFocusLost() {
    // The flag drops a further focus loss that arrives while this one is still being handled, for
    // instance during the notice.
    if (m_inFocusLost || !m_active) return;
    m_inFocusLost = true;
    LevelRecord& r = m_a[size_t(m_channel)];
    int shadow = app::ParseLeadingInt(m_edits[0]);
    double gamma = std::strtod(m_edits[1].c_str(), nullptr);
    // The text "nan" parses as a number, and std::clamp would pass it through because its
    // comparisons all fail.
    if (std::isnan(gamma)) gamma = 0.1;
    int highlight = app::ParseLeadingInt(m_edits[2]);
    int outShadow = app::ParseLeadingInt(m_edits[3]);
    int outHighlight = app::ParseLeadingInt(m_edits[4]);
    std::string notice;
    auto clampInt = [&](int& value, int low, int high, int32_t control, uint32_t name) {
        if (value >= low && value <= high) return;
        // std::clamp needs low <= high. If the stored highlight were 1, the shadow's upper limit
        // would be -1, and the limit used is raised to 0 instead.
        value = std::clamp(value, low, std::max(low, high));
        // Each correction replaces the text of the one before, so the user sees a single notice,
        // for the last value corrected.
        notice = FormatRangeMessage(control, name, low, high);
    };
    clampInt(shadow, 0, r.inputHighlight - 2, kInputShadowEdit, IDS_INPUT_SHADOW);
    if (!within(gamma, 0.1, 9.99)) {
        gamma = std::clamp(gamma, 0.1, 9.99);
        notice = FormatRangeMessage(kInputGammaEdit, IDS_INPUT_GAMMA, 0.1, 9.99);
    }
    clampInt(highlight, r.inputShadow + 2, 255, kInputHighlightEdit, IDS_INPUT_HIGHLIGHT);
    clampInt(outShadow, 0, r.outputHighlight - 2, kOutputShadowEdit, IDS_OUTPUT_SHADOW);
    clampInt(outHighlight, r.outputShadow + 2, 255, kOutputHighlightEdit, IDS_OUTPUT_HIGHLIGHT);
    if (!notice.empty()) {
        r = LevelRecord{shadow, gamma, highlight, outShadow, outHighlight};
        rewriteEdits();
        // During shutdown the record and edits are still corrected, but the camera is left alone
        // and no notice opens.
        if (!m_host.ShuttingDown()) {
            ApplyChannel();
            Changed();
            m_host.ShowNotice(notice);
        }
    }
    m_inFocusLost = false;
    Changed();
}

void LevelPage::UpdateControlStates() {
    if (!m_active) return;
    // A stopped view or a raw size overrides auto level, which in turn overrides the option.
    if (m_host.LiveViewStopped() || m_host.Capture().RawSizeChosen()) ApplyTable(StoppedTable());
    else if (m_autoLevel) ApplyTable(AutoTable());
    else if (m_option == 1) ApplyTable(DisplayTable());
    else ApplyTable(EditTable());
}

void LevelPage::OnSetActive() {
    m_active = true;
    rewriteEdits();
    UpdateControlStates();
    Changed();
}

void LevelPage::DrawHistogram() {
    if (!m_active) return;
    CAbstractCameraManager* camera = manager();
    if (camera == nullptr) return;
    // Clearing first keeps the previous frame's counts from being drawn as current if the call
    // below fails.
    for (Histogram& h : m_live) h.fill(0);
    int32_t peaks[3] = {0, 0, 0};
    // A failing call is reported once until it works again: it would fail for every frame.
    if (!camera->ComputeLiveHistogram(m_live[0].data(), m_live[1].data(), m_live[2].data(), &peaks[0], &peaks[1],
                                      &peaks[2])) {
        if (!m_histogramFailing) ReportMessage(1, IDS_HISTOGRAM_FAILED, kShowBox);
        m_histogramFailing = true;
    } else {
        m_histogramFailing = false;
    }
    int minimum = 0, maximum = 0;
    if (!camera->GetLiveMinMax(GetMinMaxChannel(), &minimum, &maximum)) {
        if (!m_minMaxFailing) ReportMessage(1, IDS_MINMAX_READ_FAILED, kShowBox);
        m_minMaxFailing = true;
    } else {
        m_minMaxFailing = false;
    }
    m_minText = std::to_string(minimum);
    m_maxText = std::to_string(maximum);
    std::array<uint32_t, 3> peakCounts{};
    // The peaks come back as bin positions, not counts: a peak of 120 means that the count in bin
    // 120 sets the scale. The clamp keeps the index inside the histogram.
    for (size_t c = 0; c < 3; ++c) peakCounts[c] = m_live[c][size_t(std::clamp(peaks[c], 0, 255))];
    m_liveRange = GetHistogramRange(peakCounts);
    // A requested snapshot is taken with the next drawn frame. It shares the live range but
    // computes its counts with a second call, whose peaks are not needed.
    if (m_snapshotRequest) {
        m_snapshotRange = m_liveRange;
        m_snapshotRequest = false;
        for (Histogram& h : m_snapshot) h.fill(0);
        int32_t ignored[3];
        if (!camera->ComputeLiveHistogram(m_snapshot[0].data(), m_snapshot[1].data(), m_snapshot[2].data(), &ignored[0],
                                          &ignored[1], &ignored[2]))
            ReportMessage(1, IDS_HISTOGRAM_FAILED, kShowBox);
    }
    ++histogramsDrawn;
    // The callback is optional, and calling an empty std::function would throw.
    if (histogramReady) histogramReady();
}

}  // namespace controller::pages
