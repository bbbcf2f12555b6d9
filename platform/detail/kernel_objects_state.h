#pragma once
// What the wait functions see of an object: a way to take it, and a word that changes when it
// may have become signalled.
#include <sched.h>

#include <atomic>
#include <cstdint>

#include "platform/detail/kernel_objects_futex.h"
#include "platform/kernel_objects.h"

namespace platform {

struct Waitable::State {
    virtual ~State() = default;

    // Takes the object when it is signalled without blocking: kWaitObject0 or kWaitAbandoned0;
    // kWaitTimeout when it is not signalled; kWaitFailed.
    virtual uint32_t tryTake() = 0;

    // Blocks until the object is taken or the deadline passes (kWaitTimeout).
    virtual uint32_t waitOne(int64_t deadlineNs);

    // Bumped by every change that may signal the object; waiters sleep on it.
    std::atomic<uint32_t>* changeWord = nullptr;
    // Sleepers on changeWord, so that a signaller without waiters makes no system call.
    std::atomic<uint32_t>* sleeperCount = nullptr;
    // The words live in memory shared between processes.
    bool shared = false;
    // The object can become signalled without a bump (a mutex whose owner dies), so sleepers
    // must look again now and then.
    bool needsRecheck = false;
};

namespace detail {

// How often waiters look at objects whose signal can arrive without a bump.
inline constexpr int64_t kRecheckIntervalNs = 50'000'000;

// Announces a change to the sleepers of `state`.
inline void publishChange(const Waitable::State& state) {
    state.changeWord->fetch_add(1);
    if (state.sleeperCount->load() != 0) futexWakeAll(*state.changeWord, state.shared);
}

// A signal may let a waiter close the very handle the signaller is still using: the waiter may
// run and destroy the object before set() or release() has made its last access. The operation
// counts itself in flight, and the destructor waits until no operation is.
class InFlightOperation {
public:
    explicit InFlightOperation(std::atomic<uint32_t>& count) : count_(count) { count_.fetch_add(1); }
    ~InFlightOperation() { count_.fetch_sub(1); }  // the operation's last access to the object
    InFlightOperation(const InFlightOperation&) = delete;
    InFlightOperation& operator=(const InFlightOperation&) = delete;

private:
    std::atomic<uint32_t>& count_;
};

inline void waitForOperationsInFlight(const std::atomic<uint32_t>& count) {
    while (count.load() != 0) sched_yield();  // a few instructions and one wake call at most
}

}  // namespace detail
}  // namespace platform
