#pragma once
// Sends commands from a thread of its own, so that the camera's callback thread never waits up
// to 20 s for the reader. The handshake on the block is the same as SendReaderCommand's; only
// who waits changes. Commands go one at a time, in the order given.
#include <cstdint>
#include <functional>
#include <memory>

#include "transfer/command_link.h"
#include "transfer/zeph_shared_memory.h"

namespace transfer {

class AsyncCommandSender {
public:
    // Runs on the sender's thread once the command's handshake has ended; must not throw and
    // must not stop the sender.
    // The caller writes nothing into the block between send() and the completion.
    using Completion = std::function<void(uint8_t command, SendResult result)>;

    // `memory` must stay attached while the sender runs.
    explicit AsyncCommandSender(CZephSharedMemory& memory, uint32_t ackTimeoutMs = kAckTimeoutMs);
    ~AsyncCommandSender();  // stops with kStopTimeoutMs
    AsyncCommandSender(const AsyncCommandSender&) = delete;
    AsyncCommandSender& operator=(const AsyncCommandSender&) = delete;

    bool start();
    // Queues one command; false when the sender is not running.
    bool send(uint8_t command, bool twainMode, Completion done);
    // Ends a wait in progress and every queued command with SendResult::Cancelled, then joins
    // the thread. False when the thread did not end in time.
    bool stop(uint32_t timeoutMs);

    static constexpr uint32_t kStopTimeoutMs = 5000;

private:
    struct State;
    std::shared_ptr<State> state_;
};

}  // namespace transfer
