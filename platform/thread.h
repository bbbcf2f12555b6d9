#pragma once
// Threads with an owner: a known id before the thread runs, a waitable handle, bounded joins.
#include <cstdint>
#include <functional>
#include <memory>
#include <type_traits>

#include "platform/kernel_objects.h"
#include "platform/message_queue.h"

namespace platform {

// Priorities with the original's values; on Linux they map to nice values (idle to SCHED_IDLE)
// and a priority the process may not take is refused without harm.
enum class ThreadPriority : int {
    Idle = -15,
    Lowest = -2,
    BelowNormal = -1,
    Normal = 0,
    AboveNormal = 1,
    Highest = 2,
    TimeCritical = 15,
};

class Thread : public Waitable {
public:
    // Starts `body` on a new thread. The thread's id is fixed before it runs, so the creator can
    // post to it once the thread has made its queue. Null when no thread can be made.
    static std::unique_ptr<Thread> start(std::function<uint32_t()> body, const char* name = nullptr,
                                         ThreadPriority priority = ThreadPriority::Normal);

    // Destroying a Thread that still runs detaches it; whatever it uses must outlive it, unless
    // it was let go (abandon) while outside its owner's code.
    ~Thread() override;

    ThreadId id() const;
    // Waits up to `timeoutMs` for the thread to end. True once it has ended.
    bool join(uint32_t timeoutMs);
    bool finished() const;
    uint32_t exitCode() const;  // meaningful once finished()
    bool setPriority(ThreadPriority priority);
    ThreadPriority priority() const;

    State& waitState() override;

    // For an owner whose thread missed its stop bound: lets the thread go. From now on, when the
    // thread comes back from a call made through callOutsideOwner, it ends there instead of
    // going on in its owner's code, so the owner may go away; a thread still in the owner's code
    // ends where it would start such a call. Waits up to `boundMs` until the
    // thread is inside such a call or has ended; true when it is, false when it still runs in
    // the owner's code. The thread's own state lives on until the thread ends.
    bool abandon(uint32_t boundMs);
    // The first half of abandon: marks the thread as let go without waiting. An owner that tells
    // others of the stall marks the thread first, so nothing the report sets off can let the
    // thread start a call out that the owner would no longer see.
    void markLetGo();
    // Expires once the thread has ended and dropped its own state.
    std::weak_ptr<const void> lifetime() const;

    struct Impl;

private:
    explicit Thread(std::shared_ptr<Impl> impl);
    std::shared_ptr<Impl> impl_;
};

bool setCurrentThreadPriority(ThreadPriority priority);

// Ends a thread that its owner let go; caught where the thread began. Never seen by callers of
// callOutsideOwner on threads that were not let go.
struct ThreadLetGo {};

// Marks a call out of the owner's code (a callback into an application, a handler of a derived
// class) on the calling thread, for Thread::abandon. Nested calls count once; on threads not made
// by Thread::start nothing is marked. A thread its owner let go while in the owner's code ends
// (ThreadLetGo) instead of starting such a call.
class OwnerCodeExit {
public:
    OwnerCodeExit();
    // True while the calling thread is inside a call out of its owner's code.
    static bool outsideOwner();
    ~OwnerCodeExit();  // back into the owner's code, when an exception left the call
    OwnerCodeExit(const OwnerCodeExit&) = delete;
    OwnerCodeExit& operator=(const OwnerCodeExit&) = delete;
    // Back into the owner's code; throws ThreadLetGo when the owner let the thread go meanwhile.
    void reenter();

private:
    bool left_;
};

template <class Call>
decltype(auto) callOutsideOwner(Call&& call) {
    OwnerCodeExit exit;
    if constexpr (std::is_void_v<std::invoke_result_t<Call>>) {
        std::forward<Call>(call)();
        exit.reenter();
    } else {
        auto result = std::forward<Call>(call)();
        exit.reenter();
        return result;
    }
}

}  // namespace platform
