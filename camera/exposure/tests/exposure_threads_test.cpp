// The frame step runs on the camera's task thread while setters come from the application's:
// the controller's state is guarded, and no call waits for it without a bound.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "camera/exposure/tests/exposure_test_support.h"

namespace {

using namespace exposure_test;

struct Gate {
    std::mutex mutex;
    std::condition_variable changed;
    bool entered = false;
    bool release = false;
};

int HoldingEvaluation(void*, const uint8_t*, int, int, int, tagCAM_RECTANGLE_EX*, uint32_t, tagCAM_RATIONAL*,
                      tagCAM_RATIONAL*, tagCAM_AE_STATUS*, tagCAM_ERROR*, void* user) {
    auto* gate = static_cast<Gate*>(user);
    std::unique_lock<std::mutex> lock(gate->mutex);
    gate->entered = true;
    gate->changed.notify_all();
    gate->changed.wait_for(lock, std::chrono::seconds(20), [&] { return gate->release; });
    return 1;
}

TEST(ExposureThreads, SettersWaitForTheFrameStepWithABound) {
    Rig rig;
    rig.environment.lockWaitMs = 50;
    CExposureControllerVorn controller(rig.Parts(), rig.environment);
    Gate gate;
    ASSERT_EQ(controller.RegisterEvaluateFunction(1, &HoldingEvaluation, &gate), 1);
    ASSERT_EQ(controller.SetMode(1, CAM_EXP_AUTO_CUSTOM), 1);
    const auto frame = GreyFrame(680, 512, 50);
    ASSERT_EQ(controller.SetTargetValue(1, 256), 0);

    // Joined even when an assertion below ends the test early.
    std::jthread task([&] { controller.ExecAeControl(nullptr, frame.data(), 680, 512, 32, nullptr, nullptr); });
    {
        std::unique_lock<std::mutex> lock(gate.mutex);
        ASSERT_TRUE(gate.changed.wait_for(lock, std::chrono::seconds(20), [&] { return gate.entered; }));
    }
    // The error pair is read without waiting, and reading it changes nothing.
    EXPECT_EQ(LastError(controller), CAM_ERROR_EXP_TARGET);
    EXPECT_EQ(LastError(controller), CAM_ERROR_EXP_TARGET);
    // The frame step holds the controller: these give up after the bound.
    EXPECT_EQ(controller.SetTargetValue(1, 50), 0);
    EXPECT_EQ(LastError(controller), CAM_ERROR_INTERNAL);
    EXPECT_EQ(controller.SetMode(1, CAM_EXP_MANUAL), 0);
    {
        std::lock_guard<std::mutex> lock(gate.mutex);
        gate.release = true;
    }
    gate.changed.notify_all();
    task.join();

    EXPECT_EQ(controller.SetTargetValue(1, 50), 1);
    EXPECT_EQ(controller.SetMode(1, CAM_EXP_MANUAL), 1);
}

}  // namespace
