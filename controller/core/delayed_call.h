#pragma once
// One call that runs once a pause has passed, on a thread of its own, so that no caller sleeps
// through the pause. Asked to, it runs at once on the asking thread instead; it runs once only.
// A call that has begun is always waited for: it uses its owner, so the owner must not go away
// (or start the next call) under it.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include "platform/kernel_objects.h"
#include "platform/thread.h"

namespace controller {

class DelayedCall {
public:
    static constexpr uint32_t kEndBoundMs = 10'000;

    // `endBoundMs`: how long a begun call may run before the wait for it is logged as late.
    explicit DelayedCall(uint32_t endBoundMs = kEndBoundMs) : m_endBoundMs(endBoundMs) {}
    ~DelayedCall() { RunNow(); }
    DelayedCall(const DelayedCall&) = delete;
    DelayedCall& operator=(const DelayedCall&) = delete;

    // Schedules `call` after `delayMs`; a call still pending or running ends first. Without a
    // thread the call runs here.
    void Start(uint32_t delayMs, std::function<void()> call);
    // A pending call runs now, on this thread; a call already running on its own thread is
    // waited for, however long it takes (logged once the bound has passed). Called from within
    // the call itself it returns at once.
    void RunNow();

private:
    std::function<void()> takeCall();

    const uint32_t m_endBoundMs;
    std::mutex m_startLock;  // one Start at a time, so that no running thread is replaced
    mutable std::mutex m_lock;  // the call and the thread, for Start, RunNow and the thread
    std::function<void()> m_call;  // empty once taken by whoever runs it
    std::shared_ptr<platform::Event> m_now;
    std::shared_ptr<platform::Thread> m_thread;
};

}  // namespace controller
