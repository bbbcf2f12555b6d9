#include "controller/core/delayed_call.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/kernel_objects.h"
#include "platform/thread.h"

namespace {

using controller::DelayedCall;
constexpr uint32_t kBoundMs = 20;

// A begun call that runs far past the bound is still waited for by whoever asks for its end:
// the owner it uses may not go away, nor may the next call start, under it.
TEST(DelayedCall, ABegunCallPastTheBoundIsWaitedForByItsOwner) {
    enum class Action { RunNow, Start, Destroy };
    for (Action action : {Action::RunNow, Action::Start, Action::Destroy}) {
        SCOPED_TRACE(int(action));
        auto call = std::make_unique<DelayedCall>(kBoundMs);
        auto begun = platform::Event::create(true, false);
        auto asked = platform::Event::create(true, false);
        std::atomic<bool> firstEnded{false}, secondRan{false};
        call->Start(0, [&] {
            begun->set();
            platform::waitForSingleObject(*asked, 15000);
            // A slow camera call: holds the call well past the bound after the end was asked for.
            std::this_thread::sleep_for(std::chrono::milliseconds(kBoundMs * 10));
            firstEnded = true;
        });
        ASSERT_EQ(platform::waitForSingleObject(*begun, 15000), platform::kWaitObject0);
        bool endedBeforeReturn = false;
        auto asker = platform::Thread::start([&] {
            asked->set();
            if (action == Action::RunNow) call->RunNow();
            if (action == Action::Start) call->Start(0, [&] { secondRan = firstEnded.load(); });
            if (action == Action::Destroy) call.reset();
            endedBeforeReturn = firstEnded.load();
            return 0u;
        });
        ASSERT_TRUE(asker);
        ASSERT_TRUE(asker->join(15000));
        EXPECT_TRUE(endedBeforeReturn);
        if (action == Action::Start) {
            call->RunNow();
            EXPECT_TRUE(secondRan);
        }
    }
}

TEST(DelayedCall, APendingCallRunsOnceOnTheAskingThreadAndNotAgain) {
    DelayedCall call(kBoundMs);
    std::atomic<int> runs{0};
    platform::ThreadId ranOn = 0;
    call.Start(60'000, [&] {
        ++runs;
        ranOn = platform::currentThreadId();
    });
    call.RunNow();
    EXPECT_EQ(runs.load(), 1);
    EXPECT_EQ(ranOn, platform::currentThreadId());
    call.RunNow();
    EXPECT_EQ(runs.load(), 1);
}

TEST(DelayedCall, ACallThatAsksForItsOwnEndDoesNotWaitForItself) {
    auto call = std::make_unique<DelayedCall>(kBoundMs);
    auto done = platform::Event::create(true, false);
    call->Start(0, [&] {
        call->RunNow();
        done->set();
    });
    EXPECT_EQ(platform::waitForSingleObject(*done, 15000), platform::kWaitObject0);
    call.reset();
}

}  // namespace
