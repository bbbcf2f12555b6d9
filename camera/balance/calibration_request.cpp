/*
 * Tracks one calibration from request to end with atomic flags and an event. Start arms a frame
 * countdown, NotifyFrame accepts the request when it runs out, and ReadyToCalibrate then turns
 * true until Stop. A synchronous caller sleeps on the event in short slices, so its messages are
 * still handled.
 */
#include "camera/balance/calibration_request.h"

#include "camera/balance/balance_types.h"
#include "camera/core/part_clock.h"
#include "platform/message_queue.h"

CCalibrationRequest::CCalibrationRequest(int32_t acceptCount, const CPartClock& clock)
    : m_acceptCount(acceptCount), m_clock(clock), m_event(platform::Event::create(false, false)) {}

CCalibrationRequest::~CCalibrationRequest() = default;

void CCalibrationRequest::Start(uint32_t timeoutMs) {
    if (m_calibrating.load()) return;
    // The frame count and acceptance are in place before the live-frame thread sees the request.
    m_accepted = false;
    m_framesToPass = m_acceptCount;
    m_timeoutMs = timeoutMs;
    m_startMs = m_clock.NowMs();
    m_requested = true;
    m_calibrating = true;
}

void CCalibrationRequest::Stop() {
    m_requested = false;
    m_accepted = false;
    m_timeoutMs = 0;
    m_calibrating = false;
}

void CCalibrationRequest::NotifyFrame() {
    // Only the step that lands exactly on 0 accepts: with a count of 3, the third frame does, and
    // later frames go below 0 without effect.
    if (m_requested.load() && m_framesToPass.fetch_sub(1) - 1 == 0) m_accepted = true;
}

bool CCalibrationRequest::TimedOut() const {
    const uint32_t timeout = m_timeoutMs.load();
    // Unsigned subtraction survives the clock's wrap: start 0xFFFFFFF0 and now 0x10 give 32 ms.
    return timeout != 0 && m_clock.NowMs() - m_startMs.load() >= timeout;
}

bool CCalibrationRequest::SignalEnd() { return m_event && m_event->set(); }

void CCalibrationRequest::ResetEnd() {
    if (m_event) m_event->reset();
}

int CCalibrationRequest::WaitWithMessageLoop(uint32_t boundMs, uint32_t sliceMs) {
    if (!m_event) return 0;
    const uint32_t start = m_clock.NowMs();
    for (;;) {
        const uint32_t result = platform::waitForSingleObject(*m_event, sliceMs);
        if (result == platform::kWaitObject0) return 1;
        if (result != platform::kWaitTimeout) return 0;
        platform::Message message;
        while (platform::peekMessage(message, true)) {
            if (message.message == platform::kMsgQuit) {
                // The caller's own loop must still see the quit.
                platform::postQuitMessage(static_cast<int>(message.wparam));
                return 1;
            }
            platform::dispatchMessage(message);
        }
        // Checked only after a slice has expired and the queue is drained, so the wait can overrun
        // the bound by a slice plus the time spent in message handlers.
        if (m_clock.NowMs() - start >= boundMs) return 0;
    }
}

int CCalibrationRequest::WaitForSynchronousEnd(uint32_t timeoutMs, const BalanceEnvironment& environment) {
    // With the default environment, a time-out of 3000 gives 8000 ms, and none gives 60000 ms.
    const uint32_t bound = timeoutMs != 0 ? timeoutMs + environment.syncGraceMs : environment.syncWaitMs;
    return WaitWithMessageLoop(bound, environment.waitSliceMs);
}
