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
    // `step` gets the time the button has been held and says whether it set a new value.
    CRampTimer(IClock& clock, std::function<bool(uint32_t heldMs)> step, uint32_t periodMs);
    ~CRampTimer() override;
    bool Start();
    // Exit code: 1 when the ramp set at least one value, else 0.
    uint32_t Stop();
    uint32_t Run() override;
    bool LetGo() const { return m_letGo; }

private:
    IClock& m_clock;
    std::function<bool(uint32_t)> m_step;
    MTL::CThread m_thread;
    uint32_t m_periodMs;
    std::atomic<bool> m_running{false};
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
