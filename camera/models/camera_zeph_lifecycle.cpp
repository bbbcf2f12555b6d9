// The camera's life cycle: board choice and set-up, start-up, head initialisation with its
// time-out, teardown; and the status operations the life cycle needs (delete, time-out, callback
// registration, the error pair).
#include <cstring>
#include <new>
#include <string>

#include "board/boards/virtual_camera.h"
#include "camera/balance/black_balancer_core.h"
#include "camera/balance/focus_indicator_core.h"
#include "camera/balance/white_balancer_core.h"
#include "camera/core/coordinates_converter.h"
#include "camera/core/error_converter.h"
#include "camera/exposure/exposure_controller_core.h"
#include "camera/imageproc/image_processer_core.h"
#include "camera/models/camera_board_factory.h"
#include "camera/models/camera_zeph.h"
#include "camera/recorder/plugin.h"
#include "camera/recorder/video_recorder.h"
#include "platform/paths.h"
#include "platform/profile.h"

namespace {

// The same number serves both ways: a read gives the head's 16-bit status word, while a write to
// it is a command. Here 0 means standby, 2 operating and 10 start of the initialisation.
constexpr int32_t kParamStatus = 0;
constexpr uint32_t kEventCount = 14;
constexpr const char* kDefaultVirtualCamera = "CCameraBoardZephSimulator:Xalo";

// One state, 14 events; event e runs handler e + 1 and every result stays in state 0.
const tagEVENT_TABLE* CameraEventTable() {
    // The rows are filled once, on the first call, and static storage keeps the returned pointer
    // valid after the function returns, as the base class is given the pointer and not a copy made
    // here.
    static const auto table = [] {
        static tagEVENT_TABLE rows[kEventCount];
        // Row 0 gets the value 1 and row 13 the value 14. Event 2, which the live view sends when
        // a frame is complete, therefore finds 3 in its row.
        for (uint32_t e = 0; e < kEventCount; ++e) rows[e] = {static_cast<int32_t>(e + 1), {0, 0, 0}};
        return rows;
    }();
    return table;
}

// Two closed ranges are accepted, so 151 and 10003 pass while -1, 152 and 9999 do not.
// SetLastError and OnRegisteredCallback test an application's value with it before it is stored or
// reported.
bool ValidErrorValue(int32_t error) { return (error >= 0 && error <= 151) || (error >= 10000 && error <= 10003); }

}  // namespace

// Does no work and ignores both arguments: the camera is really brought up by InitializeCamera.
tagYULRESULT CCameraZeph::Initialize(int32_t, int32_t*) { return YUL_SUCCESS; }

// Sums the capacity and not the size of the buffers, so memory that stays reserved in an emptied
// buffer is still counted. Buffers made on first need add nothing before that.
size_t CCameraZeph::HeldBufferBytes() const {
    return m_transferBuffer.capacity() + m_softZoomBuffer.capacity() + m_decodeBuffer.capacity() +
           m_recording.HeldBytes();
}

// Can be called before each use: a buffer that already exists is kept with its contents. SetLVZoom
// calls it before it takes the live-view lock, so a lack of memory is found while live view still
// runs undisturbed.
int CCameraZeph::EnsureSoftZoomBuffer() {
    if (!m_softZoomBuffer.empty()) return 1;
    try {
        // The size is widened to size_t before 4 is added, so the sum cannot wrap in 32 bits.
        m_softZoomBuffer.assign(size_t{m_transferBufferSize} + 4, 0);
    } catch (const std::bad_alloc&) {
        return Fail(CAM_ERROR_NO_MEMORY, static_cast<tagCAM_ERROR>(1006));
    }
    return 1;
}

// The detail 1008 tells this shortage from the 1006 of the transfer and soft-zoom buffers, which
// share the same main error.
int CCameraZeph::EnsureRecordBuffers() {
    constexpr uint32_t kRecordBufferBytes = 5570560;
    return m_recording.MakeBuffers(kRecordBufferBytes) ? 1 : Fail(CAM_ERROR_NO_MEMORY, static_cast<tagCAM_ERROR>(1008));
}

// Milliseconds in 32 bits, which wrap after about 49.7 days. Callers must compare two readings by
// unsigned subtraction, as the live view does: 5 minus 4294967290 still gives the true 11 ms.
uint32_t CCameraZeph::NowMs() const {
    // An injected clock replaces the system's, so that the camera and the board, which is handed
    // the same clock in CreateCameraBoard, count the same time.
    if (m_environment.simulatorClock) return m_environment.simulatorClock->NowMs();
    return static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                     std::chrono::steady_clock::now().time_since_epoch())
                                     .count());
}

// ---------------------------------------------------------------- settings file

std::string CCameraZeph::GetIniFilePath() const {
    // A folder set in the environment wins. Otherwise the address of a function of this program
    // tells the platform which module's settings folder is wanted.
    const std::string folder = m_environment.settingsFolder.empty()
                                   ? platform::moduleSettingsFolder(reinterpret_cast<const void*>(&CreateSystemTimerService))
                                   : m_environment.settingsFolder;
    // The separator must stay a forward slash: CreateCameraBoard cuts the folder off again at the
    // last one.
    return folder + "/Camstack.ini";
}

// A missing entry gives 0. CreateCameraBoard reads the board names for the value 2 alone and takes
// the real board for other values.
int32_t CCameraZeph::ReadIniVirtualCameraEnumMode() {
    return platform::profileInt("VirtualCamera", "EnumMode", 0, GetIniFilePath());
}

// The index is part of the key, so board 0 is read from "Name0". A null or zero-sized buffer is
// refused before the file is touched; otherwise the result is 1 even if the entry could not be
// written back.
int CCameraZeph::ReadIniVirtualCameraName(int32_t index, char* text, uint32_t size) {
    if (!text || size == 0) return 0;
    const std::string key = "Name" + std::to_string(index);
    const std::string value = platform::profileString("VirtualCamera", key, kDefaultVirtualCamera, GetIniFilePath());
    // The key exists afterwards, so a user finds what to edit.
    platform::writeProfileString("VirtualCamera", key.c_str(), value.c_str(), GetIniFilePath());
    // Text too long for the buffer is cut to size - 1 characters and still ends with a zero.
    std::snprintf(text, size, "%s", value.c_str());
    return 1;
}

// Returns what follows the first colon: the default entry gives "Xalo", and "A:B:C" would give
// "B:C". Since the entry is read through ReadIniVirtualCameraName, asking for the head also writes
// the key to the file.
int CCameraZeph::ReadIniVirtualCameraHeadName(int32_t index, char* text, uint32_t size) {
    char name[260];
    if (!text || size == 0 || !ReadIniVirtualCameraName(index, name, sizeof name)) return 0;
    const char* colon = std::strchr(name, ':');
    // A value without a colon names no head: the board name is taken whole and the head is empty.
    std::snprintf(text, size, "%s", colon ? colon + 1 : "");
    return 1;
}

// A null text is stored as an empty entry. The entry sits in the same file that CreateCameraBoard
// passes to the board.
int CCameraZeph::WriteIniVirtualCameraBoard(const char* text) {
    return platform::writeProfileString("Simulator", "Board", text ? text : "", GetIniFilePath()) ? 1 : 0;
}

// ---------------------------------------------------------------- board

int CCameraZeph::CreateCameraBoard(int32_t boardIndex) {
    // Picks the board class from the settings file, makes the board and notes its kind. It does
    // not start the board, which is left to InitCameraBoard, and it leaves the error pair to its
    // caller.
    const std::string file = GetIniFilePath();
    const std::string folder = file.substr(0, file.find_last_of('/'));
    CameraBoardClass board = CameraBoardClass::Real;
    if (ReadIniVirtualCameraEnumMode() == 2) {
        char name[260];
        char head[260];
        ReadIniVirtualCameraName(boardIndex, name, sizeof name);
        ReadIniVirtualCameraHeadName(boardIndex, head, sizeof head);
        // The entry holds board and head in one text, so the head must be read before this cut
        // leaves the board's name alone in the buffer.
        if (char* colon = std::strchr(name, ':')) *colon = '\0';
        // Written before the board is made, so the entry is in place when the board receives the
        // file's path. An entry without a head leaves the earlier Board value as it was.
        if (head[0] != '\0') WriteIniVirtualCameraBoard(head);
        // Sixteen characters are compared, the full length of this literal, so a longer name that
        // starts the same way also matches. A name that fits neither this nor the 25-character
        // test below, an empty one included, selects the emulator.
        if (std::strncmp(name, "CCameraBoardGlid", 16) == 0) {
            board = CameraBoardClass::Real;
        } else if (std::strncmp(name, "CCameraBoardZephSimulator", 25) == 0) {
            board = CameraBoardClass::Simulator;
        } else {
            board = CameraBoardClass::Emulator;
        }
    }
    m_board = MakeCameraBoard(board, file, folder, m_environment.simulatorClock);
    if (!m_board) return 0;
    // The kind is asked of the finished board and not derived from the class chosen above.
    m_boardKind = m_board->GetVirtualLevel();
    return 1;
}

// Opens the board first and gives up at once if that fails. The settings after it are then tried
// in full and their refusals counted, so a single refusal makes the result YUL_FAILED and
// InitializeCamera releases everything.
tagYULRESULT CCameraZeph::InitCameraBoard(int32_t boardIndex) {
    CYulCore::SetLogFileName(".\\ZephTestLog.txt");
    int32_t index = boardIndex;
    if (m_board->Initialize(0, &index) != YUL_SUCCESS) return YUL_FAILED;
    int failures = 0;
    // The board keeps a pointer to this camera from here on, so it must be shut down before the
    // camera object goes. The two conditions below name the messages the callback is wanted for.
    failures += m_board->RegisterCallback(&CCameraZeph::PreCameraBoardCallback, this) != YUL_SUCCESS;
    failures += m_board->SetCallbackCondition(0, YUL_MSG_CAMERA_NOTIFICATION, 0, 0) != YUL_SUCCESS;
    failures += m_board->SetCallbackCondition(0, YUL_MSG_PACKET_DONE, 0, 0) != YUL_SUCCESS;
    failures += m_board->SetNumberOfChannels(2) != YUL_SUCCESS;
    failures += m_board->SetBitsPerSample(12) != YUL_SUCCESS;
    failures += m_board->SetXYZSynchronous(0) != YUL_SUCCESS;
    failures += m_board->SetSamplingMode(0) != YUL_SUCCESS;
    // Image type 1 gives a first extent. SetupLiveTransfer sets it anew for the type in use each
    // time live view starts.
    const CameraTransferGeometry live = LvGeometry(1);
    failures += m_board->SetActiveExtent(YUL_AXIS_HORIZONTAL, live.words, 0) != YUL_SUCCESS;
    failures += m_board->SetActiveExtent(YUL_AXIS_VERTICAL, live.lines, 0) != YUL_SUCCESS;
    failures += m_board->SetTimeOut(2000) != YUL_SUCCESS;
    return failures == 0 ? YUL_SUCCESS : YUL_FAILED;
}

// Both callers have already called Exit on the board before they get here, so a board class must
// accept a second Exit.
void CCameraZeph::DeleteCameraBoard() {
    if (!m_board) return;
    m_board->Exit();
    m_board.reset();
}

// Runs after DeleteCameraParts in both teardown paths, so the converters outlive the exposure,
// focus, balance and image parts. Keep that order.
void CCameraZeph::DeleteCameraCommonParts() {
    m_converter.reset();
    m_errorConverter.reset();
}

void CCameraZeph::DeleteCameraParts() {
    m_exposure.reset();
    m_focus.reset();
    m_whiteBalancer.reset();
    m_blackBalancer.reset();
    m_imageProcessor.reset();
}

// ---------------------------------------------------------------- start-up

int CCameraZeph::InitializeCamera(int32_t boardIndex, int32_t*) {
    // Releases what this call created and leaves the pair.
    auto fail = [this](tagCAM_ERROR error, tagCAM_ERROR detail) {
        // May run after a failure at several stages, so each release here has to accept something
        // not yet created. The plug-in and the task core go before the buffers and parts that
        // their work may use.
        PluginExit();
        ExitBaseClass();
        m_recorder.reset();
        m_recording.FreeBuffers();
        m_transferBuffer = {};
        m_softZoomBuffer = {};
        if (m_board) m_board->Exit();
        DeleteCameraParts();
        DeleteCameraCommonParts();
        DeleteCameraBoard();
        return Fail(error, detail);
    };
    // Lets a camera that went through Exit be started again.
    m_exiting = false;
    // Calls the member Fail and not the lambda, as nothing has been created yet that needs
    // releasing. The later details 1003, 1004 and 1006 tell which step stopped the start-up.
    if (!CreateCameraBoard(boardIndex)) return Fail(CAM_ERROR_NO_MEMORY, static_cast<tagCAM_ERROR>(1002));
    if (InitCameraBoard(boardIndex) != YUL_SUCCESS) return fail(CAM_ERROR_NO_MEMORY, static_cast<tagCAM_ERROR>(1003));
    if (!CreateCameraCommonParts() || !CreateCameraParts()) {
        return fail(CAM_ERROR_NO_MEMORY, static_cast<tagCAM_ERROR>(1004));
    }
    tagCAM_ERROR ipError = CAM_ERROR_NONE, ipDetail = CAM_DETAIL_NONE;
    // The image processor keeps its own error pair. It is read right after creation, and an error
    // found there ends the start-up with that same pair.
    m_imageProcessor->GetDetailError(&ipError, &ipDetail);
    if (ipError != CAM_ERROR_NONE) return fail(ipError, ipDetail);
    // The soft-zoom and recording buffers are made when first needed (a zoom of 4 or 8, a
    // recording), so that plain live view holds only the transfer buffer.
    try {
        m_transferBuffer.assign(size_t{m_transferBufferSize} + 4, 0);
    } catch (const std::bad_alloc&) {
        return fail(CAM_ERROR_NO_MEMORY, static_cast<tagCAM_ERROR>(1006));
    }
    // The live-view, still-capture and shift locks are members: they exist with the object.
    try {
        m_recorder = std::make_unique<CVideoRecoder>();
    } catch (const std::bad_alloc&) {
        return fail(static_cast<tagCAM_ERROR>(75), CAM_DETAIL_NONE);
    }
    // The recorder holds this camera's address as an integer, so it must be destroyed before the
    // camera, which Exit does.
    m_recorder->SetCallback(&CCameraZeph::SitCallback, reinterpret_cast<intptr_t>(this));
    if (InitYulTaskCore() != YUL_SUCCESS) return fail(CAM_ERROR_INTERNAL, CAM_DETAIL_NONE);
    // Reports run the camera's own work around the application's callback: the report thread is
    // let go only inside that callback.
    RegisterOwnCallback(&CCameraZeph::DummyCallbackFunc, this);
    // Records the converter's starting size, binning and zoom. It needs the converter, so it must
    // follow the creation of the parts.
    MemoryLVCondition();
    PluginInit();
    // A missing or malformed default curve leaves the built-in one in use.
    m_imageProcessor->ReadDefaultLUTFile(static_cast<tagCAM_IP_CONTRAST_MODE>(1));
    return 1;
}

tagYULRESULT CCameraZeph::InitYulTaskCore() {
    tagYUL_TASKCORE_BASE_PARAM param;
    GetDefaultMTBP(&param);
    param = {1, 0, 1, 0, 0, 0};
    // The table is handed over before the base class starts, so an event sent right after the
    // start finds its row.
    SetTaskTable(CameraEventTable(), 1, kEventCount);
    const bool started = InitializeBaseClass(&param) == YUL_SUCCESS;
    // Skipped when the base class did not start. The logging level below is set either way, and
    // all three results must be good.
    const bool indirect = started && SetIndirectCallCallback(1) == YUL_SUCCESS;
    const bool logging = SetLoggingLevel(YUL_LOG_OFF) == YUL_SUCCESS;
    return started && indirect && logging ? YUL_SUCCESS : YUL_FAILED;
}

// ---------------------------------------------------------------- head initialisation

int CCameraZeph::InitCamera(int mode, void* kind) {
    // Starts the initialisation and returns without waiting for its end: a 1 means that the head
    // took the command. The outcome comes later as a CAM_CB_INIT_COMPLETE report, from the
    // completion handler or from the time-out, which is why a callback must already be registered.
    if (mode != 0) return Fail(CAM_ERROR_BAD_CALL);
    {
        std::lock_guard lock(m_callbackMutex);
        if (!m_callback) return Fail(CAM_ERROR_NO_CALLBACK);
    }
    if (!Enabled(4)) return 0;
    // The pointer is not followed: its value itself is the number 0 or 1.
    const intptr_t value = reinterpret_cast<intptr_t>(kind);
    if (value != 0 && value != 1) return Fail(CAM_ERROR_REFUSED);
    m_initKind = static_cast<int32_t>(value);
    if (!m_board) return 1;

    tagYULRESULT result = YUL_SUCCESS;
    // From standby the head must be found, checked and powered first. In the other states that
    // Enabled(4) admits, these steps are passed over.
    if (m_state.load() == E_CAMSTATE_STANDBY) {
        tagE_CONFIGSTATUS configured = E_FPGA_NOT_CONFIGURED;
        result = m_board->GetFPGAConfigurationStatus(&configured);
        if (result != YUL_SUCCESS) return FailBoard(result);
        if (configured != E_FPGA_CONFIGURED) return Fail(CAM_ERROR_NO_HEAD);
        uint16_t status = 0;
        int32_t bytes = 2;
        result = m_board->GetCameraParam(kParamStatus, &status, &bytes);
        if (result != YUL_SUCCESS) return FailBoard(result);
        // Bits 4 and 5 must read binary 10. A status of 0x21 passes this and the next test, 0x31
        // fails here with 118, and 0x20 passes here but fails below with 106, because its bit 0 is
        // clear.
        if ((status & 0x30) != 0x20) return Fail(static_cast<tagCAM_ERROR>(118));
        if ((status & 0x01) == 0) return Fail(static_cast<tagCAM_ERROR>(106));
        if (!CheckHeadStatus(status)) return 0;
        result = PowerOnHead();
        if (result != YUL_SUCCESS) return FailBoard(result);
        m_powerState = CAM_POWER_OPERATING;
        // The word read before power-on is out of date now, so CheckInit gets a fresh one. The
        // byte count is set again because the first read was given a pointer to it.
        bytes = 2;
        result = m_board->GetCameraParam(kParamStatus, &status, &bytes);
        if (result != YUL_SUCCESS) return FailBoard(result);
        if (!CheckInit(status)) return 0;
    }
    if (!PreInit()) return 0;

    // Held until the head has been told to start. A timer that fires at once, or a quick
    // completion, waits here until the timer id and the state are stored; without the lock it
    // would compare against old values and be dropped.
    std::lock_guard lock(m_initMutex);
    // A time-out of 0 starts no timer, and the head may then take as long as it needs.
    if (m_timeoutMs.load() != 0) {
        const uint32_t id =
            m_timers->Start(m_timeoutMs.load(), [this](uint32_t timerId) { ExecInitCameraMmTimeOutProc(timerId); });
        if (id == 0) return Fail(CAM_ERROR_TIMER);
        m_initTimerId = id;
    }
    // The old state is kept so that a head that refuses the command leaves the camera as it was.
    const tagE_CAMSTATE previous = m_state.exchange(E_CAMSTATE_INITIALIZING);
    result = StartHeadInitialisation();
    if (result == YUL_SUCCESS) return 1;
    m_state = previous;
    // Clearing the id before the stop means that a timer already on its way no longer matches and
    // does nothing.
    m_timers->Stop(m_initTimerId.exchange(0));
    return FailBoard(result);
}

tagYULRESULT CCameraZeph::PowerOnHead() {
    const uint16_t operating = 2;
    return m_board->SetCameraParam(kParamStatus, &operating, 2);
}

tagYULRESULT CCameraZeph::StartHeadInitialisation() {
    const uint16_t start = 10;
    return m_board->SetCameraParam(kParamStatus, &start, 2);
}

// Ends an initialisation from bits 2 and 3 of the status word: 0x08 is success, 0x0C a head error,
// and the other two patterns give error 118. A status of 0x2B, for example, masks to 0x08.
int32_t CCameraZeph::meExecInitComplete() {
    std::lock_guard lock(m_initMutex);
    // The time-out has already ended this initialisation.
    if (m_state.load() != E_CAMSTATE_INITIALIZING) return YULN_STAY;
    // Common ending: the state is set before the report is raised, so that whoever handles the
    // report finds the new state.
    auto finish = [this](tagE_CAMSTATE state, tagCAM_ERROR error) {
        m_timers->Stop(m_initTimerId.exchange(0));
        m_state = state;
        RaiseReport(CAM_CB_INIT_COMPLETE, 0, error);
        return YULN_STAY;
    };
    uint16_t status = 0;
    int32_t bytes = 2;
    const tagYULRESULT result = m_board->GetCameraParam(kParamStatus, &status, &bytes);
    if (result != YUL_SUCCESS) {
        FailBoard(result);
        // The upper half of the pair holds the main error that FailBoard has just stored; the
        // report carries that half alone.
        return finish(E_CAMSTATE_NOT_INITIALIZED, static_cast<tagCAM_ERROR>(m_errorPair.load() >> 32));
    }
    if ((status & 0x0C) == 0x08) {
        // Stopped before the defaults are sent, so the time-out measures the head and not this
        // work. The second stop in finish then meets an id of 0.
        m_timers->Stop(m_initTimerId.exchange(0));
        tagCAM_ERROR error = CAM_ERROR_NONE;
        // Failed defaults or a failed version check still lead to READY; the report's error is
        // what tells the application.
        if (!SetDefaultParameters() || !CheckHWVersion()) error = static_cast<tagCAM_ERROR>(m_errorPair.load() >> 32);
        return finish(E_CAMSTATE_READY, error);
    }
    if ((status & 0x0C) == 0x0C) {
        int32_t code = 0;
        tagCAM_ERROR error = CAM_ERROR_CAMERA_UNKNOWN, detail = CAM_DETAIL_NONE;
        const tagYULRESULT read = m_board->GetCameraError(&code);
        // Reading the head's error code can itself fail. Then the failed call is converted instead
        // of a code that was not received.
        if (read != YUL_SUCCESS) {
            m_errorConverter->ConvertCameraBoardFuncError(read, &error, &detail);
        } else {
            m_errorConverter->ConvertCameraError(code, &error, &detail);
        }
        Fail(error, detail);
        return finish(E_CAMSTATE_NOT_INITIALIZED, error);
    }
    Fail(static_cast<tagCAM_ERROR>(118));
    return finish(E_CAMSTATE_NOT_INITIALIZED, static_cast<tagCAM_ERROR>(118));
}

void CCameraZeph::ExecInitCameraMmTimeOutProc(uint32_t timerId) {
    // The same lock as in meExecInitComplete, so one of the two ends the initialisation and the
    // other finds a changed id or state. If completion came first the id is 0, which no running
    // timer has.
    std::lock_guard lock(m_initMutex);
    if (m_initTimerId.load() != timerId) return;  // stopped, or another initialisation's timer
    m_initTimerId = 0;
    if (m_state.load() != E_CAMSTATE_INITIALIZING) return;
    m_state = E_CAMSTATE_NOT_INITIALIZED;
    Fail(CAM_ERROR_INIT_TIMEOUT);
    RaiseReport(CAM_CB_INIT_COMPLETE, 0, CAM_ERROR_INIT_TIMEOUT);
}

// ---------------------------------------------------------------- defaults

int CCameraZeph::InitDefaultZeph() {
    // Returns 1 without sending a setting when the camera is not to be given its defaults.
    if (!IsInitializeParam()) return 1;
    // The corners are inclusive: 0 to 679 and 0 to 511 cover the 680 by 512 picture set further
    // down.
    tagCAM_RECTANGLE_EX whole{0, 0, 679, 511};
    tagCAM_RATIONAL fast{1, 15000};
    // The chain stops at the first refusal and leaves the earlier settings in place. Its order
    // matters: the shutter speed is given while the exposure is manual, and the mode turns
    // automatic afterwards.
    const bool done =
        SetLastError(1, CAM_ERROR_NONE, nullptr) && SetEXPAdjustment(1, 0) && SetEXPAeRegion(1, &whole) &&
        SetEXPTargetValue(1, 87) && SetEXPMode(1, CAM_EXP_MANUAL) && SetEXPManualShutterSpeed(1, &fast) &&
        SetEXPMode(1, CAM_EXP_AUTO_NORMAL) && SetEXPAeLock(1, CAM_AE_RUNNING) && SetEXPIso(1, 200) &&
        SetEXPOneTimeAEConditions(1, 5, 10000) && SetFCSRegion(1, &whole) &&
        SetBBMode(1, static_cast<tagCAM_BB_MODE>(0)) && SetBBRegion(1, nullptr) && SetBBRGBOffset(1, 0, 0, 0) &&
        SetIPOrientation(1, CAM_IP_ORIENT_NONE, 0) && SetIPSharpness(1, static_cast<tagCAM_IP_SHARPNESS>(1)) &&
        SetLVCCDImageType(1, static_cast<tagCAM_LV_CCD_IMAGE_TYPE>(0)) && SetLVImageSize(1, 680, 512) &&
        SetLVBinningMode(1, static_cast<tagCAM_LV_BINNING_MODE>(0)) && SetLVZoom(1, 0, 0, 1.0) &&
        SetLVBitAPixel(8) && SetSIAAccumulateMode(1, static_cast<tagCAM_SIA_ACCUMULATE_MODE>(0)) &&
        SetSIAAccumulateTimes(1, 1) && SetSIACCDImageType(1, static_cast<tagCAM_SIA_CCD_IMAGE_TYPE>(0)) &&
        SetSIABytesAChannel(1, 1) && SetSIAImageSize(1, 680, 512) &&
        SetSIABinningMode(1, static_cast<tagCAM_SIA_BINNING_MODE>(0)) && SetSIATrimmingRegion(1, nullptr) &&
        SetRECBinningMode(1, static_cast<tagCAM_REC_BINNING_MODE>(0)) && SetRECImageSize(1, 680, 512) &&
        SetRECTrimmingRegion(1, 1, nullptr);
    if (!done) return 0;
    return InitDefault();
}

// ---------------------------------------------------------------- teardown

tagYULRESULT CCameraZeph::Exit() {
    // A report thread still in the camera's own report code is waited for: keep that part short.
    m_exiting = true;
    // The report thread goes first: a report read the flag before it was set may still warm up
    // the transfer and apply defaults, which must not meet the board and timers stopping.
    NoIndirectCall();
    // Waits for a plug-in hook the task thread is running; later frames find no plug-in.
    PluginExit();
    // The board stops first: its threads call the camera and write into the transfer buffer.
    if (m_board) {
        m_board->StopScan(0);
        m_board->Exit();
    }
    // The ids are swapped for 0 before the stop, so a procedure already fired finds that its own
    // id no longer matches.
    for (std::atomic<uint32_t>* id : {&m_initTimerId, &m_linkTimerId}) m_timers->Stop(id->exchange(0));
    m_live.Timeout().Stop(*m_timers);
    m_still.Timeout().Stop(*m_timers);
    // A timer service shared with others keeps running, which is why this camera's own timers are
    // stopped one by one first.
    if (m_ownsTimers) m_timers->Shutdown();
    // From here on the board, the timers and the task core have been told to end, in that order.
    // The recorder, buffers and parts they worked with follow, and the board object goes last.
    ExitBaseClass();
    m_recorder.reset();
    m_transferBuffer = {};
    m_softZoomBuffer = {};
    m_decodeBuffer = {};
    m_recording.FreeBuffers();
    DeleteCameraParts();
    DeleteCameraCommonParts();
    DeleteCameraBoard();
    return YUL_SUCCESS;
}

// ---------------------------------------------------------------- status operations of the life cycle

int CCameraZeph::DeleteCamera(int mode) {
    // Puts the head into standby and then tears the camera down. If the head cannot be reached or
    // refuses, the call returns before Exit, so the camera stays set up and the call can be
    // repeated.
    if (mode != 1) return Fail(CAM_ERROR_BAD_CALL);
    if (!Enabled(1)) return 0;
    if (m_state.load() != E_CAMSTATE_STANDBY && m_board) {
        tagE_CONFIGSTATUS configured = E_FPGA_NOT_CONFIGURED;
        const tagYULRESULT result = m_board->GetFPGAConfigurationStatus(&configured);
        if (result != YUL_SUCCESS) return FailBoard(result);
        if (configured != E_FPGA_CONFIGURED) return Fail(CAM_ERROR_NO_HEAD);
        const uint16_t standby = 0;
        const tagYULRESULT write = m_board->SetCameraParam(kParamStatus, &standby, 2);
        if (write != YUL_SUCCESS) return FailBoard(write);
        m_powerState = CAM_POWER_STANDBY;
    }
    m_state = E_CAMSTATE_STANDBY;
    Exit();
    return 1;
}

int CCameraZeph::SetLastError(int mode, tagCAM_ERROR error, void*) {
    if (mode != 1) return Fail(CAM_ERROR_BAD_CALL);
    if (!Enabled(2)) return 0;
    // An unknown value is itself stored as an error, so the last error changes on a refusal too.
    if (!ValidErrorValue(error)) return Fail(CAM_ERROR_ERROR_VALUE);
    // Fail is used here for storing; its result is dropped because the call has succeeded.
    // InitDefaultZeph clears the error this way with CAM_ERROR_NONE.
    Fail(error);
    return 1;
}

int CCameraZeph::GetLastError(int mode, tagCAM_ERROR* error) {
    // A local takes the detail, so the shared reader's null test can fail for the caller's pointer
    // alone.
    tagCAM_ERROR detail = CAM_DETAIL_NONE;
    return ReadErrorPair(3, mode, error, &detail);
}

int CCameraZeph::GetDetailError(int mode, tagCAM_ERROR* error, tagCAM_ERROR* detail) {
    return ReadErrorPair(161, mode, error, detail);
}

// A refusal (mode 7, row 4) is stored and also handed out through the outputs.
int CCameraZeph::ReadErrorPair(int32_t row, int mode, tagCAM_ERROR* error, tagCAM_ERROR* detail) {
    const bool allowed = mode == 1 ? Enabled(row) : (Fail(CAM_ERROR_BAD_CALL), false);
    // Read once, after a refusal has been stored, so both halves belong to the same error. The
    // pair 0x0000006A000003EA gives error 106 and detail 1002.
    const uint64_t pair = m_errorPair.load();
    if (error) *error = static_cast<tagCAM_ERROR>(static_cast<int32_t>(pair >> 32));
    if (detail) *detail = static_cast<tagCAM_ERROR>(static_cast<int32_t>(pair & 0xFFFFFFFFu));
    if (!allowed) return 0;
    // An output that was not null has already been filled by now, even though the call is refused.
    if (!error || !detail) return Fail(CAM_ERROR_BAD_CALL);
    return 1;
}

int CCameraZeph::OnRegisteredCallback(tagCAM_CALLBACK_ID id, uint32_t param, intptr_t value, tagCAM_ERROR error) {
    if (!Enabled(5)) return 0;
    {
        std::lock_guard lock(m_callbackMutex);
        if (!m_callback) return Fail(CAM_ERROR_NO_CALLBACK);
    }
    // The cast turns a negative id into a large number, so this one comparison admits just 0 to
    // 19.
    if (static_cast<uint32_t>(id) > 19) return Fail(CAM_ERROR_REPORT_ID);
    if (!ValidErrorValue(error)) return Fail(CAM_ERROR_ERROR_VALUE);
    // Must be stored before the report is raised, as RaiseReport is not passed the value.
    m_reportData = value;
    RaiseReport(id, param, error);
    return 1;
}

int CCameraZeph::RegisterCallback(CAM_CALLBACK_FUNC function, void* userData) {
    if (!Enabled(6)) return 0;
    // With null refused, a registered callback can be replaced through this call but not removed.
    if (!function) return Fail(CAM_ERROR_NULL_CALLBACK);
    // Function and user data are written under one lock, so a reader gets a matching pair.
    std::lock_guard lock(m_callbackMutex);
    m_callback = function;
    m_callbackUser = userData;
    return 1;
}

int CCameraZeph::GetRegisteredCallback(CAM_CALLBACK_FUNC* function, void** userData) {
    if (!Enabled(7)) return 0;
    // With both outputs given, the result is 1 even if no callback was registered yet; the
    // function is then null.
    if (!function || !userData) return Fail(CAM_ERROR_BAD_CALL);
    std::lock_guard lock(m_callbackMutex);
    *function = m_callback;
    *userData = m_callbackUser;
    return 1;
}

int CCameraZeph::SetTimeout(int mode, uint32_t ms) {
    if (mode != 1) return Fail(CAM_ERROR_BAD_CALL);
    if (!Enabled(9)) return 0;
    // Read when a timer is started, so a timer already running keeps its old length. The balancers
    // hold their own value and are told separately.
    m_timeoutMs = ms;
    if (m_whiteBalancer) m_whiteBalancer->SetTimeout(ms);
    if (m_blackBalancer) m_blackBalancer->SetTimeout(ms);
    return 1;
}

int CCameraZeph::GetTimeout(int mode, uint32_t* ms) {
    if (mode != 1) return Fail(CAM_ERROR_BAD_CALL);
    if (!Enabled(10)) return 0;
    if (!ms) return Fail(CAM_ERROR_BAD_CALL);
    *ms = m_timeoutMs.load();
    return 1;
}
