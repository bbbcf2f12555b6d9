#pragma once
// One call that runs once a pause has passed, on a thread of its own, so that no caller sleeps
// through the pause. Asked to, it runs at once instead; it never runs twice.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include "platform/kernel_objects.h"
#include "platform/thread.h"

namespace controller {

class DelayedCall {
public:
    DelayedCall() = default;
    ~DelayedCall() { RunNow(); }
    DelayedCall(const DelayedCall&) = delete;
    DelayedCall& operator=(const DelayedCall&) = delete;

    // Schedules `call` after `delayMs`; a call still pending runs first. Without a thread the
    // call runs here.
    void Start(uint32_t delayMs, std::function<void()> call);
    // A pending call runs now (on its thread) and has ended when this returns, or the bound
    // has passed (logged).
    void RunNow();
    bool Pending() const;

    static constexpr uint32_t kEndBoundMs = 10'000;

private:
    void runNowLocked();

    mutable std::mutex m_lock;  // Start and RunNow come from several threads
    std::unique_ptr<platform::Event> m_now;
    std::unique_ptr<platform::Thread> m_thread;
};

}  // namespace controller
