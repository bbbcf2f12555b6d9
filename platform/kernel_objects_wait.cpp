// Waits on one or several objects.
#include <algorithm>
#include <array>

#include "platform/detail/kernel_objects_state.h"
#include "platform/errors.h"
#include "platform/kernel_objects.h"

namespace platform {
namespace {

using detail::FutexWaitResult;
using detail::kNoDeadline;

// kNoDeadline is tested first, so an unlimited wait is not ended by comparing its marker with the
// clock. A deadline equal to now counts as passed.
bool deadlinePassed(int64_t deadlineNs, int64_t now) { return deadlineNs != kNoDeadline && now >= deadlineNs; }

// With recheck set, one sleep lasts at most kRecheckIntervalNs. The end of such a slice is no
// time-out: the callers loop, try the objects again and sleep once more until the real deadline.
int64_t nextWake(int64_t deadlineNs, int64_t now, bool recheck) {
    return recheck ? std::min(deadlineNs, now + detail::kRecheckIntervalNs) : deadlineNs;
}

// Takes the lowest-indexed signalled object, and only that one.
uint32_t takeFirstSignalled(std::span<Waitable::State* const> states) {
    // If object 0 gives kWaitTimeout and object 1 gives kWaitObject0, the result is kWaitObject0 +
    // 1 and object 2 is not touched. An abandoned object is reported by index in the same way,
    // while a failure ends the scan without saying which object failed.
    for (size_t i = 0; i < states.size(); ++i) {
        const uint32_t result = states[i]->tryTake();
        if (result == kWaitObject0) return kWaitObject0 + static_cast<uint32_t>(i);
        if (result == kWaitAbandoned0) return kWaitAbandoned0 + static_cast<uint32_t>(i);
        if (result == kWaitFailed) return kWaitFailed;
    }
    return kWaitTimeout;
}

// Registers as a sleeper for the whole wait so that signallers know to wake us.
class SleeperRegistration {
public:
    explicit SleeperRegistration(std::span<Waitable::State* const> states) : states_(states) {
        for (Waitable::State* state : states_) state->sleeperCount->fetch_add(1);
    }
    // Runs on each way out of the wait, so the counts fall again after success, time-out and
    // failure alike. An object listed twice is counted twice and released twice.
    ~SleeperRegistration() {
        for (Waitable::State* state : states_) state->sleeperCount->fetch_sub(1);
    }

private:
    // Only a view: the array of pointers and the states behind it must outlive the registration.
    std::span<Waitable::State* const> states_;
};

}  // namespace

uint32_t Waitable::State::waitOne(int64_t deadlineNs) {
    // Trying once before registering spares the counter updates when the object is free or the
    // caller only polls.
    uint32_t result = tryTake();
    if (result != kWaitTimeout || deadlinePassed(deadlineNs, detail::monotonicNs())) return result;

    Waitable::State* self = this;
    SleeperRegistration registration(std::span<Waitable::State* const>(&self, 1));
    for (;;) {
        // Read the word before looking, so that a signal in between makes the sleep return at once.
        const uint32_t seen = changeWord->load();
        result = tryTake();
        if (result != kWaitTimeout) return result;
        const int64_t now = detail::monotonicNs();
        if (deadlinePassed(deadlineNs, now)) return kWaitTimeout;
        // Being woken, reaching the end of the sleep and finding the word changed are handled
        // alike: the loop goes round and tryTake() decides. The object therefore gets one more try
        // after the deadline before kWaitTimeout is returned.
        if (detail::futexWait(*changeWord, seen, shared, nextWake(deadlineNs, now, needsRecheck)) ==
            FutexWaitResult::Failed) {
            setLastError(kErrorGenFailure);
            return kWaitFailed;
        }
    }
}

uint32_t waitForSingleObject(Waitable& object, uint32_t timeoutMs) {
    return object.waitState().waitOne(detail::deadlineAfterMs(timeoutMs));
}

uint32_t waitForMultipleObjects(std::span<Waitable* const> objects, uint32_t timeoutMs) {
    if (objects.empty() || objects.size() > kMaximumWaitObjects) {
        setLastError(kErrorInvalidParameter);
        return kWaitFailed;
    }
    const int64_t deadlineNs = detail::deadlineAfterMs(timeoutMs);
    std::array<Waitable::State*, kMaximumWaitObjects> stateSlots{};
    bool recheck = false;
    for (size_t i = 0; i < objects.size(); ++i) {
        // The whole list is checked before anything is taken. A null at index 3 thus fails the
        // call without having consumed a signal from objects 0 to 2.
        if (!objects[i]) {
            setLastError(kErrorInvalidHandle);
            return kWaitFailed;
        }
        stateSlots[i] = &objects[i]->waitState();
        // One object that needs rechecking shortens the sleep for the whole set, since they share
        // a single sleep.
        recheck = recheck || stateSlots[i]->needsRecheck;
    }
    const std::span<Waitable::State* const> states(stateSlots.data(), objects.size());

    uint32_t result = takeFirstSignalled(states);
    if (result != kWaitTimeout || timeoutMs == 0) return result;

    SleeperRegistration registration(states);
    std::array<detail::FutexWatch, kMaximumWaitObjects> watches{};
    for (;;) {
        for (size_t i = 0; i < states.size(); ++i) {
            // Each word is loaded before the scan below starts. A signal to an object the scan has
            // already passed then differs from the value noted here, and the sleep does not miss
            // it.
            watches[i] = {states[i]->changeWord, states[i]->changeWord->load(), states[i]->shared};
        }
        result = takeFirstSignalled(states);
        if (result != kWaitTimeout) return result;
        const int64_t now = detail::monotonicNs();
        if (deadlinePassed(deadlineNs, now)) return kWaitTimeout;
        if (detail::futexWaitAny(std::span(watches.data(), states.size()), nextWake(deadlineNs, now, recheck)) ==
            FutexWaitResult::Failed) {
            setLastError(kErrorGenFailure);
            return kWaitFailed;
        }
    }
}

}  // namespace platform
