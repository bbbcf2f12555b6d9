/*
 * Checks how events signal, reset, time out, share a name and survive being closed early. The
 * tests with several blocked threads start them through a helper whose threads report back to the
 * creating thread's message queue, so the test can wait for one return at a time and then look at
 * the count. Single-threaded tests poll with a wait of 0, which on an auto-reset event also takes
 * the signal.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/errors.h"
#include "platform/kernel_objects.h"
#include "platform/message_queue.h"
#include "platform/thread.h"
#include "platform/ticks.h"

namespace {

using namespace platform;

constexpr uint32_t kBound = 10000;

// Threads blocked on one event; each reports its return to the creating thread by a message,
// which, unlike an event, never merges two reports into one.
class Waiters {
public:
    // The threads keep references to the event and to this object, so the event must outlive it.
    Waiters(Event& event, int count) : owner_(currentThreadId()) {
        // The queue has to exist before a thread can post its report to it.
        ensureMessageQueue();
        for (int i = 0; i < count; ++i) {
            threads_.push_back(Thread::start([this, &event] {
                const uint32_t result = waitForSingleObject(event, kBound);
                // Counted before the report is posted, so once nextReturned has seen a report,
                // released() already includes that thread.
                if (result == kWaitObject0) ++released_;
                postThreadMessage(owner_, kMsgUser, result, 0);
                return result;
            }));
        }
    }
    ~Waiters() {
        // Joining comes first so that no report can arrive after the queue is drained; one left
        // behind would be read by a later test on this thread.
        for (auto& thread : threads_) thread->join(kBound);
        Message message;
        while (peekMessage(message, true)) {
        }
    }
    int released() const { return released_.load(); }
    // Waits for the next waiter to return; true when it was released.
    bool nextReturned() {
        Message message;
        // A thread whose wait timed out reports too, but with another result in wparam, so it
        // counts as false.
        return getMessageTimeout(message, kBound) == 1 && message.wparam == kWaitObject0;
    }

private:
    const ThreadId owner_;
    std::atomic<int> released_{0};
    std::vector<std::unique_ptr<Thread>> threads_;
};

TEST(Event, AutoResetStaysSetUntilOneWaitTakesIt) {
    auto event = Event::create(false, false);
    ASSERT_TRUE(event);
    EXPECT_EQ(waitForSingleObject(*event, 0), kWaitTimeout);
    event->set();
    // Signals are not counted: after two sets one wait succeeds and the next times out.
    event->set();  // a second set of a set event adds nothing
    EXPECT_TRUE(event->isSet());
    EXPECT_EQ(waitForSingleObject(*event, 0), kWaitObject0);
    EXPECT_FALSE(event->isSet());
    EXPECT_EQ(waitForSingleObject(*event, 0), kWaitTimeout);

    auto initiallySet = Event::create(false, true);
    EXPECT_EQ(waitForSingleObject(*initiallySet, 0), kWaitObject0);
    initiallySet->set();
    initiallySet->reset();
    EXPECT_EQ(waitForSingleObject(*initiallySet, 0), kWaitTimeout);
}

TEST(Event, AutoResetReleasesExactlyOneWaiterPerSet) {
    constexpr int kWaiters = 4;
    auto event = Event::create(false, false);
    Waiters waiters(*event, kWaiters);
    for (int set = 1; set <= kWaiters; ++set) {
        event->set();
        // Each set waits for the previous report. Setting again before the signal is taken would
        // merge two sets into one and leave a thread blocked.
        ASSERT_TRUE(waiters.nextReturned());
        EXPECT_LE(waiters.released(), set) << "one set released more than one waiter";
        EXPECT_FALSE(event->isSet()) << "the released waiter took the signal";
    }
    EXPECT_EQ(waiters.released(), kWaiters);
}

TEST(Event, ManualResetReleasesEveryWaiterUntilReset) {
    constexpr int kWaiters = 4;
    auto event = Event::create(true, false);
    {
        Waiters waiters(*event, kWaiters);
        event->set();
        for (int i = 0; i < kWaiters; ++i) ASSERT_TRUE(waiters.nextReturned());
        EXPECT_EQ(waiters.released(), kWaiters);
    }
    // Four threads have returned and the event is still set; only reset ends the signal.
    EXPECT_TRUE(event->isSet());
    EXPECT_EQ(waitForSingleObject(*event, 0), kWaitObject0);
    EXPECT_EQ(waitForSingleObject(*event, 0), kWaitObject0) << "waits do not take a manual-reset signal";
    event->reset();
    EXPECT_EQ(waitForSingleObject(*event, 0), kWaitTimeout);
}

TEST(Event, WaitTimesOutAfterItsTime) {
    auto event = Event::create(false, false);
    const uint64_t start = tickCount64();
    EXPECT_EQ(waitForSingleObject(*event, 30), kWaitTimeout);
    // Only the lower limit is checked, since scheduling may delay the return.
    EXPECT_GE(tickCount64() - start, 30u);
}

TEST(Event, NamedEventIsOneObjectForEveryHandle) {
    auto first = Event::create(true, false, "shared-event");
    ASSERT_TRUE(first);
    EXPECT_EQ(lastError(), kErrorSuccess);

    // Asks for an auto-reset event that starts set. The name exists, so both wishes are ignored,
    // and the handle still comes back with kErrorAlreadyExists.
    auto second = Event::create(false, true, "shared-event");
    ASSERT_TRUE(second);
    EXPECT_EQ(lastError(), kErrorAlreadyExists);
    EXPECT_FALSE(second->isSet()) << "the existing state is kept";

    auto opened = Event::open("shared-event");
    ASSERT_TRUE(opened);
    EXPECT_EQ(lastError(), kErrorSuccess);

    // A waiter on one handle is released through another; it is a manual-reset event.
    Waiters waiters(*opened, 2);
    second->set();
    // Both threads return after a single set, which an auto-reset event would not allow.
    for (int i = 0; i < 2; ++i) ASSERT_TRUE(waiters.nextReturned());
    EXPECT_EQ(waiters.released(), 2);
    EXPECT_TRUE(first->isSet());
}

TEST(Event, WaiterMayCloseTheEventWhileTheSetterIsStillInsideSet) {
    // The waiter wakes as soon as the signal is visible and destroys the event at once; the
    // setter must not touch the object after that.
    std::atomic<Event*> handedOver{nullptr};
    std::atomic<bool> stop{false};
    std::thread setter([&] {
        while (!stop.load()) {
            // The exchange takes the pointer out, so each event is set only once. The next round
            // starts only after that set has released the wait, so an event is not overwritten
            // before it is taken.
            if (Event* event = handedOver.exchange(nullptr)) event->set();
        }
    });
    for (int round = 0; round < 20000; ++round) {
        auto event = Event::create(false, false);
        handedOver.store(event.get());
        ASSERT_EQ(waitForSingleObject(*event, kBound), kWaitObject0);
    }
    stop = true;
    setter.join();
}

TEST(Event, OpeningAMissingEventFails) {
    // Clears the error of earlier calls, so the code checked next comes from this open.
    setLastError(0);
    EXPECT_FALSE(Event::open("no-such-event"));
    EXPECT_EQ(lastError(), kErrorFileNotFound);
    EXPECT_FALSE(Event::open(nullptr));
    EXPECT_EQ(lastError(), kErrorInvalidParameter);
}

}  // namespace
