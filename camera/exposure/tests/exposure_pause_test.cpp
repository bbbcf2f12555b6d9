// Auto pause: the wait counts of each model, the pause decisions, and the state each controller
// keeps for itself.
#include <gtest/gtest.h>

#include "camera/exposure/tests/exposure_test_support.h"

namespace {

using namespace exposure_test;

constexpr int kWidth = 680;
constexpr int kHeight = 512;

struct Pause : ::testing::Test {
    Pause() : controller(rig.Parts(), rig.environment) {}
    // Runs the frames it takes to use up the skip count after the first call.
    void Settle(const std::vector<uint8_t>& frame) {
        for (int i = 0; i < 16; ++i) {
            EXPECT_FALSE(controller.CheckAutoPause(frame.data(), kWidth, kHeight, 32)) << i;
            rig.clock.Advance(33);
        }
    }
    bool Check(const std::vector<uint8_t>& frame) {
        const bool paused = controller.CheckAutoPause(frame.data(), kWidth, kHeight, 32);
        rig.clock.Advance(33);
        return paused;
    }

    Rig rig;
    Testable<CExposureControllerVorn> controller;
};

TEST_F(Pause, FirstSixteenFramesNeverPause) {
    ASSERT_EQ(controller.SetMode(1, CAM_EXP_AUTO_NORMAL_PAUSE), 1);
    const auto a = GreyFrame(kWidth, kHeight, 10);
    const auto b = GreyFrame(kWidth, kHeight, 120);
    for (int i = 0; i < 16; ++i) {
        EXPECT_FALSE(controller.CheckAutoPause((i % 2 ? a : b).data(), kWidth, kHeight, 32)) << i;
    }
    // A still scene after that does not pause either.
    EXPECT_FALSE(Check(a));
    EXPECT_FALSE(Check(a));
}

// A frame whose top `blockRows` rows of 32-pixel blocks (all rows when 0) are at `changed`.
std::vector<uint8_t> PartlyChanged(uint8_t level, uint8_t changed, int blockRows) {
    auto frame = GreyFrame(kWidth, kHeight, level);
    const int rows = blockRows == 0 ? kHeight : blockRows * 32;
    for (int y = 0; y < rows; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            uint8_t* p = &frame[(static_cast<size_t>(y) * kWidth + x) * 4];
            p[0] = p[1] = p[2] = changed;
        }
    }
    return frame;
}

TEST_F(Pause, Decisions) {
    struct Case {
        const char* what;
        tagCAM_EXP_MODE mode;
        uint8_t from, to;  // grey levels before and after the change
        int blockRows;     // rows of blocks that change, 0 for all
        bool paused;       // on the frame of the change
        uint32_t pauseMs;  // how long it lasts
    };
    // A grey level g gives blocks of (g - 1) / 2; the frame has 22 x 16 blocks. Normal pause:
    // large change 1000, small 150, bright above 230. SFL pause: small 105 (mode 6: 210), bright
    // above 49.
    const Case cases[] = {
        {"large change of dark blocks", CAM_EXP_AUTO_NORMAL_PAUSE, 100, 110, 0, true, 2500},
        {"large change to bright blocks", CAM_EXP_AUTO_NORMAL_PAUSE, 100, 240, 0, false, 0},
        {"small change", CAM_EXP_AUTO_NORMAL_PAUSE, 100, 102, 0, true, 1500},
        {"below the small change", CAM_EXP_AUTO_NORMAL_PAUSE, 100, 104, 2, false, 0},
        {"below the normal small change", CAM_EXP_AUTO_NORMAL_PAUSE, 100, 104, 3, false, 0},
        {"above the SFL small change", CAM_EXP_AUTO_SFL_PAUSE, 30, 34, 3, true, 1500},
        {"below the wider SFL small change", CAM_EXP_AUTO_SFL_PAUSE2, 30, 34, 3, false, 0},
        {"above the wider SFL small change", CAM_EXP_AUTO_SFL_PAUSE2, 30, 32, 0, true, 1500},
        {"SFL change to blocks above 49", CAM_EXP_AUTO_SFL_PAUSE, 30, 80, 0, false, 0},
        {"SFL large change of dark blocks", CAM_EXP_AUTO_SFL_PAUSE, 30, 48, 0, true, 2500},
    };
    for (const Case& c : cases) {
        Rig rig;
        Testable<CExposureControllerVorn> controller(rig.Parts(), rig.environment);
        ASSERT_EQ(controller.SetMode(1, c.mode), 1);
        const auto before = GreyFrame(kWidth, kHeight, c.from);
        const auto after = PartlyChanged(c.from, c.to, c.blockRows);
        for (int i = 0; i < 17; ++i) controller.CheckAutoPause(before.data(), kWidth, kHeight, 32);
        EXPECT_EQ(controller.CheckAutoPause(after.data(), kWidth, kHeight, 32), c.paused) << c.what;
        // Frames every 100 ms: the pause holds up to and including its end.
        uint32_t pausedMs = 0;
        for (int i = 0; i < 40; ++i) {
            rig.clock.Advance(100);
            if (!controller.CheckAutoPause(after.data(), kWidth, kHeight, 32)) break;
            pausedMs += 100;
        }
        EXPECT_EQ(pausedMs, c.pauseMs) << c.what;
    }
}

TEST_F(Pause, ABrightChangeSkipsSixteenFrames) {
    ASSERT_EQ(controller.SetMode(1, CAM_EXP_AUTO_NORMAL_PAUSE), 1);
    const auto dark = GreyFrame(kWidth, kHeight, 100);
    const auto bright = GreyFrame(kWidth, kHeight, 240);
    Settle(dark);
    EXPECT_FALSE(Check(bright));
    EXPECT_EQ(controller.PauseSkip(), 16);
    // Changes within those frames do not pause.
    for (int i = 0; i < 16; ++i) EXPECT_FALSE(Check(i % 2 ? dark : bright)) << i;
}

TEST_F(Pause, APauseNeverLastsMoreThanFiveSeconds) {
    ASSERT_EQ(controller.SetMode(1, CAM_EXP_AUTO_NORMAL_PAUSE), 1);
    // A large pause of ten seconds as the parameters ask is cut short.
    ASSERT_EQ(controller.SetParam(32, 2, 2, 230, 150, 1500, 1000, 10000, 5), 1);
    const auto a = GreyFrame(kWidth, kHeight, 100);
    const auto b = GreyFrame(kWidth, kHeight, 110);
    Settle(a);
    EXPECT_TRUE(Check(b));
    EXPECT_FALSE(Check(b));
}

TEST_F(Pause, PausedFramesDoNoExposureWork) {
    ASSERT_EQ(controller.SetMode(1, CAM_EXP_AUTO_NORMAL_PAUSE), 1);
    rig.SetAverages(0, 0, 0);
    const auto a = GreyFrame(kWidth, kHeight, 100);
    const auto b = GreyFrame(kWidth, kHeight, 110);
    for (int i = 0; i < 16; ++i) controller.ExecAeControl(nullptr, a.data(), kWidth, kHeight, 32, nullptr, nullptr);
    const int readsBefore = rig.board.Reads(cam_param::AeAreaAverage);
    EXPECT_GT(readsBefore, 0);
    for (int i = 0; i < 12; ++i) controller.ExecAeControl(nullptr, b.data(), kWidth, kHeight, 32, nullptr, nullptr);
    EXPECT_EQ(rig.board.Reads(cam_param::AeAreaAverage), readsBefore);
    rig.clock.Advance(2600);
    for (int i = 0; i < 4; ++i) controller.ExecAeControl(nullptr, b.data(), kWidth, kHeight, 32, nullptr, nullptr);
    EXPECT_GT(rig.board.Reads(cam_param::AeAreaAverage), readsBefore);
}

TEST_F(Pause, WaitCountsOfTheColourModel) {
    struct Case {
        const char* what;
        std::function<void()> change;
        int32_t count;
    };
    const Case cases[] = {
        {"nothing", [] {}, 0},
        {"more than 2000 ms", [&] { rig.clock.Advance(2001); }, 16},
        {"2000 ms", [&] { rig.clock.Advance(2000); }, 0},
        {"target", [&] { controller.SetTargetValue(1, 100); }, 12},
        {"ISO", [&] { controller.SetIso(1, 400); }, 12},
        {"binning", [&] { controller.SetLVBinningMode(static_cast<tagCAM_LV_BINNING_MODE>(1)); }, 12},
        {"step", [&] { controller.SetAdjustment(1, 1); }, 12},
        {"colour mode", [&] { controller.SetIPColor(CAM_IP_MONOCHROME); }, 4},
        {"orientation", [&] { rig.converter->SetLVOrientation(2); }, 2},
        {"zoom", [&] { rig.converter->SetLVZoom(10, 10, 1); }, 2},
    };
    EXPECT_EQ(controller.GetAutoPauseWaitCount(kWidth, kHeight), 16);  // the first call
    for (const Case& c : cases) {
        c.change();
        EXPECT_EQ(controller.GetAutoPauseWaitCount(kWidth, kHeight), c.count) << c.what;
    }
    EXPECT_EQ(controller.GetAutoPauseWaitCount(340, 256), 2);  // frame size
}

TEST(PauseModels, MonochromeAndSuccessorWaitCounts) {
    Rig rig(true);
    CExposureControllerKelo kelo(rig.Parts(), rig.environment);
    EXPECT_EQ(kelo.GetAutoPauseWaitCount(kWidth, kHeight), 16);
    ASSERT_EQ(kelo.SetCCDSensitivityMode(1, static_cast<tagCAM_EXP_CCD_SENSITIVITY_MODE>(1)), 1);
    EXPECT_EQ(kelo.GetAutoPauseWaitCount(kWidth, kHeight), 16);
    kelo.SetIPColor(CAM_IP_MONOCHROME);  // the monochrome rule has no colour mode
    EXPECT_EQ(kelo.GetAutoPauseWaitCount(kWidth, kHeight), 0);

    Rig rig2;
    CExposureControllerXalo xalo(rig2.Parts(), rig2.environment);
    EXPECT_EQ(xalo.GetAutoPauseWaitCount(kWidth, kHeight), 16);
    xalo.SetCustomBWCoefficient(0.3, 0.6, 0.1);
    EXPECT_EQ(xalo.GetAutoPauseWaitCount(kWidth, kHeight), 0);  // weights matter only in mode 5
    xalo.SetIPColor(CAM_IP_MONOCHROME_CUSTOM);
    EXPECT_EQ(xalo.GetAutoPauseWaitCount(kWidth, kHeight), 4);
    xalo.SetCustomBWCoefficient(0.2, 0.7, 0.1);
    EXPECT_EQ(xalo.GetAutoPauseWaitCount(kWidth, kHeight), 12);
}

TEST(PauseState, EachControllerKeepsItsOwn) {
    // Two cameras' controllers in one process: one in a pause does not pause the other, and the
    // other's first frames still skip.
    Rig rigA, rigB;
    Testable<CExposureControllerVorn> a(rigA.Parts(), rigA.environment);
    Testable<CExposureControllerVorn> b(rigB.Parts(), rigB.environment);
    ASSERT_EQ(a.SetMode(1, CAM_EXP_AUTO_NORMAL_PAUSE), 1);
    ASSERT_EQ(b.SetMode(1, CAM_EXP_AUTO_NORMAL_PAUSE), 1);
    const auto dark = GreyFrame(kWidth, kHeight, 100);
    const auto changed = GreyFrame(kWidth, kHeight, 110);
    for (int i = 0; i < 17; ++i) a.CheckAutoPause(dark.data(), kWidth, kHeight, 32);
    EXPECT_TRUE(a.CheckAutoPause(changed.data(), kWidth, kHeight, 32));
    EXPECT_FALSE(b.CheckAutoPause(dark.data(), kWidth, kHeight, 32));
    EXPECT_FALSE(b.CheckAutoPause(changed.data(), kWidth, kHeight, 32));
    EXPECT_EQ(b.PauseSkip(), 14);
}

}  // namespace
