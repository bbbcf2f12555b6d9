// One-time auto exposure: completion after enough correct frames, the time-out on the test
// clock, and the timer restarts.
#include <gtest/gtest.h>

#include "camera/exposure/tests/exposure_test_support.h"

namespace {

using namespace exposure_test;

constexpr int kWidth = 680;
constexpr int kHeight = 512;

struct OneTime : ::testing::Test {
    OneTime() : controller(rig.Parts(), rig.environment), frame(GreyFrame(kWidth, kHeight, 0)) {
        controller.SetTargetValue(1, 87);
    }
    // One frame; true when one-time AE ended on it.
    bool Frame(int* result = nullptr) {
        int finished = 0;
        tagCAM_EXP_MODE mode = CAM_EXP_MANUAL;
        const int r = controller.ExecAeControl(nullptr, frame.data(), kWidth, kHeight, 32, &finished, &mode);
        if (result) *result = r;
        if (finished) ended = mode;
        return finished != 0;
    }

    Rig rig;
    Testable<CExposureControllerVorn> controller;
    std::vector<uint8_t> frame;
    tagCAM_EXP_MODE ended = CAM_EXP_MANUAL;
};

TEST_F(OneTime, CompletesAfterTheFrameCountOfCorrectFrames) {
    // 87 at the current time: correct, since one step longer would be brighter than the target.
    rig.SetAverages(87, 0, 0);
    ASSERT_EQ(controller.SetOneTimeAEConditions(1, 5, 10000), 1);
    ASSERT_EQ(controller.SetMode(0, CAM_EXP_ONETIME_NORMAL), 1);
    int frames = 0;
    int result = 0;
    while (frames < 20 && !Frame(&result)) ++frames;
    // The first judgement comes on frame 4; frames 4 to 8 are correct.
    EXPECT_EQ(frames + 1, 8);
    EXPECT_EQ(result, 1);
    EXPECT_EQ(ended, CAM_EXP_ONETIME_NORMAL);
    // One-time keeps its mode; the application changes it.
    tagCAM_EXP_MODE mode{};
    controller.GetMode(1, &mode);
    EXPECT_EQ(mode, CAM_EXP_ONETIME_NORMAL);
}

TEST_F(OneTime, TimesOutOnTheClock) {
    struct Case {
        tagCAM_EXP_MODE mode;
        int32_t error;
    };
    for (const Case c : {Case{CAM_EXP_ONETIME_NORMAL, 31}, Case{CAM_EXP_ONETIME_SFL, 32}}) {
        rig.SetAverages(0, 0, 0);
        ASSERT_EQ(controller.SetMode(1, CAM_EXP_MANUAL), 1);
        ASSERT_EQ(controller.SetOneTimeAEConditions(1, 5, 1000), 1);
        ASSERT_EQ(controller.SetMode(0, c.mode), 1);
        EXPECT_FALSE(Frame());  // takes the start tick
        rig.clock.Advance(999);
        EXPECT_FALSE(Frame());
        rig.clock.Advance(1);
        int result = 1;
        EXPECT_TRUE(Frame(&result));
        EXPECT_EQ(result, 0);
        EXPECT_EQ(ended, c.mode);
        EXPECT_EQ(LastError(controller), c.error);
    }
}

TEST_F(OneTime, TimeOutZeroNeverExpires) {
    rig.SetAverages(0, 0, 0);
    ASSERT_EQ(controller.SetOneTimeAEConditions(1, 5, 0), 1);
    ASSERT_EQ(controller.SetMode(0, CAM_EXP_ONETIME_NORMAL), 1);
    for (int i = 0; i < 50; ++i) {
        EXPECT_FALSE(Frame());
        rig.clock.Advance(100000);
    }
}

TEST_F(OneTime, StopOneTimeRestartsTheTimer) {
    rig.SetAverages(0, 0, 0);
    ASSERT_EQ(controller.SetOneTimeAEConditions(1, 5, 1000), 1);
    ASSERT_EQ(controller.SetMode(0, CAM_EXP_ONETIME_NORMAL), 1);
    EXPECT_FALSE(Frame());
    rig.clock.Advance(900);
    ASSERT_EQ(controller.StopOneTime(1), 1);
    EXPECT_FALSE(Frame());  // a new start
    rig.clock.Advance(900);
    EXPECT_FALSE(Frame());
    rig.clock.Advance(100);
    EXPECT_TRUE(Frame());
}

TEST_F(OneTime, LockedTimerKeepsRestarting) {
    rig.SetAverages(87, 0, 0);
    ASSERT_EQ(controller.SetOneTimeAEConditions(1, 5, 1000), 1);
    ASSERT_EQ(controller.SetMode(0, CAM_EXP_ONETIME_NORMAL), 1);
    controller.ForceLockState(CAM_AE_LOCKED);
    for (int i = 0; i < 30; ++i) {
        EXPECT_FALSE(Frame()) << i;  // neither expires nor completes while locked
        rig.clock.Advance(5000);
    }
}

TEST_F(OneTime, AnIncorrectFrameStartsTheCountAgain) {
    ASSERT_EQ(controller.SetOneTimeAEConditions(1, 5, 0), 1);
    rig.SetAverages(87, 0, 0);
    ASSERT_EQ(controller.SetMode(0, CAM_EXP_ONETIME_NORMAL), 1);
    for (int i = 1; i <= 5; ++i) EXPECT_FALSE(Frame()) << i;  // correct from frame 4: two counted
    rig.SetAverages(200, 0, 0);
    for (int i = 6; i <= 8; ++i) EXPECT_FALSE(Frame()) << i;  // frame 8 judges it over-exposed
    rig.SetAverages(87, 0, 0);
    for (int i = 9; i <= 15; ++i) EXPECT_FALSE(Frame()) << i;  // correct again from frame 12
    EXPECT_TRUE(Frame());
}

}  // namespace
