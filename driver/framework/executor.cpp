// Deferred calls and interrupts of the simulated kernel framework.
#include "driver/framework/executor.h"

#include <chrono>

namespace zeph::kmdf {

namespace {
constexpr uint32_t kThreadStopBoundMs = 5000;
constexpr uint32_t kLineSliceMs = 200;
}  // namespace

bool Dpc::Insert() {
    bool expected = false;
    if (!queued_.compare_exchange_strong(expected, true)) return false;
    if (!executor_.Enqueue(*this)) {
        queued_ = false;
        return false;
    }
    return true;
}

DpcExecutor::DpcExecutor() {
    thread_ = platform::Thread::start([this] { return Main(); }, "YulAdDpc", platform::ThreadPriority::AboveNormal);
}

DpcExecutor::~DpcExecutor() { Stop(); }

void DpcExecutor::Stop() {
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
        for (Dpc* dpc : queue_) dpc->queued_ = false;
        queue_.clear();
    }
    changed_.notify_all();
    if (thread_) {
        thread_->join(kThreadStopBoundMs);
        thread_.reset();
    }
}

bool DpcExecutor::Enqueue(Dpc& dpc) {
    {
        std::lock_guard lock(mutex_);
        if (stop_) return false;
        queue_.push_back(&dpc);
    }
    changed_.notify_all();
    return true;
}

bool DpcExecutor::WaitIdle(uint32_t timeoutMs) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                             [this] { return stop_ || (queue_.empty() && !running_); });
}

uint32_t DpcExecutor::Main() {
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return stop_ || !queue_.empty(); });
        if (stop_) break;
        Dpc* dpc = queue_.front();
        queue_.pop_front();
        running_ = true;
        // As in the kernel: once the routine starts, the call may be queued again.
        dpc->queued_ = false;
        lock.unlock();
        dpc->routine_();
        lock.lock();
        running_ = false;
        changed_.notify_all();
    }
    running_ = false;
    changed_.notify_all();
    return 0;
}

// ---------------------------------------------------------------- interrupt line

void InterruptLine::Set(bool asserted) {
    {
        std::lock_guard lock(mutex_);
        if (asserted_ == asserted) return;
        asserted_ = asserted;
        ++generation_;
    }
    changed_.notify_all();
}

bool InterruptLine::Asserted() const {
    std::lock_guard lock(mutex_);
    return asserted_;
}

bool InterruptLine::WaitAsserted(const std::atomic<bool>& stop, uint32_t timeoutMs) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return asserted_ || stop.load(); });
    return asserted_ && !stop.load();
}

void InterruptLine::Kick() {
    {
        std::lock_guard lock(mutex_);
        ++generation_;
    }
    changed_.notify_all();
}

uint64_t InterruptLine::Generation() const {
    std::lock_guard lock(mutex_);
    return generation_;
}

void InterruptLine::WaitChange(uint64_t generation, uint32_t timeoutMs) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return generation_ != generation; });
}

// ---------------------------------------------------------------- interrupt object

Interrupt::Interrupt(InterruptLine& line, ServiceRoutine isr) : line_(line), isr_(std::move(isr)) {}

Interrupt::~Interrupt() { Disconnect(); }

void Interrupt::Connect() {
    if (thread_) return;
    stop_ = false;
    thread_ = platform::Thread::start([this] { return Main(); }, "YulAdIsr", platform::ThreadPriority::Highest);
}

void Interrupt::Disconnect() {
    if (!thread_) return;
    stop_ = true;
    line_.Kick();
    thread_->join(kThreadStopBoundMs);
    thread_.reset();
}

uint32_t Interrupt::Main() {
    while (!stop_.load()) {
        if (!line_.WaitAsserted(stop_, kLineSliceMs)) continue;
        const uint64_t generation = line_.Generation();
        bool claimed = false;
        {
            std::lock_guard lock(lock_);
            claimed = isr_();
        }
        if (!claimed) {
            ++unclaimed_;
            // A line someone else holds: wait for it to change rather than spin.
            line_.WaitChange(generation, kLineSliceMs);
        }
    }
    return 0;
}

}  // namespace zeph::kmdf
