/*
 * Drives a time-lapse schedule from its own thread, which ticks it under the state's mutex until
 * the schedule goes inactive or the stop event is set. Thread and ticker share that state through
 * a shared pointer, so a thread that outlasts its join can be abandoned while the ticker moves on
 * to a fresh state. The schedule's camera calls pass through a forwarding side that marks them as
 * outside the thread's own code.
 */
#include "controller/app/series_ticker.h"

#include "controller/support/controller_log.h"
#include "platform/ticks.h"

namespace controller::app {

bool SeriesTicker::OutsideSide::IsCapturing() { return platform::callOutsideOwner([&] { return m_side.IsCapturing(); }); }
bool SeriesTicker::OutsideSide::StopRequested() {
    return platform::callOutsideOwner([&] { return m_side.StopRequested(); });
}
void SeriesTicker::OutsideSide::RequestStop() { platform::callOutsideOwner([&] { m_side.RequestStop(); }); }
bool SeriesTicker::OutsideSide::StartCapture(int kind) {
    return platform::callOutsideOwner([&] { return m_side.StartCapture(kind); });
}
void SeriesTicker::OutsideSide::SetExcitationShutter(int closed) {
    platform::callOutsideOwner([&] { m_side.SetExcitationShutter(closed); });
}
void SeriesTicker::OutsideSide::StopLiveView() { platform::callOutsideOwner([&] { m_side.StopLiveView(); }); }

SeriesTicker::SeriesTicker(ISeriesSide& side, uint32_t stopBoundMs)
    : m_side(side), m_stopBoundMs(stopBoundMs), m_state(std::make_shared<State>(side)) {}

bool SeriesTicker::Start(const SeriesPlan& plan) {
    Stop();
    if (!m_state->stop) return false;
    // A signal left by an earlier Stop would end the new thread at its first wait.
    m_state->stop->reset();
    {
        std::lock_guard lock(m_state->mutex);
        m_state->schedule.Start(plan, static_cast<int64_t>(platform::tickCount64()));
    }
    // The lambda's copy of the pointer keeps the state alive while the thread runs, even after the
    // ticker has replaced its own.
    m_thread = platform::Thread::start([state = m_state] { return Run(*state); }, "TimeLapse");
    return m_thread != nullptr;
}

uint32_t SeriesTicker::Run(State& state) {
    for (;;) {
        {
            // The lock spans the whole tick and is released before the wait, so With and Clear get
            // their turn between ticks.
            std::lock_guard lock(state.mutex);
            state.schedule.Tick(static_cast<int64_t>(platform::tickCount64()));
            if (!state.schedule.Active()) return 0;
        }
        // One wait serves as tick interval and stop check; any result but a timeout ends the
        // thread.
        if (platform::waitForSingleObject(*state.stop, kTickMs) != platform::kWaitTimeout) return 0;
    }
}

bool SeriesTicker::Stop() {
    if (!m_thread) return true;
    m_state->stop->set();
    if (m_thread->join(m_stopBoundMs)) {
        m_thread.reset();
        return true;
    }
    controller::WriteLog(1, "The time-lapse thread did not end in time; it is let go.");
    if (!m_thread->abandon(kLetGoBoundMs))
        controller::WriteLog(1, "The time-lapse thread still runs in its own code after it was let go.");
    // Taken before the reset below drops the thread object it comes from.
    m_letGo = m_thread->lifetime();
    m_thread.reset();
    // The schedule stays with the thread, which holds its lock inside the camera call; the next
    // series starts on a state of its own.
    controller::WriteLog(1, "The missed pages of the let-go time-lapse series are lost.");
    m_state = std::make_shared<State>(m_side);
    return false;
}

bool SeriesTicker::WaitForLetGoEnd(uint32_t boundMs) const {
    // The thread's state is dropped at its very end; nothing signals it, so it is looked at.
    const uint64_t end = platform::tickCount64() + boundMs;
    while (!m_letGo.expired()) {
        if (platform::tickCount64() >= end) return false;
        platform::sleepMs(5);
    }
    return true;
}

void SeriesTicker::Clear() {
    std::lock_guard lock(m_state->mutex);
    m_state->schedule.Clear();
}

}  // namespace controller::app
