#pragma once
// One-shot timers of a camera: the initialisation, live-frame and still-capture time-outs. A
// procedure runs once on the service's own thread unless it is stopped first. Stop never waits
// for a procedure that already runs, so the camera may stop a timer while holding the lock that
// the procedure takes; each procedure checks under that lock that its timer is still the armed one.
#include <atomic>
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

// One time-out of a camera path, armed again for each step it guards: the id of its armed timer
// (0 none). A procedure that fires first checks, under the lock of the path, that it is still the
// armed one (Take).
class COneShotTimeout {
public:
    // Arms `ms` milliseconds in place of the one armed before; nothing for 0. False when the
    // timer cannot be armed.
    bool Start(CCameraTimerService& timers, uint32_t ms, CCameraTimerService::Procedure procedure);
    void Stop(CCameraTimerService& timers);
    // The timer `timerId` fired and is the armed one: it is armed no longer.
    bool Take(uint32_t timerId);

private:
    std::atomic<uint32_t> m_id{0};
};

// Timers on the system's monotonic clock, served by one thread.
std::shared_ptr<CCameraTimerService> CreateSystemTimerService();
