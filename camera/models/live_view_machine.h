#pragma once
// Live view's state machine: the sub-state of live view and its moves, the stop request that keeps
// a frame already on its way from the application, the frame's time-out, and the frame in flight
// (the caller's buffer and the size written into it, the transfers of it received, the transfers
// still to pass over, the stamp of the last change of the live data, the size of the frame
// delivered), under live view's own lock. The camera drives the machine: the board, the parts and
// the frame's copy are its own.
#include <atomic>
#include <cstdint>
#include <mutex>

#include "board/core/yul_types.h"
#include "camera/models/camera_timer.h"

// Live-view sub-state.
enum tagE_CAMSTATE_LV : int32_t {
    E_LV_STOPPED = 1,
    E_LV_REQUESTED = 2,         // a transfer is running
    E_LV_DELIVERED = 3,         // report 2 raised, waiting for ContinueLVMovie
    E_LV_PAUSED_REQUESTED = 4,  // paused from 2 or 6
    E_LV_PAUSED_DELIVERED = 5,  // paused from 3
    E_LV_COMPLETE = 6,          // frame data complete, the frame event is queued
};

class CLiveViewMachine {
public:
    // Live view's lock: the caller's, the board's, the task's and the timer's steps on it run one
    // at a time. Recursive: a setter that pauses live view runs the steps that take it again.
    std::recursive_mutex& Lock() { return m_mutex; }

    tagE_CAMSTATE_LV State() const { return m_state.load(); }
    void MoveTo(tagE_CAMSTATE_LV state) { m_state = state; }
    // A frame requested or complete pauses as requested, a delivered one as delivered; false when
    // live view was not running (there is nothing to pause).
    bool Pause();
    bool Paused() const;

    // StopLVMovie was asked for: a frame already on its way is not passed on. It holds until the
    // next start.
    void RequestStop() { m_stopRequested = 1; }
    void ClearStopRequest() { m_stopRequested = 0; }
    bool StopRequested() const { return m_stopRequested.load() != 0; }

    COneShotTimeout& Timeout() { return m_timeout; }
    // The frame's own error (the order warnings of a frame in two parts), taken with the frame.
    void SetFrameError(int32_t error) { m_frameError = error; }
    int32_t TakeFrameError() { return m_frameError.exchange(0); }
    // Bytes of the caller's live buffers; 0 not known.
    uint32_t Capacity() const { return m_capacity.load(); }
    void SetCapacity(uint32_t bytes) { m_capacity = bytes; }
    uint32_t ExchangeCapacity(uint32_t bytes) { return m_capacity.exchange(bytes); }
    // Live view (re)started: the first frame comes next.
    void MarkFirstFrame() { m_firstFrame = 1; }

    // The frame delivered is the destination's size; its pair is read under the lock.
    void Deliver() {
        deliveredWidth = destWidth;
        deliveredHeight = destHeight;
    }
    void DeliveredSize(int32_t* width, int32_t* height);

    // ---- the frame in flight (under the lock) ----
    uint8_t* destination = nullptr;
    int32_t destWidth = 680, destHeight = 512;
    int32_t deliveredWidth = 680, deliveredHeight = 512;
    int32_t transfersReceived = 0;
    int32_t skipCount = 0;          // transfers still to pass over
    uint32_t startTime = 0;         // 0, or the clock at a start or a change of the live data, bit 0 set
    uint32_t handedFrameBytes = 0;  // the largest frame a buffer was handed for since live view started
    tagYULRESULT boardFailure = YUL_SUCCESS;

private:
    std::recursive_mutex m_mutex;
    std::atomic<tagE_CAMSTATE_LV> m_state{E_LV_STOPPED};
    std::atomic<int32_t> m_stopRequested{0};
    std::atomic<int32_t> m_frameError{0};
    std::atomic<uint32_t> m_capacity{0};
    std::atomic<int32_t> m_firstFrame{0};
    COneShotTimeout m_timeout;
};
