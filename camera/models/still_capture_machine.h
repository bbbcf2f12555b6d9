#pragma once
// Still capture's state machine: the sub-state of a capture and its moves, the stop mark, the
// capture's time-out, and the capture in flight (the caller's destination and its size, the
// transfers taken, whether a read is armed on the board, the next shifted image asked for and
// exposed, the position of a trimmed copy), under the capture's own lock. Starting the next
// shifted image has a lock of its own, as the exposure's end and the application's continue
// both start it. The camera drives the machine: the board, the parts and the copies are its own.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>

#include "camera/models/camera_timer.h"

// Still-capture sub-state.
enum tagE_CAMSTATE_SIA : int32_t {
    E_SIA_IDLE = 1,
    E_SIA_EXPOSING = 2,
    E_SIA_TRANS_SINGLE = 3,
    E_SIA_TRANS_SHIFT = 4,
    E_SIA_WAIT_CONTINUE = 5,
};

class CStillCaptureMachine {
public:
    explicit CStillCaptureMachine(uint32_t lockBoundMs) : m_lockBoundMs(lockBoundMs) {}

    // Takes the capture lock within its bound; false when it is not obtained (a step stuck inside).
    bool Lock(std::unique_lock<std::timed_mutex>& lock) {
        lock = std::unique_lock(m_mutex, std::defer_lock);
        return lock.try_lock_for(std::chrono::milliseconds(m_lockBoundMs));
    }
    std::mutex& ShiftLock() { return m_shiftMutex; }

    tagE_CAMSTATE_SIA State() const { return m_state.load(); }
    void MoveTo(tagE_CAMSTATE_SIA state) { m_state = state; }
    // StopSIA ended the capture: a late report of it is not passed on.
    bool Stopped() const { return m_stopped.load() != 0; }
    void MarkStopped(bool stopped) { m_stopped = stopped ? 1 : 0; }
    COneShotTimeout& Timeout() { return m_timeout; }
    // Bytes of the caller's destination buffers; 0 not known.
    uint32_t Capacity() const { return m_capacity.load(); }
    void SetCapacity(uint32_t bytes) { m_capacity = bytes; }

    // ---- the capture in flight (under the capture lock) ----
    uint8_t* destination = nullptr;
    int32_t destWidth = 680, destHeight = 512;
    int32_t transfers = 0;  // transfers of the current image taken
    int32_t readArmed = 0;  // a read is armed on the board
    // The next shifted image: asked for by the application, exposed by the head (under the shift lock).
    int32_t nextRequested = 0, nextComplete = 0;
    int32_t trimColumn = 0, trimRow = 0;  // running copy position of a trimmed still
    int64_t trimPlaced = 0;               // pixels of the trimmed area placed so far

private:
    const uint32_t m_lockBoundMs;
    std::timed_mutex m_mutex;
    std::mutex m_shiftMutex;
    std::atomic<tagE_CAMSTATE_SIA> m_state{E_SIA_IDLE};
    std::atomic<int32_t> m_stopped{0};
    std::atomic<uint32_t> m_capacity{0};
    COneShotTimeout m_timeout;
};
