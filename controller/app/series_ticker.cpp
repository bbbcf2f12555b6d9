#include "controller/app/series_ticker.h"

#include "controller/support/controller_log.h"
#include "platform/ticks.h"

namespace controller::app {

bool SeriesTicker::Start(const SeriesPlan& plan) {
    Stop();
    {
        std::lock_guard lock(m_mutex);
        m_schedule.Start(plan, static_cast<int64_t>(platform::tickCount64()));
    }
    m_stop = platform::Event::create(true, false);
    if (!m_stop) return false;
    m_thread = platform::Thread::start([this] { return Run(); }, "TimeLapse");
    return m_thread != nullptr;
}

uint32_t SeriesTicker::Run() {
    for (;;) {
        {
            std::lock_guard lock(m_mutex);
            m_schedule.Tick(static_cast<int64_t>(platform::tickCount64()));
            if (!m_schedule.Active()) return 0;
        }
        if (platform::waitForSingleObject(*m_stop, kTickMs) != platform::kWaitTimeout) return 0;
    }
}

bool SeriesTicker::Stop() {
    if (!m_thread) return true;
    m_stop->set();
    const bool ended = m_thread->join(kStopBoundMs);
    if (!ended) {
        controller::WriteLog(1, "The time-lapse thread did not end in time.");
    }
    m_thread.reset();
    return ended;
}

void SeriesTicker::Clear() {
    std::lock_guard lock(m_mutex);
    m_schedule.Clear();
}

}  // namespace controller::app
