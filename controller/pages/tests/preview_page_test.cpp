// The preview page without a window.
#include "controller/pages/tests/page_test_support.h"
#include "controller/support/settings_access.h"

using namespace controller::pages;
using pagestest::FakeHost;

namespace {

TEST(PreviewPage, LoadsAndSavesItsValues) {
    // The first row mixes bad and good input: an average of 3 loads as item 0 and a limit of 0 as
    // 1, while 8x8 is accepted as item 3. In the second row the limit 5 is too high and also
    // becomes 1, not the nearest allowed value.
    const std::tuple<const char*, int, int, int> cases[] = {
        // file, frame average, limit, binning
        {"[Preview]\nLiveIntegrationTimes=3\nPreviewExposureLimit=0\nBinning=8x8\n", 0, 1, 3},
        {"[Preview]\nLiveIntegrationTimes=4\nPreviewExposureLimit=5\nBinning=4x4\n", 2, 1, 2},
        {"[Preview]\nLiveIntegrationTimes=2\nPreviewExposureLimit=3\nBinning=2x2\n", 1, 3, 1},
    };
    for (const auto& [file, average, limit, binning] : cases) {
        FakeHost host("Kelomo:1");
        pagestest::LoadStore(host, file);
        KeloPreviewPage page(host);
        page.InitFromSettings();
        EXPECT_EQ(average, page.FrameAverage()) << file;
        EXPECT_EQ(limit, page.ExposureLimit()) << file;
        EXPECT_EQ(binning, page.Binning()) << file;
        page.SaveToSettings();
        // The page holds a list position, the store a number of frames: 0, 1 and 2 are saved as 0,
        // 2 and 4. For the first row this means that the unusable 3 is stored as 0.
        EXPECT_EQ(average == 0 ? 0 : average == 1 ? 2 : 4, host.store.liveAverageCount);
    }
    // The colour model has no 8x8 binning.
    FakeHost host("Vorn:1");
    pagestest::LoadStore(host, "[Preview]\nBinning=8x8\n");
    VornPreviewPage page(host);
    page.InitFromSettings();
    EXPECT_EQ(0, page.Binning());
}

TEST(PreviewPage, BinningIsSentAndAManualExposureFollows) {
    FakeHost host("Vorn:1");
    VornPreviewPage page(host);
    page.InitFromSettings();
    page.OnSetActive();
    page.ChooseBinning(1);
    // Comparing the whole list fixes the order and rules out extra calls: the binning goes out
    // first, then the exposure mode is read back, and the capture link is asked to apply the
    // manual time.
    EXPECT_EQ((std::vector<std::string>{"SetLiveBinningMode(1)", "GetExposureMode()"}), host.manager.calls);
    EXPECT_EQ(std::vector<std::string>{"ApplyManualExposureTime"}, host.capture.calls);
    // In the zoom display a No keeps the binning off.
    host.manager.Clear();
    // Back to off while the display mode is still 0, so the zoom case starts from a known value;
    // the second Clear() drops the call this makes.
    page.ChooseBinning(0);
    host.manager.Clear();
    host.displayMode = 1;
    host.answers = {false};
    page.ChooseBinning(1);
    // After a No neither the page's value nor the camera may change.
    EXPECT_EQ(0, page.Binning());
    EXPECT_TRUE(host.manager.calls.empty());
    host.answers = {true};
    // A Yes leaves the zoom display through the host and then sends the new binning.
    page.ChooseBinning(2);
    EXPECT_EQ(std::vector<std::string>{"ResetDisplayMode"}, host.hostCalls);
    EXPECT_EQ("SetLiveBinningMode(2)", host.manager.calls.front());
    // A binning the capture size does not allow asks to switch the sensitivity back to normal.
    host.capture.binningAllowed = false;
    host.answers = {false};
    page.ChooseBinning(0);
    // The refused change was to 0, so the value stays at the 2 chosen before.
    EXPECT_EQ(2, page.Binning());
}

TEST(PreviewPage, TheExposureLimitIsCorrectedWhenTheEditLosesTheFocus) {
    FakeHost host("Kelomo:1");
    pagestest::LoadStore(host, "");
    KeloPreviewPage page(host);
    page.InitFromSettings();
    page.OnSetActive();
    // Real exposure has to be on for the limit edit to be in use. The calls this makes are cleared
    // before the edits are checked.
    page.ClickRealExposure(true);
    host.manager.Clear();
    // A 7 lies outside 1 - 3, so typing it sends nothing. Leaving the edit corrects it to 3, sends
    // that and shows one notice with the range.
    page.LimitEditChanged("7");
    EXPECT_TRUE(host.manager.calls.empty());
    page.LimitFocusLost();
    EXPECT_EQ(std::vector<std::string>{"SetRealExposureLimit(3/1)"}, host.manager.calls);
    EXPECT_EQ(3, page.ExposureLimit());
    ASSERT_EQ(1u, host.notices.size());
    EXPECT_NE(std::string::npos, host.notices[0].find("Real Exposure Time"));
    EXPECT_NE(std::string::npos, host.notices[0].find("1 - 3"));
    host.manager.Clear();
    // A value in range does not wait for the focus and is sent as it is typed.
    page.LimitEditChanged("2");
    EXPECT_EQ(std::vector<std::string>{"SetRealExposureLimit(2/1)"}, host.manager.calls);
}

TEST(PreviewPage, SuccessorQualityModesSetTheLongestExposure) {
    // The limit is sent as a fraction. Without stored times the two modes send 1/2 and 3/2; a
    // stored "2.25" is split and sent as 2250/1000.
    const std::tuple<int, const char*, const char*, std::vector<std::string>> cases[] = {
        {1, "", "", {"SetGainedExposureMode(1)", "SetRealExposureLimit(1/2)"}},
        {2, "", "", {"SetGainedExposureMode(1)", "SetRealExposureLimit(3/2)"}},
        {2, "0.5", "2.25", {"SplitExposureValue(0.5)", "SplitExposureValue(2.25)", "SetGainedExposureMode(1)",
                            "SetRealExposureLimit(2250/1000)"}},
    };
    for (const auto& [mode, medium, high, calls] : cases) {
        FakeHost host("Xalo:1");
        // Empty strings are not written, so those rows run with the keys absent from the ini file.
        if (*medium) controller::WriteIniString("Settings", "ImageQualityMTime", medium, host.CameraIniFile());
        if (*high) controller::WriteIniString("Settings", "ImageQualityHTime", high, host.CameraIniFile());
        VornPreviewPage page(host);
        page.OnSetActive();
        page.ChooseQuality(mode);
        EXPECT_EQ(calls, host.manager.calls) << mode << " " << medium;
        host.manager.Clear();
        page.ChooseQuality(0);
        // "Normal" only switches the gained exposure off.
        EXPECT_EQ("SetGainedExposureMode(0)", host.manager.calls.back());
        EXPECT_TRUE(host.manager.Calls("SetRealExposureLimit").empty());
    }
}

TEST(PreviewPage, EnableStatesByLiveStateAndModel) {
    FakeHost host("Kelomo:1");
    KeloPreviewPage page(host);
    host.liveStopped = true;
    page.OnSetActive();
    for (int32_t id : {kBinningOff, kBinning8, kAverageOff, kRealExposureCheck, kLimitEdit}) EXPECT_FALSE(page.IsEnabled(id));
    host.liveStopped = false;
    // Changing the host's field tells the page nothing, so the states must be worked out again by
    // hand.
    page.UpdateControlStates();
    EXPECT_TRUE(page.IsEnabled(kBinning8));
    // With live view running the limit edit still depends on the real exposure check, which is off
    // until the next click.
    EXPECT_FALSE(page.IsEnabled(kLimitEdit));
    page.ClickRealExposure(true);
    EXPECT_TRUE(page.IsEnabled(kLimitEdit));
    EXPECT_TRUE(page.IsShown(kBinning8));
    EXPECT_FALSE(page.IsShown(kQualityList));
    FakeHost xalo("Xalo:2");
    VornPreviewPage successor(xalo);
    EXPECT_TRUE(successor.IsShown(kQualityList));
    EXPECT_FALSE(successor.IsShown(kBinning8));
}

}  // namespace
