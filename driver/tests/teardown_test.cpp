// A board removed or closed while one of the driver's routines is stuck: the teardown keeps its
// bounds, no deferred call runs after the hardware is released, and a routine let go still finds
// its device.
#include <algorithm>
#include <future>
#include <string>

#include "driver/tests/driver_test_support.h"

namespace {

using namespace drivertest;

constexpr uint32_t kShortBoundMs = 20;

bool Logged(const YulAdDevice& device, const std::string& text) {
    const auto texts = device.DebugTexts();
    return std::any_of(texts.begin(), texts.end(), [&](const std::string& t) { return t.find(text) != std::string::npos; });
}

// Once `done` is set the threads have only their last steps left; the bound guards a sick machine.
bool ThreadsEndAfter(Pending& done, const std::vector<std::weak_ptr<const void>>& threads) {
    if (!done.Wait(kWaitBoundMs)) return false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitBoundMs);
    const auto ended = [&] {
        return std::all_of(threads.begin(), threads.end(), [](const auto& t) { return t.expired(); });
    };
    while (!ended() && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
    return ended();
}

class Teardown : public DriverFixture {
protected:
    // Leaves the notification call stuck: it has delivered one notification (the first wait ends)
    // and waits for the read lock the caller holds to hand the stop error of the second over.
    void StickTheNotificationCall() {
        Device().SetStopBounds(kShortBoundMs, kShortBoundMs);
        for (auto& wait : waits_) wait = PendWait(*handle_);
        ASSERT_EQ(Word(IOCTL_YULAD_START_SCAN, 1), 0u);
        ASSERT_EQ(Word(IOCTL_YULAD_STOP_SCAN, 1), 0u);
        {
            // Both are posted before the call looks: one run of it delivers both, and stays running.
            auto posting = Device().HoldInterruptLock();
            ASSERT_TRUE(Device().Post(1231, 0, 0));
            ASSERT_TRUE(Device().Post(1225, 1, 0));  // an error during a stop request takes the read lock
        }
        ASSERT_TRUE(waits_[0]->Wait()) << "the call runs";
        EXPECT_FALSE(waits_[1]->Done());
    }
    std::future<void> RemoveElsewhere() {
        return std::async(std::launch::async, [this] { system_.Remove(0); });
    }
    static bool Returns(std::future<void>& step) {
        return step.wait_for(std::chrono::milliseconds(kWaitBoundMs)) == std::future_status::ready;
    }

    std::unique_ptr<Pending> waits_[3];
};

TEST_F(Teardown, NoDeferredCallRunsAfterTheHardwareIsReleased) {
    Start();
    YulAdDevice& device = Device();
    std::future<void> removed;
    {
        auto held = device.HoldReadPath();
        StickTheNotificationCall();
        // The DMA-end cause queues a read call; it waits behind the stuck one.
        Board().StartTrace();
        Board().RaiseStatus(0x800);
        ASSERT_TRUE(Board().WaitWritten(Wrote(0, 0x102C, 0xFFFF), kWaitBoundMs)) << "the service routine ended";
        removed = RemoveElsewhere();
        ASSERT_TRUE(Returns(removed)) << "the removal kept its bounds";
    }
    EXPECT_FALSE(device.ThreadsLetGo().empty());
    EXPECT_TRUE(ThreadsEndAfter(*waits_[1], device.ThreadsLetGo())) << "the stuck call finished its work";
    EXPECT_EQ(waits_[1]->Notification().wparam, 1);
    device.WaitDpcIdle(kWaitBoundMs);
    EXPECT_FALSE(Logged(device, "ReadDpcForIsr / Request NULL")) << "the read call queued at the release ran";
    EXPECT_TRUE(Logged(device, "ReleaseHardware / a routine still runs"));
}

TEST_F(Teardown, ADeviceStaysUntilTheRoutineItsReleaseLetGoHasEnded) {
    Start();
    YulAdDevice& device = Device();
    std::vector<std::weak_ptr<const void>> letGo;
    std::future<void> removed;  // declared first: a removal still waiting ends once the lock is free
    {
        auto held = device.HoldReadPath();
        StickTheNotificationCall();
        removed = RemoveElsewhere();
        ASSERT_TRUE(Returns(removed)) << "the removal kept its bounds";
        letGo = device.ThreadsLetGo();
        ASSERT_EQ(letGo.size(), 1u);
        handle_.reset();  // the caller closes too: nothing but the removal's keeping holds the device
        EXPECT_GE(YulAdSystem::FreeDevicesOfEndedRoutines(), 1u) << "the device is kept for its routine";
    }
    // The call goes on with the device once the lock is free; it must still be there.
    EXPECT_TRUE(ThreadsEndAfter(*waits_[1], letGo));
    EXPECT_EQ(YulAdSystem::FreeDevicesOfEndedRoutines(), 0u) << "freed once its routine has ended";
}

// As a routine stuck under one of the driver's locks holds it.
TEST_F(Teardown, CloseAndRemovalKeepTheirBoundsWhileALockIsHeld) {
    struct Case {
        const char* lock;
        bool readPath;
    };
    for (const Case& c : {Case{"the interrupt lock", false}, Case{"the read path", true}}) {
        SCOPED_TRACE(c.lock);
        Start();
        Device().SetStopBounds(kShortBoundMs, kShortBoundMs);
        Prepare(false, true, 1, 4096, 8);
        auto wait = PendWait(*handle_);
        auto read = PendRead(*handle_, 4096);
        std::future<void> closed, removed;  // declared first: a step still waiting ends once the lock is free
        std::unique_lock<std::recursive_timed_mutex> held =
            c.readPath ? Device().HoldReadPath() : Device().HoldInterruptLock();
        closed = std::async(std::launch::async, [this] { handle_.reset(); });
        ASSERT_TRUE(Returns(closed)) << "the close kept its bounds";
        EXPECT_TRUE(wait->Done());
        EXPECT_TRUE(read->Done());
        removed = RemoveElsewhere();
        ASSERT_TRUE(Returns(removed)) << "the removal kept its bounds";
    }
}

}  // namespace
