#pragma once
// Deferred calls and the interrupt object of the simulated kernel framework.
//
// A Dpc is queued at most once at a time: queuing one that waits already answers false, as the
// kernel's insert does; it may be queued again once its routine has started. One executor thread
// per device runs the queued calls in order. The interrupt object runs its service routine on its
// own thread, under the interrupt lock, whenever the line it watches is asserted; Synchronize runs
// a call under the same lock.
//
// A call marked to run after the service routine, and queued by it, runs on the interrupt thread
// as soon as the routine has returned and left the interrupt lock, as a processor runs the calls
// queued at interrupt level once it drops below it. The executor thread runs every other call, and
// those the interrupt thread finds another routine still running for. Either way one routine of an
// executor runs at a time, in the order queued. A routine that waits for the service routine to
// run (for a flag it sets) stays on the executor thread: a processor's interrupt would preempt it,
// the interrupt thread cannot.
//
// Both threads keep their own state (queue, flags, the interrupt lock), so a thread that misses
// its stop bound never touches its owner's memory once it leaves the routine it is stuck in: it
// ends there, and no other routine runs on it. Stop and Disconnect wait a first bound, report,
// then wait a longer one for the thread to end (the routine runs on the device's own state) and
// report again, letting the thread go, if it never does. An interrupt connected again after that
// keeps the same interrupt lock: its service routine and Synchronize wait until the routine of
// the thread let go has returned.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

#include "platform/thread.h"

namespace zeph::kmdf {

class DpcExecutor;

class Dpc {
public:
    enum class Runs { OnExecutor, AfterServiceRoutine };
    Dpc(DpcExecutor& executor, std::function<void()> routine, Runs runs = Runs::OnExecutor)
        : executor_(executor),
          routine_(std::make_shared<const std::function<void()>>(std::move(routine))),
          afterServiceRoutine_(runs == Runs::AfterServiceRoutine) {}
    Dpc(const Dpc&) = delete;
    Dpc& operator=(const Dpc&) = delete;
    // False when the call waits in the queue already.
    bool Insert();
    bool Queued() const { return queued_.load(); }

private:
    friend class DpcExecutor;
    DpcExecutor& executor_;
    std::shared_ptr<const std::function<void()>> routine_;  // held by the thread while it runs
    const bool afterServiceRoutine_;
    std::atomic<bool> queued_{false};
};

class DpcExecutor {
public:
    DpcExecutor();
    ~DpcExecutor();
    DpcExecutor(const DpcExecutor&) = delete;
    DpcExecutor& operator=(const DpcExecutor&) = delete;
    // Drops what waits, stops the thread and waits until no routine runs on any thread (each
    // bounded). Calls queued afterwards never run. False when a routine was still running.
    // `waitInterruptThread` false: the interrupt thread was let go already, after its own bounds;
    // a call it still runs stays its own and is not waited for again.
    bool Stop(bool waitInterruptThread = true);
    // Waits until nothing is queued or running (bounded); true when idle.
    bool WaitIdle(uint32_t timeoutMs);
    // The stop bounds: the first wait, then the wait for a routine still running.
    void SetStopBounds(uint32_t stopMs, uint32_t routineMs);
    // Expires once the thread has ended and dropped its state.
    std::weak_ptr<const void> ThreadLifetime() const;

private:
    friend class Dpc;
    friend class Interrupt;
    struct State;
    bool Enqueue(Dpc& dpc);
    static uint32_t Main(const std::shared_ptr<State>& state);
    // Runs the calls at the head of the queue that may run after a service routine on the calling
    // thread while no other routine runs; leaves the rest to the executor thread.
    static void RunQueuedHere(State& state);
    // Wakes the executor thread for what waits in the queue.
    static void WakeForQueued(State& state);
    // Waits until no routine runs on the interrupt thread: the first bound, then the second.
    bool WaitNoRoutine(uint32_t stopMs, uint32_t routineMs);
    // Runs the call at the head of the queue with the lock let go.
    static void RunFront(State& state, std::unique_lock<std::mutex>& lock);

    std::shared_ptr<State> state_;
    uint32_t stopBoundMs_;
    uint32_t routineBoundMs_;
    std::unique_ptr<platform::Thread> thread_;
};

// A level-triggered interrupt line as the device raises it.
class InterruptLine {
public:
    void Set(bool asserted);
    bool Asserted() const;
    // The device is about to assert the line: a thread waiting for it watches for up to `within`
    // rather than sleeping, as a processor takes an interrupt the moment it comes, where a thread
    // woken from sleep starts tens or hundreds of microseconds late.
    // A notice lasts at most kLongestNotice (the longest transfer); it ends when the line is
    // asserted.
    void Expect(std::chrono::microseconds within);
    void ExpectUntil(std::chrono::steady_clock::time_point until);
    // The device's notices came or were called off (the line may already be asserted).
    void ClearExpected();
    static constexpr std::chrono::milliseconds kLongestNotice{20};
    // Until when the line is expected (a past time when it is not).
    std::chrono::steady_clock::time_point ExpectedUntil() const;
    // Waits up to `timeoutMs` for the line to be asserted, for `stop`, or for the line to be
    // expected; true when asserted.
    bool WaitAsserted(const std::atomic<bool>& stop, uint32_t timeoutMs);
    // Wakes a waiter without a change.
    void Kick();
    // Waits until the line changed since `generation` (bounded).
    uint64_t Generation() const;
    void WaitChange(uint64_t generation, uint32_t timeoutMs);

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    bool asserted_ = false;
    uint64_t generation_ = 0;
    std::chrono::steady_clock::time_point expectedUntil_{};
};

class Interrupt {
public:
    // The service routine answers whether the interrupt was the device's.
    using ServiceRoutine = std::function<bool()>;
    // `deferred`: the executor of the calls the service routine queues, run on this thread after it.
    Interrupt(InterruptLine& line, ServiceRoutine isr, DpcExecutor* deferred = nullptr);
    ~Interrupt();
    Interrupt(const Interrupt&) = delete;
    Interrupt& operator=(const Interrupt&) = delete;

    void Connect();  // starts the service thread
    // Stops it (bounded); false when the thread was let go inside the service routine.
    bool Disconnect();
    // Runs `call` under the interrupt lock.
    template <typename F>
    auto Synchronize(F&& call) {
        std::lock_guard lock(Lock());
        return call();
    }
    std::recursive_timed_mutex& Lock();  // timed: a teardown waits for it with a bound
    // Service-routine runs that found the interrupt not the device's.
    uint64_t Unclaimed() const;
    void SetStopBounds(uint32_t stopMs, uint32_t routineMs);
    std::weak_ptr<const void> ThreadLifetime() const;

private:
    struct State;
    static uint32_t Main(const std::shared_ptr<State>& state);

    std::shared_ptr<State> state_;
    uint32_t stopBoundMs_;
    uint32_t routineBoundMs_;
    std::unique_ptr<platform::Thread> thread_;
};

}  // namespace zeph::kmdf
