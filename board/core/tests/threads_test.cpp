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

// A callback that blocks until the test lets it go.
struct Gate {
    std::unique_ptr<platform::Event> entered = platform::Event::create(true, false);
    std::unique_ptr<platform::Event> release = platform::Event::create(true, false);
};

tagYULRESULT blockingCallback(uint32_t, YUL_PARAM, YUL_PARAM, void*, void*, void* user) {
    auto* gate = static_cast<Gate*>(user);
    gate->entered->set();
    platform::waitForSingleObject(*gate->release, 10000);
    return YUL_SUCCESS;
}

// An object whose message thread is held inside a callback, with a short stop bound.
class HeldInCallback : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(object.Initialize(0, nullptr), YUL_SUCCESS);
        object.SetThreadStopBound(50);
        object.RegisterCallback(&blockingCallback, &gate);
        object.SendYulMessage(1, 0, 0);
        ASSERT_EQ(platform::waitForSingleObject(*gate.entered, 5000), platform::kWaitObject0);
    }
    Gate gate;
    TestYulObject object;
};

TEST_F(HeldInCallback, AThreadMissingItsStopBoundIsReportedAndWaitedFor) {
    // Exit is asked while the message thread is inside the callback; let the callback go only
    // once the stall has been reported.
    auto exiting = std::async(std::launch::async, [&] { return object.Exit(); });
    for (int i = 0; i < 500 && exiting.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready; ++i) {
        if (!object.stalls().empty()) break;
    }
    EXPECT_EQ(exiting.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout)
        << "the object is not given up while its thread still runs";
    gate.release->set();
    ASSERT_EQ(exiting.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(exiting.get(), YUL_SUCCESS);
    ASSERT_FALSE(object.stalls().empty());
    EXPECT_EQ(object.stalls()[0], "message thread");
}

TEST_F(HeldInCallback, RequestsStillQueuedAtStopAreFreed) {
    for (int i = 0; i < 20; ++i) object.RequestCallback(2, i, 0, nullptr, nullptr, YUL_SELECT_ALL);
    for (int i = 0; i < 20; ++i) object.ThrowEventIndirectly(platform::ThreadId{0}, 3, i, 0, nullptr);

    // Stop while the threads are held inside the callback, so records are still queued.
    auto exiting = std::async(std::launch::async, [&] { return object.Exit(); });
    for (int i = 0; i < 500 && object.stalls().empty(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    gate.release->set();
    ASSERT_EQ(exiting.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(exiting.get(), YUL_SUCCESS);
    // Whatever was still queued has been freed: the leak checker fails this test otherwise.
}

TEST_F(HeldInCallback, UnregisterWaitsForADeliveryInProgressOnAnotherThread) {
    std::atomic<bool> unregistered{false};
    std::thread unregisterer([&] {
        object.UnregisterCallbackEx(&blockingCallback, nullptr);
        unregistered = true;
    });
    // Still inside the callback: unregistering cannot have finished.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(unregistered.load());
    gate.release->set();
    unregisterer.join();
    EXPECT_TRUE(unregistered.load());
}

struct SelfRemover {
    CYulCore* object = nullptr;
    std::atomic<int> calls{0};
};

tagYULRESULT removeItself(uint32_t, YUL_PARAM, YUL_PARAM, void*, void*, void* user) {
    auto* self = static_cast<SelfRemover*>(user);
    ++self->calls;
    self->object->UnregisterCallbackEx(&removeItself, nullptr);
    return YUL_SUCCESS;
}

TEST(Threads, ACallbackMayUnregisterItself) {
    TestYulObject object;
    SelfRemover remover;
    remover.object = &object;
    object.RegisterCallback(&removeItself, &remover);
    object.CallbackFunc(1, 0, 0, nullptr, nullptr);
    object.CallbackFunc(1, 0, 0, nullptr, nullptr);
    EXPECT_EQ(remover.calls.load(), 1);
    EXPECT_EQ(object.SearchCallback(&CYulCore::NoCallback), 0);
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

}  // namespace
