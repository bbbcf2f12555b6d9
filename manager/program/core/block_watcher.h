#pragma once
// The watcher thread of the shared block. It waits for the controller's ".Event", takes the
// block's mutex, reads the command and copies out what it needs (CaptureRequest), hands that to
// the user-interface thread and waits for its status within a budget that keeps inside the
// controller's 20 s, then writes the status, releases the mutex and sets ".Ack". The
// user-interface thread never touches the block for a command, so no dialog it shows can hold
// the controller, and no command is handled inside a dialog's event loop.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "manager/program/core/capture_request.h"
#include "platform/kernel_objects.h"
#include "platform/thread.h"
#include "transfer/zeph_shared_memory.h"

namespace manager::app {

// One command on its way from the watcher to the user-interface thread and back.
class PendingCommand {
public:
    explicit PendingCommand(std::unique_ptr<CaptureRequest> request) : request_(std::move(request)) {}
    CaptureRequest& Request() { return *request_; }

    // The status for the controller; only the first answer counts.
    void Answer(uint8_t status);
    // The command waits for a dialog to close: the manager holds its own copy, so the
    // controller is told it was taken over (status 0).
    void AnswerTakenOver() { Answer(0); }
    bool Answered() const;
    // Waits for the answer up to `timeoutMs`; nothing on time-out or when `Abandon` was called.
    std::optional<uint8_t> WaitForAnswer(uint32_t timeoutMs);
    // Ends a wait in progress (the watcher stops).
    void Abandon();

private:
    std::unique_ptr<CaptureRequest> request_;
    mutable std::mutex lock_;
    std::condition_variable changed_;
    std::optional<uint8_t> status_;
    bool abandoned_ = false;
};

class BlockWatcher {
public:
    // Runs on the watcher thread; must only queue the command to the user-interface thread.
    using Dispatch = std::function<void(std::shared_ptr<PendingCommand>)>;

    struct Options {
        uint32_t lockTimeoutMs = 10'000;   // the block's mutex
        uint32_t answerBudgetMs = 15'000;  // the user-interface thread's answer; the controller waits 20 s
        MemoryLimits memory;
    };

    BlockWatcher(transfer::CZephSharedMemory& block, Dispatch dispatch, Options options);
    ~BlockWatcher();
    BlockWatcher(const BlockWatcher&) = delete;
    BlockWatcher& operator=(const BlockWatcher&) = delete;

    // Creates the exit event "ZephManager_Exit" and starts the thread; false (nothing running)
    // when either cannot be made. `eventMade` tells whether the event could be made.
    bool Start(bool* eventMade = nullptr);
    // Sets the exit event, ends a wait for an answer and joins the thread within `boundMs`;
    // false when the thread did not end in time (it is then reported and let go).
    bool Stop(uint32_t boundMs = kStopBoundMs);
    bool Running() const;
    // Commands served since the start (tests wait for them).
    uint64_t Served() const { return served_.load(); }

    static constexpr uint32_t kStopBoundMs = 5'000;

private:
    uint32_t run();
    void serveOne();

    transfer::CZephSharedMemory& block_;
    Dispatch dispatch_;
    Options options_;
    std::unique_ptr<platform::Event> exitEvent_;
    std::unique_ptr<platform::Thread> thread_;
    std::atomic<bool> stopping_{false};
    std::atomic<uint64_t> served_{0};
    std::mutex currentLock_;
    std::shared_ptr<PendingCommand> current_;
};

}  // namespace manager::app
