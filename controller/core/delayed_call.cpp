#include "controller/core/delayed_call.h"

#include "controller/support/controller_log.h"

namespace controller {

void DelayedCall::Start(uint32_t delayMs, std::function<void()> call) {
    std::lock_guard guard(m_lock);
    runNowLocked();
    auto now = platform::Event::create(true, false);
    std::unique_ptr<platform::Thread> thread;
    if (now) {
        platform::Event* wake = now.get();
        thread = platform::Thread::start(
            [wake, delayMs, call] {
                platform::waitForSingleObject(*wake, delayMs);
                call();
                return 0u;
            },
            "DelayedCall");
    }
    if (!thread) {
        call();
        return;
    }
    m_now = std::move(now);
    m_thread = std::move(thread);
}

void DelayedCall::RunNow() {
    std::lock_guard guard(m_lock);
    runNowLocked();
}

bool DelayedCall::Pending() const {
    std::lock_guard guard(m_lock);
    return m_thread != nullptr && !m_thread->finished();
}

void DelayedCall::runNowLocked() {
    if (!m_thread) return;
    m_now->set();
    if (!m_thread->join(kEndBoundMs)) {
        WriteLog(1, "a delayed call did not end in time");
        return;  // kept, so that the event it waits on stays valid
    }
    m_thread.reset();
    m_now.reset();
}

}  // namespace controller
