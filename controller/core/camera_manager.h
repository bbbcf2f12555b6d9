/*
 * Declares the object through which the program drives one camera, from choosing and opening it to
 * live view, stills and recording. Requests go down through the overridden methods, either
 * straight to the driver or through a helper that exists only at times. Camera reports enter
 * through a static callback, and what the manager tells the application leaves through one guarded
 * host that can be cut off. State that must be readable while a capture or live view is under way
 * is kept in atomics. The camera's name has to be set before questions about the model make sense,
 * since they are answered from that name.
 */
#pragma once
// The camera manager of the colour (Vorn) and monochrome (Kelomo) models, and of the successor
// colour model (Xalo) through CXaloCameraManager, which replaces the trigger operations.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "controller/core/abstract_camera_manager.h"
#include "controller/core/camera_manager_host.h"
#include "controller/core/delayed_call.h"
#include "controller/core/guarded_host.h"
#include "controller/core/live_view_side.h"
#include "controller/core/model_helper.h"
#include "transfer/async_command_sender.h"
#include "transfer/exif_info.h"
#include "transfer/zeph_shared_memory.h"

namespace controller {

// Room for 32 characters and the terminating zero. The copying helper accepts only arrays of
// exactly this size, so every name field has to use this constant.
inline constexpr int kNameSize = 33;

// Time limits of the manager. Tests shorten them.
struct CameraManagerTimeouts {
    // All limits are in milliseconds; 35'000 is 35 seconds.
    uint32_t initializeMs = 35'000;
    uint32_t liveAckMs = 5'000;
    // The two limits for the reader's answers start from the constants of the transfer code, so a
    // change there applies here as well.
    uint32_t readerAckMs = transfer::kAckTimeoutMs;
    uint32_t startAckMs = transfer::kStartAckTimeoutMs;
    uint32_t liveStopMs = 1'000;   // bound of the live-view thread's acknowledgement when stopping
};

// Where the manager finds what the application owns.
struct CameraManagerContext {
    // The four pointers are borrowed: the manager does not delete what they point to, so the
    // objects must outlive it or, for the host, be cut off first.
    ICameraManagerHost* host = nullptr;
    // May be null as far as the destructor is concerned, which tests it before disconnecting;
    // block() does not test it.
    transfer::CZephSharedMemory* sharedMemory = nullptr;
    CLiveEvent* liveEvents = nullptr;
    // Read at the time of each call, so a changed setting takes effect with the next operation
    // that looks at it.
    CaptureSettings* settings = nullptr;
    std::string programFolder;           // empty: the program's folder
    std::string managerProgram = "ZephManager";
    std::string managerFolder;           // where the image manager's program is; empty: the program folder
    CameraManagerTimeouts timeouts;
};

// The successor colour model's cameras: names holding "Xalo:1" or "Xalo:2".
bool IsSuccessorCameraName(const char* name);
// Camera error code to message id (the error table of the connection).
uint32_t CameraErrorMessage(int32_t errorCode);
// Trigger mode of a capture for the successor colour model.
int CaptureTriggerMode(int triggerState, int singleShot, int triggerSeries, int continuous, int previewStopped,
                       int stopAfterCapture);
// The camera library's file version in `folder`, packed one byte a part; 0 when unreadable.
uint32_t CameraLibraryVersion(const std::string& folder);
// The start-up probe: 0, or the message id of the failure (shown later by the application).
uint32_t ProbeCamerasAtStart();
// Real exposure value to numerator and power-of-ten denominator.
int SplitExposure(int32_t* numerator, int32_t* denominator, double value);

// Holds everything that belongs to one camera. It can be neither copied nor moved, because it
// contains atomics and a mutex, and the report callback is given the manager as a plain pointer.
class CCameraManager : public CAbstractCameraManager {
public:
    // Takes the context by value and moves it into the manager, so the caller may pass a
    // temporary.
    explicit CCameraManager(CameraManagerContext context);
    // Closes the camera if one is still open, so deleting the manager is enough to release it.
    ~CCameraManager() override;

    // ---- slots ----
    int IsMonochrome() override;
    void SetRecordEndReason(int reason) override { m_recordEndReason = reason; }
    int ConnectImageTransfer(uint32_t* dataSize) override;
    int HandOverMovieFile() override;
    int ProbeCameras() override;
    int InitializeCamera(CZephControllerView* view) override;
    int GetExposureMode(int16_t* code) override;
    // Accepted without effect: the result is 1, so callers that set a target value carry on as
    // usual.
    int SetAeTargetValue(int) override { return 1; }
    int SetAeLock(int value) override;
    int GetAeExposedStatus(int* status) override;
    int SetAeRegion(int32_t left, int32_t top, int32_t right, int32_t bottom) override;
    int GetAeExposureTime(tagCAM_RATIONAL* time) override;
    int SetManualExposureTime(tagCAM_RATIONAL* time) override;
    int SetAeShutterSpeed(tagCAM_RATIONAL* speed) override;
    int SetIso(int32_t iso) override;
    int16_t GetColorMode() override;
    int SetExposureMode(int driverMode, int callMode) override;
    int SetOneTimeAEConditions(int32_t count, int32_t timeoutMs) override;
    int StopOneTimeAE() override;
    int SetAeAdjustment(int32_t value) override;
    int CloseCamera() override;
    int SwitchLiveView(int on) override;
    int GetCameraHandle(CAM_HANDLE* camera) override;
    int SetAccumulateMode(int mode) override;
    int SetAccumulateTimes(int32_t times) override;
    // Nothing to do for these models; the 1 lets the caller continue.
    int OnApplySettings() override { return 1; }
    int StartFocus() override;
    int StopFocus() override;
    int SetFocusRegion(int32_t left, int32_t top, int32_t right, int32_t bottom) override;
    int GetFocusIndicatorValue(int32_t* value, int32_t* maximum) override;
    int ResetFocus() override;
    int GetRealFocusIndicatorValue(int32_t* value, int32_t* maximum) override;
    int SetSharpness(int sharpness) override;
    int SetColorMode(int mode) override;
    int SetCustomBWCoefficient(double red, double green, double blue) override;
    int GetCustomBWCoefficient(double* red, double* green, double* blue) override;
    int SetLuminanceLevel(const tagCAM_IP_LEVEL_ADJUST_EX* level) override;
    int SetOrientation(int orientation) override;
    int16_t GetOrientation() override;
    int GetLiveImageSize(int32_t* width, int32_t* height) override;
    int SetLiveImageSize(int32_t width, int32_t height) override;
    int GetStillImageSize(int32_t* width, int32_t* height) override;
    int SetLiveBinningMode(int binning) override;
    int SetStillBinningMode(int binning) override;
    int GetStillBinningMode(int* binning) override;
    int SetCaptureSize(int32_t width, int32_t height, int binning) override;
    // The index is written only for a known combination of width and binning. On failure the
    // caller's variable keeps its value.
    int GetCaptureSizeIndex(int* index) override;
    // The gains are read for the modes that set them directly and are overwritten on success, so
    // the caller must pass variables it can afford to lose.
    int SetWhiteBalance(int mode, double* red, double* green, double* blue, int32_t left, int32_t top, int32_t right,
                        int32_t bottom) override;
    int SetBlackBalance(int mode, uint16_t* level, int32_t left, int32_t top, int32_t right, int32_t bottom) override;
    int StartCapture(int preCapture, int32_t width, int32_t height, int binning, int mode, int kind) override;
    int StopCapture(int noFinish, int discard) override;
    int SetBytesPerChannel(int bytes) override;
    int SetShiftBitsFor16(int on) override;
    int SetLiveZoom(int32_t x, int32_t y, int on) override;
    int BuildMovieStreamInfo(transfer::AVICOMPRESSOPTIONS* options, transfer::AVISTREAMINFOA* info, int32_t width,
                             int32_t height) override;
    int OnInitializeCallback() override;
    int OnLiveViewCallback() override;
    void OnStillCaptureCallback(int preCapture) override;
    int OnErrorCallback() override;
    void OnRecordCallback(uint8_t* frame) override;
    void OnRecordComplete() override;
    int GetWhiteBalanceGain(double* red, double* green, double* blue) override;
    // Also evens out the three channels in the camera; it is not a pure query.
    int GetBlackBalanceLevel(uint16_t* level) override;
    void OnWhiteBalanceDone(int32_t error) override;
    void OnBlackBalanceDone(int32_t error) override;
    void OnCameraShutterEvent() override;
    void OnOneTimeAeDone(int32_t error) override;
    void OnExternalTriggerInput(int32_t flag) override;
    void PostCameraNotice(int32_t value, int code) override;
    void LogLastError(int level) override;
    int GetCaptureProgress(int32_t* a, int32_t* b, int32_t* c) override;
    int ComputeLiveHistogram(uint32_t* r, uint32_t* g, uint32_t* b, int32_t* rPeak, int32_t* gPeak,
                             int32_t* bPeak) override;
    int CombineLiveFrames(int on, int add) override;
    // A channel from 0 to 3 selects one byte of each four-byte pixel; any other number combines
    // the first three.
    int GetLiveMinMax(int channel, int* minimum, int* maximum) override;
    int StretchLevelsByLiveRange(transfer::SharedBitmapInfoHeader* header, uint8_t* pixels) override;
    int ApplyAutoLevelToCapture(uint8_t* pixels, int preCapture) override;
    int IsLiveViewStopped() override;
    int GetLiveBufferIndex() override { return m_liveBufferIndex.load(); }
    void FinishCapture(int mode, int result) override;
    int SetStillTrimmingRegion(int32_t left, int32_t top, int32_t right, int32_t bottom) override;
    // Tells only that a handle exists. Whether the camera has finished initialising is kept
    // separately in m_initialised.
    int HasCamera() override { return m_camera != nullptr ? 1 : 0; }
    int GetManualExposureTime(tagCAM_RATIONAL* time) override;
    // out2 needs room for two values, the width and then the height.
    int GetRealCaptureSize(int32_t* out2, int preCapture, int refresh) override;
    // width and height are used only where the full image is the answer.
    int GetClipRect(ClipRect* out, int32_t width, int32_t height, int fromTracker) override;
    int GetVersion(int32_t kind, char* text, uint32_t size) override;
    int SetGainedExposureMode(int on) override;
    int SetRealExposureLimit(tagCAM_RATIONAL* limit) override;
    int SetCCDImageType(int type) override;
    int SetGrayscaleMode(int on) override;
    int SetContrastMode(int mode) override;
    int GetRecordProgress(uint32_t* a, uint32_t* b, uint32_t* c, uint32_t* d) override;
    int GetRecordState(uint32_t* frames, uint32_t* lost, uint64_t* size) override;
    // Accepts the states 0 to 2 and returns 0 when the wanted state is already set.
    int SetLightPathShutterState(int state) override;
    int GetCaptureImageSize(int32_t* w, int32_t* h, int32_t* pw, int32_t* ph) override;
    int EstimateRecordSize(double* outKb, int32_t width, int32_t height, double seconds) override;
    void OnRecordStopped(int code) override;
    int SetCCDSensitivityMode(int mode) override;
    int GetCCDTemperature(double* celsius) override;
    int GetOutSideTemperature(double* celsius) override;
    int SetNoiseReductionMode(int mode) override;
    int SetDarkImageTimes(int32_t times) override;
    // Copies the name, shortened to 32 characters if need be, so the caller's string need not stay
    // alive.
    void SetCameraName(const char* name) override;
    void GetCameraName(char* name, size_t size) override;
    // The delay is in milliseconds here and is turned into seconds for the driver. Models other
    // than the successor return 0.
    int SetExternalTriggerCondition(int inPolarity, int outPolarity, int32_t delayMs, int enable) override;
    void GetExternalTriggerCondition(int* inPolarity, int* outPolarity, int32_t* delayMs, int* enable) override;
    // Passes on to the free function, so that code without a manager splits values in exactly the
    // same way.
    int SplitExposureValue(int32_t* numerator, int32_t* denominator, double value) override {
        return SplitExposure(numerator, denominator, value);
    }

    // ---- the report function given to the helper ----
    static void CameraReportCallback(void* camera, tagCAM_CALLBACK_ID id, uint32_t param, intptr_t value,
                                     tagCAM_ERROR error, void* manager);
    // Takes the same four report values as the static callback, without its two pointers, because
    // here the manager is the object itself.
    void DispatchReport(tagCAM_CALLBACK_ID id, uint32_t param, intptr_t value, tagCAM_ERROR error);

    // ---- image information ----
    int BuildImageInfo(int full);
    // Gives a reference to the manager's own record, so it must not be used after the manager is
    // gone, and a rebuilt record shows through it.
    const transfer::tagEXIFINFO& ImageInfo() const { return m_imageInfo; }
    int WriteImageInfo(int full);

    // ---- steps and state used by the window and tests ----
    int StartImageManager();
    int SendReaderCommand(uint8_t command);
    int DisconnectImageTransfer();
    void SetClosing(int closing) { m_closing = closing; }
    void SetStopRequested(int stop) { m_stopRequested = stop; }
    int StopRequested() const { return m_stopRequested.load(); }
    void SetEndOfSeries(int end) { m_endOfSeries = end; }
    int IsCaptureRunning() const { return m_captureRunning.load(); }
    int StartedForTwain() const { return m_startedByTwain.load(); }
    int IsInitialised() const { return m_initialised.load(); }
    int LiveRequests() const { return m_liveRequests.load(); }
    int CaptureKind() const { return m_captureKind; }
    const std::string& MovieFilePath() const { return m_movieFilePath; }
    // Both names point into the manager and live as long as it does. They are empty when the
    // enumeration failed, and the second is also empty when a name was configured.
    const char* FirstCameraName() const { return m_firstName; }
    const char* SecondCameraName() const { return m_secondName; }
    // Can be null, and stays the manager's property; callers must not keep or delete it.
    CZephHelper2_1* Helper() { return m_helper.get(); }
    bool IsSuccessorModel() const;
    // Waits until every reader command handed to the sender has ended (tests, closing).
    bool WaitForReaderIdle(uint32_t timeoutMs);
    // Everything the manager reports to its host goes through here; others reporting on the
    // manager's behalf (the time-lapse side) use it too, so that they are cut off with it.
    ICameraManagerHost& Reports() { return m_host; }
    // The host is going: no report reaches it once this returns true (see GuardedHost::CutOff).
    bool CutOffHost(uint32_t boundMs) { return m_host.CutOff(boundMs); }

protected:
    ICameraManagerHost& host() { return m_host; }
    // This accessor and the two below follow the context's pointers without a test. Whoever builds
    // the context has to supply them before a method that uses them is called.
    CaptureSettings& settings() { return *m_context.settings; }
    transfer::CZephSharedMemory& block() { return *m_context.sharedMemory; }
    CLiveEvent& liveEvents() { return *m_context.liveEvents; }
    int createCamera(const char* name);
    int deleteCamera();
    void stopLiveIfRunning();
    int prepareCaptureHeaders(int preCapture);
    int writeImageHeaders(int preCapture);
    transfer::SharedBitmapInfoHeader buildBitmapInfoHeader(int32_t width, int32_t height);
    int getMovieFormatCode();
    int applyClipRegion();
    int prepareRecord();
    int startRecord(uint8_t* target);
    void flipMovieFrame(int32_t w, int32_t h, int bytesPerPixel);
    void padImageRows(int32_t w, int32_t h, int bytesPerPixel);
    void convertToGrey(int32_t w, int32_t h, int bytesPerPixel);
    // Whether the block holds a still of w x h at `bits` per pixel with everything done to it.
    bool imageFitsTheBlock(int32_t w, int32_t h, int bits, int preCapture);
    void shiftOldDriverSamples(int32_t w, int32_t h, int bits);
    void afterImageAcknowledged(transfer::SendResult result);
    // The last steps of a capture's end (trigger condition, progress, hand switches).
    void endCapture(bool stopSeries);
    bool sendAsync(uint8_t command, transfer::AsyncCommandSender::Completion done);
    void showRecordedFrame(uint8_t* frame);
    void continueLive(int bufferIndex);

    CameraManagerContext m_context;
    // Must stay below m_context: members are initialised in the order of their declaration, and
    // this one reads the host pointer from the context.
    GuardedHost m_host{m_context.host};
    // The candidates found by the constructor. The camera actually in use is named by
    // m_cameraName, which is set separately.
    char m_firstName[kNameSize] = {};
    char m_secondName[kNameSize] = {};
    std::atomic<int32_t> m_trigger[4] = {0, 0, 0, 0};   // input polarity, output polarity, delay ms, enable
    // Null until a view is supplied; methods that read live pixels have to test it.
    CZephControllerView* m_view = nullptr;
    std::atomic<int32_t> m_startedByTwain{0};
    std::atomic<int32_t> m_liveRequests{0};
    std::atomic<int32_t> m_captureRunning{0};
    std::atomic<int32_t> m_closing{0};
    std::atomic<int32_t> m_stopRequested{0};
    std::atomic<int32_t> m_endOfSeries{0};
    // 0 means that captures and live view leave the trigger output alone; the other modes are
    // those of CaptureTriggerMode, 1 to 8.
    int m_triggerMode = 0;
    // The state last accepted by the camera. It starts at -1, which equals none of the states 0, 1
    // and 2 used by the Apply methods, so their first request is really sent.
    int m_triggerState = -1;
    int m_triggerOutputUsed = 0;
    // Null means that no camera is open; the destructor decides by it whether there is something
    // to close.
    CAM_HANDLE m_camera = nullptr;
    // While this is empty, the wrappers that depend on it return 0 instead of failing.
    std::unique_ptr<CZephHelper2_1> m_helper;
    std::atomic<int32_t> m_initialised{0};
    std::atomic<int32_t> m_liveBufferIndex{0};
    std::atomic<int32_t> m_captureMode{0};
    int32_t m_captureWidth = 0, m_captureHeight = 0;
    // Width and height of the capture at 0 and 1, those of the pre-capture at 2 and 3. They are
    // valid only after a successful read, and a change of the trimming region reads them again.
    int32_t m_realSize[4] = {0, 0, 0, 0};
    int m_captureBinning = 0;
    int32_t m_movieCompression[4] = {1, 0, 0, 0};
    // The clip rectangle used when clipping is on, the tracker is not asked and the capture kind
    // is not 3.
    ClipRect m_clipRegion;
    transfer::tagEXIFINFO m_imageInfo{};
    // The mode last asked for, here and in the next field, even if the camera refused it.
    int m_whiteBalanceMode = 0;
    int m_blackBalanceMode = 0;
    int m_previousDisplayMode = -1;
    std::atomic<int32_t> m_captureKind{0};
    std::string m_movieFilePath;
    int m_movieFormat = 0;
    std::atomic<int32_t> m_recordEndReason{0};
    int m_recordFrameSeen = 0;
    char m_cameraName[kNameSize] = {};
    std::atomic<int32_t> m_recordEventsSeen{0};
    // The report being handled, with its parameter in the next field. GetClipRect looks at both to
    // tell whether a completed capture, and which kind of size, is concerned.
    std::atomic<int32_t> m_currentReportId{20};
    std::atomic<uint32_t> m_currentReportParam{0xFFFFFFFFu};
    std::atomic<int32_t> m_currentReportError{0};
    uint32_t m_lastErrorBoxTick = 0;
    bool m_errorBoxShown = false;
    std::unique_ptr<transfer::AsyncCommandSender> m_sender;
    std::mutex m_pendingLock;
    int m_pendingCommands = 0;
    std::unique_ptr<platform::Event> m_readerIdle;
    // Must differ from 0, because 0 is already the answer for a version that could not be read.
    // With 0 as the mark, an unreadable version would be looked up again and again.
    static constexpr uint32_t kVersionUnread = 0xFFFFFFFFu;
    uint32_t m_cameraLibraryVersion = kVersionUnread;  // read once, at the first 16-bit capture
    // The last member, so it is destroyed first, while everything declared above still exists. The
    // destructor has already run it by then.
    DelayedCall m_shutterPause;  // the end of a capture after which live view stays stopped
};

// Differs from the base class only in the trigger operations and takes over its constructors
// unchanged. CreateCameraManager chooses it by the camera's name.
class CXaloCameraManager : public CCameraManager {
public:
    using CCameraManager::CCameraManager;
    // Only stores the mode; the output changes at the next ApplyCaptureTriggerState or
    // ApplyLiveTriggerState.
    void SetTriggerMode(int mode) override { m_triggerMode = mode; }
    int GetTriggerMode() override { return m_triggerMode; }
    // Remembers the last accepted state and skips repeated requests, so the output should be
    // changed only through this method.
    int SetExternalTriggerState(int state) override;
    int GetExternalTriggerState(int* state) override;
    int ApplyCaptureTriggerState() override;
    int ApplyLiveTriggerState() override;
    int IsTriggerFlagClear(int flag) override { return flag == 0 ? 1 : 0; }
};

// The manager for the chosen camera; null when the enumeration fails.
std::unique_ptr<CCameraManager> CreateCameraManager(const char* cameraName, CameraManagerContext context);

}  // namespace controller
