#pragma once
// Futex waits and wakes on 32-bit words, with absolute deadlines on the monotonic clock.
// Words in memory shared between processes use the shared (non-private) futex keys.
#include <atomic>
#include <cstdint>
#include <span>

namespace platform::detail {

inline constexpr int64_t kNoDeadline = INT64_MAX;

int64_t monotonicNs();
// kInfinite gives kNoDeadline.
int64_t deadlineAfterMs(uint32_t timeoutMs);

enum class FutexWaitResult { Woken, TimedOut, Failed };

// Sleeps while *word == expected, until woken or the deadline passes. A changed word or a signal
// counts as a wake-up: callers re-check their condition.
FutexWaitResult futexWait(std::atomic<uint32_t>& word, uint32_t expected, bool shared, int64_t deadlineNs);
void futexWakeAll(std::atomic<uint32_t>& word, bool shared);

struct FutexWatch {
    std::atomic<uint32_t>* word;
    uint32_t expected;
    bool shared;
};

// Sleeps until any watched word differs from its expected value, a wake-up, or the deadline.
FutexWaitResult futexWaitAny(std::span<const FutexWatch> watches, int64_t deadlineNs);

}  // namespace platform::detail
