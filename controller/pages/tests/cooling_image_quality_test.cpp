// The cooling and image quality pages without a window.
#include "controller/pages/tests/page_test_support.h"
#include "controller/support/settings_access.h"

using namespace controller::pages;
using pagestest::FakeHost;

namespace {

TEST(CoolingPage, AsksOnlyWhenTheTargetIsNotReached) {
    const std::pair<double, bool> cases[] = {{8.0, false}, {8.5, true}, {1.9, true}, {5.0, false}, {2.0, false}};
    for (const auto& [temperature, asks] : cases) {
        FakeHost host("Kelomo:1");
        pagestest::LoadStore(host, "");
        CoolingPage page(host);
        host.manager.ccdTemperature = temperature;
        // A prepared "no", so a question shows up both as result 0 and as an entry in
        // host.questions.
        host.answers = {false};
        EXPECT_EQ(asks ? 0 : 1, page.ConfirmTargetTemperature()) << temperature;
        EXPECT_EQ(asks ? 1u : 0u, host.questions.size()) << temperature;
    }
    FakeHost host("Kelomo:1");
    pagestest::LoadStore(host, "[Cooling]\nTargetTemperatureCheck=OFF\n");
    CoolingPage page(host);
    // With the check switched off the answer is 1 straight away, and the camera is not even asked
    // for its temperature.
    EXPECT_EQ(1, page.ConfirmTargetTemperature());
    EXPECT_TRUE(host.manager.Calls("GetCCDTemperature").empty());
}

// An episode lasts from the first failed read to the next successful one; repeated failures within
// it must stay silent.
TEST(CoolingPage, AFailingReadIsReportedOncePerEpisode) {
    FakeHost host("Kelomo:1");
    pagestest::LoadStore(host, "");
    CoolingPage page(host);
    host.manager.failing = {"GetCCDTemperature"};
    page.OnSetActive();
    // Activation and five ticks all meet the failure, yet one message is expected.
    for (int tick = 0; tick < 5; ++tick) page.Tick();
    EXPECT_EQ(std::vector<std::string>{"Failed to get current CCD temperature."}, host.shown);
    EXPECT_EQ("0.00", page.CcdText());
    host.manager.failing.clear();
    // This good read ends the episode, so the next failure is reported anew and brings the total
    // to 2.
    page.Tick();
    EXPECT_EQ("5.00", page.CcdText());
    host.manager.failing = {"GetCCDTemperature"};
    page.Tick();
    page.Tick();
    EXPECT_EQ(2u, host.shown.size());
    // While a capture runs the values stay.
    host.capturing = true;
    // The count is taken before the tick and compared after it, which shows that no read happens
    // during a capture.
    const size_t reads = host.manager.Calls("GetCCDTemperature").size();
    page.Tick();
    EXPECT_EQ(reads, host.manager.Calls("GetCCDTemperature").size());
}

TEST(CoolingPage, TheTargetKeepsAFixedRangeAndIsSavedOnlyWhenShown) {
    FakeHost host("Kelomo:1");
    pagestest::LoadStore(host, "");
    {
        CoolingPage page(host);
        EXPECT_FALSE(page.TargetShown());
        // With the target hidden, typed text must not reach the store, which keeps "5".
        page.TakeTargetText("12");
        page.SaveToSettings();
        EXPECT_EQ("5", host.store.groups[53].text);
    }
    // Written after the first page is gone and before the second is built, so the second page
    // starts with the target shown.
    controller::WriteIniString("Debug", "CCD_COOLING_TARGET_TEMPERATURE_DISPLAY", "on", host.CameraIniFile());
    CoolingPage page(host);
    ASSERT_TRUE(page.TargetShown());
    host.manager.ccdTemperature = -20.0;  // a sub-zero CCD does not turn the range round
    page.OnSetActive();
    // Numbers are held within -50 to 50, so 99 becomes 50 and -70 becomes -50; text without a
    // number counts as 0.
    const std::pair<const char*, int> typed[] = {{"12", 12}, {"99", 50}, {"-70", -50}, {"-10", -10}, {"x", 0}};
    for (const auto& [text, target] : typed) {
        page.TakeTargetText(text);
        EXPECT_EQ(target, page.Target()) << text;
    }
    page.TakeTargetText("7");
    page.SaveToSettings();
    EXPECT_EQ("7", host.store.groups[53].text);
}

// Checks that the page remembers what it last sent and skips calls that would repeat it, and that
// a failure clears this memory.
TEST(KeloImageQualityPage, CountsAndSubtractModesReachTheCameraOnce) {
    FakeHost host("Kelomo:1");
    pagestest::LoadStore(host, "[Image]\nNoiseNumber=3\nNoise=ON\n[Restore]\nNoise=1\n", 0);
    KeloImageQualityPage page(host);
    page.LoadFromSettings();
    EXPECT_EQ(1, page.CountItem());
    // The list item and the count are different numbers: item 1 stands for 2 background images.
    EXPECT_EQ(2, page.GetBackgroundCount());
    EXPECT_TRUE(page.IsSubtractOn());
    // The page's modes and the camera's are numbered differently: 1, 2 and 3 are sent as 2, 3 and
    // 1, while 0 stays 0.
    const std::pair<int, int> translated[] = {{1, 2}, {2, 3}, {3, 1}, {0, 0}};
    for (const auto& [mode, camera] : translated) {
        host.manager.Clear();
        EXPECT_EQ(1, page.SetSubtractMode(mode));
        EXPECT_EQ(1, page.SetSubtractMode(mode));  // unchanged: no second call
        EXPECT_EQ(std::vector<std::string>{"SetNoiseReductionMode(" + std::to_string(camera) + ")"}, host.manager.calls);
    }
    // The loop ended with mode 0, so applying the count succeeds without any call. After mode 2 is
    // set, two applications send the count once.
    host.manager.Clear();
    EXPECT_EQ(1, page.ApplyBackgroundCount());  // mode 0: nothing to send
    page.SetSubtractMode(2);
    EXPECT_EQ(1, page.ApplyBackgroundCount());
    EXPECT_EQ(1, page.ApplyBackgroundCount());
    EXPECT_EQ(1u, host.manager.Calls("SetDarkImageTimes").size());
    // A failure is reported and the next call sends again.
    host.manager.failing = {"SetNoiseReductionMode"};
    EXPECT_EQ(0, page.SetSubtractMode(1));
    EXPECT_EQ(std::vector<std::string>{"Failed to set noise reduction."}, host.shown);
    host.manager.failing.clear();
    host.manager.Clear();
    EXPECT_EQ(0, page.SetSubtractMode(-1));  // the stored mode is lost with the failure
    EXPECT_EQ(1, page.SetSubtractMode(1));
    // The single recorded call belongs to mode 1; the refused -1 sent nothing.
    EXPECT_EQ(1u, host.manager.calls.size());
}

// The check box needs a running live view and a timelapse mode other than 3; the list also needs
// subtraction to be on.
TEST(KeloImageQualityPage, EnableTablesAndCaptureInMovie) {
    struct Case {
        bool stopped, subtract;
        int timelapseMode;
        bool check, list;
    } cases[] = {{true, true, 0, false, false}, {false, true, 0, true, true}, {false, false, 0, true, false},
                 {false, true, 3, false, false}};
    for (const Case& c : cases) {
        FakeHost host("Kelomo:1");
        KeloImageQualityPage page(host);
        // Set before activation so that the enabling reads this row's mode. The lambda refers to
        // c, which outlives the page within the loop body.
        page.timelapseCaptureMode = [&] { return c.timelapseMode; };
        host.liveStopped = c.stopped;
        page.ClickSubtract(c.subtract);
        page.OnSetActive();
        // The calibration button stays available in every row, even with live view stopped.
        EXPECT_TRUE(page.IsEnabled(kCalibrationButton));
        EXPECT_EQ(c.check, page.IsEnabled(kSubtractCheck));
        EXPECT_EQ(c.list, page.IsEnabled(kBackgroundList));
    }
}

// Red starts as the checked channel, so switching custom grey on sends mode 5 with weights 1,0,0.
// Unchecking the last channel must add no call, which is why five calls are expected from five
// clicks.
TEST(XaloImageQualityPage, ClicksSendColourModeAndWeightsAndKeepOneChannel) {
    FakeHost host("Xalo:1");
    host.grey = true;
    XaloImageQualityPage page(host);
    page.OnSetActive();
    page.Click(kCustomGreyOn, true);
    page.Click(kCustomGreen, true);
    page.Click(kCustomRed, false);
    page.Click(kCustomGreen, false);  // the last checked channel stays checked
    EXPECT_TRUE(page.Channel(1));
    page.Click(kCustomGreyOn, false);
    const std::vector<std::string> expected = {"SetColorMode(5)", "SetCustomBWCoefficient(1,0,0)",
                                               "SetCustomBWCoefficient(1,1,0)", "SetCustomBWCoefficient(0,1,0)",
                                               "SetColorMode(1)"};
    EXPECT_EQ(expected, host.manager.calls);
    host.manager.Clear();
    // Applying resends both settings, including the weights, although custom grey is off by now.
    page.ApplyToCamera();
    EXPECT_EQ((std::vector<std::string>{"SetColorMode(1)", "SetCustomBWCoefficient(0,1,0)"}), host.manager.calls);
}

// The second message shows that a refused colour mode does not stop the weights from being sent.
TEST(XaloImageQualityPage, FailedColourModeAndWeightsAreReported) {
    FakeHost host("Xalo:2");
    host.grey = true;
    XaloImageQualityPage page(host);
    host.manager.failing = {"SetColorMode", "SetCustomBWCoefficient"};
    page.ApplyToCamera();
    EXPECT_EQ((std::vector<std::string>{"Failed to set color mode (color / grayscale).",
                                        "Failed to set the custom grayscale coefficients."}),
              host.shown);
}

TEST(XaloImageQualityPage, EnableTablesByGreyAndCustomGrey) {
    struct Case {
        bool stopped, grey, custom;
        // The group follows grey alone and stays enabled with live view stopped. The On button
        // also needs live view running, and the channels need custom grey on top of that.
        bool group, on, channels;
    } cases[] = {{true, true, true, true, false, false},
                 {false, true, false, true, true, false},
                 {false, true, true, true, true, true},
                 {false, false, true, false, false, false}};
    for (const Case& c : cases) {
        FakeHost host("Xalo:1");
        host.store.customGray.mode = c.custom;
        // Gives the loaded setting one checked channel.
        host.store.customGray.red = 1;
        host.liveStopped = c.stopped;
        host.grey = c.grey;
        XaloImageQualityPage page(host);
        page.LoadFromSettings();
        page.OnSetActive();
        EXPECT_EQ(c.group, page.IsEnabled(kCustomGreyGroup));
        EXPECT_EQ(c.on, page.IsEnabled(kCustomGreyOn));
        EXPECT_EQ(c.channels, page.IsEnabled(kCustomBlue));
        EXPECT_TRUE(page.IsEnabled(kCalibrationButton));
    }
}

}  // namespace
