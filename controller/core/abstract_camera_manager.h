/*
 * Declares the camera operations as virtual functions, so that callers depend on this class and
 * not on the manager that does the work. Calls run in both directions: settings and start or stop
 * requests go towards the camera, and the callback operations bring its reports back. A still
 * passes through StartCapture, OnStillCaptureCallback and FinishCapture; a recording passes
 * through StartCapture, OnRecordCallback, OnRecordComplete and OnRecordStopped. A 1 from
 * StartCapture therefore means started or prepared, not finished.
 */
#pragma once
// The controller's only path to the camera: every page, the view, the main frame and the
// application reach the camera through these operations, kept in their slot order.
// Results: 1 success, 0 failure, unless an operation says otherwise.
#include <cstdint>

#include "camera/include/camstack.h"
#include "transfer/avi_records.h"
#include "transfer/bitmap_header.h"

namespace controller {

class CZephControllerView;  // the live view, bound by InitializeCamera (opaque here)

// Edges in the order left, top, right, bottom; applyClipRegion fills it by position, so the order
// of the fields must stay. Four zeros, which are also the defaults, stand for no clip region
// there.
struct ClipRect {
    int32_t left = 0, top = 0, right = 0, bottom = 0;
};

// The trailing numbers follow the order of declaration. Inserting or moving an operation shifts
// the virtual slots behind it, and code built against the old order would then call the wrong
// function. A new operation belongs at the end.
class CAbstractCameraManager {
public:
    // Virtual, so that a manager deleted through this base type runs its own destructor.
    virtual ~CAbstractCameraManager() = default;                                            // 0
    virtual int IsMonochrome() = 0;                                                          // 1
    virtual void SetRecordEndReason(int reason) = 0;                                         // 2
    virtual int ConnectImageTransfer(uint32_t* dataSize) = 0;                                // 3
    // Gives the finished temporary movie a name of its own and writes its path into the transfer
    // block. The result is 0 when the rename fails, the path does not fit its field or the block
    // cannot be written. It does not tell the reader; OnRecordComplete sends that command
    // afterwards.
    virtual int HandOverMovieFile() = 0;                                                     // 4
    virtual int ProbeCameras() = 0;                                                          // 5
    virtual int InitializeCamera(CZephControllerView* view) = 0;                             // 6
    virtual int GetExposureMode(int16_t* code) = 0;                                          // 7
    virtual int SetAeTargetValue(int value) = 0;                                             // 8
    virtual int SetAeLock(int value) = 0;                                                    // 9
    virtual int GetAeExposedStatus(int* status) = 0;                                         // 10
    virtual int SetAeRegion(int32_t left, int32_t top, int32_t right, int32_t bottom) = 0;   // 11
    virtual int GetAeExposureTime(tagCAM_RATIONAL* time) = 0;                                // 12
    virtual int SetManualExposureTime(tagCAM_RATIONAL* time) = 0;                            // 13
    virtual int SetAeShutterSpeed(tagCAM_RATIONAL* speed) = 0;                               // 14
    virtual int SetIso(int32_t iso) = 0;                                                     // 15
    virtual int16_t GetColorMode() = 0;                                                      // 16
    virtual int SetExposureMode(int driverMode, int callMode) = 0;                           // 17
    virtual int SetOneTimeAEConditions(int32_t count, int32_t timeoutMs) = 0;                // 18
    virtual int StopOneTimeAE() = 0;                                                         // 19
    virtual int SetAeAdjustment(int32_t value) = 0;                                          // 20
    virtual int CloseCamera() = 0;                                                           // 21
    virtual int SwitchLiveView(int on) = 0;                                                  // 22
    virtual int GetCameraHandle(CAM_HANDLE* camera) = 0;                                     // 23
    virtual int SetAccumulateMode(int mode) = 0;                                             // 24
    virtual int SetAccumulateTimes(int32_t times) = 0;                                       // 25
    virtual int OnApplySettings() = 0;                                                       // 26
    virtual int StartFocus() = 0;                                                            // 27
    virtual int StopFocus() = 0;                                                             // 28
    virtual int SetFocusRegion(int32_t left, int32_t top, int32_t right, int32_t bottom) = 0;  // 29
    virtual int GetFocusIndicatorValue(int32_t* value, int32_t* maximum) = 0;                // 30
    virtual int ResetFocus() = 0;                                                            // 31
    virtual int GetRealFocusIndicatorValue(int32_t* value, int32_t* maximum) = 0;            // 32
    virtual int SetSharpness(int sharpness) = 0;                                             // 33
    virtual int SetColorMode(int mode) = 0;                                                  // 34
    virtual int SetCustomBWCoefficient(double red, double green, double blue) = 0;           // 35
    virtual int GetCustomBWCoefficient(double* red, double* green, double* blue) = 0;        // 36
    virtual int SetLuminanceLevel(const tagCAM_IP_LEVEL_ADJUST_EX* level) = 0;               // 37
    virtual int SetOrientation(int orientation) = 0;                                         // 38
    virtual int16_t GetOrientation() = 0;                                                    // 39
    virtual int GetLiveImageSize(int32_t* width, int32_t* height) = 0;                       // 40
    virtual int SetLiveImageSize(int32_t width, int32_t height) = 0;                         // 41
    virtual int GetStillImageSize(int32_t* width, int32_t* height) = 0;                      // 42
    virtual int SetLiveBinningMode(int binning) = 0;                                         // 43
    virtual int SetStillBinningMode(int binning) = 0;                                        // 44
    virtual int GetStillBinningMode(int* binning) = 0;                                       // 45
    virtual int SetCaptureSize(int32_t width, int32_t height, int binning) = 0;              // 46
    virtual int GetCaptureSizeIndex(int* index) = 0;                                         // 47
    virtual int SetWhiteBalance(int mode, double* red, double* green, double* blue, int32_t left, int32_t top,
                                int32_t right, int32_t bottom) = 0;                          // 48
    virtual int SetBlackBalance(int mode, uint16_t* level, int32_t left, int32_t top, int32_t right,
                                int32_t bottom) = 0;                                         // 49
    // A width or height of 0 keeps the last size and binning, and a kind of -1 keeps the last
    // kind. Modes 1 and 5 stop after the headers are written and take no picture. Kind 3 is a
    // recording and kind 2 a movie made of single frames; both are refused when the controller was
    // started by TWAIN.
    virtual int StartCapture(int preCapture, int32_t width, int32_t height, int binning, int mode, int kind) = 0;  // 50
    // For a recording, discard chooses whether the file is dropped, and noFinish is not looked at.
    // For a still it is the other way round: noFinish clears the running flag without the
    // FinishCapture step, and discard has no effect.
    virtual int StopCapture(int noFinish, int discard) = 0;                                  // 51
    virtual int SetBytesPerChannel(int bytes) = 0;                                           // 52
    virtual int SetShiftBitsFor16(int on) = 0;                                               // 53
    virtual int SetLiveZoom(int32_t x, int32_t y, int on) = 0;                               // 54
    // Both structures are zeroed before they are filled, so nothing the caller put there survives.
    // Width and height are those of the real image, after trimming.
    virtual int BuildMovieStreamInfo(transfer::AVICOMPRESSOPTIONS* options, transfer::AVISTREAMINFOA* info,
                                     int32_t width, int32_t height) = 0;                     // 55
    virtual int OnInitializeCallback() = 0;                                                  // 56
    virtual int OnLiveViewCallback() = 0;                                                    // 57
    // With preCapture set, the image in the block is the preliminary one, and the main capture is
    // continued once the reader has taken it. With 0 it is the final image, whose hand-over leads
    // to FinishCapture.
    virtual void OnStillCaptureCallback(int preCapture) = 0;                                 // 58
    virtual int OnErrorCallback() = 0;                                                       // 59
    // A null frame is allowed: processing and display are skipped, but the camera is still told to
    // carry on recording.
    virtual void OnRecordCallback(uint8_t* frame) = 0;                                       // 60
    // Acts on the stored end reason. Reason 0 drops the movie; any other reason hands the file
    // over and then closes the recording through OnRecordStopped.
    virtual void OnRecordComplete() = 0;                                                     // 61
    virtual int GetWhiteBalanceGain(double* red, double* green, double* blue) = 0;           // 62
    virtual int GetBlackBalanceLevel(uint16_t* level) = 0;                                   // 63
    virtual void OnWhiteBalanceDone(int32_t error) = 0;                                      // 64
    virtual void OnBlackBalanceDone(int32_t error) = 0;                                      // 65
    virtual void OnCameraShutterEvent() = 0;                                                 // 66
    virtual void OnOneTimeAeDone(int32_t error) = 0;                                         // 67
    virtual void OnExternalTriggerInput(int32_t flag) = 0;                                   // 68
    virtual void PostCameraNotice(int32_t value, int code) = 0;                              // 69
    virtual void LogLastError(int level) = 0;                                                // 70
    virtual int GetCaptureProgress(int32_t* a, int32_t* b, int32_t* c) = 0;                  // 71
    // Three 256-bin histograms (zeroed by the caller) and their peaks.
    virtual int ComputeLiveHistogram(uint32_t* r, uint32_t* g, uint32_t* b, int32_t* rPeak, int32_t* gPeak,
                                     int32_t* bPeak) = 0;                                    // 72
    virtual int CombineLiveFrames(int on, int add) = 0;                                      // 73
    virtual int GetLiveMinMax(int channel, int* minimum, int* maximum) = 0;                  // 74
    virtual int StretchLevelsByLiveRange(transfer::SharedBitmapInfoHeader* header, uint8_t* pixels) = 0;  // 75
    // Works in place on the pixels it is given. For stills it runs before the overlays are drawn
    // and the rows are padded; recorded frames go through it with preCapture 0.
    virtual int ApplyAutoLevelToCapture(uint8_t* pixels, int preCapture) = 0;                // 76
    virtual int IsLiveViewStopped() = 0;                                                     // 77
    virtual int GetLiveBufferIndex() = 0;                                                    // 78
    // Result 0 is success, 1 a stopped capture or one that did not start, 2 a failure. Any result
    // but 0 ends the series, whatever the mode; with 0, modes 0 and 4 are the last shot by
    // themselves.
    virtual void FinishCapture(int mode, int result) = 0;                                    // 79
    // Four zeros switch the trimming off; applyClipRegion passes them when clipping is off or its
    // region is empty.
    virtual int SetStillTrimmingRegion(int32_t left, int32_t top, int32_t right, int32_t bottom) = 0;  // 80
    virtual int HasCamera() = 0;                                                             // 81
    virtual int GetManualExposureTime(tagCAM_RATIONAL* time) = 0;                            // 82
    // out2 needs room for two values, width first and then height. The capture code passes refresh
    // 1 once, after the clip region has been set, and 0 for the later reads of the same capture.
    virtual int GetRealCaptureSize(int32_t* out2, int preCapture, int refresh) = 0;          // 83
    virtual int GetClipRect(ClipRect* out, int32_t width, int32_t height, int fromTracker) = 0;  // 84
    // A version text of the camera (device kind 0-5: head, board, its three FPGAs, its firmware).
    virtual int GetVersion(int32_t kind, char* text, uint32_t size) = 0;                     // 85
    virtual int SetGainedExposureMode(int on) = 0;                                           // 86
    virtual int SetRealExposureLimit(tagCAM_RATIONAL* limit) = 0;                            // 87
    virtual int SetCCDImageType(int type) = 0;                                               // 88
    virtual int SetGrayscaleMode(int on) = 0;                                                // 89
    virtual int SetContrastMode(int mode) = 0;                                               // 90
    virtual int GetRecordProgress(uint32_t* a, uint32_t* b, uint32_t* c, uint32_t* d) = 0;   // 91
    // The size is in bytes; OnRecordStopped divides it by 1024 for its message.
    virtual int GetRecordState(uint32_t* frames, uint32_t* lost, uint64_t* size) = 0;        // 92
    virtual int SetLightPathShutterState(int state) = 0;                                     // 93
    virtual int GetCaptureImageSize(int32_t* w, int32_t* h, int32_t* pw, int32_t* ph) = 0;   // 94
    virtual int EstimateRecordSize(double* outKb, int32_t width, int32_t height, double seconds) = 0;  // 95
    // Codes 1 and 2 close the recording and bring the preview back as the settings ask. Code 3
    // merely marks it as stopped, so that later callbacks do nothing, and other codes are ignored.
    virtual void OnRecordStopped(int code) = 0;                                              // 96
    virtual int SetCCDSensitivityMode(int mode) = 0;                                         // 97
    virtual int GetCCDTemperature(double* celsius) = 0;                                      // 98
    virtual int GetOutSideTemperature(double* celsius) = 0;                                  // 99
    virtual int SetNoiseReductionMode(int mode) = 0;                                         // 100
    virtual int SetDarkImageTimes(int32_t times) = 0;                                        // 101
    virtual void SetCameraName(const char* name) = 0;                                        // 102
    virtual void GetCameraName(char* name, size_t size) = 0;                                 // 103
    // endCapture calls this after the last shot of a successor model to write the stored condition
    // back, with the delay from the settings when that delay is switched on.
    virtual int SetExternalTriggerCondition(int inPolarity, int outPolarity, int32_t delayMs, int enable) = 0;  // 104
    virtual void GetExternalTriggerCondition(int* inPolarity, int* outPolarity, int32_t* delayMs, int* enable) = 0;  // 105
    virtual int SplitExposureValue(int32_t* numerator, int32_t* denominator, double value) = 0;  // 106
    // The trigger operations have neutral bodies; the successor colour model replaces them.
    virtual void SetTriggerMode(int) {}                                                      // 107
    // Answers 0 here whatever SetTriggerMode was given, because the neutral setter stores nothing.
    virtual int GetTriggerMode() { return 0; }                                               // 108
    virtual int SetExternalTriggerState(int) { return 1; }                                   // 109
    // The neutral body reports success without writing through the pointer. A caller must
    // therefore give its variable a value first, as StartCapture does with 2.
    virtual int GetExternalTriggerState(int*) { return 1; }                                  // 110
    // Called right after SetTriggerMode when a capture starts. ApplyLiveTriggerState is its
    // counterpart, which FinishCapture calls between shots and, unless the trigger output was
    // used, after the last one.
    virtual int ApplyCaptureTriggerState() { return 1; }                                     // 111
    virtual int ApplyLiveTriggerState() { return 1; }                                        // 112
    virtual int IsTriggerFlagClear(int) { return 0; }                                        // 113
};

}  // namespace controller
