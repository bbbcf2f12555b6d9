#pragma once
// The controller's commands on the user-interface thread, in the order they came. A command is
// handled only while no modal dialog is open: one that arrives under a dialog waits in the queue
// (the controller is told it was taken over) and runs once the dialog has closed, so a capture
// never replaces an image under an open dialog and no command runs inside a dialog's loop.
#include <deque>
#include <functional>
#include <memory>

#include "manager/program/core/block_watcher.h"
#include "manager/program/core/manager_app.h"

namespace manager::app {

class CaptureQueue {
public:
    // `blocked`: a modal dialog is open. `afterAcknowledge`: shows a handled command's messages
    // once the controller has its answer (the window queues it behind the answer).
    CaptureQueue(ManagerApp& app, std::function<bool()> blocked,
                 std::function<void(const AfterAcknowledge&)> afterAcknowledge);

    // A command from the watcher; handled at once unless a dialog is open or another command is
    // being handled.
    void Add(std::shared_ptr<PendingCommand> command);
    // Handles the waiting commands while no dialog is open (called when a dialog closes).
    void Drain();
    size_t Waiting() const { return waiting_.size(); }
    // Drops what waits (the program ends); each is answered as taken over.
    void Clear();

private:
    ManagerApp& app_;
    std::function<bool()> blocked_;
    std::function<void(const AfterAcknowledge&)> afterAcknowledge_;
    std::deque<std::shared_ptr<PendingCommand>> waiting_;
    bool draining_ = false;
};

}  // namespace manager::app
