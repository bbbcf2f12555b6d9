// Board messages to camera events, the task handlers, and the report path to the application.
#include <chrono>
#include <thread>

#include "board/boards/virtual_camera.h"
#include "camera/core/error_converter.h"
#include "camera/exposure/exposure_controller_core.h"
#include "camera/models/camera_zeph.h"
#include "camera/recorder/video_recorder.h"
#include "platform/thread.h"

namespace {

constexpr uint32_t kLinkFrameBytes = 8196;

double MillisecondClock() {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

}  // namespace

// ---------------------------------------------------------------- board thread

tagYULRESULT CCameraZeph::PreCameraBoardCallback(uint32_t message, YUL_PARAM wparam, YUL_PARAM lparam,
                                                 void* pointer1, void* pointer2, void* user) {
    auto* camera = static_cast<CCameraZeph*>(user);
    return camera ? camera->CameraBoardCallback(message, wparam, lparam, pointer1, pointer2) : YUL_FAILED;
}

tagYULRESULT CCameraZeph::CameraBoardCallback(uint32_t message, YUL_PARAM wparam, YUL_PARAM, void*, void* pointer2) {
    const auto event = [&](int32_t index) {
        SendEvent(index, static_cast<int32_t>(wparam), pointer2);
        return YUL_SUCCESS;
    };
    switch (message) {
    case 0:
    case 11: ExecCameraInitComplete(); return YUL_SUCCESS;
    case 1: return event(1);
    case 2: ExecCaptureCompleteSingle(); return YUL_SUCCESS;
    case 3: ExecCaptureCompleteShift(); return YUL_SUCCESS;
    case 4: return event(4);
    case 5: return event(5);
    case 6: return event(6);
    case 7:
    case 8:
    case 9:
    case 10: return event(static_cast<int32_t>(message));
    case 13: return event(11);
    case 14: return event(13);
    case 15: return event(12);
    case YUL_MSG_PACKET_DONE: {
        {
            std::lock_guard lock(m_completionTimeMutex);
            m_completionTimes[m_completionSlot] = MillisecondClock();
            m_completionSlot ^= 1;
        }
        ExecReadDataComplete(wparam);
        return YUL_SUCCESS;
    }
    default: return YUL_FAILED;
    }
}

void CCameraZeph::ExecCameraInitComplete() {
    // An initialisation under way waits for this message, and so does a firmware update.
    if (m_state.load() == E_CAMSTATE_INITIALIZING || m_updateStep.load() != 0) SendEvent(0, 0, nullptr);
}

void CCameraZeph::ExecReadDataComplete(YUL_PARAM frameNumber) {
    switch (m_state.load()) {
    case E_CAMSTATE_LIVE:
    case E_CAMSTATE_RECORDING: ExecLVReadDataComplete(frameNumber); break;
    case E_CAMSTATE_STILL: ExecSIAReadDataComplete(); break;
    default: break;
    }
}

// ---------------------------------------------------------------- task thread

int32_t CCameraZeph::ExecEventFunc(int32_t handler, int32_t, int32_t, void*) {
    switch (handler) {
    case 1:
        if (m_updateStep.load() != 0) {
            ExecUpdateStep();
            return YULN_STAY;
        }
        return meExecInitComplete();
    case 2: return meErrorHappen();
    case 3: return meExecLV1FrameComplete();
    case 4: return meExecSIAAllShiftedImageComplete();
    case 5: return meExecEXTTrigger();
    case 6: return meExecSIACaptureDarkStart();
    case 7: return meExecLighgtPathShutter();
    case 12: m_linkOpen = 1; return YULN_STAY;
    case 13: RaiseReport(CAM_CB_LNK_FRAME_SENT, 0, CAM_ERROR_NONE); return YULN_STAY;
    case 14: RaiseReport(CAM_CB_LNK_FRAME_RECEIVED, 0, CAM_ERROR_NONE); return YULN_STAY;
    case 8:
    case 9:
    case 10:
    case 11: ExecUpdateStep(); return YULN_STAY;
    default: return YULN_STAY;
    }
}

int32_t CCameraZeph::meErrorHappen() {
    int32_t code = 0;
    tagCAM_ERROR error = CAM_ERROR_CAMERA_UNKNOWN, detail = CAM_DETAIL_NONE;
    const tagYULRESULT result = m_board ? m_board->GetCameraError(&code) : YUL_NOT_READY;
    if (result != YUL_SUCCESS) {
        m_errorConverter->ConvertCameraBoardFuncError(result, &error, &detail);
    } else {
        m_errorConverter->ConvertCameraError(code, &error, &detail);
    }
    if (error == 116) SetErrorLightPathShutter();
    RaiseReport(CAM_CB_ERROR, 0, error);
    return YULN_STAY;
}

int32_t CCameraZeph::meExecEXTTrigger() {
    RaiseReport(CAM_CB_EXTERNAL_TRIGGER, 0, CAM_ERROR_NONE);
    return YULN_STAY;
}

int32_t CCameraZeph::meExecSIACaptureDarkStart() {
    RaiseReport(CAM_CB_SIA_CAPTURE_COMPLETE, 2, CAM_ERROR_NONE);
    return YULN_STAY;
}

int32_t CCameraZeph::meExecLighgtPathShutter() {
    CompleteLightPathShutterChange();
    RaiseReport(CAM_CB_LIGHTPATH_SHUTTER, 0, CAM_ERROR_NONE);
    return YULN_STAY;
}

// ---------------------------------------------------------------- reports

void CCameraZeph::RaiseReport(tagCAM_CALLBACK_ID id, uint32_t param, tagCAM_ERROR error, void* pointer1) {
    ReserveReportAbove(static_cast<uint32_t>(id), static_cast<YUL_PARAM>(param), static_cast<YUL_PARAM>(error),
                       pointer1, this, 1);
}

tagYULRESULT CCameraZeph::DummyCallbackFunc(uint32_t id, YUL_PARAM param, YUL_PARAM error, void* pointer1,
                                            void* pointer2, void* camera) {
    auto* self = static_cast<CCameraZeph*>(camera);
    if (!self) return YUL_FAILED;
    return self->OnReport(id, param, error, pointer1, pointer2);
}

// The application's code: if the camera lets the report thread go while it is in there (a stop
// that outwaited its bound), the thread ends as the callback returns, without coming back.
void CCameraZeph::CallApplication(CAM_CALLBACK_FUNC callback, tagCAM_CALLBACK_ID report, uint32_t param,
                                  intptr_t data, tagCAM_ERROR error, void* user) {
    platform::callOutsideOwner([&] { callback(this, report, param, data, error, user); });
}

tagYULRESULT CCameraZeph::OnReport(uint32_t id, YUL_PARAM param, YUL_PARAM errorValue, void* pointer1, void*) {
    if (id > 19) return YUL_FAILED;
    auto error = static_cast<tagCAM_ERROR>(errorValue);
    // While the camera exits its board is stopping: the camera's own follow-up work is skipped.
    const bool exiting = m_exiting.load();
    if (id == CAM_CB_INIT_COMPLETE && (error == CAM_ERROR_NONE || error == 148) &&
        m_state.load() == E_CAMSTATE_READY && !exiting) {
        const bool applied = WarmupDMA() && InitDefaultZeph();
        if (error == 148) {
            Fail(error);
        } else if (!applied) {
            error = static_cast<tagCAM_ERROR>(static_cast<int32_t>(m_errorPair.load() >> 32));
        }
    }
    CAM_CALLBACK_FUNC callback = nullptr;
    void* user = nullptr;
    {
        std::lock_guard lock(m_callbackMutex);
        callback = m_callback;
        user = m_callbackUser;
    }
    if (!callback) return YUL_SUCCESS;

    auto report = static_cast<tagCAM_CALLBACK_ID>(id);
    auto reportParam = static_cast<uint32_t>(param);
    intptr_t data = m_reportData.load();
    bool recordedFrame = false;
    switch (report) {
    case CAM_CB_LV_FRAME_READY: {
        uint8_t* destination = nullptr;
        {
            std::lock_guard lock(m_live.Lock());
            destination = m_live.destination;
        }
        if (m_recording.IsBuffer(destination)) {
            if (m_recording.Stopping() || !m_recording.Active()) return YUL_FAILED;
            report = CAM_CB_REC_FRAME;
            reportParam = 0;
            m_recording.ReportedFrame() = {destination, SetRecInformation()};
            data = reinterpret_cast<intptr_t>(&m_recording.ReportedFrame());
            if (m_recorder) m_recorder->SetFrameTime();
            recordedFrame = true;
        } else if (const CAM_FRAME_INFO* information = SetLvInformation()) {
            // The record's address cannot travel in the 32-bit parameter: it goes in the value.
            data = reinterpret_cast<intptr_t>(information);
        }
        break;
    }
    case CAM_CB_AE_STATUS:
        if (!SetEXPMode(1, CAM_EXP_MANUAL)) return YUL_FAILED;
        break;
    case CAM_CB_REC_FILE_EVENT:
    case CAM_CB_REC_CHANNEL_FINISHED: data = reinterpret_cast<intptr_t>(pointer1); break;
    case CAM_CB_REC_STOPPED:
        if (!exiting && !ReturnFromRecording()) error = static_cast<tagCAM_ERROR>(74);
        break;
    case CAM_CB_LNK_FRAME_RECEIVED: {
        // The bytes are the callback's only while it runs.
        auto frame = std::make_unique<uint8_t[]>(kLinkFrameBytes);
        std::fill_n(frame.get(), kLinkFrameBytes, uint8_t{0});
        uint32_t length = kLinkFrameBytes;
        if (!LnkReceiveFrame(1, frame.get(), &length)) error = static_cast<tagCAM_ERROR>(149);
        // The bytes' address goes in the pointer-sized value, as the file names of reports 8 and
        // 10 do: the 32-bit parameter cannot hold it here.
        reportParam = 0;
        data = reinterpret_cast<intptr_t>(frame.get());
        CallApplication(callback, report, reportParam, data, error, user);
        return YUL_SUCCESS;
    }
    case CAM_CB_LNK_FRAME_SENT:
        if (error != 150 && !LnkSendFrameComplete()) error = static_cast<tagCAM_ERROR>(149);
        break;
    default: break;
    }

    const bool suppressed =
        (report == CAM_CB_LV_FRAME_READY && m_live.StopRequested()) ||
        ((report == CAM_CB_SIA_CAPTURE_COMPLETE || report == CAM_CB_SIA_EXPOSURE_FINISHED) && m_still.Stopped());
    // The value is pointer-sized on our side; the application's callback takes the C interface's width.
    if (!suppressed) CallApplication(callback, report, reportParam, data, error, user);

    // A report thread let go while in the application's callback never gets here: the camera may
    // be gone by the time the callback returns.
    if (recordedFrame && !m_recording.Stopping() && !m_exiting.load() && m_recorder) {
        m_recorder->ContinueRecord(m_recording.ReportedFrame().frame);
    }
    return YUL_SUCCESS;
}

// Report 9: the camera leaves recording and brings back the live view it had before.
bool CCameraZeph::ReturnFromRecording() {
    bool returned = true;
    if (m_recording.SavedState() == E_CAMSTATE_READY) {
        // Live view was started for the recording: stop it, with a bound instead of for ever.
        const uint32_t tries = m_environment.recordStopRetries;
        uint32_t n = 0;
        while (m_state.load() == E_CAMSTATE_LIVE && n++ < tries) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        m_live.RequestStop();
        if (m_state.load() == E_CAMSTATE_RECORDING) {
            m_state = E_CAMSTATE_LIVE;
            bool stopped = false;
            for (n = 0; n < tries && !stopped; ++n) {
                stopped = StopLVMovie(1) != 0;
                if (!stopped) std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
            if (!stopped) {
                // Live view would not stop: say so rather than block every later report.
                m_state = E_CAMSTATE_READY;
                Fail(static_cast<tagCAM_ERROR>(74));
                returned = false;
            }
        }
        m_recording.SetSavedState(m_state.load());
    } else {
        m_state = m_recording.SavedState();
    }
    // The live view of the recording's start comes back: size and binning, zoom, orientation.
    const tagCAM_LV_CONDITION saved = m_recording.Condition();
    if (saved.sizeId != m_lvCondition.sizeId || saved.binning != m_lvCondition.binning) SetupBinningSize(saved);
    if (saved.zoomId != m_lvCondition.zoomId) {
        int32_t x = 0, y = 0;
        double rate = 1.0;
        SavedZoom(&x, &y, &rate);
        SetLVZoom(1, x, y, rate);
    }
    if (saved.orientation != m_lvCondition.orientation) {
        // Through the orientation of the start and back to the current one.
        const int32_t current = m_lvCondition.orientation;
        tagCAM_IP_ORIENTATION orientation = CAM_IP_ORIENT_NONE;
        int32_t option = 0;
        GetIPOrientation(1, &orientation, &option);
        SetIPOrientation(1, static_cast<tagCAM_IP_ORIENTATION>(saved.orientation), option);
        SetIPOrientation(1, static_cast<tagCAM_IP_ORIENTATION>(current), option);
    }
    return returned;
}
