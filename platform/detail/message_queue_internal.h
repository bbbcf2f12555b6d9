#pragma once
// Shared by the thread-queue and window halves of the message queue code, and by Thread.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>

#include "platform/message_queue.h"

namespace platform::detail {

using Clock = std::chrono::steady_clock;
// No value: wait without limit.
using Deadline = std::optional<Clock::time_point>;
Deadline deadlineAfter(uint32_t timeoutMs);

inline constexpr size_t kPostedMessageLimit = 10000;

struct ThreadQueue;

// A message sent to a window of another thread, waiting to run on the owner thread.
struct SentMessage {
    enum Stage : int { Pending, Running, Done, Cancelled };

    WindowHandle window = 0;
    uint32_t message = 0;
    uintptr_t wparam = 0;
    intptr_t lparam = 0;
    std::atomic<int> stage{Pending};
    intptr_t result = 0;                    // valid once stage is Done
    std::shared_ptr<ThreadQueue> replyTo;   // the sender's queue, woken when done
};

struct ThreadQueue {
    explicit ThreadQueue(ThreadId id) : owner(id) {}
    ~ThreadQueue();
    ThreadQueue(const ThreadQueue&) = delete;
    ThreadQueue& operator=(const ThreadQueue&) = delete;

    const ThreadId owner;
    std::mutex mutex;
    std::condition_variable changed;  // a post, a send or a reply arrived; only the owner waits
    std::deque<Message> posted;
    size_t postedCount = 0;           // posted messages that count toward the limit (not quits)
    std::deque<std::shared_ptr<SentMessage>> sent;
    bool alive = true;
    bool closedToPosts = false;  // its owner gave the thread up (closeThreadQueue)
    int notifyFd = -1;
    bool notifyRaised = false;

    // The following require `mutex` to be held.
    void raiseNotify();
    // Clears the notify descriptor once nothing is left to handle.
    void settleNotify();
};

// Queues and windows of the process. Never destroyed: detached threads may outlive main().
struct WindowEntry {
    std::shared_ptr<const WindowProc> procedure;
    ThreadId owner = 0;
    std::weak_ptr<ThreadQueue> queue;
};

struct Registry {
    std::mutex mutex;
    std::unordered_map<ThreadId, std::shared_ptr<ThreadQueue>> queues;
    std::unordered_map<WindowHandle, WindowEntry> windows;
};
Registry& registry();

// The calling thread's queue; made when `create` and it has none. Null on failure.
std::shared_ptr<ThreadQueue> currentQueue(bool create);

// Posts into a queue: false with kErrorInvalidThreadId for a missing or ended queue,
// kErrorNotEnoughQuota when it is full.
bool postToQueue(const std::shared_ptr<ThreadQueue>& queue, const Message& message);

// Gives the calling thread an id chosen by its creator; before anything else asks for it.
ThreadId allocateThreadId();
void adoptThreadId(ThreadId id);

// Ends the calling thread's queue now: its messages are dropped, its windows destroyed, and
// senders still waiting on it get 0.
void dropCurrentThreadQueue();

// Runs one sent message on the calling (owner) thread and answers its sender.
void runSentMessage(const std::shared_ptr<SentMessage>& sent);
// Answers a sent message that will never run.
void abandonSentMessage(const std::shared_ptr<SentMessage>& sent);

// Runs messages sent to the queue until `ready()` holds or the deadline passes; false on time-out.
// Called and returns with `lock` (on queue.mutex) held.
template <class Ready>
bool pumpSentUntil(ThreadQueue& queue, std::unique_lock<std::mutex>& lock, const Deadline& deadline, Ready ready) {
    bool expired = false;
    for (;;) {
        while (!queue.sent.empty()) {
            std::shared_ptr<SentMessage> next = std::move(queue.sent.front());
            queue.sent.pop_front();
            lock.unlock();
            runSentMessage(next);
            lock.lock();
        }
        if (ready()) return true;
        if (expired) return false;
        if (!deadline) {
            queue.changed.wait(lock);
        } else {
            expired = queue.changed.wait_until(lock, *deadline) == std::cv_status::timeout;
        }
    }
}

}  // namespace platform::detail
