#pragma once
// The one-push calibration shared by the white and the black balancer: a request lets a number
// of live frames pass before it is accepted, a time-out bounds it, and a synchronous caller waits
// for its end while its own messages keep flowing.
//
// Threads: the caller starts and stops the calibration, the live-frame thread counts frames, the
// camera's task thread runs the calibration step and signals the end. The flags are atomic so
// each side sees the others' writes.
#include <atomic>
#include <cstdint>
#include <memory>

#include "platform/kernel_objects.h"

class CPartClock;
struct BalanceEnvironment;

class CCalibrationRequest {
public:
    CCalibrationRequest(int32_t acceptCount, const CPartClock& clock);
    ~CCalibrationRequest();
    CCalibrationRequest(const CCalibrationRequest&) = delete;
    CCalibrationRequest& operator=(const CCalibrationRequest&) = delete;

    // False when the completion event could not be made.
    bool Valid() const { return m_event != nullptr; }

    // Starts a calibration unless one runs. The time-out (0: none) runs from now.
    void Start(uint32_t timeoutMs);
    // Ends the calibration: every flag cleared.
    void Stop();
    // One live frame: the request is accepted when the frames to pass reach 0.
    void NotifyFrame();

    bool Calibrating() const { return m_calibrating.load(); }
    bool ReadyToCalibrate() const { return m_requested.load() && m_accepted.load(); }
    bool TimedOut() const;
    uint32_t TimeoutMs() const { return m_timeoutMs.load(); }

    // The camera signals the end of a calibration step; a synchronous caller waits for it.
    bool SignalEnd();
    void ResetEnd();
    // Waits for the end or up to `boundMs` on the clock, dispatching the calling thread's
    // messages meanwhile. 1: ended (or a quit message arrived, which is posted again for the
    // caller's own loop); 0: the bound passed or the wait failed.
    int WaitWithMessageLoop(uint32_t boundMs, uint32_t sliceMs);
    // A synchronous caller's wait: the calibration's time-out plus a grace, or the longest wait
    // when it has no time-out, so no caller is held forever when no frames come.
    int WaitForSynchronousEnd(uint32_t timeoutMs, const BalanceEnvironment& environment);

private:
    const int32_t m_acceptCount;
    const CPartClock& m_clock;
    std::unique_ptr<platform::Event> m_event;
    std::atomic<bool> m_calibrating{false};
    std::atomic<bool> m_requested{false};
    std::atomic<bool> m_accepted{false};
    std::atomic<int32_t> m_framesToPass{0};
    std::atomic<uint32_t> m_startMs{0};
    std::atomic<uint32_t> m_timeoutMs{0};
};
