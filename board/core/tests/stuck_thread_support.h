#pragma once
// Helpers for tests whose object lets a thread go: a callback held on a gate, a recorder of the
// threads let go, and a bounded wait for them to end.
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "board/core/yul_types.h"
#include "platform/kernel_objects.h"

namespace stucktest {

// Holds a callback until the test releases it. The gate releases itself as it goes, so a test that
// stops early never leaves a thread waiting; the waiting thread keeps its own share of the event.
struct Gate {
    std::shared_ptr<platform::Event> entered = platform::Event::create(true, false);
    std::shared_ptr<platform::Event> release = platform::Event::create(true, false);

    Gate() = default;
    Gate(const Gate&) = delete;
    Gate& operator=(const Gate&) = delete;
    ~Gate() { release->set(); }

    // Signals `entered`, then waits (bounded) for `release`.
    void Hold() {
        const std::shared_ptr<platform::Event> held = release;
        entered->set();
        platform::waitForSingleObject(*held, 10000);
    }
    bool WaitEntered() { return platform::waitForSingleObject(*entered, 5000) == platform::kWaitObject0; }

    static tagYULRESULT Callback(uint32_t, YUL_PARAM, YUL_PARAM, void*, void*, void* user) {
        static_cast<Gate*>(user)->Hold();
        return YUL_SUCCESS;
    }
};

// An object that keeps the state of every thread it let go.
template <class Base>
class LetGoRecorder : public Base {
public:
    using Base::Base;

    void ReportThreadLetGo(const char*, const std::weak_ptr<const void>& threadState) override {
        std::lock_guard lock(m_letGoMutex);
        m_letGo.push_back(threadState);
    }
    // States of the threads let go so far; each expires once its thread has ended.
    std::vector<std::weak_ptr<const void>> threadsLetGo() const {
        std::lock_guard lock(m_letGoMutex);
        return m_letGo;
    }

private:
    mutable std::mutex m_letGoMutex;
    std::vector<std::weak_ptr<const void>> m_letGo;
};

// Waits, with a bound, until every thread that was let go has ended and dropped its state (nothing
// signals that, so it is looked at).
inline bool letGoThreadsEnded(const std::vector<std::weak_ptr<const void>>& states) {
    for (int i = 0; i < 1000; ++i) {
        bool ended = true;
        for (const auto& state : states) ended = ended && state.expired();
        if (ended) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

}  // namespace stucktest
