#pragma once
// The live-view half that the camera manager shares with the view's live-view thread: the three
// live buffers and the flags both sides read and write, and the named live-view events.
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/kernel_objects.h"

namespace controller {

// Live-view event codes.
enum LiveEventCode : int {
    kLiveFrameReady = 100,     // "ViewLVEvent"
    kLiveFrameAck = 101,       // "ViewLVAck"
    kLiveStop = 102,           // "ViewLVStopEvent"
    kLiveEnd = 103,            // "ViewLVEndEvent"
    kLiveEndAck = 104,         // "ViewLVEndAck"
    kLiveInit = 105,           // "ViewLVInitEvent"
    kLiveStill = 106,          // "ViewLVSIAEvent"
    kLiveShutter = 107,        // "ViewLVCameraShutterEvent"
};

class CLiveEvent {
public:
    // Creates (or opens) "ViewLVMutex" and the eight events; 1, or 0 with nothing held.
    int Create();
    int Close();
    int Signal(int code);
    int Wait(uint32_t timeoutMs, int code);
    int Reset(int code);
    bool IsOpen() const { return m_mutex != nullptr; }

private:
    platform::Event* event(int code);
    std::unique_ptr<platform::Mutex> m_mutex;
    std::array<std::unique_ptr<platform::Event>, 8> m_events;
};

inline constexpr size_t kLiveBufferBytes = 5'570'560;

// What the view's live-view thread and the manager share. The flags are atomics: the report
// thread, the live-view thread and the user-interface thread all touch them.
class CZephControllerView {
public:
    CZephControllerView() {
        for (auto& buffer : buffers) buffer.assign(kLiveBufferBytes, 0);
    }
    virtual ~CZephControllerView() = default;

    uint8_t* Buffer(int index) { return buffers[size_t(index) % buffers.size()].data(); }

    std::atomic<int32_t> drawing{0};        // the live-view thread is drawing a frame
    std::atomic<int32_t> framePending{0};   // a live frame waits to be drawn
    std::atomic<int32_t> liveStopped{1};
    std::atomic<int32_t> displayMode{0};
    std::atomic<int32_t> drawnOk{1};        // the last frame was drawn
    std::atomic<int32_t> frameCount{0};
    std::atomic<int32_t> liveWidth{680};
    std::atomic<int32_t> liveHeight{512};
    std::atomic<int64_t> captureTime{0};
    std::array<std::vector<uint8_t>, 3> buffers;
};

}  // namespace controller
