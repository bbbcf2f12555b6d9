// The camera tones a live frame while copying it only when the next exposure step does not read
// that frame: the prediction must agree, frame by frame, with the steps that do read it.
#include <gtest/gtest.h>

#include <functional>
#include <random>

#include "camera/exposure/tests/exposure_test_support.h"
#include "imaging/histogram.h"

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
            tagCAM_RECTANGLE_EX area{};
            const bool predicted = controller.PlanNextFrameRead(kWidth, kHeight, &area) != ExposureFrameRead::None;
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

// The camera counts the SFL measure's rectangle while it copies the frame; the step given those
// counts must measure, judge and set the shutter exactly as the step that counts the frame itself.
TEST(ExposureFrameReads, CountsTakenInTheCopyMeasureAsTheFrameDoes) {
    for (const tagCAM_EXP_MODE mode : {CAM_EXP_AUTO_SFL, CAM_EXP_ONETIME_SFL, CAM_EXP_AUTO_CUSTOM,
                                       CAM_EXP_AUTO_SFL_PAUSE, CAM_EXP_MANUAL}) {
        SCOPED_TRACE(mode);
        Rig rigs[2];
        CExposureControllerXalo framed(rigs[0].Parts(), rigs[0].environment);
        CExposureControllerXalo counted(rigs[1].Parts(), rigs[1].environment);
        const tagCAM_RECTANGLE_EX region{40, 30, 500, 400};
        int evaluations = 0;
        for (CExposureControllerXalo* c : {&framed, &counted}) {
            const bool oneTime = mode == CAM_EXP_ONETIME_SFL;
            if (oneTime) {
                ASSERT_EQ(c->SetOneTimeAEConditions(1, 50, 100000), 1);
            }
            ASSERT_EQ(c->RegisterEvaluateFunction(1, &CountingEvaluate, &evaluations), 1);
            ASSERT_EQ(c->SetRegion(1, &region), 1) << LastError(*c);
            ASSERT_EQ(c->SetMode(oneTime ? 0 : 1, mode), 1) << LastError(*c);
        }
        const bool sfl = mode == CAM_EXP_AUTO_SFL || mode == CAM_EXP_ONETIME_SFL;
        std::mt19937 rng(7);
        int countedFrames = 0;
        for (int frame = 0; frame < 12; ++frame) {
            SCOPED_TRACE(frame);
            // A picture brighter frame by frame, with noise.
            std::vector<uint8_t> pixels(size_t{kWidth} * kHeight * 4);
            for (uint8_t& p : pixels) p = static_cast<uint8_t>(std::min<uint32_t>(255, 20 * frame + rng() % 60));
            tagCAM_RECTANGLE_EX area{};
            const bool counts = counted.PlanNextFrameRead(kWidth, kHeight, &area) == ExposureFrameRead::Count;
            EXPECT_EQ(counts, sfl && counted.PlanNextFrameRead(kWidth, kHeight, &area) != ExposureFrameRead::None);
            framed.ExecAeControl(nullptr, pixels.data(), kWidth, kHeight, 32, nullptr, nullptr);
            if (counts) {
                ++countedFrames;
                uint32_t hist[3][256] = {};
                int32_t first = 0, last = 0, peak = 0;
                ASSERT_EQ(1, HistogramRGB32InRegion(hist[0], &first, &last, &peak, hist[1], &first, &last, &peak,
                                                    hist[2], &first, &last, &peak, kWidth, kHeight, 32, pixels.data(),
                                                    pixels.size(), area.left, area.top, area.right - area.left + 1,
                                                    area.bottom - area.top + 1, 1, 1));
                // The delivered frame is toned by then: here, changed beyond use.
                std::vector<uint8_t> toned(pixels.size(), 0xFF);
                counted.ExecAeControlAfterTone(nullptr, toned.data(), &hist[0][0], &area, kWidth, kHeight, nullptr,
                                               nullptr);
            } else {
                counted.ExecAeControl(nullptr, pixels.data(), kWidth, kHeight, 32, nullptr, nullptr);
            }
            uint32_t a = 0, b = 0;
            framed.GetSFLAeValue(1, &a);
            counted.GetSFLAeValue(1, &b);
            EXPECT_EQ(a, b);
            EXPECT_EQ(rigs[0].LastShutterSeconds(), rigs[1].LastShutterSeconds());
        }
        if (sfl) {
            EXPECT_GT(countedFrames, 1);
        } else {
            EXPECT_EQ(countedFrames, 0);
        }
    }
}

// What the application's evaluation saw.
struct Evaluations {
    int count = 0;
    bool sawToned = false;
};

// The toned frames below are white throughout; no frame as delivered by the board is.
bool IsToned(const uint8_t* pixels) { return pixels[0] == 0xFF && pixels[1] == 0xFF && pixels[2] == 0xFF; }

int WatchingEvaluate(void*, const uint8_t* pixels, int, int, int, tagCAM_RECTANGLE_EX*, uint32_t, tagCAM_RATIONAL*,
                     tagCAM_RATIONAL* next, tagCAM_AE_STATUS* status, tagCAM_ERROR*, void* user) {
    auto* seen = static_cast<Evaluations*>(user);
    ++seen->count;
    seen->sawToned = seen->sawToned || IsToned(pixels);
    next->numerator = 0;
    *status = CAM_AE_CORRECT;
    return 1;
}

// A frame darker on the left half than on the right, each half a level of its own frame by frame.
std::vector<uint8_t> TwoHalves(int frame) {
    std::vector<uint8_t> pixels(size_t{kWidth} * kHeight * 4, 0);
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            const auto level = static_cast<uint8_t>(x < kWidth / 2 ? 10 + 5 * frame : 150 + 5 * frame);
            std::fill_n(&pixels[(size_t(y) * kWidth + x) * 4], 3, level);
        }
    }
    return pixels;
}

// The camera plans a frame's exposure read when the frame's first part is copied and the step runs
// later; a setting changed in between must not hand the step the toned frame, nor counts taken
// over another rectangle. The step passes over such a frame and measures the next one.
TEST(ExposureFrameReads, ASettingChangedAfterThePlanNeverHandsTheStepTonedPixels) {
    const tagCAM_RECTANGLE_EX left{0, 0, kWidth / 2 - 1, kHeight - 1};
    const tagCAM_RECTANGLE_EX right{kWidth / 2, 0, kWidth - 1, kHeight - 1};
    struct Case {
        const char* name;
        bool monochrome;  // whose custom step reads every frame
        tagCAM_EXP_MODE start;
        bool changeWhenCounted;  // else at the third frame
        std::function<int(CExposureControllerZeph&)> change;
        bool movesToRight;
        bool evaluates;
    };
    const Case cases[] = {
        {"the region moves", false, CAM_EXP_AUTO_SFL, true,
         [&](CExposureControllerZeph& c) { return c.SetRegionBuffer(right); }, true, false},
        {"manual to custom", true, CAM_EXP_MANUAL, false,
         [](CExposureControllerZeph& c) { return c.SetMode(1, CAM_EXP_AUTO_CUSTOM); }, false, true},
        {"SFL to custom", true, CAM_EXP_AUTO_SFL, true,
         [](CExposureControllerZeph& c) { return c.SetMode(1, CAM_EXP_AUTO_CUSTOM); }, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig(c.monochrome);
        auto controller = rig.MakeController();
        Evaluations seen;
        ASSERT_EQ(controller->RegisterEvaluateFunction(1, &WatchingEvaluate, &seen), 1);
        // The rectangle the camera hands the step, the measure's own.
        ASSERT_EQ(controller->SetRegionBuffer(left), 1);
        if (c.start != CAM_EXP_MANUAL) {
            ASSERT_EQ(controller->SetMode(1, c.start), 1) << LastError(*controller);
        }
        const std::vector<uint8_t> toned(size_t{kWidth} * kHeight * 4, 0xFF);
        bool changed = false;
        uint32_t value = 0;
        controller->GetSFLAeValue(1, &value);
        for (int frame = 0; frame < 16; ++frame) {
            SCOPED_TRACE(frame);
            const std::vector<uint8_t> pixels = TwoHalves(frame);
            tagCAM_RECTANGLE_EX area{};
            const ExposureFrameRead plan = controller->PlanNextFrameRead(kWidth, kHeight, &area);
            if (plan == ExposureFrameRead::Pixels) {
                controller->ExecAeControl(nullptr, pixels.data(), kWidth, kHeight, 32, nullptr, nullptr);
            } else {
                uint32_t hist[3][256] = {};
                if (plan == ExposureFrameRead::Count) {
                    int32_t first = 0, last = 0, peak = 0;
                    ASSERT_EQ(1, HistogramRGB32InRegion(hist[0], &first, &last, &peak, hist[1], &first, &last, &peak,
                                                        hist[2], &first, &last, &peak, kWidth, kHeight, 32,
                                                        pixels.data(), pixels.size(), area.left, area.top,
                                                        area.right - area.left + 1, area.bottom - area.top + 1, 1,
                                                        1));
                }
                const bool counted = plan == ExposureFrameRead::Count;
                if (!changed && (c.changeWhenCounted ? counted : frame == 2)) {
                    ASSERT_EQ(c.change(*controller), 1) << LastError(*controller);
                    changed = true;
                }
                controller->ExecAeControlAfterTone(nullptr, toned.data(), counted ? &hist[0][0] : nullptr,
                                                   counted ? &area : nullptr, kWidth, kHeight, nullptr, nullptr);
            }
            EXPECT_FALSE(seen.sawToned);
            seen.sawToned = false;
            uint32_t now = 0;
            controller->GetSFLAeValue(1, &now);
            EXPECT_LT(now, 240u) << "a toned frame was measured";
            if (now != value) {
                // A new measure is of the rectangle in force when it was taken.
                EXPECT_EQ(now >= 128, changed && c.movesToRight) << now;
            }
            value = now;
        }
        ASSERT_TRUE(changed);
        // And the step goes on after the frame it passed over.
        if (c.movesToRight) {
            EXPECT_GE(value, 128u);
        }
        if (c.evaluates) {
            EXPECT_GT(seen.count, 0);
        }
    }
}

// The camera asks what the next step reads on the board's completion thread, where it must not
// wait: while another caller holds the controller the frame simply keeps the untoned path, and
// the question leaves no error for later calls to report.
TEST(ExposureFrameReads, AQuestionWhileTheControllerIsBusyNeitherWaitsNorFails) {
    Rig rig;
    rig.environment.lockWaitMs = 20;  // what a question that waits would wait
    Testable<CExposureControllerXalo> controller(rig.Parts(), rig.environment);
    ASSERT_EQ(controller.SetMode(1, CAM_EXP_AUTO_NORMAL), 1) << LastError(controller);
    tagCAM_RECTANGLE_EX area{};
    ASSERT_EQ(controller.PlanNextFrameRead(kWidth, kHeight, &area), ExposureFrameRead::None);
    {
        camera_test::LockHeldElsewhere held(controller.PartLock());
        ASSERT_TRUE(held.Held());
        EXPECT_EQ(controller.PlanNextFrameRead(kWidth, kHeight, &area), ExposureFrameRead::Pixels);
    }
    EXPECT_EQ(LastError(controller), CAM_ERROR_NONE);
    EXPECT_EQ(controller.PlanNextFrameRead(kWidth, kHeight, &area), ExposureFrameRead::None);
}

}  // namespace
