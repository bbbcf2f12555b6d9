/*
 * Feeds reader commands to a worker thread through a locked queue and reports each outcome through
 * the command's completion. send() appends and wakes the worker, which performs one blocking
 * handshake at a time. stop() closes the queue first and signals afterwards, so the worker can
 * cancel what is left and end. The sender object and its thread share one State, and send()
 * accepts nothing until start() has opened the queue.
 */
#include "transfer/async_command_sender.h"

#include <array>
#include <deque>
#include <mutex>

#include "platform/message_queue.h"
#include "platform/thread.h"

namespace transfer {

namespace {

struct PendingCommand {
    uint8_t command = kCommandNone;
    bool twainMode = false;
    AsyncCommandSender::Completion done;
};

void complete(const PendingCommand& pending, SendResult result) {
    if (!pending.done) return;
    try {
        pending.done(pending.command, result);
    } catch (...) {
        // The completion's failure stays on this thread.
    }
}

}  // namespace

struct AsyncCommandSender::State {
    CZephSharedMemory* memory = nullptr;
    uint32_t ackTimeoutMs = kAckTimeoutMs;
    std::unique_ptr<platform::Event> stopEvent;  // manual reset
    std::unique_ptr<platform::Event> workEvent;  // auto reset
    std::unique_ptr<platform::Thread> thread;
    std::mutex lock;
    std::deque<PendingCommand> queue;
    bool accepting = false;

    // Holds the lock only for the removal, so send() is not blocked during a handshake and a
    // completion may itself call send().
    bool takeNext(PendingCommand& next) {
        std::lock_guard guard(lock);
        if (queue.empty()) return false;
        next = std::move(queue.front());
        queue.pop_front();
        return true;
    }

    uint32_t run() {
        const std::array<platform::Waitable*, 2> objects{stopEvent.get(), workEvent.get()};
        for (;;) {
            const uint32_t woke = platform::waitForMultipleObjects(objects, platform::kInfinite);
            // Index 1 is the work event; every other result, a failed wait included, ends the
            // thread.
            const bool stopping = woke != platform::kWaitObject0 + 1;
            PendingCommand next;
            // Several quick sends can merge into one wake-up of the auto-reset event, so the queue
            // is emptied before waiting again.
            while (takeNext(next)) {
                if (stopping || stopEvent->isSet()) {
                    complete(next, SendResult::Cancelled);
                    continue;
                }
                complete(next, SendReaderCommand(*memory, next.command, next.twainMode, ackTimeoutMs, stopEvent.get()));
            }
            if (stopping) return 0;
        }
    }
};

AsyncCommandSender::AsyncCommandSender(CZephSharedMemory& memory, uint32_t ackTimeoutMs)
    : state_(std::make_shared<State>()) {
    state_->memory = &memory;
    state_->ackTimeoutMs = ackTimeoutMs;
}

AsyncCommandSender::~AsyncCommandSender() { stop(kStopTimeoutMs); }

bool AsyncCommandSender::start() {
    if (state_->thread) return false;
    state_->stopEvent = platform::Event::create(true, false);
    state_->workEvent = platform::Event::create(false, false);
    if (!state_->stopEvent || !state_->workEvent) return false;
    {
        std::lock_guard guard(state_->lock);
        state_->accepting = true;
    }
    // The thread's own reference keeps State alive if the destructor's stop() times out.
    auto state = state_;
    state_->thread = platform::Thread::start([state] { return state->run(); }, "CommandSender");
    if (!state_->thread) {
        std::lock_guard guard(state_->lock);
        state_->accepting = false;
        return false;
    }
    return true;
}

bool AsyncCommandSender::send(uint8_t command, bool twainMode, Completion done) {
    {
        std::lock_guard guard(state_->lock);
        if (!state_->accepting) return false;
        state_->queue.push_back(PendingCommand{command, twainMode, std::move(done)});
    }
    state_->workEvent->set();
    return true;
}

bool AsyncCommandSender::stop(uint32_t timeoutMs) {
    if (!state_->thread) return true;
    {
        std::lock_guard guard(state_->lock);
        // Closed before the stop event is set, so no command can slip in behind the worker's final
        // drain.
        state_->accepting = false;
    }
    state_->stopEvent->set();
    if (!state_->thread->join(timeoutMs)) return false;
    state_->thread.reset();
    return true;
}

}  // namespace transfer
