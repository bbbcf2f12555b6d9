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
    EXPECT_TRUE(ThreadsEndAfter(*waits_[1]->event, device.ThreadsLetGo())) << "the stuck call finished its work";
    EXPECT_EQ(waits_[1]->Notification().wparam, 1);
    EXPECT_FALSE(Logged(device, "ReadDpcForIsr / Request NULL")) << "the read call queued at the release ran";
    EXPECT_TRUE(Logged(device, "ReleaseHardware / a routine still runs"));
}

TEST_F(Teardown, ADeviceStaysUntilTheRoutineItsReleaseLetGoHasEnded) {
    Start();
    YulAdDevice& device = Device();
    std::vector<std::weak_ptr<const void>> letGo;
    std::future<void> removed;  // declared first: a removal still waiting ends once the lock is free
    const size_t keptBefore = YulAdSystem::FreeDevicesOfEndedRoutines();  // other tests' devices
    {
        auto held = device.HoldReadPath();
        StickTheNotificationCall();
        removed = RemoveElsewhere();
        ASSERT_TRUE(Returns(removed)) << "the removal kept its bounds";
        letGo = device.ThreadsLetGo();
        ASSERT_EQ(letGo.size(), 1u);
        handle_.reset();  // the caller closes too: nothing but the removal's keeping holds the device
        EXPECT_EQ(YulAdSystem::FreeDevicesOfEndedRoutines(), keptBefore + 1) << "the device is kept for its routine";
    }
    // The call goes on with the device once the lock is free; it must still be there.
    EXPECT_TRUE(ThreadsEndAfter(*waits_[1]->event, letGo));
    EXPECT_EQ(YulAdSystem::KeptDeviceCount(), keptBefore + 1) << "kept until a sweep";
    ASSERT_EQ(system_.AddBoard(BoardOf(kIdentGlid)), platform::kStatusSuccess);
    EXPECT_LE(YulAdSystem::KeptDeviceCount(), keptBefore) << "the next board added frees it";
}

// As a routine stuck under one of the driver's locks holds it. The close ends the handle's requests
// within its bounds, and what it could not do without the lock is done before the next handle
// starts: that handle never meets the last one's reads or notifications. A removal keeps its
// bounds too.
TEST_F(Teardown, CloseAndRemovalKeepTheirBoundsWhileALockIsHeld) {
    struct Case {
        const char* name;
        bool readPath;  // else the interrupt lock
        bool removeUnderLock;  // else close under it
    };
    const Case cases[] = {{"close under the interrupt lock", false, false},
                          {"close under the read path", true, false},
                          {"removal under the interrupt lock", false, true},
                          {"removal under the read path", true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Start();
        Device().SetStopBounds(kShortBoundMs, kShortBoundMs);
        Prepare(false, true, 1, 4096, 8);
        auto wait = PendWait(*handle_);
        auto read = PendRead(*handle_, 4096);
        ASSERT_EQ(Device().RingSlots(), 1u) << "the wait gave the ring a slot";
        ASSERT_EQ(Device().QueuedReads(), 1u);
        std::future<void> step;  // declared first: a step still waiting ends once the lock is free
        std::unique_lock<std::recursive_timed_mutex> held =
            c.readPath ? Device().HoldReadPath() : Device().HoldInterruptLock();
        if (c.removeUnderLock) {
            // The open handle keeps the device while the removal runs and after it.
            step = RemoveElsewhere();
            ASSERT_TRUE(Returns(step)) << "the removal kept its bounds";
            held.unlock();
            handle_.reset();
            EXPECT_TRUE(wait->Done());
            EXPECT_TRUE(read->Done());
            continue;
        }
        step = std::async(std::launch::async, [this] { handle_.reset(); });
        ASSERT_TRUE(Returns(step)) << "the close kept its bounds";
        EXPECT_TRUE(wait->Done());
        EXPECT_TRUE(read->Done());
        EXPECT_EQ(Device().QueuedReads(), 0u) << "the closed handle's read left the queue";
        held.unlock();

        Board().StartTrace();
        handle_ = platform::openDevice("\\\\.\\YulAd0");
        ASSERT_NE(handle_, nullptr) << "the next open finishes the close once the lock is free";
        EXPECT_EQ(Device().RingSlots(), 0u) << "the new handle starts with an empty ring";
        if (c.readPath) {
            const auto trace = Board().TakeTrace();
            EXPECT_TRUE(std::any_of(trace.begin(), trace.end(), [](const SimPciBoard::Access& a) {
                return a.write && a.space == SimPciBoard::kBridgeSpace && a.offset == 0xA8 && (a.value & 0x800u);
            })) << "the closed read's transfer ended";
        }
        handle_.reset();
        step = RemoveElsewhere();
        ASSERT_TRUE(Returns(step));
    }
}

TEST_F(Teardown, AReleaseThatLeavesTheRingToALockHolderSaysSo) {
    Start();
    Device().SetStopBounds(kShortBoundMs, kShortBoundMs);
    auto wait = PendWait(*handle_);
    YulAdDevice& device = Device();
    std::future<uint32_t> released;  // declared first: a release still waiting ends once the lock is free
    {
        auto held = device.HoldInterruptLock();
        released = std::async(std::launch::async, [&device] { return device.ReleaseHardware(); });
        ASSERT_EQ(released.wait_for(std::chrono::milliseconds(kWaitBoundMs)), std::future_status::ready);
        EXPECT_EQ(released.get(), platform::kStatusUnsuccessful);
    }
    handle_.reset();
    EXPECT_TRUE(wait->Done());
}

}  // namespace
