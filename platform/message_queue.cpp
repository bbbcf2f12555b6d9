// Thread ids and per-thread message queues.
#include "platform/message_queue.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <vector>

#include "platform/detail/message_queue_internal.h"
#include "platform/errors.h"

namespace platform {
namespace detail {
namespace {

std::atomic<ThreadId> g_nextThreadId{1};
// 0 means that no id has been given yet. currentThreadId() fills it in on first use unless
// adoptThreadId() has set it before.
thread_local ThreadId t_threadId = 0;

// Drops the thread's queue when the thread ends, for threads not made by platform::Thread.
struct QueueHolder {
    // The registry holds a second reference and a thread that is posting may hold another, so a
    // queue can outlive its thread. Its alive flag tells such late holders that the owner is gone.
    std::shared_ptr<ThreadQueue> queue;
    ~QueueHolder() { dropCurrentThreadQueue(); }
};
thread_local QueueHolder t_queue;

// Quit messages go behind everything posted so far and never count toward the limit.
bool countsTowardLimit(const Message& message) { return message.window != 0 || message.message != kMsgQuit; }

std::shared_ptr<ThreadQueue> queueOfThread(ThreadId thread) {
    Registry& reg = registry();
    // The lock covers only the lookup. The owner may end right after it is released, which is why
    // postToQueue() tests alive again under the queue's own lock.
    std::lock_guard lock(reg.mutex);
    auto found = reg.queues.find(thread);
    return found == reg.queues.end() ? nullptr : found->second;
}

// Takes the first posted message; the queue lock is held and the queue is not empty.
Message takeFront(ThreadQueue& queue) {
    Message message = queue.posted.front();
    queue.posted.pop_front();
    // Has to use the same test as postToQueue(), or postedCount would drift from the number of
    // counted messages in the queue.
    if (countsTowardLimit(message)) --queue.postedCount;
    return message;
}

}  // namespace

bool postToQueue(const std::shared_ptr<ThreadQueue>& queue, const Message& message) {
    if (!queue) {
        setLastError(kErrorInvalidThreadId);
        return false;
    }
    {
        std::lock_guard lock(queue->mutex);
        if (!queue->alive || queue->closedToPosts) {
            setLastError(kErrorInvalidThreadId);
            return false;
        }
        const bool counted = countsTowardLimit(message);
        // A full queue still accepts a quit message, so a thread that has fallen behind can be
        // told to stop.
        if (counted && queue->postedCount >= kPostedMessageLimit) {
            setLastError(kErrorNotEnoughQuota);
            return false;
        }
        queue->posted.push_back(message);
        if (counted) ++queue->postedCount;
        queue->raiseNotify();
    }
    // Woken after the lock is released, so the owner does not wake only to wait for the lock.
    queue->changed.notify_one();
    return true;
}

Deadline deadlineAfter(uint32_t timeoutMs) {
    // An empty deadline stands for waiting without end. A time-out of 0 gives the current time,
    // which has passed by the next look at the clock.
    if (timeoutMs == kInfinite) return std::nullopt;
    return Clock::now() + std::chrono::milliseconds(timeoutMs);
}

// Closed only with the last reference, so a poster that still holds the queue cannot write to a
// descriptor number that has been given to something else.
ThreadQueue::~ThreadQueue() {
    if (notifyFd >= 0) close(notifyFd);
}

void ThreadQueue::raiseNotify() {
    // An eventfd stays readable until it is read, so three posts in a row need one write. The flag
    // is set only when the write succeeds, and after a failure the next message tries again. The
    // queue lock guards the flag.
    if (notifyFd < 0 || notifyRaised) return;
    const uint64_t one = 1;
    if (write(notifyFd, &one, sizeof one) == sizeof one) notifyRaised = true;
}

void ThreadQueue::settleNotify() {
    // Clears the descriptor only when both lists are empty. Clearing it earlier would let an
    // outside event loop sleep while messages still wait.
    if (notifyFd < 0 || !notifyRaised || !posted.empty() || !sent.empty()) return;
    uint64_t count = 0;
    if (read(notifyFd, &count, sizeof count) == sizeof count) notifyRaised = false;
}

Registry& registry() {
    // Deliberately not destroyed: threads that end during process exit still unregister their
    // queues here.
    static Registry* const instance = new Registry();
    return *instance;
}

std::shared_ptr<ThreadQueue> currentQueue(bool create) {
    if (t_queue.queue || !create) return t_queue.queue;
    try {
        auto queue = std::make_shared<ThreadQueue>(currentThreadId());
        Registry& reg = registry();
        std::lock_guard lock(reg.mutex);
        reg.queues[queue->owner] = queue;
        // Set after the registry entry exists. If memory runs out before this point, the thread
        // still counts as having no queue and a later call can try again.
        t_queue.queue = queue;
        return queue;
    } catch (const std::bad_alloc&) {
        setLastError(kErrorNotEnoughMemory);
        return nullptr;
    }
}

ThreadId allocateThreadId() {
    ThreadId id = 0;
    while (id == 0) id = g_nextThreadId.fetch_add(1);  // 0 is never an id, even after wrapping
    return id;
}

// Must come before the thread's queue is created: the queue is registered under the id of that
// moment and would not be found under a new one.
void adoptThreadId(ThreadId id) { t_threadId = id; }

void dropCurrentThreadQueue() {
    // Moving the pointer out makes a second call harmless, such as the one from QueueHolder after
    // an explicit drop.
    std::shared_ptr<ThreadQueue> queue = std::move(t_queue.queue);
    if (!queue) return;
    std::vector<WindowEntry> windows;  // destroyed outside the lock: procedures may own anything
    {
        Registry& reg = registry();
        std::lock_guard lock(reg.mutex);
        // Removing the entry stops new lookups, and alive = false below stops those who already
        // fetched the pointer. The two locks are taken one after the other and are not nested.
        reg.queues.erase(queue->owner);
        for (auto it = reg.windows.begin(); it != reg.windows.end();) {
            if (it->second.owner == queue->owner) {
                windows.push_back(std::move(it->second));
                it = reg.windows.erase(it);
            } else {
                ++it;
            }
        }
    }
    std::deque<std::shared_ptr<SentMessage>> orphans;
    {
        std::lock_guard lock(queue->mutex);
        queue->alive = false;
        queue->posted.clear();
        queue->postedCount = 0;
        orphans.swap(queue->sent);
    }
    // Answers each waiting sender with 0. This happens outside the queue lock because answering
    // takes the lock of the sender's queue.
    for (const auto& sent : orphans) abandonSentMessage(sent);
}

}  // namespace detail

using detail::ThreadQueue;

ThreadId currentThreadId() {
    if (detail::t_threadId == 0) detail::t_threadId = detail::allocateThreadId();
    return detail::t_threadId;
}

bool ensureMessageQueue() { return detail::currentQueue(true) != nullptr; }

bool postThreadMessage(ThreadId thread, uint32_t message, uintptr_t wparam, intptr_t lparam) {
    return detail::postToQueue(detail::queueOfThread(thread), Message{0, message, wparam, lparam});
}

std::vector<Message> closeThreadQueue(ThreadId thread) {
    std::vector<Message> taken;
    const std::shared_ptr<ThreadQueue> queue = detail::queueOfThread(thread);
    if (!queue) return taken;
    std::lock_guard lock(queue->mutex);
    // The queue stays registered and alive, so sent messages are still accepted; only posts are
    // refused. With a thread message, a window message and a quit waiting, the first and last are
    // handed back, the window message stays, and postedCount falls from 2 to 1.
    queue->closedToPosts = true;
    std::deque<Message> kept;
    for (Message& message : queue->posted) {
        if (message.window == 0) {
            if (detail::countsTowardLimit(message)) --queue->postedCount;
            taken.push_back(message);
        } else {
            kept.push_back(message);
        }
    }
    queue->posted.swap(kept);
    return taken;
}

void postQuitMessage(int exitCode) {
    detail::postToQueue(detail::currentQueue(true),
                        Message{0, kMsgQuit, static_cast<uintptr_t>(static_cast<intptr_t>(exitCode)), 0});
}

int getMessageTimeout(Message& out, uint32_t timeoutMs) {
    std::shared_ptr<ThreadQueue> queue = detail::currentQueue(true);
    if (!queue) return -1;
    std::unique_lock lock(queue->mutex);
    // Only a posted message satisfies the condition; sent ones are run during the wait without
    // ending it.
    const bool arrived = detail::pumpSentUntil(*queue, lock, detail::deadlineAfter(timeoutMs),
                                               [&] { return !queue->posted.empty(); });
    if (!arrived) {
        // Sent messages may have been run during the wait, so the descriptor can need clearing
        // even though nothing was posted.
        queue->settleNotify();
        setLastError(kErrorTimeout);
        return 2;
    }
    out = detail::takeFront(*queue);
    queue->settleNotify();
    return out.message == kMsgQuit ? 0 : 1;
}

int getMessage(Message& out) { return getMessageTimeout(out, kInfinite); }

bool peekMessage(Message& out, bool remove) {
    std::shared_ptr<ThreadQueue> queue = detail::currentQueue(true);
    if (!queue) return false;
    std::unique_lock lock(queue->mutex);
    // The condition is true from the start and the deadline is now, so sent messages get their
    // turn without a wait for a post.
    detail::pumpSentUntil(*queue, lock, detail::Clock::now(), [] { return true; });
    if (queue->posted.empty()) {
        queue->settleNotify();
        return false;
    }
    // Without removal the message stays first and counted, and settleNotify() leaves the
    // descriptor readable.
    out = remove ? detail::takeFront(*queue) : queue->posted.front();
    queue->settleNotify();
    return true;
}

// Takes no message and leaves the descriptor as it is; a following getMessage() or peekMessage()
// does both.
bool waitForMessage(uint32_t timeoutMs) {
    std::shared_ptr<ThreadQueue> queue = detail::currentQueue(true);
    if (!queue) return false;
    std::unique_lock lock(queue->mutex);
    return detail::pumpSentUntil(*queue, lock, detail::deadlineAfter(timeoutMs),
                                 [&] { return !queue->posted.empty(); });
}

int messageQueueNotifyFd() {
    std::shared_ptr<ThreadQueue> queue = detail::currentQueue(true);
    if (!queue) return -1;
    std::lock_guard lock(queue->mutex);
    if (queue->notifyFd < 0) {
        // Non-blocking, because it is read and written with the queue lock held and a stall there
        // would hold up each poster. The queue owns the descriptor, so the caller must not close
        // it.
        queue->notifyFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (queue->notifyFd < 0) {
            setLastError(kErrorNotEnoughMemory);
            return -1;
        }
        // Messages that came before the descriptor existed could not raise it, so it is made
        // readable now.
        if (!queue->posted.empty() || !queue->sent.empty()) queue->raiseNotify();
    }
    return queue->notifyFd;
}

}  // namespace platform
