// The calibration request shared by both balancers: acceptance after the frame count, the
// time-out on the clock, and the wait that keeps the caller's messages flowing.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "camera/balance/calibration_request.h"
#include "camera/balance/tests/support/balance_test_support.h"
#include "platform/message_queue.h"

namespace {

using namespace balance_test;

TEST(CalibrationRequest, AcceptedOnTheFramesThatPass) {
    TestClock clock;
    CCalibrationRequest request(3, clock);
    request.NotifyFrame();  // before a request: not counted
    request.Start(0);
    request.NotifyFrame();
    request.NotifyFrame();
    EXPECT_FALSE(request.ReadyToCalibrate());
    request.Start(0);  // already running: the count goes on
    request.NotifyFrame();
    EXPECT_TRUE(request.ReadyToCalibrate());
    request.NotifyFrame();
    EXPECT_TRUE(request.ReadyToCalibrate());
    request.Stop();
    EXPECT_FALSE(request.Calibrating());
    EXPECT_FALSE(request.ReadyToCalibrate());
}

TEST(CalibrationRequest, TimeOutRunsOnTheClock) {
    TestClock clock;
    CCalibrationRequest request(1, clock);
    request.Start(250);
    clock.Advance(249);
    EXPECT_FALSE(request.TimedOut());
    clock.Advance(1);
    EXPECT_TRUE(request.TimedOut());
    request.Stop();
    EXPECT_FALSE(request.TimedOut());
}

TEST(CalibrationRequest, TheWaitDispatchesTheCallersMessages) {
    TestClock clock;
    clock.StepEveryReading(1);
    CCalibrationRequest request(1, clock);
    std::atomic<bool> dispatched{false};
    const platform::WindowHandle window = platform::createWindow([&](platform::WindowHandle, uint32_t message,
                                                                     uintptr_t, intptr_t) -> intptr_t {
        if (message == platform::kMsgUser + 5) dispatched = true;
        return 0;
    });
    ASSERT_NE(window, 0u);
    ASSERT_TRUE(platform::postMessage(window, platform::kMsgUser + 5, 0, 0));
    // The end is signalled only once the caller's window has had its message.
    std::thread camera([&] {
        for (int n = 0; n < 200000 && !dispatched; ++n) std::this_thread::yield();
        if (dispatched) request.SignalEnd();
    });
    EXPECT_EQ(request.WaitWithMessageLoop(20000, 1), 1);
    camera.join();
    EXPECT_TRUE(dispatched);
    platform::destroyWindow(window);
}

TEST(CalibrationRequest, AQuitEndsTheWaitAndStaysForTheCallersLoop) {
    TestClock clock;
    clock.StepEveryReading(1);
    CCalibrationRequest request(1, clock);
    platform::ensureMessageQueue();
    platform::postQuitMessage(3);
    EXPECT_EQ(request.WaitWithMessageLoop(20000, 1), 1);
    platform::Message message;
    ASSERT_TRUE(platform::peekMessage(message, true));
    EXPECT_EQ(message.message, platform::kMsgQuit);
    EXPECT_EQ(message.wparam, 3u);
}

TEST(CalibrationRequest, TheWaitEndsAtItsBound) {
    TestClock clock;
    clock.StepEveryReading(100);
    CCalibrationRequest request(1, clock);
    EXPECT_EQ(request.WaitWithMessageLoop(5000, 1), 0);
    // A signal from before the reset does not end the next wait.
    request.SignalEnd();
    request.ResetEnd();
    EXPECT_EQ(request.WaitWithMessageLoop(500, 1), 0);
    request.SignalEnd();
    EXPECT_EQ(request.WaitWithMessageLoop(500, 1), 1);
}

}  // namespace
