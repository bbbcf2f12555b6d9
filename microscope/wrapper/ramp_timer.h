#pragma once
// The ramp of a held button: a thread that makes one step per period until it is stopped.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

#include "microscope/wrapper/mtl.h"
#include "microscope/wrapper/wrapper_clock.h"

namespace ZephYul::SwProc {

class CRampTimer final : public MTL::CThreadHandler {
public:
    // `step` gets the time the button has been held and says whether it set a new value. A
    // thread that does not end within `stopBoundMs` of Stop is let go.
    CRampTimer(IClock& clock, std::function<bool(uint32_t heldMs)> step, uint32_t periodMs,
               uint32_t stopBoundMs = MTL::kThreadStopBoundMs);
    ~CRampTimer() override;
    bool Start();
    // 1 when the ramp set at least one value, else 0; a thread that was let go reports the
    // values it had set by then.
    uint32_t Stop();
    uint32_t Run() override;
    bool LetGo() const { return m_letGo; }
    // Expires once the ramp thread has ended.
    std::weak_ptr<const void> ThreadLifetime() const { return m_thread.Lifetime(); }

private:
    IClock& m_clock;
    std::function<bool(uint32_t)> m_step;
    MTL::CThread m_thread;
    uint32_t m_periodMs;
    uint32_t m_stopBoundMs;
    std::atomic<bool> m_running{false};
    std::atomic<bool> m_changed{false};
    bool m_letGo = false;
    MTL::CEvent m_wake{true, false};
};

// At most one running ramp.
class CRamp {
public:
    static constexpr uint32_t kPeriodMs = 100;
    // True when the ramp thread was made.
    bool Start(IClock& clock, std::function<bool(uint32_t heldMs)> step);
    // The ramp's exit code; 0 when none ran.
    uint32_t Stop();

private:
    std::unique_ptr<CRampTimer> m_timer;
};

}  // namespace ZephYul::SwProc
