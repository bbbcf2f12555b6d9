#include "manager/program/core/block_watcher.h"

#include <array>

#include "manager/program/core/manager_log.h"

namespace manager::app {
namespace {
constexpr uint32_t kPollMs = 1000;  // the wait for ".Event" looks at the stop request this often
}  // namespace

void PendingCommand::Answer(uint8_t status) {
    {
        std::lock_guard guard(lock_);
        if (status_) return;
        status_ = status;
    }
    changed_.notify_all();
}

bool PendingCommand::Answered() const {
    std::lock_guard guard(lock_);
    return status_.has_value();
}

std::optional<uint8_t> PendingCommand::WaitForAnswer(uint32_t timeoutMs) {
    std::unique_lock guard(lock_);
    changed_.wait_for(guard, std::chrono::milliseconds(timeoutMs), [this] { return status_ || abandoned_; });
    return status_;
}

void PendingCommand::Abandon() {
    {
        std::lock_guard guard(lock_);
        abandoned_ = true;
    }
    changed_.notify_all();
}

BlockWatcher::BlockWatcher(transfer::CZephSharedMemory& block, Dispatch dispatch, Options options)
    : block_(block), dispatch_(std::move(dispatch)), options_(options) {}

BlockWatcher::~BlockWatcher() { Stop(); }

bool BlockWatcher::Start(bool* eventMade) {
    exitEvent_ = platform::Event::create(false, false, "ZephManager_Exit");
    if (eventMade) *eventMade = exitEvent_ != nullptr;
    if (!exitEvent_ || !block_.EventHandle(transfer::kEventRequest)) return false;
    stopping_ = false;
    thread_ = platform::Thread::start([this] { return run(); }, "ZephManagerWatch");
    return thread_ != nullptr;
}

bool BlockWatcher::Running() const { return thread_ && !thread_->finished(); }

bool BlockWatcher::Stop(uint32_t boundMs) {
    if (!thread_) {
        exitEvent_.reset();
        return true;
    }
    stopping_ = true;
    if (exitEvent_) exitEvent_->set();
    {
        std::lock_guard guard(currentLock_);
        if (current_) current_->Abandon();
    }
    const bool ended = thread_->join(boundMs);
    if (!ended) {
        WriteLog(kLogError, "the watcher thread of the shared block did not end in time and was let go");
        // Left running, it may still use this object and the block: both are kept for it.
        static_cast<void>(thread_.release());
        return false;
    }
    thread_.reset();
    exitEvent_.reset();
    return true;
}

uint32_t BlockWatcher::run() {
    platform::Event* request = block_.EventHandle(transfer::kEventRequest);
    const std::array<platform::Waitable*, 2> objects{exitEvent_.get(), request};
    while (!stopping_) {
        const uint32_t woke = platform::waitForMultipleObjects(objects, kPollMs);
        if (woke == platform::kWaitObject0 || stopping_) break;
        if (woke == platform::kWaitObject0 + 1) serveOne();
    }
    return 0;
}

void BlockWatcher::serveOne() {
    // The mutex is waited for together with the exit event, so that a stop never waits for a
    // peer that holds the block.
    platform::Mutex* mutex = block_.MutexHandle();
    const std::array<platform::Waitable*, 2> objects{mutex, exitEvent_.get()};
    const uint32_t locked = mutex ? platform::waitForMultipleObjects(objects, options_.lockTimeoutMs) : platform::kWaitFailed;
    if (locked == platform::kWaitObject0 + 1) return;
    if (locked != platform::kWaitObject0 && locked != platform::kWaitAbandoned0) {
        // No acknowledgement: the controller's own time-out tells it.
        WriteLog(kLogError, "the shared block's mutex could not be taken; the controller's command is left unanswered");
        return;
    }
    auto command = std::make_shared<PendingCommand>(ReadCaptureRequest(block_, options_.memory));
    uint8_t status = transfer::kStatusManagerFailed;
    if (command->Request().refused) {
        WriteLog(kLogError, "controller command refused: " + command->Request().refusal);
    } else {
        {
            std::lock_guard guard(currentLock_);
            current_ = command;
        }
        dispatch_(command);
        const auto answer = command->WaitForAnswer(options_.answerBudgetMs);
        {
            std::lock_guard guard(currentLock_);
            current_.reset();
        }
        if (answer) {
            status = *answer;
        } else {
            // The manager has its own copy and goes on with it: the controller hears that it was
            // taken over before its own time-out, so both sides agree.
            status = transfer::kStatusDone;
            WriteLog(kLogError, "controller command " + std::to_string(command->Request().command) +
                                    " is still being handled; acknowledged as taken over");
        }
    }
    block_.SetField(transfer::kFieldReaderStatus, &status);
    block_.Unlock();
    block_.Signal(transfer::kEventAck);
    ++served_;
}

}  // namespace manager::app
