#pragma once
// The live-view thread: waits for the camera manager's "frame ready", copies the live buffer into
// a QImage, hands it to the user-interface thread and acknowledges the frame once the
// user-interface thread has taken it. It never touches a widget.
#include <QImage>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include "controller/core/live_view_side.h"
#include "platform/thread.h"

namespace controller::program {

class LiveViewThread {
public:
    struct Callbacks {
        // The index (0-2) of the buffer that holds the new frame.
        std::function<int()> bufferIndex;
        // Posts the frame to the user-interface thread; that thread calls FrameTaken(sequence).
        std::function<void(QImage frame, uint64_t sequence)> postFrame;
        // Posts "live view stopped" to the user-interface thread.
        std::function<void()> postStopped;
    };
    struct Timeouts {
        uint32_t pollMs = 50;       // how often the thread looks at its end request
        uint32_t handOverMs = 1000;  // longest wait for the user-interface thread (below the camera's 5000 ms)
        uint32_t joinMs = 3000;
        uint32_t letGoMs = 1000;     // after a missed join: how long the thread may take to leave our code
    };

    LiveViewThread(CLiveEvent& events, CZephControllerView& side, Callbacks callbacks, Timeouts timeouts);
    LiveViewThread(CLiveEvent& events, CZephControllerView& side, Callbacks callbacks)
        : LiveViewThread(events, side, std::move(callbacks), Timeouts{}) {}
    ~LiveViewThread();
    LiveViewThread(const LiveViewThread&) = delete;
    LiveViewThread& operator=(const LiveViewThread&) = delete;

    void Start();
    // Asks the thread to end and joins it within the bound; false when it did not end in time.
    // The thread is then let go: it keeps its own state, and when the callback it is stuck in
    // returns it ends there, so this object may be destroyed meanwhile.
    bool Stop();
    bool IsRunning() const { return state_->running.load(); }

    // While paused a frame is acknowledged without waiting for the user-interface thread: that
    // thread pauses the hand-over before it stops live view itself, so neither waits on the other.
    void SetPaused(bool paused);

    // Called on the user-interface thread when it has taken frame `sequence`.
    void FrameTaken(uint64_t sequence);

    // Frames acknowledged as drawn, and frames the user-interface thread did not take in time.
    uint64_t FramesShown() const { return state_->shown.load(); }
    uint64_t FramesMissed() const { return state_->missed.load(); }

    // Copies a live buffer of BGRx pixels into an image of its own (no padding).
    static QImage CopyFrame(const uint8_t* pixels, int32_t width, int32_t height);

private:
    // Everything the running thread uses besides the camera manager's events and buffers; the
    // thread holds it too, so it outlives this object when the thread was let go.
    struct State {
        State(CLiveEvent& e, CZephControllerView& s, Callbacks c, Timeouts t)
            : events(e), side(s), callbacks(std::move(c)), timeouts(t) {}
        CLiveEvent& events;
        CZephControllerView& side;
        const Callbacks callbacks;
        const Timeouts timeouts;
        std::atomic<bool> endRequested{false};
        std::atomic<bool> running{false};
        std::atomic<bool> paused{false};
        std::atomic<uint64_t> shown{0};
        std::atomic<uint64_t> missed{0};
        std::mutex lock;
        std::condition_variable changed;
        uint64_t offered = 0;  // sequence of the last frame posted
        uint64_t taken = 0;    // sequence of the last frame the user-interface thread took
    };
    static void Run(State& state);
    static bool HandOver(State& state, QImage frame);

    std::shared_ptr<State> state_;
    std::unique_ptr<platform::Thread> thread_;
};

}  // namespace controller::program
