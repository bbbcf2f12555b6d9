// The framework's deferred-call and interrupt threads: the calls a service routine queues, and
// routines that block past the stop bound.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <mutex>
#include <thread>
#include <vector>
#include <utility>

#include "driver/framework/executor.h"
#include "driver/tests/driver_test_support.h"
#include "platform/kernel_objects.h"
#include "platform/thread.h"

namespace {

using zeph::kmdf::Dpc;
// Checks which thread runs a deferred call and what stopping does when a routine does not return
// in time. A call marked with this constant normally follows the service routine on the interrupt
// thread, while an unmarked one runs on the executor's thread. The tests hold a routine inside a
// Blocker, wait until it reports entry, then stop, disconnect or destroy its owner and release it.
// Events fix the order of these steps, and weak pointers to the threads' lifetimes show when a
// thread has really ended.
constexpr Dpc::Runs kAfterService = Dpc::Runs::AfterServiceRoutine;
using zeph::kmdf::DpcExecutor;
using zeph::kmdf::Interrupt;
using zeph::kmdf::InterruptLine;

// In milliseconds: the limit for waits that are expected to succeed.
constexpr uint32_t kBound = 5000;
// Makes a stop or disconnect give up quickly while a routine is deliberately held.
constexpr uint32_t kShortBound = 20;

// A routine that reports it started and then waits until the test lets it return.
struct Blocker {
    // Shared ownership lets a routine capture a Blocker by value: the copies use the same two
    // events, which stay alive after the test's own objects are gone.
    std::shared_ptr<platform::Event> entered{platform::Event::create(true, false)};
    std::shared_ptr<platform::Event> release{platform::Event::create(true, false)};
    void Block() const {
        // Set before the wait, so a test that sees it knows the routine is inside and has not
        // returned.
        entered->set();
        // Bounded, so a test that fails before it sets the release does not leave the thread
        // blocked for good.
        platform::waitForSingleObject(*release, kBound);
    }
};

// Its token, captured by a routine, sets `dropped` once the last copy of the routine is gone.
class DropToken {
public:
    // Must stay declared before token_, whose deleter copies it during construction.
    std::shared_ptr<platform::Event> dropped{platform::Event::create(true, false)};
    // Moves the token out and leaves null behind. If this object kept a copy, `dropped` would not
    // be set until the end of the test. Only the first call yields a working token.
    std::shared_ptr<void> take() { return std::exchange(token_, nullptr); }

private:
    // A shared_ptr built from nullptr and a deleter still runs the deleter when its last owner
    // goes. The deleter holds its own copy of the event and so does not depend on this object.
    std::shared_ptr<void> token_{nullptr, [event = dropped](void*) { event->set(); }};
};

bool EndsAfter(platform::Event& done, const std::weak_ptr<const void>& life) {
    // The bound applies to the event and then again to the thread's end, so a failing check can
    // take up to twice kBound.
    return drivertest::ThreadsEndAfter(done, {life}, kBound);
}

// An interrupt whose service routine lowers the line and queues `call`.
std::unique_ptr<Interrupt> QueueingInterrupt(InterruptLine& line, Dpc& call, DpcExecutor& executor) {
    return std::make_unique<Interrupt>(line, [&line, &call] {
        // Lowered before returning, because a line still up would have the routine called again.
        // The line and the call are captured by reference and must outlive the interrupt.
        line.Set(false);
        call.Insert();
        return true;
    }, &executor);
}

TEST(StuckRoutines, ADeferredCallPastTheBoundKeepsTheThreadOffItsOwnersMemory) {
    // Stuck in the executor's own code, and stuck in a call out of it (an application callback).
    for (const bool outsideOwner : {false, true}) {
        SCOPED_TRACE(outsideOwner ? "blocked outside the owner" : "blocked in the routine");
        const Blocker blocker;
        DropToken drop;
        // Shared with the routine, so the count can still be read after the calls and the executor
        // are destroyed.
        auto ranAfter = std::make_shared<std::atomic<int>>(0);
        auto executor = std::make_unique<DpcExecutor>();
        executor->SetStopBounds(kShortBound, kShortBound);
        // The token is moved into the routine, so `dropped` is set only when the executor's thread
        // has let go of its last copy as well.
        auto stuck = std::make_unique<Dpc>(*executor, [blocker, token = drop.take(), outsideOwner] {
            if (outsideOwner) {
                platform::callOutsideOwner([&] { blocker.Block(); });
            } else {
                blocker.Block();
            }
        });
        auto next = std::make_unique<Dpc>(*executor, [ranAfter] { ++*ranAfter; });
        ASSERT_TRUE(stuck->Insert());
        ASSERT_EQ(platform::waitForSingleObject(*blocker.entered, kBound), platform::kWaitObject0);
        // Inserted once the first routine is known to be running, so it has to wait in the queue
        // and is there for the stop to drop.
        ASSERT_TRUE(next->Insert());
        // Taken while the executor still exists; being weak, it observes the thread without
        // prolonging its lifetime.
        const std::weak_ptr<const void> life = executor->ThreadLifetime();

        EXPECT_FALSE(executor->Stop()) << "the thread is still in the routine";
        // Owner and calls go while the routine still runs; the thread must touch none of them.
        next.reset();
        stuck.reset();
        executor.reset();
        EXPECT_FALSE(life.expired());
        blocker.release->set();
        EXPECT_TRUE(EndsAfter(*drop.dropped, life)) << "the thread ended once the routine returned";
        // Read after the thread has ended, when no late run can follow.
        EXPECT_EQ(ranAfter->load(), 0) << "nothing queued runs after the stop";
    }
}

TEST(StuckRoutines, AServiceRoutinePastTheBoundKeepsTheThreadOffTheDeviceAndLine) {
    const Blocker blocker;
    DropToken drop;
    auto line = std::make_unique<InterruptLine>();
    // Captures the blocker and the token but not the line, since the line is destroyed before this
    // routine returns.
    auto interrupt = std::make_unique<Interrupt>(*line, [blocker, token = drop.take()] {
        blocker.Block();
        return true;
    });
    interrupt->SetStopBounds(kShortBound, kShortBound);
    interrupt->Connect();
    const std::weak_ptr<const void> life = interrupt->ThreadLifetime();
    line->Set(true);
    ASSERT_EQ(platform::waitForSingleObject(*blocker.entered, kBound), platform::kWaitObject0);

    EXPECT_FALSE(interrupt->Disconnect()) << "the thread is still in the service routine";
    interrupt.reset();
    line.reset();  // the line goes with its board
    // Interrupt and line are gone, yet the thread lives on inside the routine until the release.
    EXPECT_FALSE(life.expired());
    blocker.release->set();
    EXPECT_TRUE(EndsAfter(*drop.dropped, life)) << "the thread ended once the routine returned";
}

TEST(StuckRoutines, AnInterruptReconnectedAfterALetGoThreadWaitsForItsRoutine) {
    const Blocker blocker;
    const std::shared_ptr<platform::Event> secondRan = platform::Event::create(true, false);
    std::atomic<int> calls{0};
    std::atomic<bool> firstInside{false};
    std::atomic<bool> overlapped{false};
    InterruptLine line;
    Interrupt interrupt(line, [&] {
        // The first call is held and the second comes from the new thread. `firstInside` is true
        // for as long as the first is held, so a second call that starts in that time sets
        // `overlapped`.
        if (++calls == 1) {
            firstInside = true;
            blocker.Block();
            firstInside = false;
            return true;  // leaves the line up for the new thread
        }
        if (firstInside.load()) overlapped = true;
        line.Set(false);
        secondRan->set();
        return true;
    });
    interrupt.SetStopBounds(kShortBound, kShortBound);
    interrupt.Connect();
    // Taken before the second Connect, so it refers to the first thread and not to its successor.
    const std::weak_ptr<const void> first = interrupt.ThreadLifetime();
    line.Set(true);
    ASSERT_EQ(platform::waitForSingleObject(*blocker.entered, kBound), platform::kWaitObject0);
    EXPECT_FALSE(interrupt.Disconnect());

    // Starts a new thread while the old one is still inside the service routine; the line is up,
    // so the new one has work at once.
    interrupt.Connect();
    {
        std::unique_lock held(interrupt.Lock(), std::try_to_lock);
        EXPECT_FALSE(held.owns_lock()) << "the let-go thread's routine still holds the interrupt lock";
    }
    blocker.release->set();
    EXPECT_EQ(platform::waitForSingleObject(*secondRan, kBound), platform::kWaitObject0)
        << "the new thread serves the line once the first routine returned";
    EXPECT_FALSE(overlapped.load()) << "two service routines of one device ran at once";
    // `secondRan` is already set, so this in effect waits for the first thread's end.
    EXPECT_TRUE(EndsAfter(*secondRan, first)) << "the let-go thread stays stopped";
    // One call on each thread. A third would mean that the let-go thread had served the raised
    // line again after its release.
    EXPECT_EQ(calls.load(), 2);
    // Nothing is held any more, so this disconnect succeeds even with the short bounds.
    EXPECT_TRUE(interrupt.Disconnect());
}

// Calls a service routine queues: right after it, on its thread, outside the interrupt lock.
TEST(InterruptDeferredCalls, ACallTheServiceRoutineQueuesRunsOnItsThreadOnceItReturned) {
    DpcExecutor executor;
    InterruptLine line;
    std::mutex order;
    std::vector<std::string> steps;
    std::thread::id isrThread, callThread;
    const std::shared_ptr<platform::Event> ran = platform::Event::create(true, false);
    // The call is built before the interrupt it needs to examine, so it reaches it through this
    // pointer, which has to be set before Connect.
    Interrupt* self = nullptr;
    bool lockFreeInCall = false;
    Dpc call(executor, [&] {
        {
            std::lock_guard lock(order);
            steps.push_back("call");
            callThread = std::this_thread::get_id();
        }
        // Another thread can take the interrupt lock: the call runs outside it.
        std::thread other([&] {
            // Tried from another thread because a try on the thread that already owns a mutex
            // gives no usable answer.
            std::unique_lock held(self->Lock(), std::try_to_lock);
            lockFreeInCall = held.owns_lock();
        });
        // Joined before `ran` is set, so the result is written by the time the test reads it.
        other.join();
        ran->set();
    }, kAfterService);
    Interrupt interrupt(line, [&] {
        line.Set(false);
        // Queued before the routine records its own step. If Insert ran the call on the spot,
        // "call" would come first in the list.
        call.Insert();
        std::lock_guard lock(order);
        steps.push_back("service routine");
        isrThread = std::this_thread::get_id();
        return true;
    }, &executor);
    self = &interrupt;
    interrupt.Connect();
    line.Set(true);
    ASSERT_EQ(platform::waitForSingleObject(*ran, kBound), platform::kWaitObject0);
    // Ends the interrupt thread before the recorded values are read, which is why they are read
    // without the mutex.
    EXPECT_TRUE(interrupt.Disconnect());
    EXPECT_EQ(steps, (std::vector<std::string>{"service routine", "call"}));
    EXPECT_EQ(callThread, isrThread);
    EXPECT_TRUE(lockFreeInCall);
}

TEST(InterruptDeferredCalls, OneRoutineRunsAtATimeWhicheverThreadRunsIt) {
    DpcExecutor executor;
    InterruptLine line;
    const Blocker blocker;
    std::atomic<int> inside{0};
    std::atomic<bool> overlapped{false};
    std::atomic<bool> secondRan{false};
    const std::shared_ptr<platform::Event> secondDone = platform::Event::create(true, false);
    // Created with false, unlike the other events, so a successful wait uses up the signal and the
    // second wait below needs a second service.
    const std::shared_ptr<platform::Event> serviced = platform::Event::create(false, false);
    auto enter = [&] {
        // The count exceeds 1 only when both routines are inside at the same time.
        if (++inside > 1) overlapped = true;
    };
    Dpc first(executor, [&] {
        enter();
        blocker.Block();
        --inside;
    });
    Dpc second(executor, [&] {
        enter();
        secondRan = true;
        --inside;
        secondDone->set();
    }, kAfterService);
    int services = 0;
    Interrupt interrupt(line, [&] {
        line.Set(false);
        // Only the first service queues the call; the second merely shows that the interrupt
        // thread is free again.
        if (++services == 1) second.Insert();
        serviced->set();
        return true;
    }, &executor);
    interrupt.Connect();

    ASSERT_TRUE(first.Insert());  // on the executor thread, where it blocks
    ASSERT_EQ(platform::waitForSingleObject(*blocker.entered, kBound), platform::kWaitObject0);
    line.Set(true);
    ASSERT_EQ(platform::waitForSingleObject(*serviced, kBound), platform::kWaitObject0);
    // A second interrupt is served only once the thread has left what followed the first.
    line.Set(true);
    ASSERT_EQ(platform::waitForSingleObject(*serviced, kBound), platform::kWaitObject0);
    // The second service has happened, so the interrupt thread has already passed the point where
    // it could have run the call. The call is still queued because `first` occupies the executor.
    EXPECT_FALSE(secondRan.load()) << "the queued call ran beside the one still running";

    blocker.release->set();
    ASSERT_EQ(platform::waitForSingleObject(*secondDone, kBound), platform::kWaitObject0)
        << "the call queued meanwhile runs once the first returned";
    EXPECT_FALSE(overlapped.load());
    EXPECT_TRUE(interrupt.Disconnect());
    EXPECT_TRUE(executor.Stop());
}

// A call that waits for the service routine (a flag it sets) must not hold the interrupt thread.
TEST(InterruptDeferredCalls, ACallNotMarkedRunsOnTheExecutorWhileTheServiceRoutineRuns) {
    DpcExecutor executor;
    InterruptLine line;
    std::atomic<int> services{0};
    std::thread::id isrThread, callThread;
    const std::shared_ptr<platform::Event> secondService = platform::Event::create(true, false);
    const std::shared_ptr<platform::Event> callDone = platform::Event::create(true, false);
    bool sawSecond = false;
    Dpc call(executor, [&] {
        callThread = std::this_thread::get_id();
        // On the interrupt thread this wait could not succeed, since that same thread would have
        // to serve the new interrupt; `sawSecond` would then stay false.
        line.Set(true);  // the device raises its next interrupt; the call waits for it
        sawSecond = platform::waitForSingleObject(*secondService, kBound) == platform::kWaitObject0;
        callDone->set();
    });
    Interrupt interrupt(line, [&] {
        line.Set(false);
        if (++services == 1) {
            // Stored before Insert, so it is in place before the call can run and finish.
            isrThread = std::this_thread::get_id();
            call.Insert();
        } else {
            secondService->set();
        }
        return true;
    }, &executor);
    interrupt.Connect();
    line.Set(true);
    // Twice the bound, because the call itself may wait up to kBound; a missing second service is
    // then reported through `sawSecond` and not as a timeout here.
    ASSERT_EQ(platform::waitForSingleObject(*callDone, 2 * kBound), platform::kWaitObject0);
    EXPECT_TRUE(sawSecond) << "the service routine ran while the call waited";
    EXPECT_NE(callThread, isrThread);
    EXPECT_TRUE(interrupt.Disconnect());
}

// A device's teardown frees what the read call uses once the interrupt is disconnected and the
// executor stopped: no call may run on the interrupt thread past either.
TEST(InterruptDeferredCalls, AThreadLetGoInTheServiceRoutineLeavesItsQueuedCallToTheExecutor) {
    DpcExecutor executor;
    InterruptLine line;
    const Blocker blocker;
    std::thread::id isrThread, callThread;
    const std::shared_ptr<platform::Event> ran = platform::Event::create(true, false);
    Dpc call(executor, [&] {
        callThread = std::this_thread::get_id();
        ran->set();
    }, kAfterService);
    Interrupt interrupt(line, [&] {
        line.Set(false);
        isrThread = std::this_thread::get_id();
        // Queued before the routine blocks, so the call is already waiting when the thread is let
        // go.
        call.Insert();
        blocker.Block();
        return true;
    }, &executor);
    interrupt.SetStopBounds(kShortBound, kShortBound);
    interrupt.Connect();
    line.Set(true);
    ASSERT_EQ(platform::waitForSingleObject(*blocker.entered, kBound), platform::kWaitObject0);
    EXPECT_FALSE(interrupt.Disconnect()) << "the thread is still in the service routine";

    // Once released, the old thread returns from its service routine and would normally go on to
    // the marked call; having been disconnected, it has to leave it to the executor.
    blocker.release->set();
    ASSERT_EQ(platform::waitForSingleObject(*ran, kBound), platform::kWaitObject0)
        << "the executor thread runs the call the stopped thread left";
    EXPECT_NE(callThread, isrThread) << "the thread let go ran another routine";
    EXPECT_TRUE(executor.Stop());
}

TEST(InterruptDeferredCalls, StopWaitsForTheCallRunningOnTheInterruptThread) {
    struct Case {
        const char* name;
        bool returnsWithinBound;
    };
    for (const Case& c : {Case{"the call returns while Stop waits", true}, Case{"the call outlasts the bounds", false}}) {
        SCOPED_TRACE(c.name);
        DpcExecutor executor;
        // Only the second case gets short bounds; the first keeps the defaults, which must leave
        // the call time to return.
        if (!c.returnsWithinBound) executor.SetStopBounds(kShortBound, kShortBound);
        InterruptLine line;
        const Blocker blocker;
        std::atomic<bool> callEnded{false};
        std::atomic<int> ranAfter{0};
        const std::shared_ptr<platform::Event> returned = platform::Event::create(true, false);
        // Stays queued behind the running call. When Queued() turns false, Stop has dropped the
        // queue, which is how the first case detects that Stop is under way.
        Dpc probe(executor, [&] { ++ranAfter; });
        Dpc call(executor, [&] {
            blocker.entered->set();
            if (c.returnsWithinBound) {
                // Returns once Stop has dropped the queue, while it waits.
                platform::waitForSingleObject(*blocker.release, kBound);  // the probe waits behind it
                const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kBound);
                while (probe.Queued() && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
            } else {
                platform::waitForSingleObject(*blocker.release, kBound);
            }
            callEnded = true;
            returned->set();
        }, kAfterService);
        const auto interrupt = QueueingInterrupt(line, call, executor);
        interrupt->Connect();
        line.Set(true);
        ASSERT_EQ(platform::waitForSingleObject(*blocker.entered, kBound), platform::kWaitObject0);
        ASSERT_TRUE(probe.Insert());  // waits: one routine at a time
        if (c.returnsWithinBound) blocker.release->set();

        const bool stopped = executor.Stop();
        // Read before the release below. In the first case Stop waited, giving true and true; in
        // the second it gave up with the call still held, giving false and false.
        const bool endedFirst = callEnded.load();
        EXPECT_EQ(stopped, c.returnsWithinBound) << "Stop answers whether a routine still runs";
        EXPECT_EQ(endedFirst, c.returnsWithinBound) << "Stop returned only once the call had";
        // Repeats the release in the first case, without effect; in the second it lets the call
        // finish, so the interrupt can disconnect.
        blocker.release->set();
        ASSERT_EQ(platform::waitForSingleObject(*returned, kBound), platform::kWaitObject0);
        EXPECT_TRUE(interrupt->Disconnect());
        EXPECT_EQ(ranAfter.load(), 0) << "nothing queued runs after the stop";
    }
}

}  // namespace

namespace {

TEST(InterruptDeferredCalls, StopLeavesTheCallOfALetGoInterruptThreadToIt) {
    DpcExecutor executor;
    executor.SetStopBounds(kShortBound, 4 * kBound);  // waited again, the stop would outlast the check
    InterruptLine line;
    const Blocker blocker;
    const std::shared_ptr<platform::Event> returned = platform::Event::create(true, false);
    Dpc call(executor, [&] {
        blocker.entered->set();
        // With 4 * 5000 = 20000 ms against the 5000 ms check, a stop that waited for this call
        // would still be waiting when the check is made.
        platform::waitForSingleObject(*blocker.release, 4 * kBound);  // outlasts the check below
        returned->set();
    }, kAfterService);
    const auto interrupt = QueueingInterrupt(line, call, executor);
    interrupt->SetStopBounds(kShortBound, kShortBound);
    interrupt->Connect();
    const std::weak_ptr<const void> serviceThread = interrupt->ThreadLifetime();
    line.Set(true);
    ASSERT_EQ(platform::waitForSingleObject(*blocker.entered, kBound), platform::kWaitObject0);
    // The service routine has already returned here; the thread is let go while it runs the
    // deferred call that followed.
    ASSERT_FALSE(interrupt->Disconnect()) << "the thread is let go inside the call";

    // Runs on another thread so that the test can time the stop and still release the call if the
    // stop hangs.
    std::future<bool> stopped = std::async(std::launch::async, [&] { return executor.Stop(false); });
    const bool returnedFirst = stopped.wait_for(std::chrono::milliseconds(kBound)) == std::future_status::ready;
    EXPECT_TRUE(returnedFirst) << "the stop did not wait for the let-go thread's call again";
    blocker.release->set();
    // True although the call was still running when the stop returned: the answer here does not
    // count a call on an interrupt thread that was already let go.
    EXPECT_TRUE(stopped.get()) << "the executor's own thread ended";
    // The call's captures refer to this test's locals, so the let-go thread has to finish before
    // they go out of scope.
    EXPECT_TRUE(EndsAfter(*returned, serviceThread));
}

}  // namespace
