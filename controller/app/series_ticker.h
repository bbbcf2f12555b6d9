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
    static constexpr uint32_t kLetGoBoundMs = 1000;

    explicit SeriesTicker(ISeriesSide& side, uint32_t stopBoundMs = kStopBoundMs);
    ~SeriesTicker() { Stop(); }
    SeriesTicker(const SeriesTicker&) = delete;
    SeriesTicker& operator=(const SeriesTicker&) = delete;

    // Starts the schedule and the ticking thread; false when no thread could be made.
    bool Start(const SeriesPlan& plan);
    // Ends the ticking thread (bounded); the schedule keeps its missed list for the notice.
    // False when the thread did not end in time: it is then let go with the schedule it ran, and
    // ends as soon as the camera call it is stuck in returns; this ticker starts afresh, and the
    // let-go series' missed list, locked by the stuck thread, is lost (logged).
    bool Stop();
    // Waits up to `boundMs` for the thread last let go to end; true when none runs any more. The
    // camera it is stuck in must not be closed before.
    bool WaitForLetGoEnd(uint32_t boundMs) const;
    // Expires once the thread last let go has ended (at once when none was).
    std::weak_ptr<const void> LetGoLifetime() const { return m_letGo; }
    // The ticking thread runs: false once the schedule ended by itself, was stopped or let go.
    bool Running() const { return m_thread != nullptr && !m_thread->finished(); }

    // Reads the schedule under its lock.
    template <class Read>
    auto With(Read&& read) {
        const std::shared_ptr<State> state = m_state;
        std::lock_guard lock(state->mutex);
        return read(static_cast<const TimeLapseSchedule&>(state->schedule));
    }
    void Clear();

private:
    // The camera side as the ticking thread sees it: every call leaves the ticker's own code, so
    // a thread let go while in one ends when it comes back.
    class OutsideSide : public ISeriesSide {
    public:
        explicit OutsideSide(ISeriesSide& side) : m_side(side) {}
        bool IsCapturing() override;
        bool StopRequested() override;
        void RequestStop() override;
        bool StartCapture(int kind) override;
        void SetExcitationShutter(int closed) override;
        void StopLiveView() override;

    private:
        ISeriesSide& m_side;
    };
    // What the ticking thread uses; the thread holds it as well, so a thread let go never
    // reaches into a ticker that is gone.
    struct State {
        explicit State(ISeriesSide& side) : outside(side), schedule(outside) {}
        std::mutex mutex;
        OutsideSide outside;
        TimeLapseSchedule schedule;
        std::unique_ptr<platform::Event> stop = platform::Event::create(true, false);
    };
    static uint32_t Run(State& state);

    ISeriesSide& m_side;
    uint32_t m_stopBoundMs;
    std::shared_ptr<State> m_state;
    std::unique_ptr<platform::Thread> m_thread;
    std::weak_ptr<const void> m_letGo;
};

}  // namespace controller::app
