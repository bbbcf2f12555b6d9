#pragma once
// Threads with an owner: a known id before the thread runs, a waitable handle, bounded joins.
#include <cstdint>
#include <functional>
#include <memory>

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

    // Destroying a Thread that still runs detaches it; whatever it uses must outlive it.
    ~Thread() override;

    ThreadId id() const;
    // Waits up to `timeoutMs` for the thread to end. True once it has ended.
    bool join(uint32_t timeoutMs);
    bool finished() const;
    uint32_t exitCode() const;  // meaningful once finished()
    bool setPriority(ThreadPriority priority);
    ThreadPriority priority() const;

    State& waitState() override;

    struct Impl;

private:
    explicit Thread(std::shared_ptr<Impl> impl);
    std::shared_ptr<Impl> impl_;
};

bool setCurrentThreadPriority(ThreadPriority priority);

}  // namespace platform
