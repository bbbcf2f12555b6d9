#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <thread>

#include "platform/ticks.h"

namespace {

using namespace platform;

TEST(Ticks, CountersAgreeAndOnlyMoveForward) {
    EXPECT_EQ(performanceFrequency(), 1'000'000'000);
    const uint64_t before64 = tickCount64();
    const uint32_t before32 = tickCount();
    const int64_t counterBefore = performanceCounter();
    sleepMs(2);
    const uint64_t after64 = tickCount64();
    EXPECT_GE(after64, before64 + 2);
    // The 32-bit count is the low half of the 64-bit one.
    EXPECT_LE(static_cast<uint32_t>(before32 - static_cast<uint32_t>(before64)), 1u);
    EXPECT_GE(performanceCounter() - counterBefore, 2'000'000);
}

void ignoreSignal(int) {}

TEST(Ticks, SleepLastsItsFullTimeThroughSignals) {
    struct sigaction action {};
    action.sa_handler = ignoreSignal;  // no SA_RESTART: the sleep sees EINTR
    struct sigaction previous {};
    ASSERT_EQ(sigaction(SIGUSR1, &action, &previous), 0);

    std::atomic<bool> done{false};
    int64_t slept = 0;
    std::thread sleeper([&] {
        const int64_t start = performanceCounter();
        sleepMs(100);
        slept = performanceCounter() - start;
        done = true;
    });
    // Interrupt the sleeper while it sleeps; only its own end tells us when to stop.
    for (int i = 0; i < 5000 && !done; ++i) {
        pthread_kill(sleeper.native_handle(), SIGUSR1);
        struct timespec pause{0, 2'000'000};
        nanosleep(&pause, nullptr);
    }
    sleeper.join();
    sigaction(SIGUSR1, &previous, nullptr);
    EXPECT_GE(slept, 100'000'000);
}

}  // namespace
