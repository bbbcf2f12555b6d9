/*
 * Gives the board its time and its waits, either from the platform's counters or from a number
 * that moves under a mutex. In both clocks a waiter sleeps on a condition variable and checks its
 * condition with the mutex held, so the condition must not wait on or notify the same clock. The
 * manual clock also records the waits under way, and the same condition variable tells a test's
 * thread when they begin and end.
 */
#include "board/sim/sim_clock.h"

#include <chrono>

#include "platform/ticks.h"

// ---------------------------------------------------------------- system clock

uint32_t CSystemSimClock::NowMs() { return platform::tickCount(); }

bool CSystemSimClock::WaitFor(uint32_t ms, const std::function<bool()>& done) {
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, std::chrono::milliseconds(ms), done);
}

void CSystemSimClock::Notify() {
    // Taking the lock orders the flag change before a waiter's next check.
    { std::lock_guard lock(m_mutex); }
    m_changed.notify_all();
}

void CSystemSimClock::BusyWaitUs(uint32_t us) {
    const int64_t frequency = platform::performanceFrequency();
    const int64_t start = platform::performanceCounter();
    const int64_t span = static_cast<int64_t>(us) * frequency / 1000000;
    while (platform::performanceCounter() - start < span) {
    }
}

uint64_t CSystemSimClock::NowUs() {
    const int64_t frequency = platform::performanceFrequency();
    const int64_t counter = platform::performanceCounter();
    // Whole seconds and the remainder are scaled apart, so that a large counter is not multiplied
    // by a million and overflowed. At 10 MHz, 25000005 gives 2000000 + 500000 microseconds.
    return static_cast<uint64_t>(counter / frequency * 1000000 + counter % frequency * 1000000 / frequency);
}

// ---------------------------------------------------------------- manual clock

CManualSimClock::CManualSimClock(uint64_t startMs) : m_now(startMs) {}

uint32_t CManualSimClock::NowMs() {
    std::lock_guard lock(m_mutex);
    return static_cast<uint32_t>(m_now);
}

bool CManualSimClock::WaitFor(uint32_t ms, const std::function<bool()>& done) {
    std::unique_lock lock(m_mutex);
    const uint64_t deadline = m_now + ms;
    const auto entry = m_waits.insert(ms);
    ++m_begun;
    // Wakes a test in WaitForWaiterOf or Step, which looks for the entry just added.
    m_changed.notify_all();
    bool result = false;
    for (;;) {
        // Checked before the deadline, so a condition that holds just as the time runs out still
        // gives true, and a wait of 0 ms checks it once.
        if (done()) {
            result = true;
            break;
        }
        if (m_now >= deadline) break;
        m_changed.wait(lock);
    }
    // Erased by iterator: erasing by value would also drop other threads' waits of the same
    // length.
    m_waits.erase(entry);
    m_changed.notify_all();
    return result;
}

void CManualSimClock::StallLocked(uint64_t us) {
    // Carries whole milliseconds over, keeping the part below 1000: 900 + 250 leaves 150 and adds
    // one millisecond.
    const uint64_t total = m_nowUsPart + us;
    m_now += total / 1000;
    m_nowUsPart = total % 1000;
}

void CManualSimClock::BusyWaitUs(uint32_t) {
    {
        std::lock_guard lock(m_mutex);
        if (m_busyWaitStallUs == 0) return;
        StallLocked(m_busyWaitStallUs);
    }
    m_changed.notify_all();
}

uint64_t CManualSimClock::NowUs() {
    uint64_t now = 0;
    {
        std::lock_guard lock(m_mutex);
        if (m_readStallUs == 0) return m_now * 1000 + m_nowUsPart;
        StallLocked(m_readStallUs);
        now = m_now * 1000 + m_nowUsPart;
    }
    m_changed.notify_all();
    return now;
}

void CManualSimClock::SetBusyWaitStallUs(uint64_t us) {
    std::lock_guard lock(m_mutex);
    m_busyWaitStallUs = us;
}

void CManualSimClock::SetReadStallUs(uint64_t us) {
    std::lock_guard lock(m_mutex);
    m_readStallUs = us;
}

void CManualSimClock::Notify() {
    { std::lock_guard lock(m_mutex); }
    m_changed.notify_all();
}

void CManualSimClock::Advance(uint32_t ms) {
    {
        std::lock_guard lock(m_mutex);
        m_now += ms;
    }
    m_changed.notify_all();
}

uint32_t CManualSimClock::Waiters() {
    std::lock_guard lock(m_mutex);
    return static_cast<uint32_t>(m_waits.size());
}

bool CManualSimClock::WaitForWaiterOf(uint32_t ms, uint32_t boundMs) {
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, std::chrono::milliseconds(boundMs), [&] { return m_waits.count(ms) > 0; });
}

bool CManualSimClock::WaitForNoWaiterOf(uint32_t ms, uint32_t boundMs) {
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, std::chrono::milliseconds(boundMs), [&] { return m_waits.count(ms) == 0; });
}

bool CManualSimClock::Step(uint32_t ms, uint32_t boundMs) {
    std::unique_lock lock(m_mutex);
    if (!m_changed.wait_for(lock, std::chrono::milliseconds(boundMs), [&] { return !m_waits.empty(); })) {
        return false;
    }
    // Waiters that have not woken yet are still listed after the advance, so a list that is not
    // empty proves nothing; the count of waits begun must grow too. If `ms` ends no wait and no
    // other begins, this returns false after `boundMs`, with the clock already moved.
    const uint64_t begun = m_begun;
    m_now += ms;
    m_changed.notify_all();
    return m_changed.wait_for(lock, std::chrono::milliseconds(boundMs),
                              [&] { return m_begun > begun && !m_waits.empty(); });
}
