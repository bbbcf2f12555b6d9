#pragma once
// Runs a time-lapse schedule on its own thread, ticking every few milliseconds of the monotonic
// clock, so a busy or modal user interface never delays a capture.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include "controller/app/timelapse_schedule.h"
#include "platform/kernel_objects.h"
#include "platform/thread.h"

namespace controller::app {

class SeriesTicker {
public:
    static constexpr uint32_t kTickMs = 10;
    static constexpr uint32_t kStopBoundMs = 5000;

    explicit SeriesTicker(ISeriesSide& side) : m_schedule(side) {}
    ~SeriesTicker() { Stop(); }
    SeriesTicker(const SeriesTicker&) = delete;
    SeriesTicker& operator=(const SeriesTicker&) = delete;

    // Starts the schedule and the ticking thread; false when no thread could be made.
    bool Start(const SeriesPlan& plan);
    // Ends the ticking thread (bounded); the schedule keeps its missed list for the notice.
    // False when the thread did not end in time.
    bool Stop();
    bool Running() const { return m_thread != nullptr; }

    // Reads the schedule under its lock.
    template <class Read>
    auto With(Read&& read) {
        std::lock_guard lock(m_mutex);
        return read(static_cast<const TimeLapseSchedule&>(m_schedule));
    }
    void Clear();

private:
    uint32_t Run();

    std::mutex m_mutex;
    TimeLapseSchedule m_schedule;
    std::unique_ptr<platform::Event> m_stop;
    std::unique_ptr<platform::Thread> m_thread;
};

}  // namespace controller::app
