// Thread life of the base object: start, stop bounds, queued requests, and callbacks that
// wait on other threads.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "board/core/tests/callback_recorder.h"
#include "board/core/tests/test_yul_object.h"
#include "platform/kernel_objects.h"
#include "platform/thread.h"

namespace {

TEST(Threads, StartAndStopBothThreads) {
    TestYulObject object;
    EXPECT_EQ(object.SetPriorityWaitEvents(0), YUL_FAILED) << "no thread yet";
    EXPECT_EQ(object.SetPriorityIndirectCall(0), YUL_FAILED);
    ASSERT_EQ(object.Initialize(0, nullptr), YUL_SUCCESS);
    EXPECT_NE(object.WaitEventsThreadId(), 0u);
    EXPECT_NE(object.IndirectCallThreadId(), 0u);
    EXPECT_NE(object.WaitEventsThreadId(), object.IndirectCallThreadId());
    EXPECT_EQ(object.SetPriorityWaitEvents(0), YUL_SUCCESS);
    EXPECT_EQ(object.Exit(), YUL_SUCCESS);
    EXPECT_EQ(object.WaitEventsThreadId(), 0u);
    EXPECT_EQ(object.IndirectCallThreadId(), 0u);
    EXPECT_TRUE(object.stalls().empty());
}

TEST(Threads, NoIndirectThreadWhenNotAsked) {
    TestYulObject object(TestYulObject::Options{0, 0});
    ASSERT_EQ(object.Initialize(0, nullptr), YUL_SUCCESS);
    EXPECT_EQ(object.IndirectCallThreadId(), 0u);
}

using stucktest::Gate;
using stucktest::letGoThreadsEnded;

// An object whose message thread is held inside a callback, with a short stop bound.
class HeldInCallback : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(object.Initialize(0, nullptr), YUL_SUCCESS);
        object.SetThreadStopBound(50);
        object.RegisterCallback(&Gate::Callback, &gate);
        object.SendYulMessage(1, 0, 0);
        ASSERT_EQ(platform::waitForSingleObject(*gate.entered, 5000), platform::kWaitObject0);
    }
    Gate gate;
    TestYulObject object;
};

TEST(StuckThreads, TheOwnerGoesAwayAndTheStuckThreadEndsLaterOnItsOwn) {
    // Each case holds one thread in the callback and queues work behind it that owns records.
    struct Case {
        const char* thread;
        void (*hold)(TestYulObject&);
        void (*queue)(TestYulObject&, int);
    };
    const Case cases[] = {
        {"message thread", [](TestYulObject& object) { object.SendYulMessage(1, 0, 0); },
         [](TestYulObject& object, int i) { object.RequestCallback(2, i, 0, nullptr, nullptr, YUL_SELECT_ALL); }},
        {"indirect-call thread",
         [](TestYulObject& object) { object.ThrowEventIndirectly(platform::ThreadId{0}, 1, 0, 0, nullptr); },
         [](TestYulObject& object, int i) { object.ThrowEventIndirectly(platform::ThreadId{0}, 3, i, 0, nullptr); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.thread);
        Gate gate;
        std::vector<std::string> stalls;
        std::vector<std::weak_ptr<const void>> letGo;
        {
            auto object = std::make_unique<TestYulObject>();
            ASSERT_EQ(object->Initialize(0, nullptr), YUL_SUCCESS);
            object->SetThreadStopBound(50);
            object->RegisterCallback(&Gate::Callback, &gate);
            c.hold(*object);
            ASSERT_EQ(platform::waitForSingleObject(*gate.entered, 5000), platform::kWaitObject0);
            // Work still queued behind the stuck callback owns records that must be freed.
            for (int i = 0; i < 10; ++i) c.queue(*object, i);

            const auto begin = std::chrono::steady_clock::now();
            EXPECT_EQ(object->Exit(), YUL_SUCCESS);
            EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(2))
                << "Exit returns after the stop bound instead of waiting for the callback";
            stalls = object->stalls();
            letGo = object->threadsLetGo();
            object.reset();  // the owner is gone while its thread still waits in the callback
        }
        ASSERT_EQ(stalls.size(), 1u);
        EXPECT_EQ(stalls[0], c.thread);
        ASSERT_EQ(letGo.size(), 1u);
        EXPECT_FALSE(letGo[0].expired()) << "the stuck thread keeps its own state alive";

        // The callback returns into freed memory's place: the thread must end without touching it
        // (the address sanitizer watches), and its state goes with it.
        gate.release->set();
        EXPECT_TRUE(letGoThreadsEnded(letGo));
    }
}

TEST(StuckThreads, ADeliveryALetGoThreadFinishesLaterCountsAsEnded) {
    // A SELECT_ALL request holds both callbacks when the thread is let go inside the first one.
    Gate gate;
    CallbackRecorder recorder;
    TestYulObject object;
    ASSERT_EQ(object.Initialize(0, nullptr), YUL_SUCCESS);
    object.SetThreadStopBound(50);
    object.RegisterCallback(&recordingCallback<2>, &recorder);
    object.RegisterCallback(&Gate::Callback, &gate);
    object.RequestCallback(1, 0, 0, nullptr, nullptr, YUL_SELECT_ALL);
    ASSERT_EQ(platform::waitForSingleObject(*gate.entered, 5000), platform::kWaitObject0);
    EXPECT_EQ(object.Exit(), YUL_SUCCESS);
    const auto letGo = object.threadsLetGo();
    ASSERT_EQ(letGo.size(), 1u);
    gate.release->set();
    ASSERT_TRUE(letGoThreadsEnded(letGo));
    EXPECT_TRUE(recorder.calls().empty()) << "the let-go thread did not come back into the object";

    // The same object, started again: both callbacks are free to go at once.
    ASSERT_EQ(object.Initialize(0, nullptr), YUL_SUCCESS);
    for (YUL_CALLBACK function : {&Gate::Callback, &recordingCallback<2>}) {
        const auto begin = std::chrono::steady_clock::now();
        EXPECT_EQ(object.UnregisterCallbackEx(function, nullptr), YUL_SUCCESS);
        EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(2))
            << "unregistering waited for a delivery that had ended";
    }
}

TEST_F(HeldInCallback, UnregisterWaitsForADeliveryInProgressOnAnotherThread) {
    std::atomic<bool> unregistered{false};
    std::thread unregisterer([&] {
        object.UnregisterCallbackEx(&Gate::Callback, nullptr);
        unregistered = true;
    });
    // Still inside the callback: unregistering cannot have finished.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(unregistered.load());
    gate.release->set();
    unregisterer.join();
    EXPECT_TRUE(unregistered.load());
}

// Unregisters `target` (itself or another callback) from within a delivery.
struct Remover {
    CYulCore* object = nullptr;
    YUL_CALLBACK target = nullptr;
    std::atomic<int> calls{0};
    std::atomic<int> otherCalls{0};
};

tagYULRESULT removeTarget(uint32_t, YUL_PARAM, YUL_PARAM, void*, void*, void* user) {
    auto* remover = static_cast<Remover*>(user);
    ++remover->calls;
    remover->object->UnregisterCallbackEx(remover->target, nullptr);
    return YUL_SUCCESS;
}

tagYULRESULT countOtherCall(uint32_t, YUL_PARAM, YUL_PARAM, void*, void*, void* user) {
    ++static_cast<Remover*>(user)->otherCalls;
    return YUL_SUCCESS;
}

// An object whose callbacks unregister callbacks while they are delivered.
class Unregistering : public ::testing::Test {
protected:
    void SetUp() override { remover.object = &object; }
    TestYulObject object;
    Remover remover;
};

TEST_F(Unregistering, ACallbackMayUnregisterItself) {
    remover.target = &removeTarget;
    object.RegisterCallback(&removeTarget, &remover);
    object.CallbackFunc(1, 0, 0, nullptr, nullptr);
    object.CallbackFunc(1, 0, 0, nullptr, nullptr);
    EXPECT_EQ(remover.calls.load(), 1);
    EXPECT_EQ(object.SearchCallback(&CYulCore::NoCallback), 0);
}

TEST_F(Unregistering, ACallbackMayUnregisterOneThatTheSameDeliveryWouldCallNext) {
    remover.target = &countOtherCall;
    object.RegisterCallback(&countOtherCall, &remover);
    object.RegisterCallback(&removeTarget, &remover);  // first in the list
    const auto begin = std::chrono::steady_clock::now();
    EXPECT_EQ(object.CallbackFuncEx(1, 0, 0, nullptr, nullptr, YUL_SELECT_ALL), YUL_SUCCESS);
    EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(2))
        << "unregistering waited for this thread's own delivery";
    EXPECT_EQ(remover.calls.load(), 1);
    EXPECT_EQ(remover.otherCalls.load(), 0) << "an unregistered callback was called after all";
}

struct CrossThread {
    CYulCore* object = nullptr;
    CallbackRecorder recorder;
};

// Waits for another thread that changes the callback list: the list is not locked during delivery.
tagYULRESULT waitOnRegisteringThread(uint32_t, YUL_PARAM, YUL_PARAM, void*, void*, void* user) {
    auto* cross = static_cast<CrossThread*>(user);
    std::thread other([cross] { cross->object->RegisterCallbackEx(&recordingCallback<5>, &cross->recorder); });
    other.join();
    return YUL_SUCCESS;
}

TEST(Threads, ACallbackMayWaitForAThreadThatRegisters) {
    TestYulObject object;
    ASSERT_EQ(object.Initialize(0, nullptr), YUL_SUCCESS);
    CrossThread cross;
    cross.object = &object;
    object.RegisterCallback(&waitOnRegisteringThread, &cross);
    object.RequestCallback(1, 0, 0, nullptr, nullptr, YUL_SELECT_FIRST);
    object.RequestCallback(2, 0, 0, nullptr, nullptr, YulSelector(&recordingCallback<5>));
    ASSERT_TRUE(cross.recorder.waitFor(1));
    EXPECT_EQ(cross.recorder.calls()[0].message, 2u);
}

// A trampoline registered as the object's own code: it calls the application's callback through
// callOutsideOwner and goes on in the object afterwards. Its state lives outside the object.
struct Trampoline {
    Gate gate;
    std::atomic<bool> cameBack{false};

    static tagYULRESULT Deliver(uint32_t, YUL_PARAM, YUL_PARAM, void*, void*, void* user) {
        auto* self = static_cast<Trampoline*>(user);
        platform::callOutsideOwner([&] { self->gate.Hold(); });
        self->cameBack = true;  // the object's own work after the application's call
        return YUL_SUCCESS;
    }
};

TEST(StuckThreads, AThreadLetGoInTheApplicationsCallNeverGoesOnInTheObjectsOwnCallback) {
    Trampoline trampoline;
    std::vector<std::weak_ptr<const void>> letGo;
    {
        auto object = std::make_unique<TestYulObject>();
        ASSERT_EQ(object->Initialize(0, nullptr), YUL_SUCCESS);
        object->SetThreadStopBound(50);
        ASSERT_EQ(object->RegisterOwnCallback(&Trampoline::Deliver, &trampoline), YUL_SUCCESS);
        object->SendYulMessage(1, 0, 0);
        ASSERT_EQ(platform::waitForSingleObject(*trampoline.gate.entered, 5000), platform::kWaitObject0);
        EXPECT_EQ(object->Exit(), YUL_SUCCESS);
        letGo = object->threadsLetGo();
    }
    trampoline.gate.release->set();  // the application's call returns after the object is gone
    ASSERT_EQ(letGo.size(), 1u) << "the message thread, held in the application's call";
    ASSERT_TRUE(letGoThreadsEnded(letGo));
    EXPECT_FALSE(trampoline.cameBack) << "the thread went on in the callback of an object that is gone";
}

// An own callback held in the object's own code before it calls the application.
struct HeldBeforeTheCall {
    Gate gate;
    std::atomic<bool> applicationCalled{false};

    static tagYULRESULT Deliver(uint32_t, YUL_PARAM, YUL_PARAM, void*, void*, void* user) {
        auto* self = static_cast<HeldBeforeTheCall*>(user);
        self->gate.Hold();
        platform::callOutsideOwner([&] { self->applicationCalled = true; });
        return YUL_SUCCESS;
    }
};

// Tells when a stop outwaited its bound.
class SignallingStalls : public TestYulObject {
public:
    void ReportThreadStall(const char* what, uint32_t waitedMs) override {
        TestYulObject::ReportThreadStall(what, waitedMs);
        stalled->set();
    }
    std::unique_ptr<platform::Event> stalled = platform::Event::create(true, false);
};

TEST(StuckThreads, AThreadLetGoInTheObjectsOwnCodeIsWaitedForAndNeverCallsTheApplication) {
    HeldBeforeTheCall own;
    std::vector<std::weak_ptr<const void>> letGo;
    {
        auto object = std::make_unique<SignallingStalls>();
        ASSERT_EQ(object->Initialize(0, nullptr), YUL_SUCCESS);
        object->SetThreadStopBound(50);
        ASSERT_EQ(object->RegisterOwnCallback(&HeldBeforeTheCall::Deliver, &own), YUL_SUCCESS);
        object->SendYulMessage(1, 0, 0);
        ASSERT_TRUE(own.gate.WaitEntered());

        auto exited = std::async(std::launch::async, [&] { return object->Exit(); });
        struct Release {
            Gate& gate;
            ~Release() { gate.release->set(); }  // before the future waits for Exit on an early return
        } release{own.gate};
        ASSERT_EQ(platform::waitForSingleObject(*object->stalled, 5000), platform::kWaitObject0);
        EXPECT_EQ(exited.wait_for(std::chrono::seconds(0)), std::future_status::timeout)
            << "Exit went on while the let-go thread still ran in the object's own code";
        own.gate.release->set();
        ASSERT_EQ(exited.wait_for(std::chrono::seconds(10)), std::future_status::ready);
        EXPECT_EQ(exited.get(), YUL_SUCCESS);
        letGo = object->threadsLetGo();
    }
    ASSERT_EQ(letGo.size(), 1u) << "the message thread, held in the object's own code";
    ASSERT_TRUE(letGoThreadsEnded(letGo));
    EXPECT_FALSE(own.applicationCalled) << "the let-go thread called the application after the object was given up";
}

// The object's message thread takes message 1 into the application's callback, which has the
// object deliver message 2: the own callback then runs inside a call out of the object.
tagYULRESULT DeliverTwoFromOne(uint32_t message, YUL_PARAM, YUL_PARAM, void*, void*, void* user) {
    if (message == 1) static_cast<TestYulObject*>(user)->CallbackFuncEx(2, 0, 0, nullptr, nullptr, YUL_SELECT_ALL);
    return YUL_SUCCESS;
}

TEST(OwnCallbacksDeathTest, AnOwnCallbackDeliveredInsideACallOutOnTheObjectsThreadEndsTheProcess) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    TestYulObject object;
    ASSERT_EQ(object.Initialize(0, nullptr), YUL_SUCCESS);
    ASSERT_EQ(object.RegisterOwnCallback(+[](uint32_t, YUL_PARAM, YUL_PARAM, void*, void*, void*) { return YUL_SUCCESS; },
                                         nullptr),
              YUL_SUCCESS);
    ASSERT_EQ(object.RegisterCallback(&DeliverTwoFromOne, &object), YUL_SUCCESS);  // first: takes message 1
    EXPECT_DEATH(
        {
            // The outer call already counts the thread as outside: a stop could let it go in the object.
            object.SendYulMessage(1, 0, 0);
            object.Exit();  // waits for the message thread to take the message
        },
        "an own callback was delivered inside a call out of the object");
}

// A thread the object does not own is never let go by it: an own callback delivered there inside
// another owner's call out runs.
TEST(OwnCallbacks, AnOwnCallbackInsideACallOutOnAnotherThreadRuns) {
    TestYulObject object;
    std::atomic<int> delivered{0};
    ASSERT_EQ(object.RegisterOwnCallback(
                  +[](uint32_t, YUL_PARAM, YUL_PARAM, void*, void*, void* user) {
                      ++*static_cast<std::atomic<int>*>(user);
                      return YUL_SUCCESS;
                  },
                  &delivered),
              YUL_SUCCESS);
    auto thread = platform::Thread::start([&] {
        platform::callOutsideOwner([&] { object.CallbackFunc(1, 0, 0, nullptr, nullptr); });
        return 0u;
    });
    ASSERT_TRUE(thread);
    ASSERT_TRUE(thread->join(5000));
    EXPECT_EQ(delivered.load(), 1);
}

// An own callback that stops its own object: the message thread cannot wait for itself, so that
// stop is refused at once, and the thread stays with the object for a stop from elsewhere.
TEST(StuckThreads, AnObjectStoppedFromItsOwnMessageThreadKeepsItAndDoesNotWait) {
    struct SelfStop {
        TestYulObject object;
        std::shared_ptr<platform::Event> stopped = platform::Event::create(true, false);
        static tagYULRESULT Deliver(uint32_t message, YUL_PARAM, YUL_PARAM, void*, void*, void* user) {
            auto* self = static_cast<SelfStop*>(user);
            if (message != 1) return YUL_SUCCESS;
            self->object.Exit();
            self->stopped->set();
            return YUL_SUCCESS;
        }
    } self;
    ASSERT_TRUE(self.stopped);
    ASSERT_EQ(self.object.Initialize(0, nullptr), YUL_SUCCESS);
    self.object.SetThreadStopBound(50);
    ASSERT_EQ(self.object.RegisterOwnCallback(&SelfStop::Deliver, &self), YUL_SUCCESS);
    const platform::ThreadId messageThread = self.object.WaitEventsThreadId();
    self.object.SendYulMessage(1, 0, 0);
    ASSERT_EQ(platform::waitForSingleObject(*self.stopped, 5000), platform::kWaitObject0)
        << "the stop from the object's own thread waited for that thread";
    EXPECT_TRUE(self.object.threadsLetGo().empty());
    EXPECT_TRUE(self.object.stalls().empty());
    EXPECT_EQ(self.object.WaitEventsThreadId(), messageThread) << "the object gave up its running thread";
    EXPECT_EQ(self.object.IndirectCallThreadId(), 0u) << "its other thread is stopped as asked";
    EXPECT_EQ(self.object.Exit(), YUL_SUCCESS);
    EXPECT_EQ(self.object.WaitEventsThreadId(), 0u);
    EXPECT_TRUE(self.object.threadsLetGo().empty());
}

}  // namespace
