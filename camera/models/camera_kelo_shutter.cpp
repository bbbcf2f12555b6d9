// The monochrome model's light-path shutter: a change is requested, the head reports when the
// shutter has moved, and a one-shot timer ends a change that never reports.
#include "board/boards/virtual_camera.h"
#include "camera/core/func_enable_tables.h"
#include "camera/models/camera_kelo.h"

namespace {

constexpr int32_t kParamShutter = 87;
constexpr int32_t kParamShutterCount = 88;
constexpr tagCAM_ERROR kErrorShutterBusy = CAM_ERROR_NOT_ENABLED;
constexpr tagCAM_ERROR kErrorShutter = static_cast<tagCAM_ERROR>(23);
constexpr uint16_t kPositionCode[3] = {0, 2, 3};

// The shutter position of the word of parameter 87.
int32_t PositionOf(uint16_t word) {
    switch (word & 3) {
    case 2: return 1;
    case 3: return 2;
    default: return 0;
    }
}

bool Changing(int32_t status) { return status >= 3 && status <= 5; }

}  // namespace

int CCameraKelo::SetLightPathShutterState(int mode, tagCAM_LIGHTPATH_SHUTTER_STATE state) {
    if (!Enabled(func_row::SetLightPathShutterState)) return 0;
    if (mode == 1) return Fail(CAM_ERROR_BAD_CALL);  // the change is reported, never waited for
    {
        std::lock_guard lock(m_callbackMutex);
        if (!m_callback) return Fail(CAM_ERROR_NO_CALLBACK);
    }
    if (state < 0 || state > 2) return Fail(kErrorShutter);
    // A change in progress refuses another; a failed one does not block a fresh request.
    int32_t previous = m_shutterStatus.load();
    do {
        if (Changing(previous)) return Fail(kErrorShutterBusy);
    } while (!m_shutterStatus.compare_exchange_weak(previous, 3 + state));

    if (m_timeoutMs.load() != 0) {
        const uint32_t id = m_timers->Start(m_timeoutMs.load(), [this](uint32_t timerId) { ShutterTimedOut(timerId); });
        if (id == 0) {
            m_shutterStatus = previous;
            return Fail(CAM_ERROR_TIMER);
        }
        m_timers->Stop(m_shutterTimer.exchange(id));
    }
    if (!m_board) return 1;
    const tagYULRESULT result = m_board->SetCameraParam(static_cast<tagE_PRMID>(kParamShutter), &kPositionCode[state], 2);
    if (result != YUL_SUCCESS) {
        m_timers->Stop(m_shutterTimer.exchange(kNoShutterTimer));
        m_shutterStatus = previous;
        return FailBoard(result);
    }
    return 1;
}

int CCameraKelo::GetLightPathShutterState(int mode, tagCAM_LIGHTPATH_SHUTTER_STATE* state) {
    if (!Enabled(func_row::GetLightPathShutterState)) return 0;
    if (mode == 0) return Fail(CAM_ERROR_BAD_CALL);
    if (!state) return Fail(CAM_ERROR_REFUSED);
    uint16_t word = 0;
    if (!ReadCameraWord(kParamShutter, &word)) return 0;
    const int32_t position = PositionOf(word);
    // A change whose report went missing is over once the shutter stands where it was sent.
    int32_t status = m_shutterStatus.load();
    if (Changing(status) && position == status - 3 && m_shutterStatus.compare_exchange_strong(status, position)) {
        m_timers->Stop(m_shutterTimer.exchange(kNoShutterTimer));
        status = position;
    }
    *state = static_cast<tagCAM_LIGHTPATH_SHUTTER_STATE>(status == position ? position : status);
    return 1;
}

int CCameraKelo::GetLightPathShutterCounter(int mode, uint32_t* count) {
    if (!Enabled(func_row::GetLightPathShutterCounter)) return 0;
    if (mode == 0) return Fail(CAM_ERROR_BAD_CALL);
    if (!count) return Fail(CAM_ERROR_REFUSED);
    if (!m_board) return 1;
    uint16_t words[2] = {};
    int32_t bytes = sizeof words;
    const tagYULRESULT result = m_board->GetCameraParam(static_cast<tagE_PRMID>(kParamShutterCount), words, &bytes);
    if (result != YUL_SUCCESS) return FailBoard(result);
    *count = uint32_t{words[0]} | (uint32_t{words[1]} << 16);
    return 1;
}

// The head's report that the shutter has moved.
void CCameraKelo::CompleteLightPathShutterChange() {
    m_timers->Stop(m_shutterTimer.exchange(kNoShutterTimer));
    const int32_t status = m_shutterStatus.load();
    m_shutterStatus = Changing(status) ? status - 3 : 6;
}

void CCameraKelo::SetErrorLightPathShutter() { m_shutterStatus = 6; }

void CCameraKelo::ShutterTimedOut(uint32_t timerId) {
    uint32_t expected = timerId;
    if (!m_shutterTimer.compare_exchange_strong(expected, kNoShutterTimer)) return;
    int32_t status = m_shutterStatus.load();
    if (!Changing(status) || !m_shutterStatus.compare_exchange_strong(status, 6)) return;
    Fail(kErrorShutter);
    RaiseReport(CAM_CB_LIGHTPATH_SHUTTER, 0, kErrorShutter);
}
