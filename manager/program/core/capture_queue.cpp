/*
 * Runs the controller's commands one at a time in arrival order: Add appends to waiting_, and
 * Drain takes from the front, has the application carry out the command, answers it and then
 * passes on its messages.
 */
#include "manager/program/core/capture_queue.h"

#include "manager/program/core/manager_log.h"

namespace manager::app {

CaptureQueue::CaptureQueue(ManagerApp& app, std::function<bool()> blocked,
                           std::function<void(const AfterAcknowledge&)> afterAcknowledge)
    : app_(app), blocked_(std::move(blocked)), afterAcknowledge_(std::move(afterAcknowledge)) {}

void CaptureQueue::Add(std::shared_ptr<PendingCommand> command) {
    waiting_.push_back(command);
    // draining_ is true here when a command arrives while another is still being handled further
    // up the stack; the outer loop picks it up on a later pass.
    if (draining_ || (blocked_ && blocked_())) {
        WriteLog(kLogInfo, "controller command " + std::to_string(command->Request().command) +
                               " waits until the open dialog closes");
        command->AnswerTakenOver();
        return;
    }
    Drain();
}

void CaptureQueue::Drain() {
    if (draining_) return;
    draining_ = true;
    // blocked_ is asked again before each command.
    while (!waiting_.empty() && !(blocked_ && blocked_())) {
        std::shared_ptr<PendingCommand> command = waiting_.front();
        waiting_.pop_front();
        AfterAcknowledge after;
        const uint8_t status = app_.ReceiveCapture(command->Request(), after);
        command->Answer(status);
        if (afterAcknowledge_) afterAcknowledge_(after);
    }
    // What is left waits for a dialog: the controller is not held for it.
    for (const auto& command : waiting_) command->AnswerTakenOver();
    draining_ = false;
}

void CaptureQueue::Clear() {
    for (const auto& command : waiting_) command->AnswerTakenOver();
    waiting_.clear();
}

}  // namespace manager::app
