// The framework's deferred-call and interrupt threads when a routine blocks past the stop bound.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "driver/framework/executor.h"
#include "platform/kernel_objects.h"

namespace {

using zeph::kmdf::Dpc;
using zeph::kmdf::DpcExecutor;
using zeph::kmdf::Interrupt;
using zeph::kmdf::InterruptLine;

constexpr uint32_t kBound = 5000;
constexpr uint32_t kShortBound = 20;

// A routine that reports it started and then waits until the test lets it return.
struct Blocker {
    std::shared_ptr<platform::Event> entered{platform::Event::create(true, false)};
    std::shared_ptr<platform::Event> release{platform::Event::create(true, false)};
    void Block() const {
        entered->set();
        platform::waitForSingleObject(*release, kBound);
    }
};

bool Expires(const std::weak_ptr<const void>& life) {
    for (int i = 0; i < 500 && !life.expired(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return life.expired();
}

TEST(StuckRoutines, ADeferredCallPastTheBoundKeepsTheThreadOffItsOwnersMemory) {
    const Blocker blocker;
    auto ranAfter = std::make_shared<std::atomic<int>>(0);
    auto executor = std::make_unique<DpcExecutor>();
    executor->SetStopBounds(kShortBound, kShortBound);
    auto stuck = std::make_unique<Dpc>(*executor, [blocker] { blocker.Block(); });
    auto next = std::make_unique<Dpc>(*executor, [ranAfter] { ++*ranAfter; });
    ASSERT_TRUE(stuck->Insert());
    ASSERT_EQ(platform::waitForSingleObject(*blocker.entered, kBound), platform::kWaitObject0);
    ASSERT_TRUE(next->Insert());
    const std::weak_ptr<const void> life = executor->ThreadLifetime();

    EXPECT_FALSE(executor->Stop()) << "the thread is still in the routine";
    // Owner and calls go while the routine still runs; the thread must touch none of them.
    next.reset();
    stuck.reset();
    executor.reset();
    EXPECT_FALSE(life.expired());
    blocker.release->set();
    EXPECT_TRUE(Expires(life)) << "the thread ended once the routine returned";
    EXPECT_EQ(ranAfter->load(), 0) << "nothing queued runs after the stop";
}

TEST(StuckRoutines, AServiceRoutinePastTheBoundKeepsTheThreadOffTheDeviceAndLine) {
    const Blocker blocker;
    auto line = std::make_unique<InterruptLine>();
    auto interrupt = std::make_unique<Interrupt>(*line, [blocker] {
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
    EXPECT_FALSE(life.expired());
    blocker.release->set();
    EXPECT_TRUE(Expires(life)) << "the thread ended once the routine returned";
}

TEST(StuckRoutines, AnInterruptReconnectedAfterALetGoThreadServesWithANewThread) {
    const Blocker blocker;
    std::atomic<int> calls{0};
    InterruptLine line;
    Interrupt interrupt(line, [&] {
        if (++calls == 1) blocker.Block();
        line.Set(false);
        return true;
    });
    interrupt.SetStopBounds(kShortBound, kShortBound);
    interrupt.Connect();
    const std::weak_ptr<const void> first = interrupt.ThreadLifetime();
    line.Set(true);
    ASSERT_EQ(platform::waitForSingleObject(*blocker.entered, kBound), platform::kWaitObject0);
    EXPECT_FALSE(interrupt.Disconnect());

    interrupt.Connect();  // the line is still up: the new thread serves it
    for (int i = 0; i < 500 && calls.load() < 2; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    blocker.release->set();
    EXPECT_TRUE(Expires(first)) << "the let-go thread stays stopped";
    EXPECT_EQ(calls.load(), 2);
    EXPECT_TRUE(interrupt.Disconnect());
}

}  // namespace
