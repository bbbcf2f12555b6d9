// Windows: message targets bound to their owner thread's queue; posted and sent messages.
#include <cstdio>
#include <exception>

#include "platform/detail/message_queue_internal.h"
#include "platform/errors.h"
#include "platform/message_queue.h"

namespace platform {
namespace detail {
namespace {

// Window handles are never reused, so a stale handle never reaches a newer window.
std::atomic<WindowHandle> g_nextWindow{0x10000};

// Copies the entry so that the caller can run the procedure without the registry lock. The copy
// shares ownership of the procedure, which therefore survives a destroyWindow() during the call.
bool findWindow(WindowHandle window, WindowEntry& entry) {
    Registry& reg = registry();
    std::lock_guard lock(reg.mutex);
    auto found = reg.windows.find(window);
    if (found == reg.windows.end()) return false;
    entry = found->second;
    return true;
}

void answer(const std::shared_ptr<SentMessage>& sent, intptr_t result) {
    // The result is written before the stage, because the sender reads it as soon as it sees Done.
    sent->result = result;
    sent->stage.store(SentMessage::Done);
    if (const std::shared_ptr<ThreadQueue>& sender = sent->replyTo) {
        // Taking the sender's lock closes the gap between its test of the stage and its going to
        // sleep. Without it the notification could fall into that gap and be lost.
        std::lock_guard lock(sender->mutex);
        sender->changed.notify_all();
    }
}

intptr_t callProcedure(const WindowEntry& entry, WindowHandle window, uint32_t message, uintptr_t wparam,
                       intptr_t lparam) {
    // Called with no lock held, since a procedure may itself send, post, or create and destroy
    // windows.
    return (*entry.procedure)(window, message, wparam, lparam);
}

// Sends and waits for the answer, running messages sent to this thread meanwhile.
bool sendAndWait(WindowHandle window, uint32_t message, uintptr_t wparam, intptr_t lparam, const Deadline& deadline,
                 intptr_t& result) {
    result = 0;
    WindowEntry entry;
    if (!findWindow(window, entry)) {
        setLastError(kErrorInvalidWindowHandle);
        return false;
    }
    // A message to a window of the same thread cannot wait in the queue, as the thread would be
    // waiting for itself. The direct call ignores the deadline, and an exception from the
    // procedure reaches the caller.
    if (entry.owner == currentThreadId()) {
        result = callProcedure(entry, window, message, wparam, lparam);
        return true;
    }
    std::shared_ptr<ThreadQueue> target = entry.queue.lock();
    // The sender needs a queue of its own to be woken through and to serve messages while it
    // waits. If A sends to B and B's procedure sends back to A, A runs that message inside its
    // wait and both finish.
    std::shared_ptr<ThreadQueue> own = currentQueue(true);
    if (!target || !own) {
        setLastError(kErrorInvalidWindowHandle);
        return false;
    }
    auto sent = std::make_shared<SentMessage>();
    sent->window = window;
    sent->message = message;
    sent->wparam = wparam;
    sent->lparam = lparam;
    sent->replyTo = own;
    {
        std::lock_guard lock(target->mutex);
        // Tested under the lock that dropCurrentThreadQueue() holds when it collects the
        // unanswered messages. A message is thus either refused here or answered with 0 there, and
        // no sender is left waiting.
        if (!target->alive) {
            setLastError(kErrorInvalidWindowHandle);
            return false;
        }
        target->sent.push_back(sent);
        target->raiseNotify();
        // The target's lock is released before the sender's own is taken, so two threads sending
        // to each other cannot block one another with it.
        target->changed.notify_one();
    }
    {
        std::unique_lock lock(own->mutex);
        if (pumpSentUntil(*own, lock, deadline, [&] { return sent->stage.load() == SentMessage::Done; })) {
            result = sent->result;
            return true;
        }
    }
    // Timed out: withdraw the message unless the owner has started on it.
    int stage = SentMessage::Pending;
    // The exchange has three outcomes. From Pending the message is cancelled and the owner will
    // skip it. If it is Done, the answer came just after the deadline and is still used. If it is
    // Running, a time-out is reported while the procedure goes on, so memory that lparam points to
    // must outlast that run.
    if (!sent->stage.compare_exchange_strong(stage, SentMessage::Cancelled) && stage == SentMessage::Done) {
        result = sent->result;
        return true;
    }
    setLastError(kErrorTimeout);
    return false;
}

}  // namespace

void runSentMessage(const std::shared_ptr<SentMessage>& sent) {
    int stage = SentMessage::Pending;
    // Running, cancelling and abandoning each start from Pending, and the exchange lets just one
    // of them win.
    if (!sent->stage.compare_exchange_strong(stage, SentMessage::Running)) return;  // withdrawn
    intptr_t result = 0;
    WindowEntry entry;
    // The window may have been destroyed since the message was sent. The sender then gets 0, as it
    // does after an exception; without an answer it would wait on.
    if (findWindow(sent->window, entry)) {
        // The sender runs on another thread: nothing may be thrown across to it.
        try {
            result = callProcedure(entry, sent->window, sent->message, sent->wparam, sent->lparam);
        } catch (const std::exception& error) {
            std::fprintf(stderr, "window procedure of %llu threw on message %u: %s\n",
                         static_cast<unsigned long long>(sent->window), sent->message, error.what());
        } catch (...) {
            std::fprintf(stderr, "window procedure of %llu threw on message %u\n",
                         static_cast<unsigned long long>(sent->window), sent->message);
        }
    }
    answer(sent, result);
}

void abandonSentMessage(const std::shared_ptr<SentMessage>& sent) {
    int stage = SentMessage::Pending;
    // Claims the message before answering, so that a sender timing out at this moment cannot
    // cancel it as well.
    if (sent->stage.compare_exchange_strong(stage, SentMessage::Running)) answer(sent, 0);
}

}  // namespace detail

using detail::Registry;
using detail::WindowEntry;

WindowHandle createWindow(WindowProc procedure) {
    if (!procedure) {
        setLastError(kErrorInvalidParameter);
        return 0;
    }
    std::shared_ptr<detail::ThreadQueue> queue = detail::currentQueue(true);
    if (!queue) return 0;
    WindowEntry entry;
    // Shared ownership lets each lookup copy the entry without copying the function and what it
    // captured.
    entry.procedure = std::make_shared<const WindowProc>(std::move(procedure));
    entry.owner = queue->owner;
    entry.queue = queue;
    const WindowHandle window = detail::g_nextWindow.fetch_add(1);
    Registry& reg = detail::registry();
    std::lock_guard lock(reg.mutex);
    reg.windows.emplace(window, std::move(entry));
    return window;
}

bool destroyWindow(WindowHandle window) {
    std::shared_ptr<const WindowProc> procedure;  // released outside the lock: it may own anything
    Registry& reg = detail::registry();
    {
        std::lock_guard lock(reg.mutex);
        auto found = reg.windows.find(window);
        if (found == reg.windows.end()) {
            setLastError(kErrorInvalidWindowHandle);
            return false;
        }
        // The entry goes at once, but a call already in progress holds its own reference and runs
        // to its end.
        procedure = std::move(found->second.procedure);
        reg.windows.erase(found);
    }
    return true;
}

// The answer describes the moment of the lookup only; another thread may destroy the window right
// after.
bool isWindow(WindowHandle window) {
    WindowEntry entry;
    return detail::findWindow(window, entry);
}

ThreadId windowThreadId(WindowHandle window) {
    WindowEntry entry;
    return detail::findWindow(window, entry) ? entry.owner : 0;
}

bool postMessage(WindowHandle window, uint32_t message, uintptr_t wparam, intptr_t lparam) {
    WindowEntry entry;
    if (!detail::findWindow(window, entry)) {
        setLastError(kErrorInvalidWindowHandle);
        return false;
    }
    // When the owner thread has ended, lock() gives null and postToQueue() reports
    // kErrorInvalidThreadId instead of the window error above.
    return detail::postToQueue(entry.queue.lock(), Message{window, message, wparam, lparam});
}

intptr_t sendMessage(WindowHandle window, uint32_t message, uintptr_t wparam, intptr_t lparam) {
    intptr_t result = 0;
    // The success flag is dropped, so a failure and a procedure that returned 0 look the same to
    // the caller.
    detail::sendAndWait(window, message, wparam, lparam, std::nullopt, result);
    return result;
}

bool sendMessageTimeout(WindowHandle window, uint32_t message, uintptr_t wparam, intptr_t lparam,
                        uint32_t timeoutMs, intptr_t* result) {
    intptr_t answer = 0;
    const bool ok = detail::sendAndWait(window, message, wparam, lparam, detail::deadlineAfter(timeoutMs), answer);
    if (result) *result = ok ? answer : 0;
    return ok;
}

// Runs the procedure on the calling thread without comparing it with the owner, so it belongs in
// the owner's message loop. A message whose window was destroyed while it waited is dropped.
intptr_t dispatchMessage(const Message& msg) {
    if (msg.window == 0) return 0;
    WindowEntry entry;
    if (!detail::findWindow(msg.window, entry)) return 0;
    return detail::callProcedure(entry, msg.window, msg.message, msg.wparam, msg.lparam);
}

}  // namespace platform
