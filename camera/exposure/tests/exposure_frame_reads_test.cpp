// The camera tones a live frame while copying it only when the next exposure step does not read
// that frame: the prediction must agree, frame by frame, with the steps that do read it.
#include <gtest/gtest.h>

#include "camera/exposure/tests/exposure_test_support.h"

namespace {

using namespace exposure_test;

constexpr int kWidth = 680;
constexpr int kHeight = 512;

int CountingEvaluate(void*, const uint8_t*, int, int, int, tagCAM_RECTANGLE_EX*, uint32_t, tagCAM_RATIONAL*,
                     tagCAM_RATIONAL* next, tagCAM_AE_STATUS* status, tagCAM_ERROR*, void* user) {
    ++*static_cast<int*>(user);
    next->numerator = 0;  // no change of speed
    *status = CAM_AE_CORRECT;
    return 1;
}

TEST(ExposureFrameReads, ThePredictionMatchesTheFramesTheStepsRead) {
    struct Case {
        tagCAM_EXP_MODE mode;
        bool everyFrame;  // read on every frame whatever the counters
        bool never;
    };
    const Case cases[] = {{CAM_EXP_MANUAL, false, true},         {CAM_EXP_AUTO_NORMAL, false, true},
                          {CAM_EXP_ONETIME_NORMAL, false, true}, {CAM_EXP_AUTO_SFL, false, false},
                          {CAM_EXP_ONETIME_SFL, false, false},   {CAM_EXP_AUTO_CUSTOM, false, false},
                          {CAM_EXP_AUTO_SFL_PAUSE, true, false}, {CAM_EXP_AUTO_NORMAL_PAUSE, true, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        Rig rig;
        CExposureControllerXalo controller(rig.Parts(), rig.environment);
        int evaluations = 0;
        ASSERT_EQ(controller.RegisterEvaluateFunction(1, &CountingEvaluate, &evaluations), 1);
        const bool oneTime = c.mode == CAM_EXP_ONETIME_NORMAL || c.mode == CAM_EXP_ONETIME_SFL;
        if (oneTime) {
            ASSERT_EQ(controller.SetOneTimeAEConditions(1, 50, 100000), 1);
        }
        ASSERT_EQ(controller.SetMode(oneTime ? 0 : 1, c.mode), 1) << LastError(controller);
        int reads = 0;
        for (int frame = 0; frame < 12; ++frame) {
            SCOPED_TRACE(frame);
            const bool predicted = controller.ReadsNextFramePixels();
            // Each frame a level of its own, so that an SFL measure of it shows.
            const auto pixels = GreyFrame(kWidth, kHeight, static_cast<uint8_t>(30 + 9 * frame));
            uint32_t before = 0, after = 0;
            controller.GetSFLAeValue(1, &before);
            const int evaluationsBefore = evaluations;
            controller.ExecAeControl(nullptr, pixels.data(), kWidth, kHeight, 32, nullptr, nullptr);
            controller.GetSFLAeValue(1, &after);
            if (c.everyFrame) {
                EXPECT_TRUE(predicted);
                continue;
            }
            const bool read = after != before || evaluations != evaluationsBefore;
            EXPECT_EQ(predicted, read);
            reads += read;
        }
        if (c.never) {
            EXPECT_EQ(reads, 0);
        } else if (!c.everyFrame) {
            EXPECT_GT(reads, 1);  // the cycle measures again after its first measure
            EXPECT_LT(reads, 12);
        }
    }
}

}  // namespace
