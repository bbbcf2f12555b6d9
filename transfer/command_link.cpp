/*
 * Implements both ends of the command handshake: one side writes the command, signals and waits,
 * the other reads it, runs a handler and acknowledges. Shared fields carry the data and events
 * carry only the timing, so each side writes its field before it signals.
 */
#include "transfer/command_link.h"

#include <array>

namespace transfer {

SendResult SendReaderCommand(CZephSharedMemory& memory, uint8_t command, bool twainMode, uint32_t ackTimeoutMs,
                             platform::Waitable* cancel) {
    // A late acknowledgement of an earlier command must not be taken for this one.
    if (command != kCommandClose) memory.ResetEvent(kEventAck);
    if (!memory.SetField(kFieldCommand, &command)) return SendResult::WriteFailed;
    if (!twainMode) memory.Signal(kEventRequest);
    if (command == kCommandClose) return SendResult::Sent;

    platform::Event* ack = memory.EventHandle(kEventAck);
    if (!ack) return SendResult::WriteFailed;
    if (!cancel) return WaitForHandle(ack, ackTimeoutMs) ? SendResult::Acknowledged : SendResult::TimedOut;

    // The position in this array decides the result: index 0 is the acknowledgement, 1 the
    // cancellation; any other value, a failed wait included, is reported as TimedOut.
    const std::array<platform::Waitable*, 2> objects{ack, cancel};
    const uint32_t result = platform::waitForMultipleObjects(objects, ackTimeoutMs);
    if (result == platform::kWaitObject0) return SendResult::Acknowledged;
    if (result == platform::kWaitObject0 + 1) return SendResult::Cancelled;
    return SendResult::TimedOut;
}

bool ServeReaderRequest(CZephSharedMemory& memory, const ReaderHandler& handler, uint32_t lockTimeoutMs) {
    if (!memory.Lock(lockTimeoutMs)) return false;
    ReaderRequest request;
    memory.GetField(kFieldCommand, &request.command);
    memory.GetField(kFieldAutoLevel, &request.autoLevel);
    uint8_t status = kStatusManagerFailed;
    try {
        status = handler ? handler(request, memory) : static_cast<uint8_t>(kStatusDone);
    } catch (...) {
        status = kStatusManagerFailed;
    }
    memory.SetField(kFieldReaderStatus, &status);
    // Released before the acknowledgement, so the woken sender can take the mutex at once.
    memory.Unlock();
    memory.Signal(kEventAck);
    return true;
}

}  // namespace transfer
