#include "transfer/twain_reader.h"

#include "platform/thread.h"

namespace transfer {

struct TwainCommandPoller::State {
    CZephSharedMemory* memory = nullptr;
    NoticeHandler onNotice;
    uint32_t intervalMs = kTwainPollIntervalMs;
    std::unique_ptr<platform::Event> stopEvent;
    std::unique_ptr<platform::Thread> thread;
};

namespace {

uint32_t pollLoop(const std::shared_ptr<TwainCommandPoller::State>& state) {
    while (platform::waitForSingleObject(*state->stopEvent, state->intervalMs) == platform::kWaitTimeout) {
        // The command is cleared as it is read, before anyone is told: the controller may write
        // the next one as soon as the transfer it announces has been acknowledged.
        uint8_t command = kCommandNone;
        if (!state->memory->TakeCommand(command) || command == kCommandNone) continue;
        try {
            if (command == kCommandClose && state->onNotice) {
                state->onNotice(TwainCommandPoller::Notice::CloseRequested);
            } else if ((command == kCommandImageFirst || command == kCommandImageNext) && state->onNotice) {
                state->onNotice(TwainCommandPoller::Notice::ImageReady);
            }
        } catch (...) {
            // A failing handler must not end the poll.
        }
    }
    return 0;
}

}  // namespace

TwainCommandPoller::TwainCommandPoller(CZephSharedMemory& memory, NoticeHandler onNotice, uint32_t intervalMs)
    : state_(std::make_shared<State>()) {
    state_->memory = &memory;
    state_->onNotice = std::move(onNotice);
    state_->intervalMs = intervalMs;
}

TwainCommandPoller::~TwainCommandPoller() { stop(kStopTimeoutMs); }

bool TwainCommandPoller::start() {
    if (state_->thread) return false;
    state_->stopEvent = platform::Event::create(true, false);
    if (!state_->stopEvent) return false;
    // The thread keeps its own reference to the state, so a thread that outlives a failed stop
    // still finds its events.
    auto state = state_;
    state_->thread = platform::Thread::start([state] { return pollLoop(state); }, "TwainPoll");
    return state_->thread != nullptr;
}

bool TwainCommandPoller::stop(uint32_t timeoutMs) {
    if (!state_->thread) return true;
    state_->stopEvent->set();
    if (!state_->thread->join(timeoutMs)) return false;
    state_->thread.reset();
    return true;
}

bool TwainCommandPoller::running() const { return state_->thread && !state_->thread->finished(); }

TwainTransfer BeginTwainTransfer(CZephSharedMemory& memory, uint32_t lockTimeoutMs) {
    TwainTransfer transfer;
    if (!memory.Lock(lockTimeoutMs)) return transfer;
    transfer.locked = true;
    transfer.layout = ReadImageLayout(memory);
    return transfer;
}

bool TwainCanTransferNatively(const ImageLayout& layout) {
    return layout.header.biBitCount == 8 || layout.header.biBitCount == 24;
}

void EndTwainTransfer(CZephSharedMemory& memory, uint8_t status) {
    memory.SetField(kFieldReaderStatus, &status);
    memory.Signal(kEventAck);  // releases the mutex, then acknowledges
}

}  // namespace transfer
