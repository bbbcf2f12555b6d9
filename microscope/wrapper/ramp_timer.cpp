#include "microscope/wrapper/ramp_timer.h"

#include <new>

namespace ZephYul::SwProc {

CRampTimer::CRampTimer(IClock& clock, std::function<bool(uint32_t)> step, uint32_t periodMs, uint32_t stopBoundMs)
    : m_clock(clock),
      m_step(std::move(step)),
      m_thread(this, MTL::kCreateSuspended, false),
      m_periodMs(periodMs),
      m_stopBoundMs(stopBoundMs) {}

CRampTimer::~CRampTimer() { Stop(); }

bool CRampTimer::Start() {
    m_running = true;
    if (m_thread.Resume() == 1) return true;
    m_running = false;
    return false;
}

uint32_t CRampTimer::Stop() {
    if (!m_thread.Started()) return 0;
    m_running = false;
    m_wake.Set();
    if (!m_thread.Join("ramp thread", m_stopBoundMs)) m_letGo = true;
    // What the steps did, not the exit code: that one exists only for a thread that ended.
    return m_changed.load() ? 1 : 0;
}

uint32_t CRampTimer::Run() {
    const uint32_t start = m_clock.Now();
    bool changed = false;
    while (m_running) {
        const uint32_t roundStart = m_clock.Now();
        if (m_step(roundStart - start)) {
            changed = true;
            m_changed = true;
        }
        if (!m_running) break;
        const uint32_t spent = m_clock.Now() - roundStart;
        if (spent < m_periodMs) m_clock.SleepUnless(m_wake, m_periodMs - spent);
    }
    return changed ? 1 : 0;
}

bool CRamp::Start(IClock& clock, std::function<bool(uint32_t)> step) {
    Stop();
    m_timer.reset(new (std::nothrow) CRampTimer(clock, std::move(step), kPeriodMs));
    if (m_timer && m_timer->Start()) return true;
    m_timer.reset();
    return false;
}

uint32_t CRamp::Stop() {
    if (!m_timer) return 0;
    const uint32_t code = m_timer->Stop();
    // A ramp thread that was let go still uses its timer, which is then left to it.
    if (m_timer->LetGo()) (void)m_timer.release();
    m_timer.reset();
    return code;
}

}  // namespace ZephYul::SwProc
