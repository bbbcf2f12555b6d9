#pragma once
// The playback clock of the MPEG reader: milliseconds of movie time that run at a speed factor
// (negative: backwards), can be paused, set and reset. Safe to use from two threads.
#include <cstdint>
#include <functional>
#include <mutex>

// Milliseconds of a monotonic clock that wraps at 2^32 (tests drive time with their own).
using MovieTicks = std::function<uint32_t()>;

class CMovieClock {
public:
    explicit CMovieClock(MovieTicks ticks = {});
    virtual ~CMovieClock() = default;

    int64_t GetTime() const;
    float GetSpeed() const;
    bool IsRunning() const;
    bool IsPaused() const;
    // Runs the clock; a paused clock goes on from where it stood. False while already running.
    bool Start();
    // Stops the clock and clears it to 0. False when it is not running.
    bool Reset();
    bool Pause();
    void SetTime(int64_t ms);
    // Changes the speed without a jump in the time.
    void SetSpeed(float factor);

private:
    uint32_t Now() const;
    int64_t TimeLocked(uint32_t now) const;

    MovieTicks m_ticks;
    mutable std::mutex m_mutex;
    bool m_running = false;
    bool m_paused = false;
    uint32_t m_start = 0;
    uint32_t m_pauseTime = 0;
    int64_t m_offset = 0;
    float m_speed = 1.0f;
};
