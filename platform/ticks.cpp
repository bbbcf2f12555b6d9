/*
 * Takes tick counts and the performance counter from one monotonic clock in nanoseconds, so
 * setting the system time does not move them.
 */
#include "platform/ticks.h"

#include <cerrno>
#include <ctime>

namespace platform {
namespace {

int64_t monotonicNanoseconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

}  // namespace

// Differences across the wrap need unsigned subtraction: 5 - 0xFFFFFFFB gives 10 ms.
uint32_t tickCount() { return static_cast<uint32_t>(tickCount64()); }

uint64_t tickCount64() { return static_cast<uint64_t>(monotonicNanoseconds() / 1'000'000); }

void sleepMs(uint32_t ms) {
    // An absolute deadline so that signals interrupting the sleep do not stretch or shorten it.
    timespec deadline{};
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    deadline.tv_sec += ms / 1000;
    deadline.tv_nsec += static_cast<long>(ms % 1000) * 1'000'000;
    // An out-of-range tv_nsec would make the sleep return EINVAL at once, ending the loop below
    // unslept.
    if (deadline.tv_nsec >= 1'000'000'000) {
        deadline.tv_sec += 1;
        deadline.tv_nsec -= 1'000'000'000;
    }
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR) {
    }
}

int64_t performanceCounter() { return monotonicNanoseconds(); }

int64_t performanceFrequency() { return 1'000'000'000; }

}  // namespace platform
