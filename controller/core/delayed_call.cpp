/*
 * Runs a function after a pause, or sooner on request, and exactly once. The pending function sits
 * in m_call, and whoever empties that slot under m_lock, the waiting thread or RunNow, is the one
 * that runs it. Start finishes the earlier call through RunNow before it fills the slot and
 * creates a thread, and RunNow wakes that thread through the event and joins it.
 */
#include "controller/core/delayed_call.h"

#include "controller/support/controller_log.h"
#include "platform/message_queue.h"

namespace controller {

void DelayedCall::Start(uint32_t delayMs, std::function<void()> call) {
    std::lock_guard start(m_startLock);
    RunNow();
    auto now = std::shared_ptr<platform::Event>(platform::Event::create(true, false));
    if (now == nullptr) {
        call();
        return;
    }
    // Held until m_now and m_thread are stored: with a delay of 0 the new thread may reach
    // takeCall at once, and it then waits there for this lock.
    std::unique_lock guard(m_lock);
    m_call = std::move(call);
    auto thread = platform::Thread::start(
        [this, now, delayMs] {
            platform::waitForSingleObject(*now, delayMs);
            if (auto taken = takeCall()) taken();
            return 0u;
        },
        "DelayedCall");
    if (thread == nullptr) {
        auto taken = std::move(m_call);
        m_call = nullptr;
        // Released before the call runs, because the call may itself ask for RunNow, which takes
        // this lock.
        guard.unlock();
        taken();
        return;
    }
    m_now = std::move(now);
    m_thread = std::move(thread);
}

std::function<void()> DelayedCall::takeCall() {
    std::lock_guard guard(m_lock);
    auto taken = std::move(m_call);
    // A moved-from std::function has an unspecified value, so the slot is emptied explicitly; the
    // other side tests it to see whether the call is gone.
    m_call = nullptr;
    return taken;
}

void DelayedCall::RunNow() {
    std::shared_ptr<platform::Thread> thread;
    std::function<void()> call;
    {
        std::lock_guard guard(m_lock);
        if (m_thread == nullptr) return;
        if (m_thread->id() == platform::currentThreadId()) return;  // the call itself asks
        call = std::move(m_call);
        m_call = nullptr;
        thread = m_thread;
        m_now->set();
    }
    if (call) call();
    // A call taken by its thread uses the owner: it is waited for to its end, never left
    // behind. Its camera calls have their own time-outs.
    if (!thread->join(m_endBoundMs)) {
        WriteLog(1, "a delayed call did not end in time; still waiting for it");
        thread->join(platform::kInfinite);
    }
    std::lock_guard guard(m_lock);
    // Two threads may have joined the same thread, and a Start may since have stored a new one,
    // which must not be cleared here.
    if (m_thread == thread) {
        m_thread.reset();
        m_now.reset();
    }
}

}  // namespace controller
