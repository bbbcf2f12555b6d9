#pragma once
// The simulator's sense of time. Every wait of the simulated board (capture cycle, exposure,
// shutter delay, flash timing, echo delay, part acknowledgement) goes through one clock object,
// so that tests can run the board on a clock they advance themselves instead of real sleeps.
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <set>

class CSimClock {
public:
    virtual ~CSimClock() = default;

    // Milliseconds since an arbitrary start, wrapping at 2^32 like a tick count.
    virtual uint32_t NowMs() = 0;
    // Waits until `done()` holds or `ms` milliseconds have passed on this clock; true when done()
    // held. `done` is checked under the clock's lock and must only read flags.
    virtual bool WaitFor(uint32_t ms, const std::function<bool()>& done) = 0;
    // Makes every waiter check its condition again; call after changing a flag it waits for.
    virtual void Notify() = 0;
    // A short busy wait that the camera link takes between steps.
    virtual void BusyWaitUs(uint32_t us) = 0;
    // Microseconds since an arbitrary start, from the high-resolution counter (clocks without
    // one count whole milliseconds).
    virtual uint64_t NowUs() { return uint64_t{NowMs()} * 1000; }
};

// The monotonic system clock.
class CSystemSimClock final : public CSimClock {
public:
    uint32_t NowMs() override;
    bool WaitFor(uint32_t ms, const std::function<bool()>& done) override;
    void Notify() override;
    void BusyWaitUs(uint32_t us) override;
    uint64_t NowUs() override;

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
};

// A clock that moves only when told to: waits end when Advance() passes their deadline. Tests
// use it to run exposure waits, frame timing and time-outs without sleeping.
class CManualSimClock final : public CSimClock {
public:
    explicit CManualSimClock(uint64_t startMs = 100000);

    uint32_t NowMs() override;
    bool WaitFor(uint32_t ms, const std::function<bool()>& done) override;
    void Notify() override;
    // Takes no real time; the clock moves by the stall set below (0 at first), as a system that
    // takes the thread away in the middle of a busy wait would.
    void BusyWaitUs(uint32_t us) override;
    // Each read moves the clock by the read stall (0 at first) before it answers, as a system
    // that takes the thread away between two reads would.
    uint64_t NowUs() override;
    void SetBusyWaitStallUs(uint64_t us);
    void SetReadStallUs(uint64_t us);

    void Advance(uint32_t ms);
    // Number of threads waiting on this clock now.
    uint32_t Waiters();
    // Waits in real time, up to `boundMs`, until some thread waits here for exactly `ms`; true
    // when one does.
    bool WaitForWaiterOf(uint32_t ms, uint32_t boundMs);
    // Waits in real time, up to `boundMs`, until no thread waits for `ms`.
    bool WaitForNoWaiterOf(uint32_t ms, uint32_t boundMs);
    // Advances by `ms` once a thread waits, then lets the waiters run until one waits again.
    // False when no thread waited within `boundMs` of real time.
    bool Step(uint32_t ms, uint32_t boundMs = 10000);

private:
    void StallLocked(uint64_t us);  // moves the clock on; m_mutex held

    std::mutex m_mutex;
    std::condition_variable m_changed;
    uint64_t m_now;
    uint64_t m_nowUsPart = 0;  // microseconds beyond m_now
    uint64_t m_busyWaitStallUs = 0;
    uint64_t m_readStallUs = 0;
    std::multiset<uint32_t> m_waits;  // durations of the waits under way
    uint64_t m_begun = 0;
};
