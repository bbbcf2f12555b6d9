#pragma once
// What the tests of a camera's part objects share: a clock the test drives, and the error a
// part last stored.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <future>
#include <mutex>
#include <thread>

#include "camera/core/cam_error.h"
#include "camera/core/part_clock.h"

namespace camera_test {

// Time that moves only when the test says, or by a step at every reading.
class TestClock : public CPartClock {
public:
    uint32_t NowMs() const override { return m_now.fetch_add(m_step.load()) + m_step.load(); }
    void Advance(uint32_t ms) { m_now += ms; }
    void StepEveryReading(uint32_t ms) { m_step = ms; }

private:
    mutable std::atomic<uint32_t> m_now{100000};
    std::atomic<uint32_t> m_step{0};
};

// Holds a part's lock on a thread of its own, as another caller busy with the part would, until
// the test lets it go; a bound lets it go anyway, so a call that waits for the lock cannot hang
// the test.
template <typename Mutex>
class LockHeldElsewhere {
public:
    explicit LockHeldElsewhere(Mutex& mutex) {
        std::future<void> held = m_held.get_future();
        m_thread = std::thread([this, &mutex] {
            std::lock_guard<Mutex> hold(mutex);
            m_held.set_value();
            m_releaseSignal.wait_for(std::chrono::seconds(10));
        });
        m_isHeld = held.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    }
    ~LockHeldElsewhere() {
        m_release.set_value();
        m_thread.join();
    }
    LockHeldElsewhere(const LockHeldElsewhere&) = delete;
    LockHeldElsewhere& operator=(const LockHeldElsewhere&) = delete;
    bool Held() const { return m_isHeld; }

private:
    std::promise<void> m_held;
    std::promise<void> m_release;
    std::future<void> m_releaseSignal = m_release.get_future();
    std::thread m_thread;
    bool m_isHeld = false;
};

template <typename Part>
int32_t LastError(Part& part) {
    tagCAM_ERROR error{}, detail{};
    part.GetDetailError(&error, &detail);
    return error;
}

}  // namespace camera_test
