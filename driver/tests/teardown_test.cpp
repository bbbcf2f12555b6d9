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
    template <typename T>
    static bool Returns(std::future<T>& step) {
        return step.wait_for(std::chrono::milliseconds(kWaitBoundMs)) == std::future_status::ready;
    }
    // An open from another thread than the test's, which may hold a driver lock.
    static std::future<std::unique_ptr<platform::DeviceHandle>> OpenElsewhere() {
        return std::async(std::launch::async, [] { return platform::openDevice("\\\\.\\YulAd0"); });
    }
    // A bridge write that ends a read's transfer.
    static bool EndsATransfer(const std::vector<SimPciBoard::Access>& trace) {
        return std::any_of(trace.begin(), trace.end(), [](const SimPciBoard::Access& a) {
            return a.write && a.space == SimPciBoard::kBridgeSpace && a.offset == 0xA8 && (a.value & 0x800u);
        });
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
// starts: that handle never meets the last one's reads or notifications. An open while the lock
// is still held is refused at once, with the system free meanwhile. A removal keeps its bounds too.
TEST_F(Teardown, CloseAndRemovalKeepTheirBoundsWhileALockIsHeld) {
    struct Case {
        const char* name;
        bool readPath;  // else the interrupt lock
        bool removeUnderLock;  // else close under it
        bool readQueued;  // a read of the handle waits in the queue
    };
    const Case cases[] = {{"close under the interrupt lock", false, false, true},
                          {"close under the read path", true, false, true},
                          {"close under the read path with no read queued", true, false, false},
                          {"removal under the interrupt lock", false, true, true},
                          {"removal under the read path", true, true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Start();
        Device().SetStopBounds(kShortBoundMs, kShortBoundMs);
        Prepare(false, true, 1, 4096, 8);
        auto wait = PendWait(*handle_);
        auto read = c.readQueued ? PendRead(*handle_, 4096) : nullptr;
        ASSERT_EQ(Device().RingSlots(), 1u) << "the wait gave the ring a slot";
        ASSERT_EQ(Device().QueuedReads(), c.readQueued ? 1u : 0u);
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
            if (read) {
                EXPECT_TRUE(read->Done());
            }
            continue;
        }
        step = std::async(std::launch::async, [this] { handle_.reset(); });
        ASSERT_TRUE(Returns(step)) << "the close kept its bounds";
        EXPECT_TRUE(wait->Done());
        if (read) {
            EXPECT_TRUE(read->Done());
        }
        EXPECT_EQ(Device().QueuedReads(), 0u) << "the closed handle's read left the queue";

        // Waiting here for the lock would hold every board's open and removal; a bound long past
        // the test's own shows whether the open waited.
        Device().SetStopBounds(10 * kWaitBoundMs, kShortBoundMs);
        auto early = OpenElsewhere();
        ASSERT_TRUE(Returns(early)) << "the open did not wait for the lock";
        EXPECT_EQ(early.get(), nullptr) << "no handle while the close is unfinished";
        held.unlock();
        Device().SetStopBounds(kShortBoundMs, kShortBoundMs);

        Board().StartTrace();
        handle_ = platform::openDevice("\\\\.\\YulAd0");
        ASSERT_NE(handle_, nullptr) << "the next open finishes the close once the lock is free";
        EXPECT_EQ(Device().RingSlots(), 0u) << "the new handle starts with an empty ring";
        if (c.readPath) {
            EXPECT_TRUE(EndsATransfer(Board().TakeTrace())) << "the closed read's transfer ended";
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
    ASSERT_EQ(device.RingSlots(), 1u) << "the wait gave the ring a slot";
    std::future<uint32_t> released;  // declared first: a step still waiting ends once the lock is free
    std::future<void> closed;
    {
        auto held = device.HoldInterruptLock();
        released = std::async(std::launch::async, [&device] { return device.ReleaseHardware(); });
        ASSERT_TRUE(Returns(released));
        EXPECT_EQ(released.get(), platform::kStatusUnsuccessful);
        EXPECT_TRUE(device.ThreadsLetGo().empty()) << "every thread stopped: only the ring was left";
        closed = std::async(std::launch::async, [this] { handle_.reset(); });
        ASSERT_TRUE(Returns(closed)) << "the close kept its bounds";
        EXPECT_TRUE(wait->Done());
    }
    EXPECT_EQ(device.RingSlots(), 1u) << "the ring was left as it was";
    // The board comes back (as after a stop); its first open clears what was left.
    ASSERT_EQ(device.PrepareHardware(), platform::kStatusSuccess);
    ASSERT_EQ(device.D0Entry(), platform::kStatusSuccess);
    device.SelfManagedIoInit();
    handle_ = platform::openDevice("\\\\.\\YulAd0");
    ASSERT_NE(handle_, nullptr);
    EXPECT_EQ(device.RingSlots(), 0u) << "the next open cleared the ring";
}

// The read call stuck inside with a read of the handle out of the queue (here waiting for the
// interrupt lock to report its block) when the handle closes: the close cannot end that read's
// transfer nor know what the call puts back. The next open does both, so the new handle never
// meets the closed one's read.
TEST_F(Teardown, AReadCallStuckWithTheClosedHandlesReadLeavesNothingToTheNext) {
    Start();
    YulAdDevice& device = Device();
    device.SetStopBounds(kShortBoundMs, kShortBoundMs);
    ASSERT_EQ(Word(IOCTL_YULAD_SET_ACTIVE_REGION, (7u << 16) | (512 / 4 - 1)), 0u);  // one 4096-byte block
    Prepare(false, false, 1, 4096, 8);
    auto read = PendRead(*handle_, 4096);
    ASSERT_EQ(device.QueuedReads(), 1u);
    ASSERT_EQ(Word(IOCTL_YULAD_START_SCAN, 1), 0u);
    std::future<void> closed;  // declared first: a close still waiting ends once the locks are free
    {
        std::unique_lock<std::recursive_timed_mutex> interruptHeld;
        {
            auto readHeld = device.HoldReadPath();
            Board().StartTrace();
            Board().SendFrames(1);
            ASSERT_TRUE(Board().WaitWritten(Wrote(0, 0x1028, 0x40), kWaitBoundMs)) << "the block's read call is queued";
            interruptHeld = device.HoldInterruptLock();
        }
        ASSERT_TRUE(ComesTrue([&] { return device.QueuedReads() == 0; })) << "the read call took the read";
        closed = std::async(std::launch::async, [this] { handle_.reset(); });
        ASSERT_TRUE(Returns(closed)) << "the close kept its bounds";
        EXPECT_TRUE(read->Done());
    }
    ASSERT_TRUE(device.WaitDpcIdle(kWaitBoundMs)) << "the read call ended";

    Board().StartTrace();
    (void)Board().TakeTrace();
    handle_ = platform::openDevice("\\\\.\\YulAd0");
    ASSERT_NE(handle_, nullptr);
    EXPECT_TRUE(EndsATransfer(Board().TakeTrace())) << "the open ended the closed read's transfer";
    EXPECT_EQ(device.QueuedReads(), 0u) << "no read of the closed handle is left";
}

}  // namespace
