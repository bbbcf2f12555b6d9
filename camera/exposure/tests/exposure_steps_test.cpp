// The frame steps: frame counters, the saturation ladders of normal and SFL auto, the SFL
// region, and custom auto.
#include <gtest/gtest.h>

#include <algorithm>

#include "camera/exposure/tests/exposure_test_support.h"

namespace {

using namespace exposure_test;

constexpr int kWidth = 680;
constexpr int kHeight = 512;

// The longest table time not longer than x, within the table: what every step snaps to.
double SnapDown(const CExposureTime& table, double x) {
    // Starting from the shortest time covers an x below the whole table: the loop then finds
    // nothing and the shortest time is the answer.
    double best = table.GetApp(table.GetMinIndex());
    for (int32_t i = table.GetMinIndex(); i <= table.GetMaxIndex(); ++i) {
        // The last match wins, which gives the longest fitting time only because the times rise
        // with the index.
        if (table.GetApp(i) <= x) best = table.GetApp(i);
    }
    return best;
}

// Reads the time the controller itself holds for auto exposure, as opposed to the last value
// written to the board.
double AeSeconds(CExposureControllerCore& controller) {
    tagCAM_RATIONAL speed{};
    controller.GetAeShutterSpeed(1, &speed);
    return static_cast<double>(speed.numerator) / speed.denominator;
}

// Runs frames until the first shutter write; the frame number, or 0 when none came.
int FramesToFirstWrite(Rig& rig, CExposureControllerCore& controller, const std::vector<uint8_t>& frame, int limit) {
    // Drops writes recorded during set-up, such as those from setting a start time, which would
    // otherwise end the count at frame 1. The controller's own frame counter is not touched, so a
    // run carries on from whatever state the previous one left.
    rig.board.ClearWrites();
    for (int n = 1; n <= limit; ++n) {
        controller.ExecAeControl(nullptr, frame.data(), kWidth, kHeight, 32, nullptr, nullptr);
        if (!rig.board.WritesOf(cam_param::Shutter).empty()) return n;
    }
    return 0;
}

TEST(ExposureSteps, AeActsOnEveryFourthFrameOrFifthOnTheSuccessors) {
    const auto dark = GreyFrame(kWidth, kHeight, 0);
    {
        Rig rig;
        CExposureControllerVorn vorn(rig.Parts(), rig.environment);
        rig.SetAverages(0, 0, 0);
        ASSERT_EQ(vorn.SetMode(1, CAM_EXP_AUTO_SFL), 1);
        ASSERT_EQ(vorn.SetMode(1, CAM_EXP_AUTO_NORMAL), 1);
        EXPECT_EQ(FramesToFirstWrite(rig, vorn, dark, 10), 4);
        // Getting 4 a second time shows that the count begins again after a step; without that,
        // the next frame would write at once and give 1.
        EXPECT_EQ(FramesToFirstWrite(rig, vorn, dark, 10), 4);
    }
    {
        Rig rig;
        CExposureControllerXalo xalo(rig.Parts(), rig.environment);
        rig.SetAverages(0, 0, 0);
        // No mode has been set yet, so this run also shows that a new controller starts in a mode
        // that adjusts the shutter.
        EXPECT_EQ(FramesToFirstWrite(rig, xalo, dark, 10), 5);
        ASSERT_EQ(xalo.SetMode(1, CAM_EXP_AUTO_SFL), 1);
        EXPECT_EQ(FramesToFirstWrite(rig, xalo, dark, 10), 5);
    }
}

TEST(ExposureSteps, NormalSaturationLadder) {
    struct Case {
        double seconds;
        double target;  // the target a saturated measure aims at
    };
    // The longer the time, the lower the target a saturated measure aims at, since the true
    // brightness may lie far above what can be read. At 1/15000 s the target is the 87 set below,
    // while at 0.00015 s it is 100, above the set one.
    const Case cases[] = {{0.1, 1}, {0.01, 10}, {0.001, 50}, {0.00015, 100}, {1.0 / 15000, 87}};
    for (const Case& c : cases) {
        Rig rig;
        CExposureControllerVorn controller(rig.Parts(), rig.environment);
        controller.SetTargetValue(1, 87);
        // The time is passed in whole microseconds. The cast cuts off decimals, so 0.5 is added to
        // round: 1/15000 s is 66.67 and becomes 67.
        tagCAM_RATIONAL start{static_cast<uint32_t>(c.seconds * 1000000 + 0.5), 1000000};
        ASSERT_EQ(controller.SetAeShutterSpeed(1, &start), 1) << c.seconds;
        // Read back because the time held may differ from the one asked for, and the step is
        // computed from the time held.
        const double t = AeSeconds(controller);
        rig.SetAverages(250, 100, 20);  // the largest channel decides: saturated
        const auto frame = GreyFrame(kWidth, kHeight, 0);
        ASSERT_EQ(FramesToFirstWrite(rig, controller, frame, 4), 4) << c.seconds;
        CExposureTimeVorn table;
        // The measure of 250 counts as 245. At 0.01 s the step asks for 10 / 245 x 0.01 = 0.000408
        // s, which then snaps down to a table time.
        EXPECT_DOUBLE_EQ(rig.LastShutterSeconds(), SnapDown(table, c.target / 245.0 * t)) << c.seconds;
        tagCAM_AE_STATUS status{};
        controller.GetExposedStatus(1, &status);
        EXPECT_EQ(status, CAM_AE_OVER);
    }
}

// A measure of 0 cannot divide the target, so the target itself becomes the factor on the current
// time.
TEST(ExposureSteps, DarkMeasureMultipliesByTheTargetUpToSixtySeconds) {
    Rig rig(true);
    CExposureControllerKelo controller(rig.Parts(), rig.environment);
    controller.SetTargetValue(1, 87);
    tagCAM_RATIONAL second{1, 1};
    ASSERT_EQ(controller.SetAeShutterSpeed(1, &second), 1);
    rig.SetAverages(0, 0, 0);
    const auto frame = GreyFrame(kWidth, kHeight, 0);
    ASSERT_EQ(FramesToFirstWrite(rig, controller, frame, 4), 4);
    // 87 s would be a table time on this model, but auto exposure stops at 60 s.
    EXPECT_DOUBLE_EQ(rig.LastShutterSeconds(), 60.0);
    // The limit has to reach the controller's own time as well as the board, or the next step
    // would start from a time the camera is not using.
    EXPECT_DOUBLE_EQ(AeSeconds(controller), 60.0);
}

TEST(ExposureSteps, SflSaturationLadder) {
    struct Case {
        double seconds;
        double target;
    };
    // As in normal auto, long times aim lower, but with other limits and targets: 0.5 s aims at
    // 108, above the set 87, and 0.01 s at the set target itself.
    const Case cases[] = {{40.0, 21}, {5.0, 54}, {0.5, 108}, {0.01, 87}};
    for (const Case& c : cases) {
        Rig rig;
        CExposureControllerVorn controller(rig.Parts(), rig.environment);
        controller.SetTargetValue(1, 87);
        ASSERT_EQ(controller.SetMode(1, CAM_EXP_AUTO_SFL), 1);
        tagCAM_RATIONAL start{static_cast<uint32_t>(c.seconds * 1000 + 0.5), 1000};
        ASSERT_EQ(controller.SetAeShutterSpeed(1, &start), 1) << c.seconds;
        const double t = AeSeconds(controller);
        const auto frame = GreyFrame(kWidth, kHeight, 230);  // above 214: near saturation
        ASSERT_EQ(FramesToFirstWrite(rig, controller, frame, 4), 4) << c.seconds;
        CExposureTimeVorn table;
        // Here the divisor is the measured 230, not a fixed saturation level. At 40 s the step
        // asks for 21 / 230 x 40 = 3.65 s before snapping.
        EXPECT_DOUBLE_EQ(rig.LastShutterSeconds(), SnapDown(table, c.target / 230.0 * t)) << c.seconds;
        uint32_t last = 0;
        controller.GetSFLAeValue(1, &last);
        // The reported value is the measure as taken, not the target that the ladder put in its
        // place.
        EXPECT_EQ(last, 230u);
    }
}

TEST(ExposureSteps, CameraCompensationCorrectsTheNormalMeasure) {
    // Three steps shorter, the camera exposes index 100 (1/179 s) at its stored 1/360 s rather
    // than 1/358 s: the measure is scaled by that difference, so 244 becomes a saturated 245.
    Rig rig;
    CExposureControllerVorn controller(rig.Parts(), rig.environment);
    controller.SetTargetValue(1, 87);
    tagCAM_RATIONAL start{1, 179};
    ASSERT_EQ(controller.SetAeShutterSpeed(1, &start), 1);
    ASSERT_EQ(controller.SetAdjustment(1, 3), 1);
    rig.SetAverages(244, 0, 0);
    ASSERT_EQ(FramesToFirstWrite(rig, controller, GreyFrame(kWidth, kHeight, 0), 4), 4);
    CExposureTimeVorn table;
    // 244 x 360 / 358 is about 245.4, which reaches the saturation level, so the step aims at 10
    // as for other times near 0.01 s. An uncorrected 244 would aim at 87 and ask for a time almost
    // nine times as long.
    EXPECT_DOUBLE_EQ(rig.LastShutterSeconds(), SnapDown(table, 10.0 / 245.0 / 179.0));
}

TEST(ExposureSteps, SflStepCountsTheBlackOffset) {
    // Grey 40 in every channel: blue is followed. Its offset 160 at binning mode 1 (factor 2)
    // adds 160 x 2 / 16 = 20 to both sides of the ratio.
    Rig rig;
    CExposureControllerVorn controller(rig.Parts(), rig.environment);
    controller.SetTargetValue(1, 87);
    ASSERT_EQ(controller.SetMode(1, CAM_EXP_AUTO_SFL), 1);
    tagCAM_RATIONAL start{1, 179};
    ASSERT_EQ(controller.SetAeShutterSpeed(1, &start), 1);
    ASSERT_EQ(controller.SetBBOffset(0, 0, 160), 1);
    ASSERT_EQ(controller.SetLVBinningMode(static_cast<tagCAM_LV_BINNING_MODE>(1)), 1);
    ASSERT_EQ(FramesToFirstWrite(rig, controller, GreyFrame(kWidth, kHeight, 40), 4), 4);
    CExposureTimeVorn table;
    // With the offset the factor is 107 / 60 = 1.78; without it, it would be 87 / 40 = 2.18, and
    // the step would land on a longer time.
    EXPECT_DOUBLE_EQ(rig.LastShutterSeconds(), SnapDown(table, (87.0 + 20.0) / (40.0 + 20.0) / 179.0));
}

TEST(ExposureSteps, SflRegionOutsideTheFrameLeavesTheShutter) {
    Rig rig;
    CExposureControllerVorn controller(rig.Parts(), rig.environment);
    ASSERT_EQ(controller.SetMode(1, CAM_EXP_AUTO_SFL), 1);
    // The region begins at 700, 600, past both edges of the 680 x 512 frame, so there is no pixel
    // to measure.
    ASSERT_EQ(controller.SetRegionBuffer({700, 600, 800, 700}), 1);
    const auto frame = GreyFrame(kWidth, kHeight, 10);
    // Twelve frames span three rounds of four, and a grey level of 10 would call for a longer time
    // in each, so the missing write comes from the region and not from the frame count or the
    // brightness.
    EXPECT_EQ(FramesToFirstWrite(rig, controller, frame, 12), 0);
    tagCAM_AE_STATUS status{};
    controller.GetExposedStatus(1, &status);
    EXPECT_EQ(status, CAM_AE_NOT_JUDGED);
    // Partly inside: measured over the part that is.
    ASSERT_EQ(controller.SetRegionBuffer({600, 400, 800, 700}), 1);
    EXPECT_EQ(FramesToFirstWrite(rig, controller, frame, 4), 4);
}

TEST(ExposureSteps, SflMonochromeFrames) {
    Rig rig(true);
    CExposureControllerKelo controller(rig.Parts(), rig.environment);
    controller.SetTargetValue(1, 87);
    ASSERT_EQ(controller.SetMode(1, CAM_EXP_AUTO_SFL), 1);
    tagCAM_RATIONAL start{1, 100};
    ASSERT_EQ(controller.SetAeShutterSpeed(1, &start), 1);
    // Only the high byte of a 16-bit sample counts as the level: 42 against the target 87 turns
    // 0.01 s into about 0.0207 s before snapping.
    std::vector<uint16_t> samples(kWidth * kHeight, 0x2A00);  // high byte 42
    rig.board.ClearWrites();
    for (int i = 0; i < 4; ++i) {
        controller.ExecAeControl(nullptr, reinterpret_cast<const uint8_t*>(samples.data()), kWidth, kHeight, 16,
                                 nullptr, nullptr);
    }
    CExposureTimeKelomo table;
    EXPECT_DOUBLE_EQ(rig.LastShutterSeconds(), SnapDown(table, 87.0 / 42.0 * 0.01));
    // Frames of other depths are not measured.
    rig.board.ClearWrites();
    // The null frame is deliberate: at a depth of 24 bits the pixels must not be read at all.
    // Eight frames cover two rounds.
    for (int i = 0; i < 8; ++i) controller.ExecAeControl(nullptr, nullptr, kWidth, kHeight, 24, nullptr, nullptr);
    EXPECT_TRUE(rig.board.WritesOf(cam_param::Shutter).empty());
}

TEST(ExposureSteps, LockedAeMeasuresButDoesNotMove) {
    Rig rig;
    CExposureControllerVorn controller(rig.Parts(), rig.environment);
    rig.SetAverages(0, 0, 0);
    ASSERT_EQ(controller.SetLock(1, CAM_AE_LOCKED), 1);
    const auto frame = GreyFrame(kWidth, kHeight, 0);
    // Averages of 0 ask for a longer time on frames 4 and 8, so only the lock holds the shutter.
    // The status read next shows that the judgement still ran.
    EXPECT_EQ(FramesToFirstWrite(rig, controller, frame, 8), 0);
    tagCAM_AE_STATUS status{};
    controller.GetExposedStatus(1, &status);
    EXPECT_EQ(status, CAM_AE_UNDER);
    // Manual mode does nothing at all.
    ASSERT_EQ(controller.SetLock(1, CAM_AE_RUNNING), 1);
    // The lock is lifted first, so that the mode alone accounts for the shutter staying where it
    // is.
    ASSERT_EQ(controller.SetMode(1, CAM_EXP_MANUAL), 1);
    EXPECT_EQ(FramesToFirstWrite(rig, controller, frame, 8), 0);
}

// Travels through the callback's user pointer: a test sets the answer to give and reads back how
// often it was asked. The defaults report success with 1/50 s.
struct Evaluation {
    int calls = 0;
    tagCAM_RATIONAL next{1, 50};
    int result = 1;
    tagCAM_ERROR error = CAM_ERROR_NONE;
};

// Fills in the time, status and error even when the result is 0, so it is up to the controller to
// act on the result.
int Evaluate(void*, const uint8_t*, int, int, int, tagCAM_RECTANGLE_EX*, uint32_t, tagCAM_RATIONAL*,
             tagCAM_RATIONAL* next, tagCAM_AE_STATUS* status, tagCAM_ERROR* error, void* user) {
    auto* e = static_cast<Evaluation*>(user);
    ++e->calls;
    *next = e->next;
    *status = CAM_AE_CORRECT;
    *error = e->error;
    return e->result;
}

TEST(ExposureSteps, CustomAutoFollowsTheEvaluationFunction) {
    Rig rig;
    CExposureControllerVorn controller(rig.Parts(), rig.environment);
    Evaluation evaluation;
    ASSERT_EQ(controller.RegisterEvaluateFunction(1, &Evaluate, &evaluation), 1);
    ASSERT_EQ(controller.SetMode(1, CAM_EXP_AUTO_CUSTOM), 1);
    const auto frame = GreyFrame(kWidth, kHeight, 0);
    // The limit of one frame leaves no room for the four-frame rhythm of the other modes: the
    // first frame must already write.
    EXPECT_EQ(FramesToFirstWrite(rig, controller, frame, 1), 1);  // every frame
    EXPECT_DOUBLE_EQ(AeSeconds(controller), 0.02);
    tagCAM_AE_STATUS status{};
    controller.GetExposedStatus(1, &status);
    EXPECT_EQ(status, CAM_AE_CORRECT);

    // A result of 0 means the evaluation failed, and its error code has to arrive unchanged as the
    // controller's last error.
    evaluation.result = 0;
    evaluation.error = static_cast<tagCAM_ERROR>(55);
    controller.ExecAeControl(nullptr, frame.data(), kWidth, kHeight, 32, nullptr, nullptr);
    EXPECT_EQ(LastError(controller), 55);

    Rig rig2;
    CExposureControllerXalo xalo(rig2.Parts(), rig2.environment);
    Evaluation every2;
    ASSERT_EQ(xalo.RegisterEvaluateFunction(1, &Evaluate, &every2), 1);
    ASSERT_EQ(xalo.SetMode(1, CAM_EXP_AUTO_CUSTOM), 1);
    for (int i = 0; i < 6; ++i) xalo.ExecAeControl(nullptr, frame.data(), kWidth, kHeight, 32, nullptr, nullptr);
    // This model asks on every second frame, so six frames make three calls.
    EXPECT_EQ(every2.calls, 3);
}

}  // namespace
