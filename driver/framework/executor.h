#pragma once
// Deferred calls and the interrupt object of the simulated kernel framework.
//
// A Dpc is queued at most once at a time: queuing one that waits already answers false, as the
// kernel's insert does; it may be queued again once its routine has started. One executor thread
// per device runs the queued calls in order. The interrupt object runs its service routine on its
// own thread, under the interrupt lock, whenever the line it watches is asserted; Synchronize runs
// a call under the same lock.
#include <atomic>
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
    Dpc(DpcExecutor& executor, std::function<void()> routine) : executor_(executor), routine_(std::move(routine)) {}
    Dpc(const Dpc&) = delete;
    Dpc& operator=(const Dpc&) = delete;
    // False when the call waits in the queue already.
    bool Insert();
    bool Queued() const { return queued_.load(); }

private:
    friend class DpcExecutor;
    DpcExecutor& executor_;
    std::function<void()> routine_;
    std::atomic<bool> queued_{false};
};

class DpcExecutor {
public:
    DpcExecutor();
    ~DpcExecutor();
    DpcExecutor(const DpcExecutor&) = delete;
    DpcExecutor& operator=(const DpcExecutor&) = delete;
    // Drops what waits and stops the thread (bounded). Calls queued afterwards never run.
    void Stop();
    // Waits until nothing is queued or running (bounded); true when idle.
    bool WaitIdle(uint32_t timeoutMs);

private:
    friend class Dpc;
    bool Enqueue(Dpc& dpc);
    uint32_t Main();

    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Dpc*> queue_;
    bool running_ = false;
    bool stop_ = false;
    std::unique_ptr<platform::Thread> thread_;
};

// A level-triggered interrupt line as the device raises it.
class InterruptLine {
public:
    void Set(bool asserted);
    bool Asserted() const;
    // Waits up to `timeoutMs` for the line to be asserted or for `stop`; true when asserted.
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
};

class Interrupt {
public:
    // The service routine answers whether the interrupt was the device's.
    using ServiceRoutine = std::function<bool()>;
    Interrupt(InterruptLine& line, ServiceRoutine isr);
    ~Interrupt();
    Interrupt(const Interrupt&) = delete;
    Interrupt& operator=(const Interrupt&) = delete;

    void Connect();     // starts the service thread
    void Disconnect();  // stops it (bounded)
    // Runs `call` under the interrupt lock.
    template <typename F>
    auto Synchronize(F&& call) {
        std::lock_guard lock(lock_);
        return call();
    }
    std::recursive_mutex& Lock() { return lock_; }
    // Service-routine runs that found the interrupt not the device's.
    uint64_t Unclaimed() const { return unclaimed_.load(); }

private:
    uint32_t Main();

    InterruptLine& line_;
    ServiceRoutine isr_;
    std::recursive_mutex lock_;
    std::atomic<bool> stop_{false};
    std::atomic<uint64_t> unclaimed_{0};
    std::unique_ptr<platform::Thread> thread_;
};

}  // namespace zeph::kmdf
