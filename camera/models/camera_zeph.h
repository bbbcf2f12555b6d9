#pragma once
// CCameraZeph: the family base of every camera model. It owns the board, the part objects, the
// transfer buffers and the recorder, and the state machines of live view, still capture and
// recording; it runs the camera's task core (event thread and report thread), the life cycle, the
// live-view, still-capture and recording paths and the report path. The model classes derive from
// it and fill the hooks at the end of the class.
//
// Each path's state machine is an object of its own with its lock and its state (CLiveViewMachine,
// CStillCaptureMachine, CRecordingMachine): the sub-state and its moves, the stop request, the
// time-out and what is in flight. The camera drives them with the board, the parts and the
// copies, and wires their time-outs to its timer service.
//
// Threads: the caller's thread runs the operations; the board's thread calls CameraBoardCallback
// for every board message and data completion; the task thread runs one event handler at a time;
// the report (indirect-call) thread delivers every report to the application; the timer service's
// thread runs the one-shot time-outs. The live-view lock and the still-capture lock serialise the
// caller's, the board's, the task's and the timer's steps on each path.
//
// Where the operations are defined:
//   camera_zeph.cpp            construction, enable guard, error pair, not-supported stub, raw
//                              parameter access, and the family's not-supported answer to the
//                              operations only some models have (light-path shutter, live 16-bit
//                              shift and bytes per channel, firmware update and memory,
//                              behaviour mode, image information)
//   camera_zeph_lifecycle.cpp  InitializeCamera, InitCamera, completion and time-out, Exit, the
//                              board choice from Camstack.ini, InitDefaultZeph. The status
//                              operations the life cycle needs live here too: DeleteCamera,
//                              SetTimeout/GetTimeout, RegisterCallback/GetRegisteredCallback,
//                              OnRegisteredCallback, SetLastError/GetLastError/GetDetailError.
//   camera_zeph_events.cpp     board messages, task handlers, the report path
//   camera_zeph_live.cpp       live view and its geometry: Start/Continue/StopLVMovie,
//                              GetLVMovieState, Set/GetLVImageSize, Set/GetLVBinningMode,
//                              Set/GetLVZoom, Set/GetLVCCDImageType, SetDestinationCapacity
//   camera_zeph_live_copy.cpp  the copy of a live frame into the caller's buffer
//   camera_zeph_still.cpp      still capture (CaptureSIA, StopSIA, ContinueSIACapture) and the
//                              still settings: size, binning, trimming, capture size,
//                              accumulation, bytes per channel, 16-bit shift, CCD image type,
//                              pre-capture mode, capture progress
//   camera_zeph_record.cpp     StartRECRecord, ContinueRECRecord, StopRECRecord,
//                              Set/GetRECBinningMode, Set/GetRECImageSize, GetRECRecordState,
//                              GetRECRecordProgress, ResetRECRecordState, FlushRECBuffer,
//                              Set/GetRECTrimmingRegion and the recorder callback
//   camera_zeph_forwarding.cpp the part-object operations the defaults after initialisation run
//                              (SetEXPAdjustment, SetEXPAeRegion, SetEXPTargetValue, Set/GetEXPMode,
//                              SetEXPManualShutterSpeed, SetEXPAeLock, SetEXPIso,
//                              SetEXPOneTimeAEConditions, SetFCSRegion, SetWBMode, SetWBRegion,
//                              SetWBRGBGain, SetBBMode, SetBBRegion, SetBBRGBOffset,
//                              Set/GetIPOrientation, SetIPSharpness, SetIPLuminanceLevel,
//                              SetIPContrastMode, Set/GetIPColor) and the settings steps of the
//                              paths (SetDefaultParameters, UpdateExposureControlCondition,
//                              ChangeIPLUTMode, ChangeEXPAdjustmentState)
//   camera_zeph_plugin.cpp     the plug-in manager calls
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "board/sim/sim_clock.h"
#include "camera/core/cam_types.h"
#include "camera/core/camera_core.h"
#include "camera/core/camera_state.h"
#include "camera/models/camera_timer.h"
#include "camera/models/capture_progress.h"
#include "camera/models/live_view_machine.h"
#include "camera/models/recording_machine.h"
#include "camera/models/still_capture_machine.h"
#include "taskcore/yul_task_core.h"

class CVirtualCamera;
class CCoordinatesConverterZeph;
class CErrorConverterZeph;
class CExposureControllerCore;
class CFocusIndicatorCore;
class CWhiteBalancerCore;
class CBlackBalancerCore;
class CImageProcesserCore;
class CVideoRecoder;
class CPlugin;
struct tagPLUGIN_IMAGE;

// Where a camera takes its settings, time and timers from. Tests replace them.
struct CameraZephEnvironment {
    std::string settingsFolder;                 // empty: the camera library's settings folder
    std::shared_ptr<CCameraTimerService> timers;  // null: the system timer service
    std::shared_ptr<CSimClock> simulatorClock;  // null: the simulator runs on the system clock
    uint32_t settleMs = 50;                     // the pauses after stopping live view or a capture
    uint32_t stillMutexWaitMs = 5000;           // bound of the still-capture mutex wait
    uint32_t recordStopRetries = 500;           // report 9: tries of StopLVMovie, 2 ms apart
};

// A transfer geometry of one image type.
// The camera type by the model's type text: 0 pixel-shift colour, 2 successor, 3 newest, else 1.
int32_t CameraTypeOf(const char* typeId);

struct CameraTransferGeometry {
    int32_t words = 0;        // 32-bit words per line
    int32_t lines = 0;        // lines per transfer
    uint32_t packetBytes = 0;
    int32_t transfers = 0;    // transfers per image
    int32_t pixelFactor = 1;  // pixels per word
    bool Valid() const { return transfers > 0; }
};

// One row of a model's image-type table: words per line, lines per transfer, transfers per
// image and pixels per word.
struct CameraTypeRow {
    int32_t type, words, lines, transfers, factor;
};

class CCameraZeph : public CCameraCore, public CYulTaskCore {
public:
    explicit CCameraZeph(uint32_t transferBufferSize, CameraZephEnvironment environment = {});
    ~CCameraZeph() override;
    CCameraZeph(const CCameraZeph&) = delete;
    CCameraZeph& operator=(const CCameraZeph&) = delete;

    // ---- the CYulCore slots the camera fills ----
    tagYULRESULT Initialize(int32_t mode, int32_t* out) override;
    // Teardown: plug-in, task threads, buffers and recorder, mutexes, parts, board.
    tagYULRESULT Exit() override;
    int32_t ExecEventFunc(int32_t handler, int32_t event, int32_t parameter, void* data) override;
    using CYulTaskCore::RegisterCallback;

    // The capacity of the caller's buffers (see CCameraCore).
    int SetDestinationCapacity(int kind, uint32_t bytes) override;

    // ---- CCameraCore ----

    // ---- camera object, errors, callback, versions ----
    int InitializeCamera(int32_t boardIndex, int32_t* reserved) override;
    int DeleteCamera(int mode) override;
    int SetLastError(int mode, tagCAM_ERROR error, void* reserved) override;
    int GetLastError(int mode, tagCAM_ERROR* error) override;
    int InitCamera(int mode, void* reserved) override;
    int OnRegisteredCallback(tagCAM_CALLBACK_ID id, uint32_t param, intptr_t value, tagCAM_ERROR error) override;
    int RegisterCallback(CAM_CALLBACK_FUNC function, void* userData) override;
    int GetRegisteredCallback(CAM_CALLBACK_FUNC* function, void** userData) override;
    int GetVersion(int mode, tagCAM_DEVICE_ID device, char* text) override;
    int SetTimeout(int mode, uint32_t ms) override;
    int GetTimeout(int mode, uint32_t* ms) override;
    int SetLightPathShutterState(int mode, tagCAM_LIGHTPATH_SHUTTER_STATE state) override;
    int GetLightPathShutterState(int mode, tagCAM_LIGHTPATH_SHUTTER_STATE* state) override;
    int SetSerialNumber(int mode, tagCAM_DEVICE_ID device, const char* text) override;
    int GetSerialNumber(int mode, tagCAM_DEVICE_ID device, char* text) override;
    int SetPowerState(int mode, tagCAM_POWER_STATE state) override;
    int GetPowerState(int mode, tagCAM_POWER_STATE* state) override;
    int GetCCDTemperature(int mode, double* celsius) override;
    int GetOutSideTemperature(int mode, double* celsius) override;
    int SetCCDTargetTemperature(int mode, int32_t celsius) override;
    int GetCCDTargetTemperature(int mode, int32_t* celsius) override;
    int GetCameraConnectionStatus(int mode, tagCAM_CONNECT_STATUS* status) override;
    int SetExternalTriggerCondition(int mode, int condition1, int condition2, double delay, int condition3,
                                            int condition4, int condition5) override;
    int GetExternalTriggerCondition(int mode, int* condition1, int* condition2, double* delay, int* condition3,
                                            int* condition4, int* condition5) override;
    int SetExternalTriggerState(int mode, tagCAM_EXTERNAL_TRIGGER_STATE_EX state) override;
    int GetExternalTriggerState(int mode, tagCAM_EXTERNAL_TRIGGER_STATE_EX* state) override;
    int GetVirtualCameraName(int mode, char* text, uint32_t size, tagCAM_VIRTUAL_LEVEL* level) override;

    // ---- exposure ----
    int SetEXPAdjustment(int mode, int32_t step) override;
    int GetEXPAdjustment(int mode, int32_t* step) override;
    int RegisterEXPAeEvaluateFunction(int mode, CAM_AE_EVALUATE_FUNC function, void* userData) override;
    int SetEXPAeRegion(int mode, const tagCAM_RECTANGLE_EX* region) override;
    int GetEXPAeRegion(int mode, tagCAM_RECTANGLE_EX* region) override;
    int SetEXPMode(int mode, tagCAM_EXP_MODE exposureMode) override;
    int GetEXPMode(int mode, tagCAM_EXP_MODE* exposureMode) override;
    int SetEXPAeLock(int mode, tagCAM_AE_LOCK_STATE lock) override;
    int GetEXPAeLock(int mode, tagCAM_AE_LOCK_STATE* lock) override;
    int SetEXPTargetValue(int mode, uint32_t target) override;
    int GetEXPTargetValue(int mode, uint32_t* target) override;
    int GetEXPExposedStatus(int mode, tagCAM_AE_STATUS* status) override;
    int StopExpOneTime(int mode) override;
    int SetEXPAeShutterSpeed(int mode, tagCAM_RATIONAL* speed) override;
    int GetEXPAeShutterSpeed(int mode, tagCAM_RATIONAL* speed) override;
    int SetEXPManualShutterSpeed(int mode, tagCAM_RATIONAL* speed) override;
    int GetEXPManualShutterSpeed(int mode, tagCAM_RATIONAL* speed) override;
    int SetEXPIso(int mode, int32_t iso) override;
    int GetEXPIso(int mode, int32_t* iso) override;
    int SetEXPOneTimeAEConditions(int mode, int32_t frames, int32_t timeoutMs) override;
    int GetEXPOneTimeAEConditions(int mode, int32_t* frames, int32_t* timeoutMs) override;
    int GetEXPAeValue(int mode, uint32_t* value) override;
    int AveEXPAePixels(int mode, tagCAM_AREA_AVE_EX* averages) override;
    int SetEXPIsoGain(int mode, int32_t gain) override;
    int GetEXPIsoGain(int mode, int32_t* gain) override;
    int SetEXPGainedExposureMode(int mode, tagCAM_EXP_GAINED_EXPOSURE_MODE gained) override;
    int GetEXPGainedExposureMode(int mode, tagCAM_EXP_GAINED_EXPOSURE_MODE* gained) override;
    int SetEXPCCDSensitivityMode(int mode, tagCAM_EXP_CCD_SENSITIVITY_MODE sensitivity) override;
    int GetEXPCCDSensitivityMode(int mode, tagCAM_EXP_CCD_SENSITIVITY_MODE* sensitivity) override;
    int SetEXPRealExposureLimit(int mode, tagCAM_RATIONAL* limit) override;
    int GetEXPRealExposureLimit(int mode, tagCAM_RATIONAL* limit) override;

    // ---- focus indicator ----
    int GetFCSIndicatorValue(int mode, int32_t* value, int32_t* maximum, int32_t* rawValue,
                                     int32_t* rawMaximum) override;
    int SetFCSRegion(int mode, const tagCAM_RECTANGLE_EX* region) override;
    int GetFCSRegion(int mode, tagCAM_RECTANGLE_EX* region) override;
    int ResetFCS(int mode) override;
    int StartFCS(int mode) override;
    int StopFCS(int mode) override;
    int AveFCSPixels(int mode, tagCAM_AREA_AVE_EX* averages) override;

    // ---- white and black balance ----
    int CalibrateWBBalance(int mode) override;
    int SetWBMode(int mode, tagCAM_WB_MODE balanceMode) override;
    int GetWBMode(int mode, tagCAM_WB_MODE* balanceMode) override;
    int SetWBRegion(int mode, tagCAM_RECTANGLE_EX* region) override;
    int GetWBRegion(int mode, tagCAM_RECTANGLE_EX* region) override;
    int SetWBRGBGain(int mode, double red, double green, double blue) override;
    int GetWBRGBGain(int mode, double* red, double* green, double* blue) override;
    int AveWBPixels(int mode, tagCAM_AREA_AVE_EX* averages) override;
    int CalibrateBBBalance(int mode) override;
    int SetBBMode(int mode, tagCAM_BB_MODE balanceMode) override;
    int GetBBMode(int mode, tagCAM_BB_MODE* balanceMode) override;
    int SetBBRegion(int mode, tagCAM_RECTANGLE_EX* region) override;
    int GetBBRegion(int mode, tagCAM_RECTANGLE_EX* region) override;
    int SetBBRGBOffset(int mode, int16_t red, int16_t green, int16_t blue) override;
    int GetBBRGBOffset(int mode, int16_t* red, int16_t* green, int16_t* blue) override;
    int AveBBPixels(int mode, tagCAM_AREA_AVE_EX* averages) override;

    // ---- image processing ----
    int SetIPOrientation(int mode, tagCAM_IP_ORIENTATION orientation, int32_t option) override;
    int GetIPOrientation(int mode, tagCAM_IP_ORIENTATION* orientation, int32_t* option) override;
    int SetIPSharpness(int mode, tagCAM_IP_SHARPNESS sharpness) override;
    int GetIPSharpness(int mode, tagCAM_IP_SHARPNESS* sharpness) override;
    int SetIPColor(int mode, tagCAM_IP_COLOR_MODE color) override;
    int GetIPColor(int mode, tagCAM_IP_COLOR_MODE* color) override;
    int SetIPLuminanceLevel(int mode, const tagCAM_IP_LEVEL_ADJUST_EX* level) override;
    int GetIPLuminanceLevel(int mode, tagCAM_IP_LEVEL_ADJUST_EX* level) override;
    int SetIPContrastMode(int mode, tagCAM_IP_CONTRAST_MODE contrast) override;
    int GetIPContrastMode(int mode, tagCAM_IP_CONTRAST_MODE* contrast) override;
    // Four tone curves; a null entry leaves its curve as it is.
    int SetIPLut(int mode, int16_t** curves) override;
    int GetIPLut(int mode, int16_t** curves) override;
    int SetIP3x4Matrix(int mode, tagCAM_EST_DECIMAL (*matrix)[4]) override;
    int GetIP3x4Matrix(int mode, tagCAM_EST_DECIMAL (*matrix)[4]) override;
    int SetIPChromaKeyMatrix(int mode, tagCAM_EST_DECIMAL (*matrix)[2]) override;
    int GetIPChromaKeyMatrix(int mode, tagCAM_EST_DECIMAL (*matrix)[2]) override;
    int SetIPSharpnessEffect(int mode, double effect) override;
    int GetIPSharpnessEffect(int mode, double* effect) override;
    int SetIPProcess(int mode, int32_t process) override;
    int GetIPProcess(int mode, int32_t* process) override;
    int SetIPNoiseReduction(int mode, tagCAM_IP_NOISE_REDUCTION reduction) override;
    int GetIPNoiseReduction(int mode, tagCAM_IP_NOISE_REDUCTION* reduction) override;
    int SetIPDarkImageTimes(int mode, int32_t times) override;
    int GetIPDarkImageTimes(int mode, int32_t* times) override;
    int GetIPOBClamp(int mode, int32_t* clamp) override;
    int SetIPCustomBWCoefficient(int mode, double red, double green, double blue) override;
    int GetIPCustomBWCoefficient(int mode, double* red, double* green, double* blue) override;
    int SetIPColorSpace(int mode, tagCAM_IP_COLOR_SPACE_MODE space) override;
    int GetIPColorSpace(int mode, tagCAM_IP_COLOR_SPACE_MODE* space) override;

    // ---- live view ----
    int SetLVImageSize(int mode, int32_t width, int32_t height) override;
    int GetLVImageSize(int mode, int32_t* width, int32_t* height) override;
    int SetLVBinningMode(int mode, tagCAM_LV_BINNING_MODE binning) override;
    int GetLVBinningMode(int mode, tagCAM_LV_BINNING_MODE* binning) override;
    int SetLVZoom(int mode, int32_t x, int32_t y, double rate) override;
    int GetLVZoom(int mode, int32_t* x, int32_t* y, double* rate) override;
    int SetLVShiftBitsFor16(int mode, int32_t bits) override;
    int GetLVShiftBitsFor16(int mode, int32_t* bits) override;
    int StartLVMovie(int mode, uint8_t* buffer) override;
    int StopLVMovie(int mode) override;
    int ContinueLVMovie(int mode, uint8_t* buffer) override;
    int GetLVMovieState(int mode, tagCAM_LV_MOVIE_STATE* state) override;
    int SetLVCCDImageType(int mode, tagCAM_LV_CCD_IMAGE_TYPE type) override;
    int GetLVCCDImageType(int mode, tagCAM_LV_CCD_IMAGE_TYPE* type) override;
    int SetLVBytesAChannel(int mode, int32_t bytes) override;
    int GetLVBytesAChannel(int mode, int32_t* bytes) override;

    // ---- recording ----
    int SetRECBinningMode(int mode, tagCAM_REC_BINNING_MODE binning) override;
    int GetRECBinningMode(int mode, tagCAM_REC_BINNING_MODE* binning) override;
    int ContinueRECRecord(int mode, uint8_t* buffer) override;
    int SetRECImageSize(int mode, int32_t width, int32_t height) override;
    int GetRECImageSize(int mode, int32_t* width, int32_t* height) override;
    int StartRECRecord(int mode, uint32_t channel, uint32_t durationMs, uint32_t intervalMs,
                               tagCAM_REC_RECORD_MODE recordMode, uint8_t* buffer, uint32_t bufferSize, char* fileName,
                               tagCAM_REC_FORMAT format, tagCAM_DISK_SIZE_EX* diskReserve) override;
    // The first output is reserved (null); then elapsed ms, duration limit, bytes waiting, buffer size.
    int GetRECRecordProgress(int mode, uint32_t channel, uint32_t* reserved, uint32_t* elapsed,
                                     uint32_t* duration, uint32_t* waitingBytes, uint32_t* bufferSize) override;
    int GetRECRecordState(int mode, uint32_t channel, uint32_t* state, uint32_t* reason,
                                  tagCAM_DISK_SIZE_EX* disk) override;
    int ResetRECRecordState(int mode, uint32_t channel) override;
    int StopRECRecord(int mode, uint32_t channel, int discard) override;
    int SetRECTrimmingRegion(int mode, uint32_t channel, const tagCAM_RECTANGLE_EX* region) override;
    int GetRECTrimmingRegion(int mode, uint32_t channel, tagCAM_RECTANGLE_EX* region) override;
    int FlushRECBuffer(int mode, uint32_t channel, char* fileName) override;

    // ---- still capture ----
    int SetSIABytesAChannel(int mode, int32_t bytes) override;
    int GetSIABytesAChannel(int mode, int32_t* bytes) override;
    int SetSIAShiftBitsFor16(int mode, int32_t bits) override;
    int GetSIAShiftBitsFor16(int mode, int32_t* bits) override;
    int SetSIAAccumulateMode(int mode, tagCAM_SIA_ACCUMULATE_MODE accumulate) override;
    int GetSIAAccumulateMode(int mode, tagCAM_SIA_ACCUMULATE_MODE* accumulate) override;
    int SetSIAAccumulateTimes(int mode, int32_t times) override;
    int GetSIAAccumulateTimes(int mode, int32_t* times) override;
    int SetSIAImageSize(int mode, int32_t width, int32_t height) override;
    int GetSIAImageSize(int mode, int32_t* width, int32_t* height) override;
    int SetSIABinningMode(int mode, tagCAM_SIA_BINNING_MODE binning) override;
    int GetSIABinningMode(int mode, tagCAM_SIA_BINNING_MODE* binning) override;
    int SetSIATrimmingRegion(int mode, const tagCAM_RECTANGLE_EX* region) override;
    int GetSIATrimmingRegion(int mode, tagCAM_RECTANGLE_EX* region) override;
    int GetSIACaptureImageSize(int mode, int32_t* width, int32_t* height, int32_t* preWidth,
                                       int32_t* preHeight) override;
    int SetSIAPreCaptureMode(int mode, tagCAM_SIA_PRECAPTUREMODE preCapture) override;
    int GetSIAPreCaptureMode(int mode, tagCAM_SIA_PRECAPTUREMODE* preCapture) override;
    int CaptureSIA(int mode, void* buffer) override;
    int StopSIA(int mode) override;
    int ContinueSIACapture(int mode, void* buffer) override;
    int GetSIACaptureProgress(int mode, int32_t* progress1, int32_t* progress2, int32_t* progress3) override;
    int SetSIACCDImageType(int mode, tagCAM_SIA_CCD_IMAGE_TYPE type) override;
    int GetSIACCDImageType(int mode, tagCAM_SIA_CCD_IMAGE_TYPE* type) override;

    // ---- service ----
    int SetEepromData(int mode, uint32_t address, uint32_t count, uint16_t* words) override;
    int GetEepromData(int mode, uint32_t address, uint32_t count, uint16_t* words) override;
    int SetEepromDataAll(int mode, uint16_t* words) override;
    int GetEepromDataAll(int mode, uint16_t* words) override;
    int SetMemoryData(int mode, uint32_t address, uint32_t count, uint32_t* words) override;
    int GetMemoryData(int mode, uint32_t address, uint32_t count, uint32_t* words) override;
    int GetDetailError(int mode, tagCAM_ERROR* error, tagCAM_ERROR* detail) override;
    int SetCameraDebugReg(int mode, tagCAM_DEBUG_REGISTER_EX reg, uint16_t address, uint16_t value) override;
    int GetCameraDebugReg(int mode, tagCAM_DEBUG_REGISTER_EX reg, uint16_t address, uint16_t* value) override;
    int SetCameraParam(uint32_t parameter, uint16_t* words, int32_t bytes) override;
    int GetCameraParam(uint32_t parameter, uint16_t* words, int32_t* bytes) override;
    int GetTemperature(int mode, tagCAM_TEMPERATURE_TYPE_EX type, double* celsius) override;
    int GetLightPathShutterCounter(int mode, uint32_t* count) override;
    int GetInternalParam(int32_t parameter, int32_t* value) override;
    int Update(int mode, tagCAM_EST_UPDATE_DATA* data) override;
    int GetFWMemoryData(int mode, uint32_t address, uint32_t count, uint8_t* bytes) override;
    int SetBehaviorMode(int mode, tagCAM_EST_BEHAVIOR_MODE behavior, uint32_t value) override;
    int GetVersionFromHW(tagCAM_DEVICE_ID device, char* text) override;
    int GetImageInformation(CAM_IMAGE_INFO* record) override;

    // ---- camera-link serial channel ----
    int LnkUartOpen(int mode) override;
    int LnkSendFrame(int mode, uint8_t* frame, uint32_t length) override;
    int LnkSendFrameComplete() override;
    int LnkReceiveFrame(int mode, uint8_t* frame, uint32_t* length) override;
    int LnkGetStatus(int mode, tagCAM_LNK_STATUS* status) override;
    int LnkGetErrStatus(int mode, tagCAM_LNK_ERROR_STATUS* status) override;

    // ---- life cycle (board choice and set-up) ----
    // Virtual so that a test can put a board of its own under the camera.
    virtual int CreateCameraBoard(int32_t boardIndex);
    tagYULRESULT InitCameraBoard(int32_t boardIndex);
    void DeleteCameraBoard();
    int32_t ReadIniVirtualCameraEnumMode();
    int ReadIniVirtualCameraHeadName(int32_t index, char* text, uint32_t size);
    int ReadIniVirtualCameraName(int32_t index, char* text, uint32_t size);
    int WriteIniVirtualCameraBoard(const char* text);
    int InitDefaultZeph();
    // "Camstack.ini" in the camera library's settings folder.
    std::string GetIniFilePath() const;

    // ---- state, for the C interface and tests ----
    tagE_CAMSTATE CameraState() const { return m_state.load(); }
    tagE_CAMSTATE_LV LiveState() const { return m_live.State(); }
    tagE_CAMSTATE_SIA StillState() const { return m_still.State(); }
    CVirtualCamera* Board() const { return m_board.get(); }
    CExposureControllerCore* ExposureController() const { return m_exposure.get(); }
    CFocusIndicatorCore* FocusIndicator() const { return m_focus.get(); }
    CWhiteBalancerCore* WhiteBalancer() const { return m_whiteBalancer.get(); }
    CBlackBalancerCore* BlackBalancer() const { return m_blackBalancer.get(); }
    CImageProcesserCore* ImageProcessor() const { return m_imageProcessor.get(); }
    // Live frames toned while they were copied, and of them those whose exposure count was taken
    // in the copy, since the camera was made.
    uint64_t FramesTonedInCopy() const { return m_lvFramesTonedInCopy.load(); }
    uint64_t FramesCountedInCopy() const { return m_lvFramesCountedInCopy.load(); }
    CCoordinatesConverterZeph* CoordinatesConverter() const { return m_converter.get(); }
    CErrorConverterZeph* ErrorConverter() const { return m_errorConverter.get(); }
    CVideoRecoder* Recorder() const { return m_recorder.get(); }
    // Sizes of the caller's live and still destinations, in bytes, for the caller's buffers.
    uint32_t LiveDestinationBytes() const;
    uint32_t StillDestinationBytes() const;
    // Bytes of a still of width x height in the current still format.
    uint32_t StillBytesFor(int32_t width, int32_t height) const;
    // Bytes of frame buffers the camera holds besides the caller's.
    size_t HeldBufferBytes() const;

    // The board's callback, registered with the camera as user data.
    static tagYULRESULT PreCameraBoardCallback(uint32_t message, YUL_PARAM wparam, YUL_PARAM lparam, void* pointer1,
                                               void* pointer2, void* user);
    // The report receiver on the indirect-call thread; 1 when the report was dropped.
    static tagYULRESULT DummyCallbackFunc(uint32_t id, YUL_PARAM param, YUL_PARAM error, void* pointer1,
                                          void* pointer2, void* camera);
    // The recorder's event callback.
    static int32_t SitCallback(int32_t event, uint32_t channel, intptr_t camera);

protected:
    // ---- the error pair ----
    int Fail(tagCAM_ERROR error, tagCAM_ERROR detail = CAM_DETAIL_NONE);
    int FailBoard(tagYULRESULT result);
    // Copies a part object's pair after its refusal; 0.
    template <class Part>
    int FailPart(Part* part);
    // The enable-table guard: (4, 1000) and false when the row refuses the current state.
    bool Enabled(int32_t row);
    // The shared stub of operations a model lacks: (10, 1000), 0.
    int NotSupported();
    int ReadErrorPair(int32_t row, int mode, tagCAM_ERROR* error, tagCAM_ERROR* detail);
    // One 16-bit camera parameter: 1, or 0 with the board's result converted. Without a board
    // the write succeeds and the read is not made (the value stays).
    int WriteCameraWord(int32_t parameter, uint16_t value);
    int ReadCameraWord(int32_t parameter, uint16_t* value);
    // A camera parameter that holds a choice from 0 to `highest` into `value`; without a board the
    // stored value; a reading above `highest` fails with error 121.
    int ReadCameraChoice(int32_t parameter, int32_t highest, int32_t stored, int32_t* value);
    // The image routines' orientation code for the image processor's current orientation.
    int32_t OrientationCode();
    // The forwarding rule: the row, then the part's operation (a missing part is refused with
    // error 3); a refusal copies the part's pair.
    template <class Part, class Call>
    int Forward(int32_t row, Part* part, Call call);

    // ---- board messages and reports ----
    tagYULRESULT CameraBoardCallback(uint32_t message, YUL_PARAM wparam, YUL_PARAM lparam, void* pointer1,
                                     void* pointer2);
    tagYULRESULT OnReport(uint32_t id, YUL_PARAM param, YUL_PARAM error, void* pointer1, void* pointer2);
    // Calls the application's report callback as code outside the camera.
    void CallApplication(CAM_CALLBACK_FUNC callback, tagCAM_CALLBACK_ID report, uint32_t param, intptr_t data,
                         tagCAM_ERROR error, void* user);
    // Reserves a report for the report thread (never delivered on the caller's thread).
    void RaiseReport(tagCAM_CALLBACK_ID id, uint32_t param, tagCAM_ERROR error, void* pointer1 = nullptr);
    tagYULRESULT InitYulTaskCore();
    void ExecCameraInitComplete();
    int32_t meExecInitComplete();
    int32_t meErrorHappen();
    int32_t meExecLV1FrameComplete();
    int32_t meExecSIAAllShiftedImageComplete();
    int32_t meExecEXTTrigger();
    int32_t meExecSIACaptureDarkStart();
    int32_t meExecLighgtPathShutter();
    void ExecInitCameraMmTimeOutProc(uint32_t timerId);

    // ---- live view ----
    void ExecReadDataComplete(YUL_PARAM frameNumber);
    void ExecLVReadDataComplete(YUL_PARAM frameNumber);
    int PauseLVMovie();
    int RestartLVMovie();
    // After a change that alters the live data: live view passes over data taken before it.
    void StampLiveSettings();
    void ExecLVMovieMmTimeOutProc(uint32_t timerId);
    // The frame's transfer k (1-based) of the transfer buffer into the destination.
    int CopyLVImageDataPart(const uint8_t* transfer, int32_t k);
    // Whether a frame whose parts are width x height pixels is toned while it is copied: every part
    // is a same-size copy, nothing in the frame step changes the tables before they are applied,
    // and it reads the pixels, if at all, only for the exposure's count, which the copy then takes
    // (m_lvCountsInCopy); m_lvToneTables holds the tables.
    bool TonesWhileCopying(int32_t transfers, int32_t width, int32_t height);
    // Where part k (1-based) of width x height pixels goes in the destination, and whether it is a
    // full-width strip that fits there (copied, and oriented, on its own).
    struct LivePartPlace {
        int32_t column = 0, row = 0;
        bool strip = false;
    };
    LivePartPlace PartPlace(int32_t k, int32_t width, int32_t height) const;
    // The exposure step of a frame toned in its copy, with the counts the copy took, if any.
    int ExposureStepAfterTone(int* finished, tagCAM_EXP_MODE* ended);
    // One part of such a frame, same size, whose first row is destination row `firstRow`.
    int ToneCopyPart(uint8_t* destination, size_t destinationBytes, const uint8_t* source, size_t sourceBytes,
                     int32_t width, int32_t height, int32_t code, int32_t firstRow);
    void DetermineLVDestinationSizeForCopy();
    int SetLVImageSizeDataToCamera(int32_t sizeId, int32_t zoomId, int32_t binning);
    int ArmLiveTransfer();
    // Where the board writes the next live transfer (the model may double-buffer).
    virtual uint8_t* LiveReadTarget();
    // Selects the live image type; with `force` or a new type, parameter 60 and the board's geometry.
    int SetupLiveTransfer(bool force);
    // The bytes the camera may write into the live destination: the frame, bounded by the
    // capacity of the buffer it goes to when that is known.
    size_t LiveDestinationLimit() const;
    bool LiveDestinationFits() const;
    // Whether the frame has grown past the largest size it had when the caller handed a buffer
    // over since live view started, with no declared capacity that holds it.
    bool LiveFrameOutgrewBuffer() const;
    // Bytes the caller declared for the live destination's buffer (a record buffer's own size); 0 not known.
    uint32_t DeclaredLiveCapacity() const;
    // The live frame's kind for the tone tables: 16-bit grey, 32-bit words of three 10-bit
    // fields (colour at 2 bytes a channel), or 8-bit colour.
    int32_t LiveLutFrameKind() const;
    void RefreshRecordTrimming();
    void RenewRecordTrimmingRegions();
    // [Simulator] "YUV" says the simulated board sends 4:2:2 frames; read at each live start.
    void ReadSimulatorYuv();
    bool IsExpectationFrame(int32_t frameNumber);
    int32_t CorrectLVMovieProcessFor2DividedDataInLacked(int32_t frameNumber, int32_t received);
    void ModifyLVImageData();
    void MemoryLVCondition();
    int RenewSIATrimmingRegion();
    int ApplySIAImageSize(int32_t binning, int32_t width, int32_t height);
    int GetZoomRateValue(double rate, int32_t* zoomId) const;
    // A zoom window in the head's axes (soft zoom offsets included) in the application's.
    void ZoomToApplication(int32_t sensorX, int32_t sensorY, int32_t zoomId, int32_t* x, int32_t* y) const;
    // The zoom live view had when the recording started, in the application's coordinates.
    void SavedZoom(int32_t* x, int32_t* y, double* rate) const;
    int StartLiveTimer();
    void StopLiveTimer();
    void UpdateLVImageSize();
    int ChangeIPLUTMode(int32_t lutMode, int force);
    // Live bits per pixel (row 34): 8 or 16, camera parameter 56.
    int SetLVBitAPixel(int32_t bits);

    // ---- still capture ----
    void ExecCaptureCompleteSingle();
    void ExecCaptureCompleteShift();
    void ExecSIAReadDataComplete();
    void ExecSIASingleReadDataComplete();
    void ExecSIAShiftReadDataComplete();
    int StartSIACaptureShiftImage();
    void ExecSIACaptureMmTimeOutProc(uint32_t timerId);
    int ExecSIAPatchProcessInCaptureStop();
    void DetermineSIADestinationSizeForCopy();
    void StillImageSize(bool preCapture, int32_t* width, int32_t* height) const;
    // A pre-capture image comes ahead of the still at the set size.
    bool PreCaptureImageFirst() const;
    // The packets in transfer are the pre-capture image's.
    bool CopyingPreCaptureImage() const { return m_preCaptureMode == 1 && m_processedShift; }
    // The untrimmed image a capture writes: the pre-capture image's size or the still's.
    void UntrimmedImageSize(bool preCapture, int32_t* width, int32_t* height) const;
    void ModifySIAImageData(int32_t imageType);
    // Ends a capture: timer, progress clock, state 4, sub-state 1, plug-in, report 3 (param 0).
    void EndStillCapture(tagCAM_ERROR error, uint32_t param);
    int RestorePreCaptureParam();
    // Waits for the still-capture mutex within its bound; false (error 3) when it is not obtained.
    bool ExclusiveSIAStart(std::unique_lock<std::timed_mutex>& lock);
    int StartStillTimer();
    tagYULRESULT ArmStillTransfer(int32_t type, bool prepare);
    void StopStillTimer();
    void DetermineMMXOperationForSIACopy(int32_t accumulateMode, int32_t* operation, int32_t* count) const;

    // ---- recording ----
    int StopAllRecordChannels();
    // Whether the recorder knows the channel (a start or a trimming has named it).
    bool IsRecordChannel(uint32_t channel) const;
    int EnsureRecordBuffers();
    int EnsureSoftZoomBuffer();
    int ConvertRecordRect(tagCAM_RECTANGLE_EX* rectangle, int direction) const;
    int CheckRecordFileName(int32_t format, const char* name) const;
    int SetupBinningSize(const tagCAM_LV_CONDITION& condition);
    // Report 9: back to the state before recording; false when live view would not stop.
    bool ReturnFromRecording();

    // ---- settings steps the paths run (camera_zeph_forwarding.cpp) ----
    int SetDefaultParameters();
    int UpdateExposureControlCondition();
    int ExecLVPatchProcessInMovieStop() { return ChangeIPLUTMode(0, 0); }
    int32_t GetExpAdjustmentMode(int32_t exposureMode) const;
    int ChangeEXPAdjustmentState(int32_t state);
    // Recording at another live width than the application chose: regions are scaled for the parts.
    bool RecordingGeometry() const;
    const tagCAM_RECTANGLE_EX* RegionForParts(const tagCAM_RECTANGLE_EX* region, tagCAM_RECTANGLE_EX& copy) const;
    int RegionForApplication(tagCAM_RECTANGLE_EX* region) const;

    // ---- plug-in manager ----
    void PluginInit();
    void PluginExit();
    void PluginStillCall();
    void PluginLiveCall();
    void PluginSetCall(intptr_t a, intptr_t b, intptr_t c, intptr_t d);
    void PluginGetLVImageInfo(tagPLUGIN_IMAGE* record) const;

    // ---- model hooks ----
    virtual const char* GetTypeID() const = 0;
    virtual int32_t GetFuncEnable(int32_t row, int32_t state) const = 0;
    virtual int CreateCameraCommonParts() = 0;
    virtual int CreateCameraParts() = 0;
    virtual void DeleteCameraCommonParts();
    virtual void DeleteCameraParts();
    virtual int CheckHeadStatus(uint16_t) { return 1; }
    virtual int CheckInit(uint16_t) { return 1; }
    virtual int PreInit() { return 1; }
    // The head's power-up and the start of its initialisation: status words on most heads.
    virtual tagYULRESULT PowerOnHead();
    virtual tagYULRESULT StartHeadInitialisation();
    virtual int CheckHWVersion() { return 1; }
    virtual int WarmupDMA() { return 1; }
    virtual int IsInitializeParam() { return m_initKind.load() == 1; }
    virtual int InitDefault() { return 1; }

    // The geometry of `type` in a model's table (packets of words × lines 32-bit words); invalid
    // when the table lacks the type.
    static CameraTransferGeometry TypeGeometryFrom(std::span<const CameraTypeRow> table, int32_t type);
    // Transfer geometry of an image type; an invalid geometry for types the model lacks.
    virtual CameraTransferGeometry LvGeometry(int32_t type) const = 0;
    virtual CameraTransferGeometry SIAGeometry(int32_t type) const = 0;
    // The 16-bit codes camera parameters 60 (live), 69 and 70 (still) receive for a type.
    virtual uint16_t GetLVImageTypeValueFW(int32_t type) const { return static_cast<uint16_t>(type); }
    virtual uint16_t GetSIAImageTypeValueFW(int32_t type) const { return static_cast<uint16_t>(type); }

    virtual int CheckLVImageSize(int32_t width, int32_t height) const = 0;
    virtual int32_t GetLVImageSizeID(int32_t width, int32_t height) const = 0;
    virtual int GetLVZoomBinningEnable(int32_t zoomId, int32_t binning) const = 0;
    virtual int GetLVBinningSizeEnable(int32_t binning, int32_t sizeId) const = 0;
    virtual int CheckSIAImageSize(int32_t width, int32_t height) const = 0;
    virtual int32_t GetSIAImageSizeID(int32_t width, int32_t height) const = 0;
    virtual uint16_t GetSIAImageSizeValueFW(int32_t sizeId) const = 0;
    virtual int GetSIABinningSizeEnable(int32_t binning, int32_t sizeId) const = 0;
    virtual int GetSIAImageSizeAcceptable(int32_t binning, int32_t sizeId, int32_t* width, int32_t* height) const = 0;
    virtual int IsOutsideSIABinningModeParam(int32_t binning) const = 0;
    virtual int IsOutsideSIACCDImageImageTypeParam(int32_t type) const = 0;
    virtual int IsOutsideSIAPreCaptureModeParam(int32_t mode) const = 0;
    virtual uint16_t GetSIACCDImageTypeValueFW(int32_t type) const { return static_cast<uint16_t>(type); }
    virtual int GetRECFrameRate(int32_t width, int32_t binning, int32_t* rate) const = 0;

    virtual int32_t SelectLVImageTypeID() const = 0;
    // 1 with the type, 0 when the current settings have no such type.
    virtual int SelectSIASingleImageTypeID(int32_t* type) = 0;
    virtual int SelectSIAShiftImageTypeID(int32_t* type) = 0;
    virtual int IsSIAShiftImage(int32_t sizeId, int32_t ccdType) const = 0;
    virtual int CheckColorAndBytesAChannel(int32_t color, int32_t bytes) const;
    virtual int CheckSIAColor() { return 1; }
    // 1: the live destination holds 32-bit pixels, 2: 16-bit pixels.
    virtual int32_t LiveOutputFormat() const { return 1; }

    // The head's cooling target: its parameter, the range the application may set, and whether
    // the head keeps it as a signed 16-bit word (else one signed byte).
    struct CoolingDescription {
        int32_t parameter;
        int32_t lowest, highest;
        bool signedWord;
    };
    virtual CoolingDescription Cooling() const { return {73, -15, 15, false}; }
    // Whether live view pauses and restarts around a change of the luminance level.
    virtual bool LuminanceChangePausesLive() const { return false; }
    // The head parameter that holds the temperature of kind `type`: kUnknownTemperatureKind for a
    // kind this model does not measure, kNoTemperatureKinds when it measures none by kind.
    static constexpr int32_t kUnknownTemperatureKind = -1;
    static constexpr int32_t kNoTemperatureKinds = -2;
    virtual int32_t TemperatureParameter(tagCAM_TEMPERATURE_TYPE_EX type) const {
        (void)type;
        return kNoTemperatureKinds;
    }

    // Live frame reading, shared by the models (see camera_zeph_live.cpp).
    virtual tagYULRESULT PrepareLV(tagYULRESULT sum);
    virtual tagYULRESULT PossessContinuativeLV(tagYULRESULT sum);
    virtual tagYULRESULT PossessPassContinuativeLV(tagYULRESULT sum);
    virtual int32_t GetLVPassCount(int32_t count) { return count; }
    virtual tagYULRESULT LiveStopFirmAndDMA();
    // Decodes the raw transfer in place into 32-bit (or 16-bit) pixels; `capacity` bounds it.
    virtual int DecodeLVImageData(uint8_t* data, int32_t width, int32_t height, size_t capacity);
    virtual void MaskTopAndBottomOfLVImageData(uint8_t* buffer, int32_t width, int32_t height, int32_t lines);
    virtual void MaskTopAndBottomOfSIAImageData(uint8_t* buffer, int32_t width, int32_t height, int32_t lines);
    virtual int ExecLVPatchProcessInMovieStart() { return 1; }
    virtual int ExecSIAPatchProcessInCaptureStart() { return 1; }
    virtual int32_t GetIPLUTModeForLV(int32_t binning, int32_t exposureMode) const;
    virtual int32_t GetIPLUTModeForSIA(int32_t binning) const { (void)binning; return 0; }

    // Still capture.
    virtual int CheckSIANoiseReductionAndAccumulateMode() { return 1; }
    virtual int IsCaptureDarkImageOnly() { return 0; }
    virtual int CaptureDarkImageOnly() { return 0; }
    virtual int StopDarkImageOnly() { return 0; }
    virtual int CopySIAImageData(int32_t type);
    // The family's placement of a still packet of 32-bit pixels of `type` into the destination.
    int CopySIAPacket(int32_t type, const uint8_t* data, size_t dataBytes);
    // Maps the captured type for the tone curve and resizes in place; the resulting type.
    virtual int32_t ResizeSIAImage(int32_t type) { return type; }
    // The still tone curve on the last packet of `type`; a model that widens a packet on its way to
    // the destination applies the curve after widening instead.
    virtual void ToneSIAImageData(int32_t type) { ApplySIAToneCurve(m_transferBuffer.data(), m_transferBuffer.size(), type); }
    // The still tone curve on pixels of `type`'s width and lines in the copy's 32-bit layout.
    void ApplySIAToneCurve(uint8_t* data, size_t bytes, int32_t type);
    // Scales the 32-bit still in the transfer buffer from type `from`'s size down to type `to`'s,
    // in place (a quarter-size still is taken at the next size up); `to`.
    int32_t ShrinkSIAImage(int32_t from, int32_t to);
    // Runs when a still image is complete (orientation and similar finishing steps).
    virtual int FinishSIAImage(int32_t type) { (void)type; return 1; }
    // The orientation code FinishSIAImage turns the finished still by; 0 when the head sends it
    // turned or nothing turns it.
    virtual int32_t StillTurnAfterCopy() { return 0; }
    virtual void StartSIACaptureProgressTime();
    virtual void EndSIACaptureProgressTime();
    virtual void CorrectSIACaptureCompleteTime(int32_t exposures) { (void)exposures; }
    virtual void SIAStopWait();
    virtual void PluginGetSIAImageInfo(tagPLUGIN_IMAGE* record);
    virtual void ExecOBCorection() {}
    virtual void CompleteLightPathShutterChange() {}
    virtual void SetErrorLightPathShutter() {}
    // The image processor's orientation for the application's (its own inverse).
    virtual int32_t MountRotate(int32_t orientation) const { return orientation; }
    // The newest head's information of the frame being reported, taken from its packet head on the
    // report thread: the live record of report 2 and the recording record of report 7. Null on
    // the models whose frames carry no packet head.
    virtual const CAM_FRAME_INFO* SetLvInformation() { return nullptr; }
    virtual const CAM_FRAME_INFO* SetRecInformation() { return nullptr; }
    // The version devices the model has.
    virtual int CheckDeviceID(int32_t device) const { return device >= 0 && device <= 10; }

    // ---- the environment ----
    CameraZephEnvironment m_environment;
    std::shared_ptr<CCameraTimerService> m_timers;
    uint32_t NowMs() const;

    // ---- owned objects ----
    std::unique_ptr<CVirtualCamera> m_board;
    std::unique_ptr<CCoordinatesConverterZeph> m_converter;
    std::unique_ptr<CErrorConverterZeph> m_errorConverter;
    std::unique_ptr<CExposureControllerCore> m_exposure;
    std::unique_ptr<CFocusIndicatorCore> m_focus;
    std::unique_ptr<CWhiteBalancerCore> m_whiteBalancer;
    std::unique_ptr<CBlackBalancerCore> m_blackBalancer;
    std::unique_ptr<CImageProcesserCore> m_imageProcessor;
    std::unique_ptr<CVideoRecoder> m_recorder;
    std::unique_ptr<CPlugin> m_plugin;
    // Held across every call into the plug-in and while it is taken away, so the library is never
    // unloaded under a thread that is inside it.
    std::mutex m_pluginMutex;

    // ---- state and error pair ----
    std::atomic<tagE_CAMSTATE> m_state{E_CAMSTATE_STANDBY};
    // Set as Exit begins: the board is stopping, so a report still in flight skips the camera's
    // own follow-up work (defaults, leaving recording, the next recorded frame).
    std::atomic<bool> m_exiting{false};
    std::atomic<uint64_t> m_errorPair;  // error in the high half, detail in the low half
    std::atomic<int32_t> m_hardwareFlag{0};
    std::atomic<uint32_t> m_timeoutMs;
    std::atomic<int32_t> m_initKind{1};
    std::atomic<int32_t> m_powerState{CAM_POWER_STANDBY};
    std::atomic<uint32_t> m_initTimerId{0};
    std::mutex m_initMutex;  // the initialisation completion against its time-out
    bool m_ownsTimers = false;
    int32_t m_boardKind = 0;  // tagE_INTERNAL_VIRTUAL_LEVEL of the board

    // ---- callback and report data ----
    std::mutex m_callbackMutex;
    CAM_CALLBACK_FUNC m_callback = nullptr;
    void* m_callbackUser = nullptr;
    std::atomic<intptr_t> m_reportData{0};
    std::atomic<int32_t> m_linkOpen{0};
    std::atomic<int32_t> m_linkStatus{0};  // the link channel's status, below 5
    std::atomic<uint32_t> m_linkTimerId{0};  // the link send time-out; 0 none

    // ---- firmware update (steps on the task thread) ----
    std::atomic<int32_t> m_updateStep{0};  // 0 none, 1 entering update mode, 2 area, 3 packets, 4 leaving
    std::vector<uint8_t> m_updateBytes;     // the camera's copy, padded to an even length
    uint32_t m_updateTarget = 0;
    size_t m_updateLength = 0;
    uint32_t m_updatePacket = 0, m_updateWritten = 0, m_updateOffset = 0, m_updateSize = 0;
    int32_t m_updateResends = 0, m_updateResent = 0;
    void ExecUpdateStep();
    tagYULRESULT WriteUpdatePacket(uint32_t offset, uint32_t size);
    uint32_t PacketChecksum(uint32_t offset, uint32_t size) const;
    uint32_t PaddedUpdateLength() const;
    void EndUpdate(tagCAM_ERROR error);
    void EndUpdateWithBoard(tagYULRESULT result);
    // The model's last step after every packet is in.
    virtual int UpdateAllPacketEnd() { return 1; }
    void LinkSendTimedOut(uint32_t timerId);
    // Stores a link status below 5; other values are ignored.
    void LnkSetStatus(int32_t status);
    std::mutex m_completionTimeMutex;
    double m_completionTimes[2] = {0, 0};
    int32_t m_completionSlot = 0;

    // ---- transfer buffers ----
    uint32_t m_transferBufferSize;
    std::vector<uint8_t> m_transferBuffer;  // transfer buffer size + 4
    std::vector<uint8_t> m_softZoomBuffer;  // transfer buffer size + 4
    std::vector<uint8_t> m_decodeBuffer;    // the source of a still scaled in place
    bool m_simulatorYuv = false;            // the simulated board sends 4:2:2 live frames

    // ---- live view: the state machine, then the live settings (under its lock) ----
    CLiveViewMachine m_live;
    int32_t m_lvCCDImageType = 0;
    int32_t m_lvWidth = 680, m_lvHeight = 512;
    int32_t m_lvSizeId = 0, m_lvBinning = 0, m_lvZoomId = 0;
    double m_zoomRate = 1.0;
    int32_t m_softZoomX = 0, m_softZoomY = 0;
    int32_t m_lvBitsPerPixel = 8;
    int32_t m_lvBytesPerChannel = 1;
    int32_t m_lvShiftBits = 0;
    int32_t m_lvOutputFormat = 1;  // 1: 32-bit pixels, 2: 16-bit pixels
    int32_t m_lvImageType = 1;
    int32_t m_sizeDataSent = -1;
    int32_t m_expectedCounter = 0;  // reads started on the board, live and still
    // The frame being copied gets its software tone tables in the copy (these), not in the frame step.
    bool m_lvToneInCopy = false;
    std::array<uint8_t, 3 * 256> m_lvToneTables{};
    // And the exposure's measure counted in the copy, before the tables: its rectangle and counts.
    bool m_lvCountsInCopy = false;
    tagCAM_RECTANGLE_EX m_lvCountRegion{};
    std::array<uint32_t, 3 * 256> m_lvCounts{};
    std::atomic<uint64_t> m_lvFramesTonedInCopy{0};
    std::atomic<uint64_t> m_lvFramesCountedInCopy{0};

    // ---- still capture: the state machine, then the still settings (under its capture lock) ----
    CStillCaptureMachine m_still;
    int32_t m_siaWidth = 680, m_siaHeight = 512, m_siaSizeId = 1;
    int32_t m_siaBinning = 0;
    int32_t m_siaCCDImageType = 0;
    int32_t m_preCaptureMode = 0;
    int32_t m_shiftFlag = 0;
    int32_t m_processedShift = 0;
    int32_t m_accumulateMode = 0;
    int32_t m_accumulateTimes = 1;
    // Exposures done, expected time and the progress clock; read on the application's thread.
    CCaptureProgress m_captureProgress;
    int32_t m_trimmingSet = 0;
    tagCAM_RECTANGLE_EX m_trimming{0, 0, 679, 511};
    int32_t m_siaBytesPerChannel = 1;
    int32_t m_siaShiftBits = 6;
    int32_t m_singleImageType = 1;
    int32_t m_shiftImageType = 4;
    int32_t m_param66Flag = 0;
    int32_t m_expAdjustmentState = 0;
    int32_t m_colorMode = 0;

    // ---- recording ----
    int32_t m_recBinning = 0;
    CRecordingMachine m_recording;
    tagCAM_LV_CONDITION m_lvCondition{};
};

template <class Part, class Call>
int CCameraZeph::Forward(int32_t row, Part* part, Call call) {
    if (!Enabled(row)) return 0;
    if (!part) return Fail(CAM_ERROR_INTERNAL);
    if (!call(*part)) return FailPart(part);
    return 1;
}

template <class Part>
int CCameraZeph::FailPart(Part* part) {
    tagCAM_ERROR error = CAM_ERROR_INTERNAL, detail = CAM_DETAIL_NONE;
    if (part) part->GetDetailError(&error, &detail);
    return Fail(error, detail);
}
