#pragma once
// The command handshake over the block. The controller writes a command, sets ".Event" (or, for
// the TWAIN source, lets it poll) and waits for ".Ack"; the reader works under the mutex, writes
// its status and acknowledges.
#include <cstdint>
#include <functional>

#include "platform/kernel_objects.h"
#include "transfer/zeph_shared_memory.h"

namespace transfer {

enum class SendResult {
    Acknowledged,   // the reader acknowledged
    Sent,           // command 1: written, no acknowledgement awaited
    WriteFailed,    // the command could not be written (no block)
    TimedOut,       // no acknowledgement in time
    Cancelled,      // `cancel` was signalled while waiting
};

inline bool sendSucceeded(SendResult result) {
    return result == SendResult::Acknowledged || result == SendResult::Sent;
}

// Writer side. Resets ".Ack" (except for command 1), writes the command, sets ".Event" unless
// the reader is the polling TWAIN source, and waits up to `ackTimeoutMs` for ".Ack". The caller
// must not hold the mutex. `cancel`, when given, ends the wait early (for a bounded shutdown).
SendResult SendReaderCommand(CZephSharedMemory& memory, uint8_t command, bool twainMode,
                             uint32_t ackTimeoutMs = kAckTimeoutMs, platform::Waitable* cancel = nullptr);

struct ReaderRequest {
    uint8_t command = kCommandNone;
    uint8_t autoLevel = 0;
};

// Runs under the mutex and answers the status to write. Exceptions are taken as failure.
using ReaderHandler = std::function<uint8_t(const ReaderRequest&, CZephSharedMemory&)>;

// Reader side, after ".Event": takes the mutex (up to `lockTimeoutMs`), reads the command and
// the auto-level flag, runs the handler, writes its status, releases the mutex and sets ".Ack".
// False when the mutex could not be taken; nothing is acknowledged then.
bool ServeReaderRequest(CZephSharedMemory& memory, const ReaderHandler& handler,
                        uint32_t lockTimeoutMs = kAckTimeoutMs);

}  // namespace transfer
