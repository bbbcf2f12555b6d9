// Deleting a task object while one of its handlers outlasts the stop bound. The handlers are the
// object's own code: the stop waits on until the handler has left it, so a handler never goes on
// in an object that is gone. A call a handler marks as outside code is still let go at once.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

#include "taskcore/yul_task_core.h"
#include "platform/thread.h"

namespace {

constexpr uint32_t kWaitMs = 10000;
// How long the test gives a stop that let the handler go to finish deleting the object. A stop
// that waits for the handler never finishes within it; nothing can signal that it is waiting.
constexpr uint32_t kDeletionGraceMs = 200;

enum class Hold { Convert, Exec, Terminate, Polling, OutsideCallInExec };

struct Probe {
    std::unique_ptr<platform::Event> entered = platform::Event::create(true, false);
    std::unique_ptr<platform::Event> release = platform::Event::create(true, false);
    std::unique_ptr<platform::Event> stalled = platform::Event::create(true, false);
    std::unique_ptr<platform::Event> deleted = platform::Event::create(true, false);
    std::shared_ptr<platform::Event> threadEnded = platform::Event::create(true, false);
    std::atomic<bool> tailRan{false};
    std::atomic<bool> tailSawObjectGone{false};
    std::atomic<int> tailRead{0};
    std::atomic<bool> handlerRanAsCallOut{false};
};

// Set once the thread that holds it ends: a thread's own thread-local objects go last.
struct ThreadEndSignal {
    std::shared_ptr<platform::Event> ended;
    ~ThreadEndSignal() {
        if (ended) ended->set();
    }
};

constexpr int kMarker = 0x5A5A;

class HeldTask : public CYulTaskCore {
public:
    HeldTask(Probe& probe, Hold hold) : probe_(probe), hold_(hold) {}
    ~HeldTask() override { ExitBaseClass(); }

    tagYULRESULT Initialize(int32_t, int32_t*) override {
        tagYUL_TASKCORE_BASE_PARAM param;
        GetDefaultMTBP(&param);
        param.polling = hold_ == Hold::Polling;
        if (hold_ == Hold::Terminate) {
            static const tagEVENT_TABLE noHandler{0, {YUL_STATE_STAY, YUL_STATE_STAY, YUL_STATE_STAY}};
            SetTaskTable(&noHandler, 1, 1);
        }
        SetThreadStopBound(50);
        SetPollingStopBound(50);
        SetPollingInterval(1);
        return InitializeBaseClass(&param);
    }
    tagYULRESULT Exit() override { return ExitBaseClass(); }

    void ConvertEvent(int32_t*, int32_t*, void*) override {
        if (hold_ == Hold::Convert) HoldHere();
    }
    int32_t ExecEventFunc(int32_t, int32_t, int32_t, void*) override {
        if (hold_ == Hold::Exec) HoldHere();
        if (hold_ == Hold::OutsideCallInExec) {
            // The handler itself is the object's own code; only the call it marks is outside.
            probe_.handlerRanAsCallOut = platform::OwnerCodeExit::outsideOwner();
            platform::callOutsideOwner([&] { WaitForRelease(); });
            Tail();
        }
        return YULN_STAY;
    }
    void TerminateEvent(int32_t, int32_t, void*) override {
        if (hold_ == Hold::Terminate) HoldHere();
    }
    void PollingFunc(void*) override {
        if (hold_ == Hold::Polling && !polled_.exchange(true)) HoldHere();
    }

protected:
    void ReportThreadStall(const char*, uint32_t) override { probe_.stalled->set(); }

private:
    void WaitForRelease() {
        thread_local ThreadEndSignal signal;
        signal.ended = probe_.threadEnded;
        probe_.entered->set();
        platform::waitForSingleObject(*probe_.release, kWaitMs);
    }
    void HoldHere() {
        WaitForRelease();
        Tail();
    }
    // The handler's own work after the hold: it reads the object (the address sanitizer reports
    // a read of an object that is gone) and notes whether the object was deleted meanwhile.
    void Tail() {
        probe_.tailSawObjectGone = probe_.deleted->isSet();
        probe_.tailRead = marker_;
        probe_.tailRan = true;
    }

    Probe& probe_;
    const Hold hold_;
    std::atomic<bool> polled_{false};
    volatile int marker_ = kMarker;
};

void Start(HeldTask& task, Hold hold) {
    ASSERT_EQ(task.Initialize(0, nullptr), YUL_SUCCESS);
    if (hold == Hold::Polling) {
        task.StartPolling();
    } else {
        ASSERT_EQ(task.SendEvent(0, 0, nullptr), YUL_SUCCESS);
    }
}

TEST(StoppingWithAHeldHandler, AHandlerPastTheStopBoundFinishesBeforeTheObjectGoes) {
    const struct {
        Hold hold;
        const char* name;
    } cases[] = {
        {Hold::Convert, "event conversion"},
        {Hold::Exec, "event handler"},
        {Hold::Terminate, "event without handler"},
        {Hold::Polling, "polling pass"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Probe probe;
        auto task = std::make_unique<HeldTask>(probe, c.hold);
        Start(*task, c.hold);
        ASSERT_EQ(platform::waitForSingleObject(*probe.entered, kWaitMs), platform::kWaitObject0);

        std::thread deleter([&] {
            task.reset();
            probe.deleted->set();
        });
        EXPECT_EQ(platform::waitForSingleObject(*probe.stalled, kWaitMs), platform::kWaitObject0)
            << "the stop outwaits its bound";
        EXPECT_EQ(platform::waitForSingleObject(*probe.deleted, kDeletionGraceMs), platform::kWaitTimeout)
            << "the object was deleted while its handler still ran";
        probe.release->set();
        EXPECT_EQ(platform::waitForSingleObject(*probe.deleted, kWaitMs), platform::kWaitObject0)
            << "the stop ends once the handler has left";
        deleter.join();

        EXPECT_EQ(platform::waitForSingleObject(*probe.threadEnded, kWaitMs), platform::kWaitObject0);
        EXPECT_TRUE(probe.tailRan);
        EXPECT_FALSE(probe.tailSawObjectGone) << "the handler went on in an object that is gone";
        EXPECT_EQ(probe.tailRead.load(), kMarker);
    }
}

TEST(StoppingWithAHeldHandler, AHandlersMarkedCallOutIsLetGoAndNeverComesBack) {
    Probe probe;
    auto task = std::make_unique<HeldTask>(probe, Hold::OutsideCallInExec);
    Start(*task, Hold::OutsideCallInExec);
    ASSERT_EQ(platform::waitForSingleObject(*probe.entered, kWaitMs), platform::kWaitObject0);

    std::thread deleter([&] {
        task.reset();
        probe.deleted->set();
    });
    const bool deleted = platform::waitForSingleObject(*probe.deleted, kWaitMs) == platform::kWaitObject0;
    probe.release->set();
    deleter.join();
    EXPECT_TRUE(deleted) << "the stop waited for a call outside the object";
    EXPECT_EQ(platform::waitForSingleObject(*probe.threadEnded, kWaitMs), platform::kWaitObject0);
    EXPECT_FALSE(probe.tailRan) << "the let-go thread came back into the handler";
    EXPECT_FALSE(probe.handlerRanAsCallOut) << "the handler ran as a call out of the object";
}

}  // namespace
