/*
 * Movie time is an offset plus the speed times the ticks since a start mark, worked out at each
 * query. Pausing freezes the tick taken as now, while setting the time or speed moves offset and
 * mark together. TimeLocked expects the caller to hold the mutex, which is not recursive.
 */
#include "manager/movie/movie_clock.h"

#include <cmath>

#include "platform/ticks.h"

CMovieClock::CMovieClock(MovieTicks ticks) : m_ticks(std::move(ticks)) {}

uint32_t CMovieClock::Now() const { return m_ticks ? m_ticks() : platform::tickCount(); }

int64_t CMovieClock::TimeLocked(uint32_t now) const {
    if (!m_running) return m_offset;
    // Unsigned subtraction survives the tick wrap: from 0xFFFFFFF0 to 0x10 is 32 ms.
    const uint32_t elapsed = (m_paused ? m_pauseTime : now) - m_start;
    return m_offset + static_cast<int64_t>(std::trunc(double{m_speed} * elapsed));
}

int64_t CMovieClock::GetTime() const {
    std::lock_guard lock(m_mutex);
    return TimeLocked(Now());
}

float CMovieClock::GetSpeed() const {
    std::lock_guard lock(m_mutex);
    return m_speed;
}

bool CMovieClock::IsRunning() const {
    std::lock_guard lock(m_mutex);
    return m_running;
}

bool CMovieClock::IsPaused() const {
    std::lock_guard lock(m_mutex);
    return m_paused;
}

bool CMovieClock::Start() {
    std::lock_guard lock(m_mutex);
    if (m_running && !m_paused) return false;
    const uint32_t now = Now();
    // Leaves the pause out: started at 100, paused at 400, resumed at 1000, the mark becomes 700
    // and elapsed stays 300.
    if (m_paused) m_start += now - m_pauseTime;
    else m_start = now;
    m_running = true;
    m_paused = false;
    return true;
}

bool CMovieClock::Reset() {
    std::lock_guard lock(m_mutex);
    if (!m_running) return false;
    // The speed survives a reset.
    m_start = m_pauseTime = 0;
    m_offset = 0;
    m_running = m_paused = false;
    return true;
}

bool CMovieClock::Pause() {
    std::lock_guard lock(m_mutex);
    if (!m_running) return false;
    m_pauseTime = Now();
    m_paused = true;
    return true;
}

void CMovieClock::SetTime(int64_t ms) {
    std::lock_guard lock(m_mutex);
    const uint32_t now = Now();
    m_offset = ms;
    m_start = now;
    // A pause tick older than the new mark would wrap to a huge elapsed time.
    if (m_paused) m_pauseTime = now;
}

void CMovieClock::SetSpeed(float factor) {
    std::lock_guard lock(m_mutex);
    if (factor == m_speed) return;
    const uint32_t now = Now();
    // Banks the time at the old speed, so this must precede the change of m_speed.
    m_offset = TimeLocked(now);
    m_start = now;
    if (m_paused) m_pauseTime = now;
    m_speed = factor;
}
