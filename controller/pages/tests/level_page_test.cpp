// The level page and its range choosers without a window.
#include "controller/pages/tests/page_test_support.h"

using namespace controller::pages;
using pagestest::FakeHost;

namespace {

// A bad value isn't moved to the nearest limit. Gamma 12.0 becomes 0.1, the smallest, and
// highlight 400 becomes shadow + 2, not 255. Output shadow 254 falls back to 0 and leaves
// highlight 30 valid. The last row shows the least gap of 2 on both pairs: 10 and 10 become 10 and
// 12, 100 and 100 become 100 and 102.
TEST(LevelPage, StoredRecordsAreCorrectedWhenLoaded) {
    struct Case {
        LevelRecord stored, loaded;
    } cases[] = {
        {{0, 12.0, 255, 0, 255}, {0, 0.1, 255, 0, 255}},     // gamma out of range
        {{0, 1.0, 400, 0, 255}, {0, 1.0, 2, 0, 255}},        // highlight out of range, shadow 0 keeps it
        {{253, 1.0, 100, 0, 255}, {253, 1.0, 255, 0, 255}},  // shadow above highlight
        {{-4, 1.0, 255, 254, 30}, {0, 1.0, 255, 0, 30}},
        {{10, 1.0, 10, 100, 100}, {10, 1.0, 12, 100, 102}},
    };
    for (const Case& c : cases) EXPECT_EQ(c.loaded, CorrectLevelRecord(c.stored));
}

TEST(LevelPage, EachModelScalesItsRecordForTheCamera) {
    // The same record, 10 to 200 in and 2 to 240 out, in each model's units. Kelomo multiplies all
    // four by 16: 160, 3200, 32, 3840. Vorn uses 8 for the input and 4 for the output: 80, 1600,
    // 8, 960. The Xalo numbers fit 4095/255 and 1023/255 with the fraction dropped: 200 gives 3211
    // and 240 gives 962.
    const std::pair<const char*, const char*> cases[] = {{"Kelomo:1", "SetLuminanceLevel(1,160,3200,1.5,32,3840)"},
                                                          {"Vorn:1", "SetLuminanceLevel(0,80,1600,1.5,8,960)"},
                                                          {"Xalo:1", "SetLuminanceLevel(0,160,3211,1.5,8,962)"}};
    for (const auto& [camera, call] : cases) {
        FakeHost host(camera);
        // The store has to be filled before InitFromSettings, which takes the levels from it.
        pagestest::LoadStore(host, "[Level Adjustment]\nInputShadowRGB=10\nInputGammaRGB=1.5\nInputHighlightRGB=200\n"
                                   "OutputShadowRGB=2\nOutputHighlightRGB=240\n");
        auto page = CreateLevelPage(camera, host);
        page->InitFromSettings();
        page->ApplyChannel();
        // The list hasn't been cleared since the page was made, so this also proves that loading
        // the settings sends nothing.
        EXPECT_EQ(std::vector<std::string>{call}, host.manager.calls) << camera;
        host.manager.Clear();
        // Unlike ApplyChannel, this sends one call for each channel of the model.
        page->ApplyLevels();
        EXPECT_EQ(size_t(page->GetChannelCount()), host.manager.calls.size()) << camera;
    }
}

TEST(LevelPage, TypingOutOfRangeWaitsForTheFocusToLeave) {
    FakeHost host;
    pagestest::LoadStore(host, "");
    VornLevelPage page(host);
    page.InitFromSettings();
    page.OnSetActive();
    // 254 is one too many: the highlight is 255 and the shadow must stay 2 below it. While the
    // user is typing, the value is neither sent nor stored, because it may be a step towards a
    // valid one.
    page.EditChanged(kInputShadowEdit, "254");
    EXPECT_TRUE(host.manager.calls.empty());
    EXPECT_EQ(0, page.Record(0, 0).inputShadow);
    // Leaving the field settles it: the value is cut to 253, the edit is rewritten, the user gets
    // one notice with the name and range, and the levels are sent once.
    page.EditFocusLost();
    EXPECT_EQ(253, page.Record(0, 0).inputShadow);
    EXPECT_EQ("253", page.EditText(kInputShadowEdit));
    ASSERT_EQ(1u, host.notices.size());
    EXPECT_NE(std::string::npos, host.notices[0].find("Input Shadow"));
    EXPECT_NE(std::string::npos, host.notices[0].find("0 - 253"));
    EXPECT_EQ(1u, host.manager.Calls("SetLuminanceLevel").size());
    // A value in range is sent as it is typed.
    host.manager.Clear();
    // The shadow of 253 is still in force: 253 * 8 = 2024 and 255 * 8 = 2040 for the input, 200 *
    // 4 = 800 for the output.
    page.EditChanged(kOutputHighlightEdit, "200");
    EXPECT_EQ(std::vector<std::string>{"SetLuminanceLevel(0,2024,2040,1,0,800)"}, host.manager.calls);
}

TEST(LevelPage, PreviewOnlySendsDefaultsForACaptureAndTheUsersLevelsAfter) {
    FakeHost host;
    pagestest::LoadStore(host, "[Level Adjustment]\nInputShadowRGB=20\n[AutoLevel]\nAutoLevelMode=Preview\n");
    VornLevelPage page(host);
    page.InitFromSettings();
    // "Preview" in the store is option 2, on which the exchange below depends.
    ASSERT_EQ(2, page.Option());
    // 1 puts the defaults in place for the capture: input 0 to 255 * 8 = 2040, output 0 to 255 * 4
    // = 1020.
    page.ExchangeLevelSets(1);
    EXPECT_EQ("SetLuminanceLevel(0,0,2040,1,0,1020)", host.manager.calls.front());
    host.manager.Clear();
    // 0 brings the user's levels back, with the shadow at 20 * 8 = 160. Set 0 must hold them again
    // too, or later edits would start from the defaults.
    page.ExchangeLevelSets(0);
    EXPECT_EQ("SetLuminanceLevel(0,160,2040,1,0,1020)", host.manager.calls.front());
    EXPECT_EQ(20, page.GetLevelSet(0)[0].inputShadow);
}

TEST(LevelPage, ResetAndActionsVisitTheCurrentChannelLast) {
    FakeHost host;
    pagestest::LoadStore(host, "[Level Adjustment]\nInputShadowGreen=30\n");
    VornLevelPage page(host);
    page.InitFromSettings();
    page.OnSetActive();
    // A channel other than 0 is needed here; with channel 0 current, a plain reversed loop could
    // pass as well.
    page.SelectChannel(2);
    // Leaves only the calls of Reset to be counted.
    host.manager.Clear();
    page.Reset();
    ASSERT_EQ(4u, host.manager.calls.size());
    // Only the start of the text is compared, so the channel is checked and not the levels. The
    // order of the two calls in the middle is left open.
    EXPECT_EQ(0u, host.manager.calls[3].rfind("SetLuminanceLevel(2,", 0)) << host.manager.calls[3];
    EXPECT_EQ(0u, host.manager.calls[0].rfind("SetLuminanceLevel(3,", 0));
    EXPECT_EQ(0, page.Record(0, 2).inputShadow);
    // Monochrome: channel 0 only.
    FakeHost mono("Kelomo:1");
    pagestest::LoadStore(mono, "[Level Adjustment]\nInputShadowRGB=30\n");
    KeloLevelPage kelo(mono);
    kelo.InitFromSettings();
    kelo.Reset();
    // The page's record is channel 0, but the camera is told channel 1. Full range is 255 * 16 =
    // 4080 on both sides.
    EXPECT_EQ(std::vector<std::string>{"SetLuminanceLevel(1,0,4080,1,0,4080)"}, mono.manager.calls);
}

TEST(LevelPage, AutomaticLevelsAndTheDisplayOptionKeepTheirSets) {
    FakeHost host;
    pagestest::LoadStore(host, "[Level Adjustment]\nInputShadowRGB=20\nOutputShadowRGB=10\n");
    VornLevelPage page(host);
    page.InitFromSettings();
    page.OnSetActive();
    // Automatic levels put the defaults in set 0 and park the user's levels in set 1, from where
    // switching off restores them.
    page.ClickAutoLevel(true);
    EXPECT_EQ(LevelPage::kDefault, page.Record(0, 0));
    EXPECT_EQ(20, page.Record(1, 0).inputShadow);
    page.ClickAutoLevel(false);
    EXPECT_EQ(20, page.Record(0, 0).inputShadow);
    page.ChooseOption(1);  // apply to display: the output goes neutral, kept in C
    EXPECT_EQ(0, page.Record(0, 0).outputShadow);
    EXPECT_EQ(10, page.Record(2, 0).outputShadow);
    // Leaving the option has to bring back the output shadow of 10, which shows that the neutral
    // output didn't overwrite the user's value for good.
    page.ChooseOption(0);
    EXPECT_EQ(10, page.Record(0, 0).outputShadow);
}

TEST(LevelPage, EnableTablesByStateAndModel) {
    struct Case {
        const char* camera;
        bool stopped, raw, autoLevel;
        int option;
        // Columns as the rows show them: stopped live view or raw capture disables all four.
        // Automatic levels leave just the channel list, option 1 takes away only the outputs, and
        // Kelomo has no channel to choose.
        bool channel, inputs, outputs, reset;
    } cases[] = {
        {"Vorn:1", true, false, false, 0, false, false, false, false},
        {"Vorn:1", false, true, false, 0, false, false, false, false},
        {"Vorn:1", false, false, false, 0, true, true, true, true},
        {"Vorn:1", false, false, true, 0, true, false, false, false},
        {"Vorn:1", false, false, false, 1, true, true, false, true},
        {"Kelomo:1", false, false, false, 0, false, true, true, true},
    };
    for (const Case& c : cases) {
        FakeHost host(c.camera);
        auto page = CreateLevelPage(c.camera, host);
        page->InitFromSettings();
        // The host's state is set before the page is activated, so that the page starts out with
        // it.
        host.liveStopped = c.stopped;
        host.capture.raw = c.raw;
        page->OnSetActive();
        if (c.autoLevel) page->ClickAutoLevel(true);
        page->ChooseOption(c.option);
        EXPECT_EQ(c.channel, page->IsEnabled(kChannelList)) << c.camera;
        EXPECT_EQ(c.inputs, page->IsEnabled(kInputGammaEdit)) << c.camera;
        EXPECT_EQ(c.outputs, page->IsEnabled(kOutputChooser)) << c.camera;
        EXPECT_EQ(c.reset, page->IsEnabled(kResetButton)) << c.camera;
        // The check box depends on live view and raw only. It must stay enabled while automatic
        // levels are on, or the user couldn't switch them off.
        EXPECT_EQ(!c.stopped && !c.raw, page->IsEnabled(kAutoLevelCheck)) << c.camera;
    }
}

TEST(LevelPage, HistogramRangesAndAnEmptyHistogram) {
    FakeHost host;
    VornLevelPage page(host);
    page.InitFromSettings();
    page.OnSetActive();
    // One filled bin per colour, each with a different count, so that a wrong colour shows up in
    // the maximum.
    host.manager.histogram[0][10] = 50, host.manager.histogram[1][20] = 80, host.manager.histogram[2][30] = 20;
    host.manager.peaks[0] = 10, host.manager.peaks[1] = 20, host.manager.peaks[2] = 30;
    // Channel, first and last colour, highest count. Channel 0 covers colours 0 to 2 and finds 80;
    // channels 1 to 3 cover one colour each, so channel 1 is colour 0 with 50.
    const std::tuple<int, int, int, uint32_t> cases[] = {{0, 0, 2, 80}, {1, 0, 0, 50}, {2, 1, 1, 80}, {3, 2, 2, 20}};
    for (const auto& [channel, first, last, maximum] : cases) {
        page.SelectChannel(channel);
        // The fake adds its counts to the page's bins, so the page must start each drawing from
        // zero. Otherwise the second round would find 100 in place of 50.
        page.DrawHistogram();
        EXPECT_EQ(first, page.LiveRange().first);
        EXPECT_EQ(last, page.LiveRange().last);
        EXPECT_EQ(maximum, page.LiveRange().maximum);
    }
    EXPECT_EQ("3", page.MinText());
    EXPECT_EQ("250", page.MaxText());
    // An empty histogram lies on the bottom; a full one reaches the top.
    Histogram counts{};
    // With a height of 75 the bottom row is 74. The maximum is 0 here, so the scaling has to cope
    // without dividing by it.
    for (const auto& [x, y] : HistogramLine(counts, 0, 256, 75)) EXPECT_EQ(74, y);
    counts[5] = 100;
    const auto line = HistogramLine(counts, 100, 256, 75);
    // Bin 5 is at index 6, as the line has one extra point in front of the bins. 100 out of 100
    // reaches the top row, 0.
    EXPECT_EQ(std::make_pair(5, 0), line[6]);
    EXPECT_EQ(std::make_pair(255, 74), line.back());
    // A failing histogram is reported once, not for every frame.
    host.manager.failing = {"ComputeLiveHistogram"};
    for (int frame = 0; frame < 10; ++frame) page.DrawHistogram();
    EXPECT_EQ(std::vector<std::string>{"Failed to create histogram."}, host.shown);
}

TEST(RangeChooser, MarkersStayApartAndInRange) {
    ScopeChooser chooser;
    chooser.SetWidth(276);
    // A gap of 1 is refused with 0 and a gap of 2 accepted with 1. The setters refuse a bad
    // position; they don't move it to the nearest good one.
    EXPECT_EQ(0, chooser.SetHigh(chooser.Low() + 1, 0, 0));
    EXPECT_EQ(1, chooser.SetHigh(chooser.Low() + 2, 0, 0));
    EXPECT_EQ(0, chooser.SetLow(-1, 0, 0));
    EXPECT_EQ(0, chooser.SetLow(chooser.High() - 1, 0, 0));
    // One pixel is one level on a 276-pixel chooser.
    EXPECT_EQ(10, chooser.XOf(0));
    EXPECT_EQ(138, chooser.XOf(128));
    EXPECT_EQ(128, chooser.ValueAt(138));
    std::vector<std::string> written;
    int called = 0;
    chooser.Place(0, 255);
    // The callbacks are attached after Place, so only the two moves below can reach them.
    chooser.lowEdit = [&](const std::string& text) { written.push_back("low " + text); };
    chooser.highEdit = [&](const std::string& text) { written.push_back("high " + text); };
    chooser.changed = [&](int, int) { ++called; };
    // With both flags at 1 the move writes its edit and reports a change; with both at 0 the next
    // one does neither.
    chooser.SetLow(40, 1, 1);
    chooser.SetHigh(200, 0, 0);
    EXPECT_EQ(std::vector<std::string>{"low 40"}, written);
    EXPECT_EQ(1, called);
}

TEST(RangeChooser, GammaMarkerOnALogarithmicScale) {
    InputScopeChooser chooser;
    chooser.SetWidth(276);
    // Positions 1 to 254 run evenly in the logarithm from 0.1 to 10. Position 127 is just below
    // the middle, 127.5, where gamma is 1: 10^(-1 + 2 * 126 / 253) is about 0.991.
    EXPECT_NEAR(0.1, chooser.GammaAt(1), 1e-9);
    EXPECT_NEAR(10.0, chooser.GammaAt(254), 1e-9);
    EXPECT_NEAR(0.99, chooser.GammaAt(127), 0.005);
    // The gamma marker has to stay strictly between the ends, so the positions of both range
    // markers are refused.
    EXPECT_EQ(0, chooser.SetGammaMarker(0, 0, 0));
    EXPECT_EQ(0, chooser.SetGammaMarker(255, 0, 0));
    // A gamma of 0 or below has no logarithm: it is taken as the smallest gamma.
    for (double gamma : {0.0, -3.0, 0.1}) {
        chooser.SetGamma(gamma, 0, 0);
        EXPECT_DOUBLE_EQ(0.1, chooser.Gamma());
        EXPECT_EQ(1, chooser.GammaPosition());
    }
    chooser.SetGamma(50.0, 0, 0);
    // Values set directly stop at 9.99, a little under the 10.0 of the last position.
    EXPECT_DOUBLE_EQ(9.99, chooser.Gamma());
}

TEST(RangeChooser, DraggingPicksTheMarkerUnderTheMouse) {
    InputScopeChooser chooser;
    chooser.SetWidth(276);
    chooser.Place(50, 200);
    chooser.SetGamma(1.0, 0, 0);
    const int gammaBefore = chooser.GammaPosition();
    // Three pixels beside the marker still count as a hit.
    chooser.MouseDown(chooser.XOf(50) - 3);
    EXPECT_EQ(ScopeChooser::kDragLow, chooser.DragState());
    chooser.MouseMove(chooser.XOf(80));
    EXPECT_EQ(80, chooser.Low());
    EXPECT_NE(gammaBefore, chooser.GammaPosition());  // the gamma keeps its value in the new range
    EXPECT_DOUBLE_EQ(1.0, chooser.Gamma());
    chooser.MouseUp();
    // Gamma 1.0 lies halfway in the range, near (80 + 200) / 2 = 140. DragState stays at kDragNone
    // for this press, yet the move takes the gamma marker to 120 and leaves both ends alone.
    chooser.MouseDown(chooser.XOf(140));  // between the markers, away from both
    EXPECT_EQ(ScopeChooser::kDragNone, chooser.DragState());
    chooser.MouseMove(chooser.XOf(120));
    EXPECT_EQ(80, chooser.Low());
    EXPECT_EQ(200, chooser.High());
    EXPECT_EQ(120, chooser.GammaPosition());
    // No MouseUp came in between, so the new press has to replace the earlier one. Four pixels to
    // the right still catch the high marker.
    chooser.MouseDown(chooser.XOf(200) + 4);
    EXPECT_EQ(ScopeChooser::kDragHigh, chooser.DragState());
}

}  // namespace
