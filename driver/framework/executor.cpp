// Deferred calls and interrupts of the simulated kernel framework.
#include "driver/framework/executor.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>

namespace zeph::kmdf {

namespace {
constexpr uint32_t kThreadStopBoundMs = 5000;
// A routine runs on the device's own state: it is waited for this much longer before the thread
// is given up.
constexpr uint32_t kRoutineBoundMs = 60000;
constexpr uint32_t kLineSliceMs = 200;
// How long the interrupt and deferred-call threads watch for the next interrupt or call after
// one: long enough for the ones that follow at once (a routine's own call, an interrupt the
// service raises), short beside a frame, as every watch costs a processor for its length. The
// interrupts of a transfer are announced by the board and watched for by their notices.
constexpr uint32_t kPollUs = 100;

// Joins `thread` within `stopMs`; a thread that misses it is reported and waited for another
// `routineMs` (it can only be inside a routine then), and let go after that. The thread keeps
// its own state either way. True only when it ended.
bool StopBounded(std::unique_ptr<platform::Thread>& thread, const char* what, uint32_t stopMs, uint32_t routineMs) {
    if (!thread) return true;
    bool ended = thread->join(stopMs);
    if (!ended) {
        std::fprintf(stderr, "YulAd: the %s did not end within %u ms; waiting for its routine\n", what, stopMs);
        ended = thread->join(routineMs);
        if (!ended) {
            std::fprintf(stderr, "YulAd: the %s still runs its routine after %u ms more; it is given up\n", what,
                         routineMs);
        }
    }
    thread.reset();
    return ended;
}
}  // namespace

struct DpcExecutor::State {
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<Dpc*> queue;
    bool running = false;
    bool stop = false;
    int idleWaiters = 0;  // in WaitIdle
};

namespace {
// The executor whose calls the current thread runs itself once its service routine returned:
// calls queued for it meanwhile need not wake the executor thread.
thread_local const void* t_runsQueuedOf = nullptr;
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

DpcExecutor::DpcExecutor()
    : state_(std::make_shared<State>()), stopBoundMs_(kThreadStopBoundMs), routineBoundMs_(kRoutineBoundMs) {
    thread_ = platform::Thread::start([state = state_] { return Main(state); }, "YulAdDpc",
                                      platform::ThreadPriority::AboveNormal);
}

DpcExecutor::~DpcExecutor() { Stop(); }

bool DpcExecutor::Stop(bool waitInterruptThread) {
    {
        std::lock_guard lock(state_->mutex);
        // Stopped before: the bounds were waited then (the destructor stops again).
        if (state_->stop && !thread_) return !state_->running;
        state_->stop = true;
        for (Dpc* dpc : state_->queue) dpc->queued_ = false;
        state_->queue.clear();
    }
    state_->changed.notify_all();
    const bool ended = StopBounded(thread_, "deferred-call thread", stopBoundMs_, routineBoundMs_);
    // The thread let go has waited the bounds already, and its routine may be the one running.
    if (!waitInterruptThread) return ended;
    return ended && WaitNoRoutine(stopBoundMs_, routineBoundMs_);
}

bool DpcExecutor::WaitNoRoutine(uint32_t stopMs, uint32_t routineMs) {
    State& state = *state_;
    std::unique_lock lock(state.mutex);
    const auto none = [&] { return !state.running; };
    if (state.changed.wait_for(lock, std::chrono::milliseconds(stopMs), none)) return true;
    std::fprintf(stderr, "YulAd: a deferred call still runs on the interrupt thread after %u ms; waiting for it\n",
                 stopMs);
    if (state.changed.wait_for(lock, std::chrono::milliseconds(routineMs), none)) return true;
    std::fprintf(stderr, "YulAd: the deferred call still runs after %u ms more; it is given up\n", routineMs);
    return false;
}

void DpcExecutor::SetStopBounds(uint32_t stopMs, uint32_t routineMs) {
    stopBoundMs_ = stopMs;
    routineBoundMs_ = routineMs;
}

std::weak_ptr<const void> DpcExecutor::ThreadLifetime() const {
    return thread_ ? thread_->lifetime() : std::weak_ptr<const void>();
}

bool DpcExecutor::Enqueue(Dpc& dpc) {
    {
        std::lock_guard lock(state_->mutex);
        if (state_->stop) return false;
        state_->queue.push_back(&dpc);
    }
    // The interrupt thread runs what it may itself once the routine in hand returned, and wakes
    // the executor for the rest then, as a processor runs the calls queued there after it.
    if (t_runsQueuedOf != state_.get()) state_->changed.notify_all();
    return true;
}

void DpcExecutor::RunFront(State& state, std::unique_lock<std::mutex>& lock) {
    Dpc* dpc = state.queue.front();
    state.queue.pop_front();
    state.running = true;
    // As in the kernel: once the routine starts, the call may be queued again.
    dpc->queued_ = false;
    // The Dpc is not touched again: its owner may be gone when the routine returns.
    std::shared_ptr<const std::function<void()>> routine = dpc->routine_;
    lock.unlock();
    (*routine)();
    routine.reset();
    lock.lock();
    state.running = false;
}

void DpcExecutor::RunQueuedHere(State& state) {
    std::unique_lock lock(state.mutex);
    while (!state.stop && !state.running && !state.queue.empty() && state.queue.front()->afterServiceRoutine_) {
        RunFront(state, lock);
        // The executor thread sleeps through calls run here unless one is left for it.
        if (state.idleWaiters > 0 || state.stop) state.changed.notify_all();
    }
    // Left for the executor thread (another routine runs, or one that must run there).
    if (!state.stop && !state.queue.empty()) state.changed.notify_all();
}

void DpcExecutor::WakeForQueued(State& state) {
    std::lock_guard lock(state.mutex);
    if (!state.stop && !state.queue.empty()) state.changed.notify_all();
}

bool DpcExecutor::WaitIdle(uint32_t timeoutMs) {
    State& state = *state_;
    std::unique_lock lock(state.mutex);
    ++state.idleWaiters;
    const bool idle = state.changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                             [&] { return state.stop || (state.queue.empty() && !state.running); });
    --state.idleWaiters;
    return idle;
}

uint32_t DpcExecutor::Main(const std::shared_ptr<State>& shared) {
    State& state = *shared;
    std::unique_lock lock(state.mutex);
    bool ran = false;
    for (;;) {
        if (ran && state.queue.empty() && !state.stop) {  // a call just ran: watch for the next one
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::microseconds(kPollUs);
            while (state.queue.empty() && !state.stop && std::chrono::steady_clock::now() < deadline) {
                lock.unlock();
                std::this_thread::yield();
                lock.lock();
            }
        }
        // A routine the interrupt thread runs keeps this one waiting: one routine at a time.
        state.changed.wait(lock, [&] { return state.stop || (!state.queue.empty() && !state.running); });
        if (state.stop) break;
        RunFront(state, lock);
        ran = true;
        state.changed.notify_all();
    }
    // `running` stays as it is: a routine the interrupt thread runs may still be inside, and Stop
    // waits for it.
    state.changed.notify_all();
    return 0;
}

// ---------------------------------------------------------------- interrupt line

void InterruptLine::Set(bool asserted) {
    {
        std::lock_guard lock(mutex_);
        if (asserted_ == asserted) return;
        asserted_ = asserted;
        ++generation_;
        // The interrupt came: the thread watching for it serves it and goes back to sleep.
        if (asserted) expectedUntil_ = {};
    }
    changed_.notify_all();
}

bool InterruptLine::Asserted() const {
    std::lock_guard lock(mutex_);
    return asserted_;
}

void InterruptLine::Expect(std::chrono::microseconds within) {
    ExpectUntil(std::chrono::steady_clock::now() + within);
}

void InterruptLine::ExpectUntil(std::chrono::steady_clock::time_point until) {
    {
        std::lock_guard lock(mutex_);
        until = std::min(until, std::chrono::steady_clock::now() + kLongestNotice);
        if (until <= expectedUntil_) return;
        expectedUntil_ = until;
    }
    changed_.notify_all();
}

void InterruptLine::ClearExpected() {
    std::lock_guard lock(mutex_);
    expectedUntil_ = {};
}

std::chrono::steady_clock::time_point InterruptLine::ExpectedUntil() const {
    std::lock_guard lock(mutex_);
    return expectedUntil_;
}

bool InterruptLine::WaitAsserted(const std::atomic<bool>& stop, uint32_t timeoutMs) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
        return asserted_ || stop.load() || expectedUntil_ > std::chrono::steady_clock::now();
    });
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

struct Interrupt::State {
    State(InterruptLine& l, ServiceRoutine routine, std::shared_ptr<DpcExecutor::State> calls)
        : line(l), isr(std::move(routine)), deferred(std::move(calls)) {}
    InterruptLine& line;  // the board's: not touched once the thread is told to stop
    ServiceRoutine isr;
    std::shared_ptr<DpcExecutor::State> deferred;  // may be null
    // Shared with the state of a thread let go inside the routine, which still holds it.
    std::shared_ptr<std::recursive_timed_mutex> lock = std::make_shared<std::recursive_timed_mutex>();
    std::atomic<bool> stop{false};
    std::atomic<uint64_t> unclaimed{0};
};

Interrupt::Interrupt(InterruptLine& line, ServiceRoutine isr, DpcExecutor* deferred)
    : state_(std::make_shared<State>(line, std::move(isr), deferred ? deferred->state_ : nullptr)),
      stopBoundMs_(kThreadStopBoundMs),
      routineBoundMs_(kRoutineBoundMs) {}

Interrupt::~Interrupt() { Disconnect(); }

std::recursive_timed_mutex& Interrupt::Lock() { return *state_->lock; }

uint64_t Interrupt::Unclaimed() const { return state_->unclaimed.load(); }

void Interrupt::SetStopBounds(uint32_t stopMs, uint32_t routineMs) {
    stopBoundMs_ = stopMs;
    routineBoundMs_ = routineMs;
}

std::weak_ptr<const void> Interrupt::ThreadLifetime() const {
    return thread_ ? thread_->lifetime() : std::weak_ptr<const void>();
}

void Interrupt::Connect() {
    if (thread_) return;
    if (state_.use_count() > 1) {
        // A thread let go inside the service routine still holds the state: a new one gets its
        // own, so the old thread stays stopped. The interrupt lock stays the same: the routine
        // still runs on the device, and nothing else runs under the lock until it returns.
        auto fresh = std::make_shared<State>(state_->line, state_->isr, state_->deferred);
        fresh->lock = state_->lock;
        state_ = std::move(fresh);
    }
    state_->stop = false;
    thread_ = platform::Thread::start([state = state_] { return Main(state); }, "YulAdIsr",
                                      platform::ThreadPriority::Highest);
}

bool Interrupt::Disconnect() {
    if (!thread_) return true;
    state_->stop = true;
    state_->line.Kick();
    return StopBounded(thread_, "interrupt thread", stopBoundMs_, routineBoundMs_);
}

namespace {
// A thread woken from sleep starts tens of microseconds late on a busy or virtual machine, where
// an interrupt or a deferred call on hardware runs at once. The interrupt and deferred-call
// threads therefore watch a short while for the next event after one, giving the processor
// away at every look, before they sleep.
// A line the device said it is about to assert is watched the same way until then.
bool PollAsserted(const InterruptLine& line, const std::atomic<bool>& stop,
                  std::chrono::steady_clock::time_point deadline) {
    while (!stop.load() && std::chrono::steady_clock::now() < deadline) {
        if (line.Asserted()) return true;
        std::this_thread::yield();
    }
    return false;
}
}  // namespace

uint32_t Interrupt::Main(const std::shared_ptr<State>& shared) {
    State& state = *shared;
    bool busy = false;  // an interrupt was just serviced: the next one tends to follow soon
    while (!state.stop.load()) {
        const auto now = std::chrono::steady_clock::now();
        const auto watchUntil =
            std::max(state.line.ExpectedUntil(), busy ? now + std::chrono::microseconds(kPollUs) : now);
        bool asserted = watchUntil > now && PollAsserted(state.line, state.stop, watchUntil);
        if (!asserted) asserted = state.line.WaitAsserted(state.stop, kLineSliceMs);
        busy = false;
        if (!asserted) continue;
        const uint64_t generation = state.line.Generation();
        bool claimed = false;
        t_runsQueuedOf = state.deferred.get();
        {
            std::lock_guard lock(*state.lock);
            claimed = state.isr();
        }
        if (state.deferred) {
            // A thread told to stop runs no other routine: the executor thread runs what the
            // service routine queued, or drops it if it was stopped too.
            if (state.stop.load()) {
                DpcExecutor::WakeForQueued(*state.deferred);
            } else {
                DpcExecutor::RunQueuedHere(*state.deferred);
            }
        }
        t_runsQueuedOf = nullptr;
        if (state.stop.load()) break;  // the line may be gone with the device
        busy = claimed;
        if (!claimed) {
            ++state.unclaimed;
            // A line someone else holds: wait for it to change rather than spin.
            state.line.WaitChange(generation, kLineSliceMs);
        }
    }
    return 0;
}

}  // namespace zeph::kmdf
