// The camera connection: probe, image-transfer block, creation and initialisation, live view,
// closing, and the dispatch of the driver's reports.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "controller/core/camera_manager.h"
#include "controller/support/controller_log.h"
#include "controller/support/reports.h"
#include "controller/support/string_ids.h"
#include "platform/ticks.h"

namespace controller {

namespace {
// Least time between two boxes that OnErrorCallback shows for codes 108 to 112, in milliseconds of
// platform::tickCount.
constexpr uint32_t kErrorBoxIntervalMs = 10'000;
}

// Looks the code up row by row: 111 gives IDS_TEMPERATURE_HIGH, 110 gives IDS_TEMPERATURE_LOW. A
// code without a row, such as 148, gets IDS_CAMERA_ERROR_RESTART, and InitializeCamera compares
// with that value to tell that there is no specific text.
uint32_t CameraErrorMessage(int32_t code) {
    static constexpr struct {
        int32_t code;
        uint32_t message;
    } kTable[] = {{108, IDS_TEMPERATURE_HIGH},     {111, IDS_TEMPERATURE_HIGH},    {109, IDS_TEMPERATURE_LOW},
                  {110, IDS_TEMPERATURE_LOW},      {112, IDS_TEMPERATURE_LOW},     {107, IDS_WRONG_CAMERA},
                  {115, IDS_ATX_POWER},            {145, IDS_FIRMWARE_INCOMPLETE}, {147, IDS_FIRMWARE_RESTART}};
    for (const auto& row : kTable)
        if (row.code == code) return row.message;
    return IDS_CAMERA_ERROR_RESTART;
}

// The helper is made first and dropped again when the camera can't be created, so no helper is
// left behind without a camera.
int CCameraManager::createCamera(const char* name) {
    m_helper = MakeCameraHelper(name);
    m_camera = CAM_CreateCameraEx(name, 1);
    if (m_camera == nullptr) m_helper.reset();
    return m_camera != nullptr ? 1 : 0;
}

int CCameraManager::deleteCamera() {
    // The helper receives the camera's reports: it goes only once the camera has gone.
    const int result = CAM_DeleteCameraEx(m_camera, 1);
    // A refused delete leaves handle and helper as they were, since the camera may still be
    // reporting.
    if (!result) return 0;
    m_helper.reset();
    m_camera = nullptr;
    return result;
}

// Tries each camera found by creating and deleting it. Returns 0 when all went well, otherwise the
// string id of the message to show.
uint32_t ProbeCamerasAtStart() {
    CameraNameTable names{};
    if (!EnumCameras(names)) {
        tagCAM_ERROR error = 0, detail = 0;
        CAM_EST_GetDetailErrorEx(nullptr, 1, &error, &detail);
        WriteLog(1, "camera enumeration failed: " + std::to_string(error) + "," + std::to_string(detail));
        return IDS_DRIVER_NOT_INSTALLED;
    }
    if (names[0][0] == '\0') return IDS_CABLE_NOT_CONNECTED;
    // An empty name ends the list, and at most two are tried. Each camera is deleted before the
    // next is created, so none is held when 0 is returned.
    for (int i = 0; i < 2; ++i) {
        if (names[size_t(i)][0] == '\0') break;
        CAM_HANDLE camera = CAM_CreateCameraEx(names[size_t(i)].data(), 1);
        if (camera == nullptr) return IDS_CAMERA_OBJECT_FAILED;
        if (!CAM_DeleteCameraEx(camera, 1)) return IDS_TERMINATE_CAMERA_FAILED;
    }
    return 0;
}

// Turns the result round: 0 means success from ProbeCamerasAtStart, while here 1 does.
int CCameraManager::ProbeCameras() {
    const uint32_t failure = ProbeCamerasAtStart();
    if (failure != 0) {
        ReportMessage(1, failure, kShowBox);
        return 0;
    }
    return 1;
}

// dataSize works both ways: it gives the size for a new block and comes back with the size of one
// that already existed. A failure return undoes nothing; DisconnectImageTransfer releases what was
// opened.
int CCameraManager::ConnectImageTransfer(uint32_t* dataSize) {
    transfer::CZephSharedMemory& memory = block();
    if (memory.Open()) {
        // The block another program made may not have the default size: report what it holds.
        *dataSize = uint32_t(std::min<size_t>(memory.DataSize(), UINT32_MAX));
    } else if (!memory.Create(*dataSize)) {
        ReportMessage(1, IDS_SHARED_MEMORY_CREATE_FAILED, kShowBox);
        return 0;
    } else {
        ReportMessage(2, IDS_SHARED_MEMORY_CREATED, 0);
    }
    // Clears signals left from earlier use of the block. The loop relies on the event constants
    // being consecutive from kEventRequest to kEventStartAck; one added outside that range would
    // not be reset.
    for (int e = transfer::kEventRequest; e <= transfer::kEventStartAck; ++e) memory.ResetEvent(e);
    if (!liveEvents().Create()) {
        ReportMessage(1, IDS_SHARED_MEMORY_CREATE_FAILED, kShowBox);
        return 0;
    }
    if (!memory.SetFlags(transfer::kFlagController)) {
        ReportMessage(1, IDS_SHARED_MEMORY_WRITE_FAILED, kShowBox);
        return 0;
    }
    uint8_t flags = 0;
    if (!memory.GetField(transfer::kFieldFlags, &flags)) {
        ReportMessage(1, IDS_SHARED_MEMORY_READ_FAILED, kShowBox);
        return 0;
    }
    // Kept for closing: DisconnectImageTransfer writes the close command only when this is set.
    m_startedByTwain = (flags & transfer::kFlagTwainSource) ? 1 : 0;
    ReportMessage(2, m_startedByTwain ? IDS_CALLER_IS_TWAIN : IDS_CALLER_IS_MANAGER, 0);
    // Reader commands are sent from a thread of their own, so that the report thread never
    // waits for the reader.
    m_sender = std::make_unique<transfer::AsyncCommandSender>(memory, m_context.timeouts.readerAckMs);
    // A sender that can't start doesn't fail the connection. m_sender is then empty, so its users
    // must test it first.
    if (!m_sender->start()) m_sender.reset();
    return 1;
}

// Runs in a fixed order: block, camera, callback, start of initialisation, wait for report 0,
// final settings. A return of 0 leaves the finished steps in place for CloseCamera to take down.
int CCameraManager::InitializeCamera(CZephControllerView* view) {
    m_view = view;
    uint32_t bufferSize = settings().recordBufferSize;
    if (!ConnectImageTransfer(&bufferSize)) return 0;
    settings().recordBufferSize = bufferSize;
    if (!createCamera(m_cameraName)) {
        ReportMessage(1, IDS_CAMERA_OBJECT_FAILED, 0);
        ReportTwoMessages(1, IDS_CAMERA_CREATE_FAILED, IDS_DRIVER_NOT_INSTALLED, kShowBox);
        return 0;
    }
    // Registered before CAM_InitCameraEx because completion arrives as a report. The driver gets
    // this as its context pointer, so the manager must stay alive as long as reports can come.
    if (!m_helper->RegisterCallback(m_camera, &CCameraManager::CameraReportCallback, this)) {
        ReportMessage(1, IDS_CALLBACK_REGISTER_FAILED, kShowBox);
        return 0;
    }
    // Must come before the start call: report 0 may arrive at once, and a later reset would wipe
    // out its signal and make the wait below time out.
    liveEvents().Reset(kLiveInit);
    if (!CAM_InitCameraEx(m_camera, 0, reinterpret_cast<void*>(intptr_t{1}))) {
        tagCAM_ERROR error = 0;
        CAM_GetLastErrorEx(m_camera, 1, &error);
        const uint32_t message = CameraErrorMessage(error);
        if (message != IDS_CAMERA_ERROR_RESTART) ReportErrorWithCode(1, message, error, kShowBox);
        else ReportTwoMessages(1, IDS_CAMERA_CREATE_FAILED, IDS_DRIVER_NOT_INSTALLED, kShowBox);
        return 0;
    }
    if (!liveEvents().Wait(m_context.timeouts.initializeMs, kLiveInit)) {
        ReportMessage(1, IDS_INIT_TIMEOUT, 0);
        host().ShowMessageText("Initialize timeout.");
        return 0;
    }
    // Report 0 says only that initialisation ended; the outcome is read here. Code 148 lets the
    // user go on, any other non-zero code fails. By now OnInitializeCallback has set
    // m_initialised, so CloseCamera takes its full path even after a failure here.
    tagCAM_ERROR error = 0;
    CAM_GetLastErrorEx(m_camera, 1, &error);
    if (error == 148) {
        if (!host().AskYesNo(IDS_FIRMWARE_COMBINATION)) return 0;
    } else if (error != 0) {
        ReportErrorWithCode(1, CameraErrorMessage(error), error, kShowBox);
        return 0;
    }
    m_helper->FinishInitialize(m_camera, 1);
    const CaptureSettings& s = settings();
    // The length comes from the settings, so m_movieCompression must have room for at least as
    // many elements.
    std::copy(s.movieCompression.begin(), s.movieCompression.end(), m_movieCompression);
    if (IsSuccessorModel()) {
        const auto& t = s.externalTrigger;
        SetExternalTriggerCondition(t[0], t[1], t[2], t[3]);
    }
    return 1;
}

// ---- reports ----

void CCameraManager::CameraReportCallback(void*, tagCAM_CALLBACK_ID id, uint32_t param, intptr_t value,
                                          tagCAM_ERROR error, void* manager) {
    static_cast<CCameraManager*>(manager)->DispatchReport(id, param, value, error);
}

// Keeps the report in the m_currentReport members while its handler runs. Handlers run on the
// calling thread, so one that waits, as OnLiveViewCallback does, holds the caller up.
void CCameraManager::DispatchReport(tagCAM_CALLBACK_ID id, uint32_t param, intptr_t value, tagCAM_ERROR error) {
    m_currentReportId = id;
    m_currentReportParam = param;
    m_currentReportError = error;
    // No exception may travel back into the driver that made the call; it is logged, and the
    // members below are still reset.
    try {
        switch (id) {
        case 0: OnInitializeCallback(); break;
        case 1: OnErrorCallback(); break;
        case 2: OnLiveViewCallback(); break;
        case 3:
            if (param == 0 || param == 1) OnStillCaptureCallback(int(param));
            else if (param == 2) PostCameraNotice(error, kNoticeBackgroundExposure);
            break;
        case 4: OnWhiteBalanceDone(error); break;
        case 5: OnBlackBalanceDone(error); break;
        case 6: OnOneTimeAeDone(error); break;
        case 7:
            // The value is the address of the camera's cell that holds the recorded frame's address.
            OnRecordCallback(value != 0 ? *reinterpret_cast<uint8_t* const*>(value) : nullptr);
            break;
        case 8:
            if (value != 0) SetRecordEndReason(2);
            break;
        case 9:
        case 10: {
            // Reports 9 and 10 may come in either order, and recording is complete once both have.
            // fetch_or returns the old bits, so the new one is added again: 10 first gives 0|2 =
            // 2, then 9 gives 2|1 = 3. A repeated 9 stays at 1. The bits are cleared before
            // OnRecordComplete, ready for the next recording.
            const int32_t seen = m_recordEventsSeen.fetch_or(id == 9 ? 1 : 2) | (id == 9 ? 1 : 2);
            if (seen == 3) {
                m_recordEventsSeen = 0;
                OnRecordComplete();
                if (IsSuccessorModel()) {
                    int in = 0, out = 0, enable = 0;
                    int32_t delay = 0;
                    GetExternalTriggerCondition(&in, &out, &delay, &enable);
                    SetExternalTriggerCondition(in, out, delay, enable);
                    ApplyLiveTriggerState();
                }
            }
            break;
        }
        case 11: OnExternalTriggerInput(error); break;
        case 12: OnCameraShutterEvent(); break;
        case 13: PostCameraNotice(error, kNoticeStillExposureEnd); break;
        default: break;
        }
    } catch (...) {
        WriteLog(1, "a report handler failed");
    }
    // Marks that no report is being handled. Zero would not do for the id, as 0 is the
    // initialisation report; 20 is no case of the switch.
    m_currentReportId = 20;
    m_currentReportParam = 0xFFFFFFFFu;
    m_currentReportError = 0;
}

int CCameraManager::OnInitializeCallback() {
    ReportMessage(2, IDS_INIT_CALLBACK_RECEIVED, 0);
    // Set before the signal, so that the thread released in InitializeCamera finds it already set.
    m_initialised = 1;
    liveEvents().Signal(kLiveInit);
    return 1;
}

int CCameraManager::SwitchLiveView(int on) {
    if (m_view == nullptr) return 0;
    if (!on) {
        // Set before the driver is asked to stop, so that a frame report arriving meanwhile
        // returns without requesting another frame.
        m_view->liveStopped = 1;
        ReportMessage(3, IDS_SEND_PREVIEW_STOP, 0);
        if (!CAM_LV_StopMovieEx(m_camera, 1)) return 0;
        // The live-view thread must have let go of the buffers before the caller reuses them.
        const uint64_t start = platform::tickCount64();
        while (m_view->drawing != 0 && platform::tickCount64() - start < m_context.timeouts.liveStopMs) platform::sleepMs(2);
        // Both loops count from the same start, so together they wait about liveStopMs at most,
        // not twice that.
        liveEvents().Signal(kLiveStop);
        while (m_view->framePending != 0 && m_view->drawing != 0 &&
               platform::tickCount64() - start < m_context.timeouts.liveStopMs)
            platform::sleepMs(2);
        if (m_view->drawing != 0) {
            ReportMessage(3, IDS_LIVE_STOP_TIMEOUT, 0);
            return 0;
        }
        m_liveRequests = 0;
        return 1;
    }
    // While closing, a start request counts as done although nothing is started.
    if (m_closing) return 1;
    m_view->liveStopped = 0;
    ReportMessage(3, IDS_SEND_PREVIEW_START, 0);
    // Index and request count are set before the start call because the first frame report may
    // arrive before it returns. Index 0 must match the buffer passed below.
    m_liveBufferIndex = 0;
    m_liveRequests = 1;
    if (!m_helper || !m_helper->StartLiveView(m_camera, 0, m_view->Buffer(0))) {
        m_liveRequests = 0;
        return 0;
    }
    return 1;
}

// Needs m_helper and m_view to be set, as neither is tested here. The request is counted only once
// the driver has accepted it; a refusal is logged and not retried.
void CCameraManager::continueLive(int bufferIndex) {
    if (!m_helper->ContinueLiveView(m_camera, 0, m_view->Buffer(bufferIndex))) {
        ReportMessage(1, IDS_LIVE_CONTINUE_FAILED, 0);
        LogLastError(4);
        return;
    }
    m_liveRequests += 1;
}

// Hands one frame to the live-view side: signals kLiveFrameReady, waits for kLiveFrameAck, then
// requests the next frame. Each handled report takes one from m_liveRequests and continueLive adds
// one back. After a failed draw no further frame is requested.
int CCameraManager::OnLiveViewCallback() {
    WriteLog(4, "LVCallBack CallBack returned");
    if (m_view == nullptr) return 0;
    m_view->framePending = 1;
    if (m_view->liveStopped == 1) return 1;
    m_previousDisplayMode = m_view->displayMode;
    liveEvents().Signal(kLiveFrameReady);
    const int index = m_liveBufferIndex;
    m_liveRequests -= 1;
    if (!liveEvents().Wait(m_context.timeouts.liveAckMs, kLiveFrameAck)) {
        // The frame is dropped, but live view goes on: the same buffer is handed back.
        WriteLog(4, "LV_CallBack left on time-out");
        if (m_view->liveStopped == 0) continueLive(index);
        return 0;
    }
    if (!m_view->drawnOk) {
        WriteLog(4, "Failed to draw the live data!");
        host().SetPreviewState(0, 0, 0);
        return 0;
    }
    ReportMessage(3, IDS_PREVIEW_CALLBACK, 0);
    // Goes round three buffers, 0, 1, 2 and back to 0, since (2 + 1) % 3 = 0. The view must
    // provide all three.
    const int next = (index + 1) % 3;
    m_liveBufferIndex = next;
    // Tested again because live view may have been stopped during the wait.
    if (m_view->liveStopped != 0) return 1;
    m_view->frameCount += 1;
    continueLive(next);
    return 1;
}

int CCameraManager::OnErrorCallback() {
    tagCAM_ERROR error = 0;
    if (!CAM_GetLastErrorEx(m_camera, 1, &error)) {
        ReportErrorWithCode(1, IDS_CAMERA_ERROR_RESTART, error, kShowBox);
        return 1;
    }
    if (error == 106) {
        ReportMessage(1, IDS_CABLE_NOT_CONNECTED, kShowBox);
    } else if (error >= 108 && error <= 112) {
        const uint32_t now = platform::tickCount();
        // The unsigned difference stays right when the tick counter wraps: from 4294965296 to 3000
        // is 5000 ms, so no box yet. The flag lets the first box through at any tick. Codes 108 to
        // 112 share this one timer, but the preview state is set on every such report.
        if (!m_errorBoxShown || uint32_t(now - m_lastErrorBoxTick) >= kErrorBoxIntervalMs) {
            ReportErrorWithCode(1, CameraErrorMessage(error), error, kShowBox);
            m_errorBoxShown = true;
            m_lastErrorBoxTick = now;
        }
        host().SetPreviewState(0, 0, 0);
    } else {
        ReportErrorWithCode(1, IDS_CAMERA_ERROR_RESTART, error, kShowBox);
    }
    return 1;
}

void CCameraManager::OnOneTimeAeDone(int32_t error) {
    host().PostFrameNotice(kNoticeOneTimeAeDone, error);
    // Live view resumes with the current buffer, not the next one. The tests cover the two
    // pointers continueLive needs.
    if (error == 0 && m_view != nullptr && m_view->liveStopped == 0 && m_helper) continueLive(m_liveBufferIndex);
}

void CCameraManager::OnWhiteBalanceDone(int32_t error) { host().PostFrameNotice(kNoticeWhiteBalanceDone, error); }
void CCameraManager::OnBlackBalanceDone(int32_t error) { host().PostFrameNotice(kNoticeBlackBalanceDone, error); }
void CCameraManager::OnExternalTriggerInput(int32_t flag) {
    ReportMessage(2, IDS_EXTERNAL_TRIGGER_RECEIVED, 0);
    if (flag == 0) host().PostFrameNotice(kNoticeExternalTrigger, 0);
}
void CCameraManager::OnCameraShutterEvent() { liveEvents().Signal(kLiveShutter); }
// Takes the value first and the code second, the reverse of PostFrameNotice.
void CCameraManager::PostCameraNotice(int32_t value, int code) {
    if (code == kNoticeBackgroundExposure) host().ControlCaptureProgress(kProgressCaption, IDS_CAPTURING_BACKGROUND);
    host().PostFrameNotice(code, value);
}

void CCameraManager::LogLastError(int level) {
    tagCAM_ERROR error = 0, detail = 0;
    if (CAM_GetLastErrorEx(m_camera, 1, &error)) WriteLog(level, "### CAM_GetLastErrorEx ### err = " + std::to_string(error));
    // This call overwrites error, so the two log lines may show different codes.
    if (CAM_EST_GetDetailErrorEx(m_camera, 1, &error, &detail))
        WriteLog(level, "### CAM_EST_GetDetailErrorEx ### err = " + std::to_string(error) +
                            ",errDetail = " + std::to_string(detail));
}

// ---- closing ----

void CCameraManager::stopLiveIfRunning() {
    if (!IsLiveViewStopped()) {
        // A failed stop is only reported; the host is told that live view is off either way.
        if (!SwitchLiveView(0)) ReportMessage(1, IDS_STOP_PREVIEW_FAILED, 0);
        host().NotifyLiveState(0);
    }
}

int CCameraManager::DisconnectImageTransfer() {
    // The sender works on the block, so it must be stopped and gone before the block is closed.
    if (m_sender) {
        WaitForReaderIdle(m_context.timeouts.readerAckMs);
        m_sender->stop(transfer::AsyncCommandSender::kStopTimeoutMs);
        m_sender.reset();
    }
    transfer::CZephSharedMemory& memory = block();
    if (memory.IsAttached()) {
        if (m_startedByTwain) {
            const uint8_t command = transfer::kCommandClose;
            if (!memory.SetField(transfer::kFieldCommand, &command)) ReportMessage(1, IDS_SHARED_MEMORY_WRITE_FAILED, kShowBox);
        }
        memory.ClearFlags(transfer::kFlagController);  // under the block's mutex
        memory.Close();
    }
    liveEvents().Close();
    return 1;
}

// Always returns 1: failed steps are reported and closing goes on.
int CCameraManager::CloseCamera() {
    m_shutterPause.RunNow();
    // Without a camera the block may still be open, as InitializeCamera connects it before
    // creating the camera.
    if (m_camera == nullptr) {
        DisconnectImageTransfer();
        return 1;
    }
    if (m_initialised) {
        // Capture is stopped before live view, and both while the camera still exists, because
        // stopping needs its handle.
        if (m_captureRunning && !StopCapture(1, 1)) ReportMessage(1, IDS_STOP_TRANSFER_FAILED, 0);
        host().ControlCaptureProgress(kProgressHide, 0);
        stopLiveIfRunning();
    }
    // The camera is deleted before the block is let go: it may still be writing into it.
    if (!deleteCamera()) ReportMessage(1, IDS_DELETE_CAMERA_FAILED, 0);
    DisconnectImageTransfer();
    m_initialised = 0;
    return 1;
}

}  // namespace controller
