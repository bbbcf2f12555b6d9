#pragma once
// The command lock of the simulated board: every camera call takes it with a bound and answers
// 5 when it is not obtained. It is recursive, so nested parameter calls of one thread go on.
#include <chrono>
#include <cstdint>
#include <mutex>

#include "board/sim/camera_board_zeph_simulator.h"

class CCameraBoardZephSimulator::CommandLock {
public:
    explicit CommandLock(std::recursive_timed_mutex& mutex)
        : m_mutex(mutex), m_held(mutex.try_lock_for(std::chrono::milliseconds(kCommandLockBoundMs))) {}
    ~CommandLock() {
        if (m_held) m_mutex.unlock();
    }
    CommandLock(const CommandLock&) = delete;
    CommandLock& operator=(const CommandLock&) = delete;

    explicit operator bool() const { return m_held; }

private:
    std::recursive_timed_mutex& m_mutex;
    bool m_held;
};
