#pragma once
// Holds a board's command mutex for one operation. The mutex is taken with a bound; a caller that
// does not get it answers 5 and does nothing, and the mutex is given back only when it was taken.
// It is recursive, so an operation may call others of the same board while holding it.
#include <chrono>
#include <cstdint>
#include <mutex>

class BoardCommandLock {
public:
    BoardCommandLock(std::recursive_timed_mutex& mutex, uint32_t boundMs)
        : m_mutex(mutex), m_held(mutex.try_lock_for(std::chrono::milliseconds(boundMs))) {}
    ~BoardCommandLock() {
        if (m_held) m_mutex.unlock();
    }
    BoardCommandLock(const BoardCommandLock&) = delete;
    BoardCommandLock& operator=(const BoardCommandLock&) = delete;

    explicit operator bool() const { return m_held; }

private:
    std::recursive_timed_mutex& m_mutex;
    bool m_held;
};
