#pragma once
// One-shot timers of a camera: the initialisation, live-frame and still-capture time-outs. A
// procedure runs once on the service's own thread unless it is stopped first. Stop never waits
// for a procedure that already runs, so the camera may stop a timer while holding the lock that
// the procedure takes; each procedure checks under that lock that its timer is still the armed one.
#include <cstdint>
#include <functional>
#include <memory>

class CCameraTimerService {
public:
    using Procedure = std::function<void(uint32_t timerId)>;
    virtual ~CCameraTimerService() = default;
    // Arms a timer of `ms` milliseconds; its id (never 0), or 0 when it cannot be armed.
    virtual uint32_t Start(uint32_t ms, Procedure procedure) = 0;
    // Disarms the timer; nothing when it has fired or is unknown.
    virtual void Stop(uint32_t timerId) = 0;
    // Disarms every timer and waits (bounded) until no procedure runs; later starts fail.
    virtual void Shutdown() = 0;
};

// Timers on the system's monotonic clock, served by one thread.
std::shared_ptr<CCameraTimerService> CreateSystemTimerService();
