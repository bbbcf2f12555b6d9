// The system timer service: one thread runs the procedures of the timers that fall due.
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>

#include "camera/models/camera_timer.h"
#include "platform/thread.h"

namespace {

// Runs one-shot timers for the camera from one thread, which the first Start creates. Start files
// an entry under a new id and wakes Run, which sleeps until the earliest due time, takes that
// entry out of the map and calls its procedure with the mutex released. A single mutex guards the
// map, the ids, the shutdown flag and the thread pointer. COneShotTimeout sits on top and
// remembers which id is the armed one, so a late procedure can find out through Take that it has
// been replaced.
class SystemTimerService final : public CCameraTimerService {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr uint32_t kStopBoundMs = 3000;

    ~SystemTimerService() override { Shutdown(); }

    uint32_t Start(uint32_t ms, Procedure procedure) override {
        std::lock_guard lock(m_mutex);
        if (m_shutdown || !procedure) return 0;
        if (!m_thread) {
            m_thread = platform::Thread::start([this] { return Run(); }, "CameraTimers");
            if (!m_thread) return 0;
        }
        uint32_t id = ++m_nextId;
        // After the counter wraps, 0 is skipped because it means failure to callers and "none
        // armed" to COneShotTimeout.
        if (id == 0) id = ++m_nextId;
        m_timers.emplace(id, Entry{Clock::now() + std::chrono::milliseconds(ms), std::move(procedure)});
        m_changed.notify_all();
        return id;
    }

    void Stop(uint32_t timerId) override {
        std::lock_guard lock(m_mutex);
        // No wake-up is needed: Run wakes at the old due time, finds the entry gone and looks
        // again.
        m_timers.erase(timerId);
    }

    void Shutdown() override {
        std::unique_ptr<platform::Thread> thread;
        {
            std::lock_guard lock(m_mutex);
            m_shutdown = true;
            m_timers.clear();
            m_changed.notify_all();
            // The thread is moved out so the join happens without the mutex, which Run needs to
            // leave its loop. A second Shutdown finds no thread to join.
            thread = std::move(m_thread);
        }
        // A procedure takes the camera's locks only briefly; the bound keeps a stuck one visible.
        if (thread) thread->join(kStopBoundMs);
    }

private:
    struct Entry {
        Clock::time_point due;
        Procedure procedure;
    };

    uint32_t Run() {
        std::unique_lock lock(m_mutex);
        while (!m_shutdown) {
            auto next = m_timers.end();
            for (auto it = m_timers.begin(); it != m_timers.end(); ++it) {
                if (next == m_timers.end() || it->second.due < next->second.due) next = it;
            }
            if (next == m_timers.end()) {
                m_changed.wait(lock);
                continue;
            }
            const Clock::time_point due = next->second.due;  // the entry may go while we wait
            if (Clock::now() < due) {
                m_changed.wait_until(lock, due);
                continue;
            }
            const uint32_t id = next->first;
            Procedure procedure = std::move(next->second.procedure);
            // Erased before the unlock, so a Stop from now on finds nothing, and the procedure
            // itself may call Start or Stop without deadlock.
            m_timers.erase(next);
            lock.unlock();
            procedure(id);
            lock.lock();
        }
        return 0;
    }

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::map<uint32_t, Entry> m_timers;
    uint32_t m_nextId = 0;
    bool m_shutdown = false;
    std::unique_ptr<platform::Thread> m_thread;
};

}  // namespace

std::shared_ptr<CCameraTimerService> CreateSystemTimerService() { return std::make_shared<SystemTimerService>(); }

bool COneShotTimeout::Start(CCameraTimerService& timers, uint32_t ms, CCameraTimerService::Procedure procedure) {
    if (ms == 0) return true;
    const uint32_t id = timers.Start(ms, std::move(procedure));
    if (id == 0) return false;
    // The new id goes in before the old timer is stopped. If arming failed above, the earlier
    // timer stays armed.
    timers.Stop(m_id.exchange(id));
    return true;
}

void COneShotTimeout::Stop(CCameraTimerService& timers) { timers.Stop(m_id.exchange(0)); }

bool COneShotTimeout::Take(uint32_t timerId) {
    uint32_t armed = timerId;
    // With 8 armed in place of 7, a late Take(7) fails and leaves 8 armed.
    return m_id.compare_exchange_strong(armed, 0);
}
