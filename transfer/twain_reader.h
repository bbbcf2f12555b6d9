#pragma once
// The TWAIN source's side of the block: a thread that polls the command field, and the image
// transfer that holds the mutex from the start of a transfer until its status is written.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "transfer/image_layout.h"
#include "transfer/zeph_shared_memory.h"

namespace transfer {

class TwainCommandPoller {
public:
    enum class Notice { CloseRequested, ImageReady };
    // Called on the polling thread; must not block for long and must not throw.
    using NoticeHandler = std::function<void(Notice)>;

    // `memory` must stay attached while the poller runs.
    TwainCommandPoller(CZephSharedMemory& memory, NoticeHandler onNotice,
                       uint32_t intervalMs = kTwainPollIntervalMs);
    ~TwainCommandPoller();  // stops with kStopTimeoutMs
    TwainCommandPoller(const TwainCommandPoller&) = delete;
    TwainCommandPoller& operator=(const TwainCommandPoller&) = delete;

    bool start();
    // True once the polling thread has ended; false when it did not end in time.
    bool stop(uint32_t timeoutMs);
    bool running() const;

    static constexpr uint32_t kStopTimeoutMs = 5000;

    struct State;

private:
    std::shared_ptr<State> state_;
};

// Starts a transfer: takes the mutex (up to `lockTimeoutMs`) and reads and checks field 9.
// Once `locked`, the caller ends the transfer with EndTwainTransfer: with kStatusTwainRefused
// when there is no valid layout or it has 16 or 48 bits per pixel (no native transfer for those).
struct TwainTransfer {
    bool locked = false;
    std::optional<ImageLayout> layout;
};
TwainTransfer BeginTwainTransfer(CZephSharedMemory& memory, uint32_t lockTimeoutMs = kTwainLockTimeoutMs);
bool TwainCanTransferNatively(const ImageLayout& layout);
// Ends a transfer that holds the mutex: writes the status, releases the mutex, sets ".Ack".
void EndTwainTransfer(CZephSharedMemory& memory, uint8_t status);

}  // namespace transfer
