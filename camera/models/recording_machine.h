#pragma once
// Recording's state machine: whether a recording runs, is being stopped by the application, or
// has ended (which keeps the recording's live view for the reads that follow, until the next
// start); what the camera was doing and what live view looked like when the first channel
// started; the two buffers the recorded frames alternate between; and the frame being reported.
//
// The flags are single values read on every thread. What the recording began from is written
// when it starts and when it ends, and read under the recording's own lock. The camera drives
// the machine: the recorder, the live view and the board are the camera's.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include "camera/core/cam_types.h"
#include "camera/core/camera_state.h"
#include "camera/core/image_packet_marker.h"

class CRecordingMachine {
public:
    // The live view the first channel started on.
    struct Origin {
        tagCAM_LV_CONDITION condition{};  // as the coordinates converter had it
        tagCAM_RECTANGLE_EX trimming{};   // the still trimming then
        int32_t softZoomX = 0, softZoomY = 0;
        int32_t width = 680, height = 512;  // the live size recorded
    };

    // ---- the two buffers, made at the first recording and kept ----
    // false when memory runs out (none is kept then).
    bool MakeBuffers(uint32_t bytes);
    void FreeBuffers();
    size_t HeldBytes() const;
    uint32_t BufferBytes() const { return m_bufferBytes; }
    bool IsBuffer(const uint8_t* data) const;
    // The first buffer, which the live view of a recording starts into.
    uint8_t* FirstBuffer();
    // The other buffer, which becomes the current one.
    uint8_t* OtherBuffer();

    // ---- the flags ----
    bool Active() const { return m_active.load() != 0; }
    bool Stopping() const { return m_stopping.load() != 0; }
    bool Ended() const { return m_ended.load() != 0; }
    // A recording runs or is being stopped: the live view is the recording's.
    bool Busy() const { return Active() || Stopping(); }
    // Running, or ended with its view still held.
    bool HoldsView() const { return Active() || Ended(); }
    void Begin();
    void Abandon() { m_active = 0; }
    void SetStopping(bool stopping) { m_stopping = stopping ? 1 : 0; }
    // The last channel ended: the recording ends, holding its view. False when none was running.
    bool Finish();
    // The channels' trimming changed: the next recorded frame applies it again.
    void MarkTrimmingChanged() { m_trimmingChanged = 1; }
    bool TakeTrimmingChanged() { return m_trimmingChanged.exchange(0) != 0; }

    // ---- what the recording began from ----
    void SetOrigin(const Origin& origin);
    Origin GetOrigin() const;
    tagCAM_LV_CONDITION Condition() const { return GetOrigin().condition; }
    // The camera state before the recording; the end of the recording brings it back.
    tagE_CAMSTATE SavedState() const { return m_savedState.load(); }
    void SetSavedState(tagE_CAMSTATE state) { m_savedState = state; }

    // ---- the frame being reported (report thread) ----
    CAM_RECORDED_FRAME& ReportedFrame() { return m_reported; }

private:
    std::atomic<int32_t> m_active{0};
    std::atomic<int32_t> m_stopping{0};
    std::atomic<int32_t> m_ended{0};
    std::atomic<int32_t> m_trimmingChanged{0};
    std::atomic<tagE_CAMSTATE> m_savedState{E_CAMSTATE_READY};

    mutable std::mutex m_mutex;  // the origin
    Origin m_origin;

    std::vector<uint8_t> m_buffers[2];
    uint32_t m_bufferBytes = 0;
    int32_t m_current = 0;
    CAM_RECORDED_FRAME m_reported{};
};
