// Auto exposure against a simulated scene whose brightness follows the shutter time: the loop
// must settle on the target within a bounded number of frames and then stay put.
#include <gtest/gtest.h>

#include <algorithm>

#include "camera/exposure/tests/exposure_test_support.h"

namespace {

using namespace exposure_test;

constexpr int kWidth = 680;
constexpr int kHeight = 512;
constexpr uint32_t kTarget = 87;
constexpr int kSettleWithin = 40;
constexpr int kStayFor = 24;

// The scene: a horizontal ramp from half to full brightness; brightness is the exposure time
// times the light, clipped at 255.
class Scene {
public:
    explicit Scene(double light) : m_light(light) {}
    void SetSeconds(double seconds) { m_seconds = seconds; }
    int Level(double weight) const {
        return static_cast<int>(std::min(255.0, m_light * m_seconds * weight));
    }
    std::vector<uint8_t> Frame32() const {
        std::vector<uint8_t> frame(static_cast<size_t>(kWidth) * kHeight * 4);
        for (int x = 0; x < kWidth; ++x) {
            const uint8_t level = static_cast<uint8_t>(Level(0.5 + 0.5 * x / (kWidth - 1)));
            for (int y = 0; y < kHeight; ++y) {
                uint8_t* p = &frame[(static_cast<size_t>(y) * kWidth + x) * 4];
                p[0] = p[1] = p[2] = level;
                p[3] = 0;
            }
        }
        return frame;
    }
    std::vector<uint8_t> Frame16() const {
        std::vector<uint8_t> frame(static_cast<size_t>(kWidth) * kHeight * 2);
        for (int x = 0; x < kWidth; ++x) {
            const uint8_t level = static_cast<uint8_t>(Level(0.5 + 0.5 * x / (kWidth - 1)));
            for (int y = 0; y < kHeight; ++y) {
                uint8_t* p = &frame[(static_cast<size_t>(y) * kWidth + x) * 2];
                p[0] = 0x80;
                p[1] = level;
            }
        }
        return frame;
    }

private:
    double m_light;
    double m_seconds = 0.0;
};

struct Outcome {
    int settledAt = -1;  // the frame after which nothing moved
    tagCAM_AE_STATUS status = CAM_AE_NOT_JUDGED;
    double seconds = 0.0;
};

// Runs frames; the camera's area averages and the frames follow every shutter write.
Outcome RunFrames(Rig& rig, CExposureControllerZeph& controller, Scene& scene, int bitsPerPixel) {
    auto follow = [&](double seconds) {
        scene.SetSeconds(seconds);
        const int level = scene.Level(1.0);
        rig.SetAverages(level, level, level);
    };
    rig.board.OnWrite([&](int32_t parameter, const std::vector<uint16_t>& words) {
        if (parameter == cam_param::Shutter && words.size() == 2 && words[0] != 0) {
            follow(static_cast<double>(words[1]) / words[0]);
        }
    });
    tagCAM_RATIONAL start{};
    controller.GetAeShutterSpeed(1, &start);
    follow(static_cast<double>(start.numerator) / start.denominator);

    Outcome outcome;
    int lastWriteFrame = 0;
    size_t writes = 0;
    for (int frame = 1; frame <= kSettleWithin + kStayFor; ++frame) {
        const auto pixels = bitsPerPixel == 32 ? scene.Frame32() : scene.Frame16();
        controller.ExecAeControl(nullptr, pixels.data(), kWidth, kHeight, bitsPerPixel, nullptr, nullptr);
        const size_t now = rig.board.WritesOf(cam_param::Shutter).size();
        if (now != writes) lastWriteFrame = frame;
        writes = now;
    }
    rig.board.OnWrite(nullptr);
    outcome.settledAt = lastWriteFrame;
    controller.GetExposedStatus(1, &outcome.status);
    tagCAM_RATIONAL speed{};
    controller.GetAeShutterSpeed(1, &speed);
    outcome.seconds = static_cast<double>(speed.numerator) / speed.denominator;
    return outcome;
}

struct LoopCase {
    const char* name;
    tagCAM_EXP_MODE mode;
    bool monochrome;
    double light;  // level per second of exposure
};

// Names the case in test lists (instead of the bytes of the record).
void PrintTo(const LoopCase& c, std::ostream* os) { *os << c.name; }

class ClosedLoop : public ::testing::TestWithParam<LoopCase> {};

TEST_P(ClosedLoop, SettlesOnTheTarget) {
    const LoopCase& c = GetParam();
    Rig rig(c.monochrome);
    const std::unique_ptr<CExposureControllerZeph> controller = rig.MakeController();
    ASSERT_EQ(controller->SetTargetValue(1, kTarget), 1);
    ASSERT_EQ(controller->SetMode(1, c.mode), 1);
    Scene scene(c.light);
    const Outcome outcome = RunFrames(rig, *controller, scene, c.monochrome ? 16 : 32);

    EXPECT_LE(outcome.settledAt, kSettleWithin) << c.name;
    EXPECT_EQ(outcome.status, CAM_AE_CORRECT) << c.name;
    // Settled where the brightest part of the scene sits at the target, within a step.
    scene.SetSeconds(outcome.seconds);
    const int brightest = scene.Level(1.0);
    EXPECT_GE(brightest, static_cast<int>(kTarget) * 8 / 10) << c.name << " at " << outcome.seconds << " s";
    EXPECT_LE(brightest, static_cast<int>(kTarget) * 12 / 10) << c.name << " at " << outcome.seconds << " s";
}

INSTANTIATE_TEST_SUITE_P(
    Scenes, ClosedLoop,
    ::testing::Values(LoopCase{"normal, bright scene", CAM_EXP_AUTO_NORMAL, false, 87.0 / 0.002},
                      LoopCase{"normal, dim scene", CAM_EXP_AUTO_NORMAL, false, 87.0 / 0.4},
                      LoopCase{"SFL, bright scene", CAM_EXP_AUTO_SFL, false, 87.0 / 0.002},
                      LoopCase{"SFL, dim scene", CAM_EXP_AUTO_SFL, false, 87.0 / 0.4},
                      LoopCase{"SFL with pause", CAM_EXP_AUTO_SFL_PAUSE, false, 87.0 / 0.03},
                      LoopCase{"monochrome SFL", CAM_EXP_AUTO_SFL, true, 87.0 / 0.05}),
    [](const ::testing::TestParamInfo<LoopCase>& info) { return std::to_string(info.index); });

}  // namespace
