// The reply dispatcher and the thread classes beneath the wrapper.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "microscope/wrapper/callback_dispatcher.h"
#include "microscope/wrapper/mtl.h"

using namespace ZephYul;

namespace {

// Records what the dispatcher delivers. The item list is a plain vector, so it may be read only
// when no other thread is dispatching; the call count is atomic.
class CountingReceiver final : public ICallbackReceiver {
public:
    void Subscribe(CCallbackDispatcher*) override {}
    void OnEvent(const tagEVENT_RECORD* record) override {
        // A null record raises the call count but adds no item.
        if (record) items.push_back(record->item);
        ++calls;
    }
    bool SaveSettings() override { return true; }
    std::vector<int32_t> items;
    std::atomic<int> calls{0};
};

TEST(CallbackDispatcher, RefusesCodesBelowOneAndDuplicates) {
    CCallbackDispatcher dispatcher;
    CountingReceiver receiver;
    EXPECT_FALSE(dispatcher.Register(0, &receiver));
    EXPECT_FALSE(dispatcher.Register(-4, &receiver));
    EXPECT_TRUE(dispatcher.Register(4, &receiver));
    EXPECT_FALSE(dispatcher.Register(4, &receiver));
    const tagEVENT_RECORD zero{0, 0};
    // Code 0 was refused above, so this delivery must reach nobody. Together with the refused
    // second registration of 4, the list must end up holding a single 4.
    dispatcher.Dispatch(&zero);
    const tagEVENT_RECORD four{4, 0};
    dispatcher.Dispatch(&four);
    EXPECT_EQ(receiver.items, std::vector<int32_t>({4}));
}

TEST(CallbackDispatcher, ReachesEveryReceiverOfTheCodeOnly) {
    CCallbackDispatcher dispatcher;
    CountingReceiver aperture;
    CountingReceiver revolver;
    // Code 4 goes to both receivers, which shows that a duplicate means the same code with the
    // same receiver. Code 55 below has no receiver and is dropped.
    for (int32_t code : {10, 4, 100}) dispatcher.Register(code, &aperture);
    dispatcher.Register(4, &revolver);
    for (int32_t code : {4, 10, 100, 55}) {
        const tagEVENT_RECORD record{code, 1};
        dispatcher.Dispatch(&record);
    }
    // The items follow the order of dispatch (4, 10, 100), not the order of registration (10, 4,
    // 100).
    EXPECT_EQ(aperture.items, std::vector<int32_t>({4, 10, 100}));
    EXPECT_EQ(revolver.items, std::vector<int32_t>({4}));
}

TEST(CallbackDispatcher, RegistersWhileRepliesAreDispatched) {
    // Login registers on the controller's thread while replies may already arrive.
    CCallbackDispatcher dispatcher;
    // Sized once and left so: the atomic member makes a receiver impossible to move, and the
    // dispatcher keeps being handed addresses of these elements.
    std::vector<CountingReceiver> receivers(200);
    std::atomic<bool> done{false};
    std::thread replies([&] {
        const tagEVENT_RECORD record{7, 0};
        while (!done) dispatcher.Dispatch(&record);
    });
    for (auto& receiver : receivers) EXPECT_TRUE(dispatcher.Register(7, &receiver));
    done = true;
    // Joining first leaves this thread as the sole dispatcher, so the count read below cannot
    // change between the two readings.
    replies.join();
    const tagEVENT_RECORD record{7, 0};
    const int before = receivers.back().calls;
    dispatcher.Dispatch(&record);
    // The last receiver may have seen any number of replies during the race, so the check is
    // relative: exactly one more call for one more dispatch.
    EXPECT_EQ(receivers.back().calls, before + 1);
}

// Its return value becomes the exit code of the thread that runs it.
class ExitWith final : public MTL::CThreadHandler {
public:
    explicit ExitWith(uint32_t code) : m_code(code) {}
    uint32_t Run() override { return m_code; }

private:
    uint32_t m_code;
};

TEST(ThreadClasses, WaitWithoutHandleReportsAbandoned) {
    MTL::CEvent event(false, false);
    EXPECT_TRUE(event.Close());
    // The first Close gave up the handle, so a second one has nothing to close and a wait reports
    // abandonment at once rather than blocking.
    EXPECT_FALSE(event.Close());
    EXPECT_EQ(event.Wait(0), MTL::kWaitAbandoned);
    MTL::CThread never(nullptr, MTL::kCreateSuspended, false);
    EXPECT_EQ(never.Wait(0), MTL::kWaitAbandoned);
}

TEST(ThreadClasses, SuspendedThreadRunsAtResumeAndKeepsItsExitCode) {
    ExitWith handler(42);
    MTL::CThread thread(&handler, MTL::kCreateSuspended, false);
    uint32_t code = 0;
    // No exit code can be had yet, because the thread is still suspended.
    EXPECT_FALSE(thread.GetExitCode(&code));
    // Resume returns the suspend count from before the call: 1 for the thread created suspended,
    // then 0 once it is running.
    EXPECT_EQ(thread.Resume(), 1u);
    EXPECT_EQ(thread.Resume(), 0u);
    EXPECT_EQ(thread.Wait(10000), platform::kWaitObject0);
    ASSERT_TRUE(thread.GetExitCode(&code));
    EXPECT_EQ(code, 42u);
    // An owned handler is deleted with the thread (LeakSanitizer watches).
    MTL::CThread owning(new ExitWith(1), 0, true);
    EXPECT_EQ(owning.Wait(10000), platform::kWaitObject0);
}

TEST(ThreadClasses, SemaphoreCountsWithinItsMaximum) {
    MTL::CSemaphore semaphore(1, 1);
    EXPECT_EQ(semaphore.Wait(0), platform::kWaitObject0);
    EXPECT_EQ(semaphore.Wait(0), platform::kWaitTimeout);
    int32_t previous = -1;
    EXPECT_TRUE(semaphore.Release(1, &previous));
    // The two waits took the count from 1 to 0 and then timed out, so the release reports 0 as the
    // previous count and brings it back to 1. One more would exceed the maximum of 1 and is
    // refused.
    EXPECT_EQ(previous, 0);
    EXPECT_FALSE(semaphore.Release(1));
    // An initial count of 2 above the maximum of 1 yields no usable semaphore, which shows as an
    // abandoned wait.
    MTL::CSemaphore broken(2, 1);
    EXPECT_EQ(broken.Wait(0), MTL::kWaitAbandoned);
}

TEST(ThreadClasses, WaitWithTellsWhichObjectWasSignalled) {
    MTL::CEvent own(false, false);
    MTL::CEvent other(false, false);
    EXPECT_EQ(own.WaitWith(other, 0), platform::kWaitTimeout);
    other.Set();
    EXPECT_EQ(own.WaitWith(other, 0), platform::kWaitObject0 + 1);
    own.Set();
    other.Set();
    // With both events signalled, the one WaitWith is called on is reported (index 0); the other
    // gives index 1 only when it is signalled alone.
    EXPECT_EQ(own.WaitWith(other, 0), platform::kWaitObject0);
}

}  // namespace
