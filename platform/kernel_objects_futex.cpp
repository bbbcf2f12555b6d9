/*
 * Puts threads to sleep on 32-bit words and wakes them through the Linux futex calls, with
 * deadlines in absolute CLOCK_MONOTONIC nanoseconds. A timeout becomes a deadline in
 * deadlineAfterMs(), which futexWait() takes for one word and futexWaitAny() for several. Woken
 * only means that the caller must look again: it also covers a word that had already changed, an
 * interrupting signal and the end of a fallback slice. A waker has to change the word before it
 * calls futexWakeAll(), or a thread about to sleep would miss the wake.
 */
#include "platform/detail/kernel_objects_futex.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <ctime>

#include "platform/message_queue.h"

namespace platform::detail {
namespace {

static_assert(std::atomic<uint32_t>::is_always_lock_free);
static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t));

uint32_t* rawWord(std::atomic<uint32_t>& word) { return reinterpret_cast<uint32_t*>(&word); }

// Splits nanoseconds into whole seconds and the rest: 2'500'000'000 gives 2 s and 500'000'000 ns.
timespec toTimespec(int64_t ns) {
    timespec ts{};
    ts.tv_sec = static_cast<time_t>(ns / 1'000'000'000);
    ts.tv_nsec = static_cast<long>(ns % 1'000'000'000);
    return ts;
}

FutexWaitResult fromErrno(long rc) {
    if (rc == 0) return FutexWaitResult::Woken;
    switch (errno) {
        case EAGAIN:
        case EINTR:
            return FutexWaitResult::Woken;
        case ETIMEDOUT:
            return FutexWaitResult::TimedOut;
        default:
            return FutexWaitResult::Failed;
    }
}

// Kernels without the vectored wait (before 5.16): sleep on the first word in short slices.
constexpr int64_t kFallbackSliceNs = 1'000'000;

}  // namespace

int64_t monotonicNs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

int64_t deadlineAfterMs(uint32_t timeoutMs) {
    if (timeoutMs == kInfinite) return kNoDeadline;
    // Widened before multiplying: 5000 ms is already 5'000'000'000 ns, more than 32 bits hold.
    return monotonicNs() + static_cast<int64_t>(timeoutMs) * 1'000'000;
}

// Sleeps only if the word still equals `expected`, which the kernel checks atomically with going
// to sleep. `shared` must match on both the waiting and the waking side: a private futex is keyed
// by address within one process, so a wake from another process would not reach it.
FutexWaitResult futexWait(std::atomic<uint32_t>& word, uint32_t expected, bool shared, int64_t deadlineNs) {
    // The bitset form takes an absolute monotonic deadline, so no time is lost across retries.
    int op = FUTEX_WAIT_BITSET | (shared ? 0 : FUTEX_PRIVATE_FLAG);
    timespec ts = toTimespec(deadlineNs);
    long rc = syscall(SYS_futex, rawWord(word), op, expected, deadlineNs == kNoDeadline ? nullptr : &ts, nullptr,
                      FUTEX_BITSET_MATCH_ANY);
    return fromErrno(rc);
}

void futexWakeAll(std::atomic<uint32_t>& word, bool shared) {
    int op = FUTEX_WAKE | (shared ? 0 : FUTEX_PRIVATE_FLAG);
    syscall(SYS_futex, rawWord(word), op, INT_MAX, nullptr, nullptr, 0);
}

FutexWaitResult futexWaitAny(std::span<const FutexWatch> watches, int64_t deadlineNs) {
    static std::atomic<bool> vectoredMissing{false};
    if (watches.empty()) return FutexWaitResult::Failed;
    if (!vectoredMissing.load(std::memory_order_relaxed)) {
        futex_waitv entries[FUTEX_WAITV_MAX] = {};
        size_t count = std::min<size_t>(watches.size(), FUTEX_WAITV_MAX);
        for (size_t i = 0; i < count; ++i) {
            entries[i].val = watches[i].expected;
            entries[i].uaddr = reinterpret_cast<uintptr_t>(watches[i].word);
            entries[i].flags = FUTEX_32 | (watches[i].shared ? 0 : FUTEX_PRIVATE_FLAG);
        }
        timespec ts = toTimespec(deadlineNs);
        long rc = syscall(SYS_futex_waitv, entries, count, 0, deadlineNs == kNoDeadline ? nullptr : &ts,
                          CLOCK_MONOTONIC);
        if (rc >= 0) return FutexWaitResult::Woken;
        // Old kernels lack the call; some sandboxes refuse it outright.
        if (errno != ENOSYS && errno != EPERM) return fromErrno(rc);
        vectoredMissing.store(true, std::memory_order_relaxed);
    }
    // The fallback sleeps on the first word alone, so the others are compared here on each call.
    for (const FutexWatch& watch : watches) {
        if (watch.word->load() != watch.expected) return FutexWaitResult::Woken;
    }
    int64_t slice = std::min(deadlineNs, monotonicNs() + kFallbackSliceNs);
    FutexWaitResult result = futexWait(*watches[0].word, watches[0].expected, watches[0].shared, slice);
    // Only the slice ran out, not the caller's deadline; Woken sends the caller round again, which
    // bounds the delay in noticing the other words to about 1 ms.
    if (result == FutexWaitResult::TimedOut && slice != deadlineNs) return FutexWaitResult::Woken;
    return result;
}

}  // namespace platform::detail
