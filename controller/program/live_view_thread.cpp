#include "controller/program/live_view_thread.h"

#include <chrono>
#include <cstring>

#include "controller/support/controller_log.h"

namespace controller::program {

LiveViewThread::LiveViewThread(CLiveEvent& events, CZephControllerView& side, Callbacks callbacks, Timeouts timeouts)
    : state_(std::make_shared<State>(events, side, std::move(callbacks), timeouts)) {}

LiveViewThread::~LiveViewThread() { Stop(); }

void LiveViewThread::Start() {
    if (thread_) return;
    if (state_->running) {
        // A thread let go earlier may still run on the old state: the new thread gets its own.
        state_ = std::make_shared<State>(state_->events, state_->side, state_->callbacks, state_->timeouts);
    }
    state_->endRequested = false;
    state_->running = true;
    thread_ = platform::Thread::start(
        [state = state_] {
            // Marks the end however the thread leaves, also when it was let go in a callback.
            struct Ended {
                State& state;
                ~Ended() {
                    std::lock_guard guard(state.lock);
                    state.running = false;
                    state.changed.notify_all();
                }
            } ended{*state};
            Run(*state);
            return 0u;
        },
        "LiveView");
    if (!thread_) {
        state_->running = false;
        WriteLog(1, "Error : the live-view thread could not be started");
    }
}

bool LiveViewThread::Stop() {
    if (!thread_) return true;
    state_->endRequested = true;
    {
        std::lock_guard guard(state_->lock);
        state_->changed.notify_all();
    }
    if (thread_->join(state_->timeouts.joinMs)) {
        thread_.reset();
        return true;
    }
    WriteLog(1, "Error : the live-view thread did not end in time; it is let go");
    if (!thread_->abandon(state_->timeouts.letGoMs))
        WriteLog(1, "Error : the live-view thread still runs in its own code after it was let go");
    thread_.reset();
    return false;
}

void LiveViewThread::SetPaused(bool paused) {
    state_->paused = paused;
    std::lock_guard guard(state_->lock);
    state_->changed.notify_all();
}

void LiveViewThread::FrameTaken(uint64_t sequence) {
    std::lock_guard guard(state_->lock);
    if (sequence > state_->taken) state_->taken = sequence;
    state_->changed.notify_all();
}

QImage LiveViewThread::CopyFrame(const uint8_t* pixels, int32_t width, int32_t height) {
    QImage image(width, height, QImage::Format_RGB32);
    const size_t rowBytes = size_t(width) * 4;
    for (int32_t y = 0; y < height; ++y) std::memcpy(image.scanLine(y), pixels + size_t(y) * rowBytes, rowBytes);
    return image;
}

bool LiveViewThread::HandOver(State& state, QImage frame) {
    uint64_t sequence = 0;
    {
        std::lock_guard guard(state.lock);
        sequence = ++state.offered;
    }
    platform::callOutsideOwner([&] { state.callbacks.postFrame(std::move(frame), sequence); });
    std::unique_lock guard(state.lock);
    return state.changed.wait_for(guard, std::chrono::milliseconds(state.timeouts.handOverMs),
                                  [&] {
                                      return state.taken >= sequence || state.endRequested.load() ||
                                             state.paused.load();
                                  }) &&
           state.taken >= sequence;
}

void LiveViewThread::Run(State& state) {
    CZephControllerView& side = state.side;
    while (!state.endRequested) {
        if (state.events.Wait(state.timeouts.pollMs, kLiveFrameReady)) {
            side.drawing = 1;
            // A frame the window could not take in time is skipped, not failed: live view goes
            // on. The camera gets its acknowledgement even when the thread was let go in the
            // window's call and unwinds from it (the events and the side belong to the session).
            struct Acknowledge {
                State& state;
                ~Acknowledge() {
                    state.side.drawnOk = 1;
                    state.events.Signal(kLiveFrameAck);
                    state.side.drawing = 0;
                }
            } acknowledge{state};
            bool drawn = true;
            if (side.liveStopped == 0 && !state.paused) {
                const int index =
                    state.callbacks.bufferIndex ? platform::callOutsideOwner(state.callbacks.bufferIndex) : 0;
                int32_t width = side.liveWidth, height = side.liveHeight;
                if (width <= 0 || height <= 0 || size_t(width) * size_t(height) * 4 > kLiveBufferBytes) {
                    width = 680, height = 512;
                }
                // The copy is the thread's only use of the camera's buffer; the user-interface
                // thread works on the copy.
                drawn = HandOver(state, CopyFrame(side.Buffer(index), width, height));
                if (drawn) state.shown += 1;
                else state.missed += 1;
            }
        }
        if (state.events.Wait(0, kLiveStop)) {
            side.framePending = 0;
            if (state.callbacks.postStopped) platform::callOutsideOwner(state.callbacks.postStopped);
        }
    }
}

}  // namespace controller::program
