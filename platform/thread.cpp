#include "platform/thread.h"

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <exception>
#include <mutex>
#include <string>

#include "platform/detail/kernel_objects_state.h"
#include "platform/detail/message_queue_internal.h"
#include "platform/errors.h"

namespace platform {
namespace {

// Linux thread names hold 15 characters.
constexpr size_t kThreadNameLength = 15;
// A thread made by pthread_create runs its first lines at once; this only bounds a sick system.
constexpr auto kStartBound = std::chrono::seconds(10);
constexpr uint32_t kExitCodeAfterException = 0xFFFFFFFFu;

// Nice value for each priority; Idle uses SCHED_IDLE instead.
bool niceFor(ThreadPriority priority, int& nice) {
    switch (priority) {
        case ThreadPriority::Lowest: nice = 10; return true;
        case ThreadPriority::BelowNormal: nice = 5; return true;
        case ThreadPriority::Normal: nice = 0; return true;
        case ThreadPriority::AboveNormal: nice = -5; return true;
        case ThreadPriority::Highest: nice = -10; return true;
        case ThreadPriority::TimeCritical: nice = -20; return true;
        case ThreadPriority::Idle: return false;
    }
    return false;
}

bool applyPriority(pid_t tid, ThreadPriority priority) {
    sched_param param{};
    if (priority == ThreadPriority::Idle) {
        if (sched_setscheduler(tid, SCHED_IDLE, &param) == 0) return true;
        setLastError(kErrorAccessDenied);
        return false;
    }
    int nice = 0;
    if (!niceFor(priority, nice)) {
        setLastError(kErrorInvalidParameter);
        return false;
    }
    const int oldPolicy = sched_getscheduler(tid);
    errno = 0;
    const int oldNice = getpriority(PRIO_PROCESS, static_cast<id_t>(tid));
    if (errno != 0 || setpriority(PRIO_PROCESS, static_cast<id_t>(tid), nice) != 0) {
        setLastError(kErrorAccessDenied);
        return false;
    }
    if (oldPolicy == SCHED_IDLE && sched_setscheduler(tid, SCHED_OTHER, &param) != 0) {
        setpriority(PRIO_PROCESS, static_cast<id_t>(tid), oldNice);
        setLastError(kErrorAccessDenied);
        return false;
    }
    return true;
}

class ThreadEndState final : public Waitable::State {
public:
    explicit ThreadEndState(const std::atomic<uint32_t>& finished) : finished_(finished) {
        changeWord = &change_;
        sleeperCount = &sleepers_;
    }
    // An ended thread stays signalled: waiting takes nothing.
    uint32_t tryTake() override { return finished_.load() ? kWaitObject0 : kWaitTimeout; }

private:
    const std::atomic<uint32_t>& finished_;
    std::atomic<uint32_t> change_{0};
    std::atomic<uint32_t> sleepers_{0};
};

}  // namespace

struct Thread::Impl {
    std::function<uint32_t()> body;
    std::string name;
    ThreadId id = 0;
    pthread_t handle{};
    pid_t tid = 0;  // set before start() returns
    std::atomic<ThreadPriority> priority{ThreadPriority::Normal};
    std::atomic<uint32_t> exitCode{0};
    std::atomic<uint32_t> finished{0};
    ThreadEndState endState{finished};

    std::mutex mutex;
    std::condition_variable startedSignal;
    bool started = false;
    bool reaped = false;  // joined or detached

    // Where the thread runs, for abandon(); guarded by `mutex`, changes signalled on `ownerChange`.
    std::condition_variable ownerChange;
    bool outsideOwner = false;  // inside a callOutsideOwner call
    bool letGo = false;         // the owner gave the thread up
    bool ended = false;         // the body returned or was left
};

namespace {

thread_local Thread::Impl* t_currentThread = nullptr;

void* threadMain(void* argument) {
    auto* handOver = static_cast<std::shared_ptr<Thread::Impl>*>(argument);
    std::shared_ptr<Thread::Impl> impl = std::move(*handOver);
    delete handOver;

    detail::adoptThreadId(impl->id);
    t_currentThread = impl.get();
    if (!impl->name.empty()) pthread_setname_np(pthread_self(), impl->name.substr(0, kThreadNameLength).c_str());
    const ThreadPriority requested = impl->priority.load();
    if (requested != ThreadPriority::Normal && !applyPriority(gettid(), requested)) {
        impl->priority.store(ThreadPriority::Normal);  // refused: the thread runs at normal priority
    }
    {
        std::lock_guard lock(impl->mutex);
        impl->tid = gettid();
        impl->started = true;
    }
    impl->startedSignal.notify_all();

    uint32_t exitCode = kExitCodeAfterException;
    try {
        exitCode = impl->body();
    } catch (const ThreadLetGo&) {
        // The owner gave the thread up while it was out of the owner's code: it ends quietly.
    } catch (const std::exception& error) {
        std::fprintf(stderr, "thread %u (%s) ended by an exception: %s\n", impl->id, impl->name.c_str(), error.what());
    } catch (...) {
        std::fprintf(stderr, "thread %u (%s) ended by an exception\n", impl->id, impl->name.c_str());
    }
    impl->body = nullptr;  // whatever the body captured goes before the thread counts as ended
    detail::dropCurrentThreadQueue();
    t_currentThread = nullptr;

    impl->exitCode.store(exitCode);
    impl->finished.store(1);
    {
        std::lock_guard lock(impl->mutex);
        impl->ended = true;
    }
    impl->ownerChange.notify_all();
    detail::publishChange(impl->endState);
    return nullptr;
}

// Joins a thread whose body has returned, or lets it go. The join waits outside the lock: an
// ending thread takes that lock once more after it counts as finished.
void reap(Thread::Impl& impl, bool mayJoin) {
    bool join = false;
    {
        std::lock_guard lock(impl.mutex);
        if (impl.reaped) return;
        impl.reaped = true;
        join = mayJoin && impl.finished.load() && !pthread_equal(impl.handle, pthread_self());
        if (!join) pthread_detach(impl.handle);
    }
    if (join) pthread_join(impl.handle, nullptr);
}

}  // namespace

std::unique_ptr<Thread> Thread::start(std::function<uint32_t()> body, const char* name, ThreadPriority priority) {
    if (!body) {
        setLastError(kErrorInvalidParameter);
        return nullptr;
    }
    auto impl = std::make_shared<Impl>();
    impl->body = std::move(body);
    if (name) impl->name = name;
    impl->id = detail::allocateThreadId();
    impl->priority.store(priority);

    auto* handOver = new std::shared_ptr<Impl>(impl);
    if (pthread_create(&impl->handle, nullptr, threadMain, handOver) != 0) {
        delete handOver;
        setLastError(kErrorNotEnoughMemory);
        return nullptr;
    }
    {
        // The thread reports once its id, name and priority are in place.
        std::unique_lock lock(impl->mutex);
        impl->startedSignal.wait_for(lock, kStartBound, [&] { return impl->started; });
    }
    return std::unique_ptr<Thread>(new Thread(std::move(impl)));
}

Thread::Thread(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}

Thread::~Thread() {
    // A thread still running is let go; it keeps its own share of the state.
    reap(*impl_, true);
}

ThreadId Thread::id() const { return impl_->id; }

bool Thread::join(uint32_t timeoutMs) {
    if (pthread_equal(impl_->handle, pthread_self())) {
        setLastError(kErrorInvalidParameter);  // a thread cannot outwait itself
        return false;
    }
    if (waitForSingleObject(*this, timeoutMs) != kWaitObject0) return false;
    reap(*impl_, true);
    return true;
}

bool Thread::finished() const { return impl_->finished.load() != 0; }

uint32_t Thread::exitCode() const { return impl_->exitCode.load(); }

bool Thread::setPriority(ThreadPriority priority) {
    pid_t tid = 0;
    {
        std::lock_guard lock(impl_->mutex);
        tid = impl_->tid;
    }
    if (tid == 0 || finished()) {
        setLastError(kErrorInvalidHandle);
        return false;
    }
    if (!applyPriority(tid, priority)) return false;
    impl_->priority.store(priority);
    return true;
}

ThreadPriority Thread::priority() const { return impl_->priority.load(); }

Waitable::State& Thread::waitState() { return impl_->endState; }

void Thread::markLetGo() {
    std::lock_guard lock(impl_->mutex);
    impl_->letGo = true;
}

bool Thread::abandon(uint32_t boundMs) {
    std::unique_lock lock(impl_->mutex);
    impl_->letGo = true;
    return impl_->ownerChange.wait_for(lock, std::chrono::milliseconds(boundMs),
                                       [&] { return impl_->outsideOwner || impl_->ended; });
}

std::weak_ptr<const void> Thread::lifetime() const { return impl_; }

OwnerCodeExit::OwnerCodeExit() : left_(false) {
    Thread::Impl* self = t_currentThread;
    if (!self) return;
    {
        std::lock_guard lock(self->mutex);
        if (self->outsideOwner) return;  // an outer call already left
        // Let go while still in the owner's code: the owner waits for the thread to end, so it
        // must not start a call that would free the owner to go while the call still uses it.
        if (self->letGo) throw ThreadLetGo{};
        self->outsideOwner = true;
    }
    self->ownerChange.notify_all();
    left_ = true;
}

OwnerCodeExit::~OwnerCodeExit() {
    if (!left_) return;
    Thread::Impl* self = t_currentThread;
    std::lock_guard lock(self->mutex);
    self->outsideOwner = false;
}

bool OwnerCodeExit::outsideOwner() {
    // Written only by the thread itself, so it reads its own flag without the lock.
    const Thread::Impl* self = t_currentThread;
    return self && self->outsideOwner;
}

void OwnerCodeExit::reenter() {
    if (!left_) return;
    left_ = false;
    Thread::Impl* self = t_currentThread;
    std::lock_guard lock(self->mutex);
    if (self->letGo) throw ThreadLetGo{};  // stays outside: the owner may be gone
    self->outsideOwner = false;
}

bool setCurrentThreadPriority(ThreadPriority priority) {
    if (!applyPriority(gettid(), priority)) return false;
    if (t_currentThread) t_currentThread->priority.store(priority);
    return true;
}

}  // namespace platform
