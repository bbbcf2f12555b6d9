#include "controller/program/live_view_thread.h"

#include <chrono>
#include <cstring>

#include "controller/support/controller_log.h"

namespace controller::program {

LiveViewThread::LiveViewThread(CLiveEvent& events, CZephControllerView& side, Callbacks callbacks, Timeouts timeouts)
    : events_(events), side_(side), callbacks_(std::move(callbacks)), timeouts_(timeouts) {}

LiveViewThread::~LiveViewThread() { Stop(); }

void LiveViewThread::Start() {
    if (thread_.joinable()) return;
    endRequested_ = false;
    {
        std::lock_guard guard(lock_);
        finished_ = false;
    }
    running_ = true;
    thread_ = std::thread([this] { run(); });
}

bool LiveViewThread::Stop() {
    if (!thread_.joinable()) return true;
    endRequested_ = true;
    std::unique_lock guard(lock_);
    changed_.notify_all();
    const bool ended =
        changed_.wait_for(guard, std::chrono::milliseconds(timeouts_.joinMs), [this] { return finished_; });
    guard.unlock();
    if (ended) {
        thread_.join();
        return true;
    }
    WriteLog(1, "Error : the live-view thread did not end in time");
    thread_.detach();
    return false;
}

void LiveViewThread::SetPaused(bool paused) {
    paused_ = paused;
    std::lock_guard guard(lock_);
    changed_.notify_all();
}

void LiveViewThread::FrameTaken(uint64_t sequence) {
    std::lock_guard guard(lock_);
    if (sequence > taken_) taken_ = sequence;
    changed_.notify_all();
}

QImage LiveViewThread::CopyFrame(const uint8_t* pixels, int32_t width, int32_t height) {
    QImage image(width, height, QImage::Format_RGB32);
    const size_t rowBytes = size_t(width) * 4;
    for (int32_t y = 0; y < height; ++y) std::memcpy(image.scanLine(y), pixels + size_t(y) * rowBytes, rowBytes);
    return image;
}

bool LiveViewThread::handOver(QImage frame) {
    uint64_t sequence = 0;
    {
        std::lock_guard guard(lock_);
        sequence = ++offered_;
    }
    callbacks_.postFrame(std::move(frame), sequence);
    std::unique_lock guard(lock_);
    return changed_.wait_for(guard, std::chrono::milliseconds(timeouts_.handOverMs),
                             [&] { return taken_ >= sequence || endRequested_.load() || paused_.load(); }) &&
           taken_ >= sequence;
}

void LiveViewThread::run() {
    while (!endRequested_) {
        if (events_.Wait(timeouts_.pollMs, kLiveFrameReady)) {
            side_.drawing = 1;
            bool drawn = true;
            if (side_.liveStopped == 0 && !paused_) {
                const int index = callbacks_.bufferIndex ? callbacks_.bufferIndex() : 0;
                int32_t width = side_.liveWidth, height = side_.liveHeight;
                if (width <= 0 || height <= 0 || size_t(width) * size_t(height) * 4 > kLiveBufferBytes) {
                    width = 680, height = 512;
                }
                // The copy is the thread's only use of the camera's buffer; the user-interface
                // thread works on the copy.
                drawn = handOver(CopyFrame(side_.Buffer(index), width, height));
                if (drawn) shown_ += 1;
                else missed_ += 1;
            }
            // A frame the window could not take in time is skipped, not failed: live view goes on.
            side_.drawnOk = 1;
            events_.Signal(kLiveFrameAck);
            side_.drawing = 0;
        }
        if (events_.Wait(0, kLiveStop)) {
            side_.framePending = 0;
            if (callbacks_.postStopped) callbacks_.postStopped();
        }
    }
    running_ = false;
    std::lock_guard guard(lock_);
    finished_ = true;
    changed_.notify_all();
}

}  // namespace controller::program
