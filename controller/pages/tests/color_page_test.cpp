// The colour page without a window: loading and saving its modes and values, every control's
// camera calls, the balance modes' interplay and the enable tables per state and model.
#include "controller/pages/tests/page_test_support.h"

using namespace controller::pages;
using pagestest::FakeHost;

namespace {

// One ini text with the modes, the red gain and the black level the page must hold after
// construction.
struct LoadCase {
    const char* file;
    int whiteMode;
    double red;
    int blackMode;
    int level;
};

// Checks that values out of step or out of range are corrected on loading, and that the black
// balance depends on the exposure mode.
TEST(ColorPage, LoadsModesAndCorrectsGainsAndLevel) {
    // Red gains of 0.04 and 1.96 must load as 0.1 and 2.0, and a missing gain as 0.1. Unless the
    // exposure is manual, the black balance loads as off with level 0, even from BBLevel=120.
    // Under manual exposure a missing level gives 10, 999 gives 300 and -5 gives 0; an unknown
    // mode word counts as off.
    const LoadCase cases[] = {
        {"[Color Balance]\nWBMode=manual\nWBRed=0.04\n", kBalanceOn, 0.1, kBalanceOff, 0},
        {"[Color Balance]\nWBMode=onepush\nWBRed=1.96\n", kBalanceOnePush, 2.0, kBalanceOff, 0},
        {"[Capture]\nExposureMode=manual\n[Color Balance]\nWBMode=auto\nWBRed=0.5\n", kBalanceOff, 0.5, kBalanceOff, 10},
        {"[Capture]\nExposureMode=auto\n[Color Balance]\nBBMode=manual\nBBLevel=120\n", kBalanceOff, 0.1, kBalanceOff, 0},
        {"[Capture]\nExposureMode=manual\n[Color Balance]\nBBMode=manual\nBBLevel=999\n", kBalanceOff, 0.1, kBalanceOn, 300},
        {"[Capture]\nExposureMode=manual\n[Color Balance]\nBBMode=garbage\nBBLevel=-5\n", kBalanceOff, 0.1, kBalanceOff, 0},
    };
    // Each case gets its own host, so nothing corrected in one store carries over. The ini text is
    // printed to identify a failing case.
    for (const LoadCase& c : cases) {
        FakeHost host;
        pagestest::LoadStore(host, c.file);
        VornColorPage page(host);
        EXPECT_EQ(c.whiteMode, page.WhiteMode()) << c.file;
        EXPECT_DOUBLE_EQ(c.red, page.Gain(0)) << c.file;
        EXPECT_EQ(c.blackMode, page.BlackMode()) << c.file;
        EXPECT_EQ(c.level, page.BlackLevel()) << c.file;
    }
}

TEST(ColorPage, SavesModesAsKeywordsAndOneTouchAsOff) {
    // A one-push that started is On by the time it is saved.
    const std::pair<int, const char*> white[] = {{0, "OFF"}, {1, "OFF"}, {2, "manual"}, {3, "manual"}, {4, "OFF"}};
    // Differs from the white table at mode 1, which saves as "auto" for black but "OFF" for white.
    const std::pair<int, const char*> black[] = {{0, "OFF"}, {1, "auto"}, {2, "manual"}, {3, "manual"}, {4, "OFF"}};
    for (int i = 0; i < 5; ++i) {
        FakeHost host;
        // Manual exposure is the setting under which the loading cases keep a black mode.
        pagestest::LoadStore(host, "[Capture]\nExposureMode=manual\n");
        VornColorPage page(host);
        page.SetWhiteModeFromMenu(white[i].first);
        page.SaveToSettings();
        EXPECT_EQ(white[i].second, host.store.groups[19].text);
        // The second page shares the host's store, which works because white is checked in group
        // 19 and black in group 20.
        KeloColorPage kelo(host);
        kelo.SetBlackModeFromMenu(black[i].first);
        kelo.SaveToSettings();
        EXPECT_EQ(black[i].second, host.store.groups[20].text);
    }
}

// The recorded calls are compared as a whole list, so a missing, extra or reordered call fails the
// case.
struct CallCase {
    const char* what;
    std::function<void(ColorPage&)> act;
    std::vector<std::string> calls;
};

TEST(ColorPage, EachControlSendsItsCameraCalls) {
    const CallCase cases[] = {
        {"white On switches black off and sends level 0", [](ColorPage& p) { p.ChooseWhiteMode(kBalanceOn); },
         {"SetBlackBalance(0,0,0,0,0,0)"}},
        {"black On switches white off and sends gains 1.0", [](ColorPage& p) { p.ChooseBlackMode(kBalanceOn); },
         {"SetWhiteBalance(0,1,1,1,0,0,0,0)"}},
        {"one push twice calibrates twice",
         [](ColorPage& p) {
             // The second press must not be dropped as a repeat of the current mode: both the
             // black reset and the calibration are expected twice.
             p.ChooseWhiteMode(kBalanceOnePush);
             p.ChooseWhiteMode(kBalanceOnePush);
         },
         {"SetBlackBalance(0,0,0,0,0,0)", "SetWhiteBalance(3,1,1,1,0,0,0,0)", "SetBlackBalance(0,0,0,0,0,0)",
          "SetWhiteBalance(3,1,1,1,0,0,0,0)"}},
        {"a gain slider sends the gains in the current mode", [](ColorPage& p) { p.MoveGainSlider(kRedSlider, 15); },
         {"SetWhiteBalance(0,1.5,1,1,0,0,0,0)"}},
        {"the black slider sends the level", [](ColorPage& p) { p.MoveBlackSlider(42); },
         {"SetBlackBalance(0,42,0,0,0,0)"}},
        {"one touch waits for its region",
         [](ColorPage& p) {
             // Choosing one touch sends nothing by itself. The first expected call already carries
             // the region's four numbers, so it can come only from the region step.
             p.ChooseWhiteMode(kBalanceOneTouch);
             p.OnBalanceRegionSelected(0, 10, 20, 30, 40);
         },
         // On: the black balance is switched off, which sends its level 0.
         {"SetWhiteBalance(4,1,1,1,10,20,30,40)", "SetBlackBalance(0,0,0,0,0,0)"}},
        {"the view's apply sends both modes again", [](ColorPage& p) { p.ApplyToCamera(); },
         {"SetWhiteBalance(0,1,1,1,0,0,0,0)", "SetBlackBalance(0,0,0,0,0,0)"}},
    };
    for (const CallCase& c : cases) {
        FakeHost host;
        // The gains are given as 1 because a missing gain loads as 0.1, which would change the
        // numbers in the expected calls.
        pagestest::LoadStore(host, "[Capture]\nExposureMode=manual\n[Color Balance]\nWBRed=1\nWBGreen=1\nWBBlue=1\n");
        VornColorPage page(host);
        c.act(page);
        EXPECT_EQ(c.calls, host.manager.calls) << c.what;
    }
}

// The monochrome page may send black balance calls but no white ones, neither from a control nor
// from ApplyToCamera.
TEST(ColorPage, MonochromePageLeavesWhiteBalanceAlone) {
    FakeHost host("Kelomo:1");
    pagestest::LoadStore(host, "");
    KeloColorPage page(host);
    page.ChooseBlackMode(kBalanceOnePush);
    page.ApplyToCamera();
    // rfind with start 0 matches at the beginning or not at all, so 0 means the call starts with
    // "SetBlackBalance".
    for (const std::string& call : host.manager.calls) EXPECT_EQ(0u, call.rfind("SetBlackBalance", 0)) << call;
}

// Starts a one push from off and from on; after a refused camera call the page must be back in the
// mode it started from, with the failure reported.
TEST(ColorPage, FailedOnePushKeepsTheModeItCameFrom) {
    for (int from : {kBalanceOff, kBalanceOn}) {
        FakeHost host;
        pagestest::LoadStore(host, "[Capture]\nExposureMode=manual\n");
        VornColorPage page(host);
        page.SetWhiteModeFromMenu(from);
        host.manager.failing = {"SetWhiteBalance"};
        page.ChooseWhiteMode(kBalanceOnePush);
        EXPECT_EQ(from, page.WhiteMode());
        ASSERT_FALSE(host.shown.empty());
        EXPECT_EQ("Failed to set white balance.", host.shown.back());
        // With the camera accepting calls again, a one push on the black side must end in On, in
        // contrast to the failed white one.
        host.manager.failing.clear();
        page.ChooseBlackMode(kBalanceOnePush);
        EXPECT_EQ(kBalanceOn, page.BlackMode());
    }
}

// The end of a calibration must replace the page's own gain and level with those read from the
// camera, here 1.2 and 12 from the fake manager.
TEST(ColorPage, CalibrationEndsReadTheCameraBack) {
    FakeHost host;
    VornColorPage page(host);
    page.OnWhiteBalanceCalibrated();
    page.OnBlackBalanceCalibrated();
    EXPECT_DOUBLE_EQ(1.2, page.Gain(0));
    EXPECT_EQ(12, page.BlackLevel());
    host.manager.failing = {"GetWhiteBalanceGain"};
    page.OnWhiteBalanceCalibrated();
    // Comparing the whole list also proves that the two successful reads before it reported
    // nothing.
    EXPECT_EQ(std::vector<std::string>{"Failed to set white balance."}, host.shown);
}

// A camera state and the expected enabling of the white On button, the black On button and the red
// slider.
struct StateCase {
    const char* camera;
    bool stopped;
    int exposure;  // 0 auto, 1 SFL, 2 manual
    bool raw;
    bool whiteOn, blackOn, sliders;
};

TEST(ColorPage, EnableTablesByStateAndModel) {
    // A stopped live view disables everything. On Vorn, auto exposure leaves white, SFL leaves
    // black, manual allows both, and raw takes black away again. Kelomo has no white balance and
    // allows black under SFL and manual. The sliders stay off in every row because no row switches
    // the white mode on.
    const StateCase cases[] = {
        {"Vorn:1", false, 2, false, true, true, false},   {"Vorn:1", false, 0, false, true, false, false},
        {"Vorn:1", false, 1, false, false, true, false},  {"Vorn:1", true, 2, false, false, false, false},
        {"Vorn:1", false, 2, true, true, false, false},   {"Kelomo:1", false, 2, false, false, true, false},
        {"Kelomo:1", false, 0, false, false, false, false}, {"Kelomo:1", false, 1, false, false, true, false},
        {"Kelomo:1", true, 2, false, false, false, false},
    };
    for (const StateCase& c : cases) {
        FakeHost host(c.camera);
        host.liveStopped = c.stopped;
        host.capture.exposureMode = c.exposure;
        host.capture.raw = c.raw;
        // The factory picks the page class from the camera name, so the table covers both models
        // through one loop.
        auto page = CreateColorPage(c.camera, host);
        page->OnSetActive();
        // Names the row in the failure text, since several rows share a camera.
        const std::string what = std::string(c.camera) + " stopped " + std::to_string(c.stopped) + " exposure " +
                                 std::to_string(c.exposure) + " raw " + std::to_string(c.raw);
        EXPECT_EQ(c.whiteOn, page->IsEnabled(kWhiteOn)) << what;
        EXPECT_EQ(c.blackOn, page->IsEnabled(kBlackOn)) << what;
        EXPECT_EQ(c.sliders, page->IsEnabled(kRedSlider)) << what;
    }
    // The white gain sliders follow the white mode.
    FakeHost host;
    VornColorPage page(host);
    page.OnSetActive();
    page.ChooseWhiteMode(kBalanceOn);
    EXPECT_TRUE(page.IsEnabled(kRedSlider));
    // The black slider is off because switching white on switches black off.
    EXPECT_FALSE(page.IsEnabled(kBlackSlider));
}

}  // namespace
