/*
 * Lets page code run and be checked without a camera. Each override adds one line of text to a
 * shared list, then fills those outputs that have a field behind them, and the non-void ones
 * return a number at the end. A test sets the fields first, runs the page code and then reads the
 * list. Because the line is written before any output is filled, it shows pointed-to values as the
 * caller passed them in. A forced failure changes the return value only: the call is still listed
 * and its outputs are still filled.
 */
#pragma once
// A camera manager that records every call as "Name(values)" and answers from its fields; a
// call's result is 1 unless `failing` names it.
#include <array>
#include <cstdio>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "controller/core/abstract_camera_manager.h"
#include "controller/core/camera_manager.h"

namespace pagestest {

// Generated shape: every operation takes its parameters, most record only some of them.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-parameter"

class FakeCameraManager : public controller::CAbstractCameraManager {
public:
    using CZephControllerView = controller::CZephControllerView;
    using ClipRect = controller::ClipRect;
    // Holds the calls of all methods in the order they came, so comparing the whole vector checks
    // order and count as well as values.
    std::vector<std::string> calls;
    // Takes bare method names such as "SetIso", without brackets or values. A name stays in force
    // for each later call until the test removes it. Void methods and SplitExposureValue don't
    // look here.
    std::set<std::string> failing;
    // Read by GetCameraName only; SetCameraName doesn't change it.
    std::string cameraName = "Vorn:1";
    // Red, green and blue, in the order GetWhiteBalanceGain hands them out.
    double gains[3] = {1.2, 1.0, 0.8};
    uint16_t blackLevel = 12;
    // Each is copied out unchanged by its own getter.
    double ccdTemperature = 5.0, outsideTemperature = 25.0;
    int32_t stillWidth = 1360, stillHeight = 1024;
    int16_t exposureMode = 2;
    int captureSizeIndex = 4;
    // EstimateRecordSize multiplies this by the seconds, so 1000.0 and 2.5 seconds give 2500 KB
    // whatever the image size.
    double recordKbPerSecond = 1000.0;
    // Given for whichever channel GetLiveMinMax is asked about.
    int liveMin = 3, liveMax = 250;
    // One row of 256 bins for each of red, green and blue, all zero at the start. The values are
    // added to the caller's bins, not copied over them.
    std::array<std::array<uint32_t, 256>, 3> histogram{};
    // Same channel order as the histogram rows, but assigned to the caller's variables, not added.
    // They are not worked out from the histogram, so a test that needs them to agree must set
    // both.
    int32_t peaks[3] = {0, 0, 0};

    // The calls named `name`, with their values.
    std::vector<std::string> Calls(const std::string& name) const {
        std::vector<std::string> found;
        // Searching backwards from position 0 can match only at the start of the text. The added
        // bracket makes the whole name count: "SetAe" finds nothing, although "SetAeLock(1)"
        // begins with it.
        for (const std::string& call : calls)
            if (call.rfind(name + "(", 0) == 0) found.push_back(call);
        return found;
    }
    // Forgets the calls only. The answers and the names in `failing` stay, so a test can clear
    // after its setup and go on under the same conditions.
    void Clear() { calls.clear(); }

    // The usual 1 means yes here. A test that needs a colour camera from this call has to put
    // "IsMonochrome" in `failing`.
    int IsMonochrome() override { record("IsMonochrome", "");  return int(result("IsMonochrome")); }
    // With no return value there is nothing for `failing` to change; the same goes for the other
    // void overrides.
    void SetRecordEndReason(int reason) override { record("SetRecordEndReason", num(reason));  }
    // The size is neither recorded nor written, so the caller's variable keeps what it held.
    int ConnectImageTransfer(uint32_t* dataSize) override { record("ConnectImageTransfer", "");  return int(result("ConnectImageTransfer")); }
    int HandOverMovieFile() override { record("HandOverMovieFile", "");  return int(result("HandOverMovieFile")); }
    int ProbeCameras() override { record("ProbeCameras", "");  return int(result("ProbeCameras")); }
    int InitializeCamera(CZephControllerView* view) override { record("InitializeCamera", "");  return int(result("InitializeCamera")); }
    // The code is written even when the call is told to fail, so a caller that ignores the result
    // still sees exposureMode.
    int GetExposureMode(int16_t* code) override { record("GetExposureMode", ""); *code = exposureMode; return int(result("GetExposureMode")); }
    int SetAeTargetValue(int value) override { record("SetAeTargetValue", num(value));  return int(result("SetAeTargetValue")); }
    int SetAeLock(int value) override { record("SetAeLock", num(value));  return int(result("SetAeLock")); }
    // Leaves *status alone: a caller that reads it after the 1 sees its own starting value.
    int GetAeExposedStatus(int* status) override { record("GetAeExposedStatus", "");  return int(result("GetAeExposedStatus")); }
    int SetAeRegion(int32_t left, int32_t top, int32_t right, int32_t bottom) override { record("SetAeRegion", num(left) + "," + num(top) + "," + num(right) + "," + num(bottom));  return int(result("SetAeRegion")); }
    // Reads the caller's fraction for the record and writes nothing back, so `time` must point to
    // a filled structure. With 1 and 30 in it the line is "GetAeExposureTime(1/30)".
    int GetAeExposureTime(tagCAM_RATIONAL* time) override { record("GetAeExposureTime", num(time->numerator) + "/" + num(time->denominator));  return int(result("GetAeExposureTime")); }
    int SetManualExposureTime(tagCAM_RATIONAL* time) override { record("SetManualExposureTime", num(time->numerator) + "/" + num(time->denominator));  return int(result("SetManualExposureTime")); }
    int SetAeShutterSpeed(tagCAM_RATIONAL* speed) override { record("SetAeShutterSpeed", num(speed->numerator) + "/" + num(speed->denominator));  return int(result("SetAeShutterSpeed")); }
    int SetIso(int32_t iso) override { record("SetIso", num(iso));  return int(result("SetIso")); }
    // The result doubles as the mode: 1 normally, 0 when named in `failing`. No other mode can be
    // reported, and SetColorMode has no effect on it.
    int16_t GetColorMode() override { record("GetColorMode", "");  return int16_t(result("GetColorMode")); }
    int SetExposureMode(int driverMode, int callMode) override { record("SetExposureMode", num(driverMode) + "," + num(callMode));  return int(result("SetExposureMode")); }
    int SetOneTimeAEConditions(int32_t count, int32_t timeoutMs) override { record("SetOneTimeAEConditions", num(count) + "," + num(timeoutMs));  return int(result("SetOneTimeAEConditions")); }
    int StopOneTimeAE() override { record("StopOneTimeAE", "");  return int(result("StopOneTimeAE")); }
    int SetAeAdjustment(int32_t value) override { record("SetAeAdjustment", num(value));  return int(result("SetAeAdjustment")); }
    int CloseCamera() override { record("CloseCamera", "");  return int(result("CloseCamera")); }
    int SwitchLiveView(int on) override { record("SwitchLiveView", num(on));  return int(result("SwitchLiveView")); }
    // The handle is not filled in, so code under test can't get a usable one from here.
    int GetCameraHandle(CAM_HANDLE* camera) override { record("GetCameraHandle", "");  return int(result("GetCameraHandle")); }
    int SetAccumulateMode(int mode) override { record("SetAccumulateMode", num(mode));  return int(result("SetAccumulateMode")); }
    int SetAccumulateTimes(int32_t times) override { record("SetAccumulateTimes", num(times));  return int(result("SetAccumulateTimes")); }
    int OnApplySettings() override { record("OnApplySettings", "");  return int(result("OnApplySettings")); }
    int StartFocus() override { record("StartFocus", "");  return int(result("StartFocus")); }
    int StopFocus() override { record("StopFocus", "");  return int(result("StopFocus")); }
    int SetFocusRegion(int32_t left, int32_t top, int32_t right, int32_t bottom) override { record("SetFocusRegion", num(left) + "," + num(top) + "," + num(right) + "," + num(bottom));  return int(result("SetFocusRegion")); }
    // Both outputs stay as the caller had them.
    int GetFocusIndicatorValue(int32_t* value, int32_t* maximum) override { record("GetFocusIndicatorValue", "");  return int(result("GetFocusIndicatorValue")); }
    int ResetFocus() override { record("ResetFocus", "");  return int(result("ResetFocus")); }
    int GetRealFocusIndicatorValue(int32_t* value, int32_t* maximum) override { record("GetRealFocusIndicatorValue", "");  return int(result("GetRealFocusIndicatorValue")); }
    int SetSharpness(int sharpness) override { record("SetSharpness", num(sharpness));  return int(result("SetSharpness")); }
    int SetColorMode(int mode) override { record("SetColorMode", num(mode));  return int(result("SetColorMode")); }
    int SetCustomBWCoefficient(double red, double green, double blue) override { record("SetCustomBWCoefficient", num(red) + "," + num(green) + "," + num(blue));  return int(result("SetCustomBWCoefficient")); }
    // The three coefficients are read for the record, so they need values before the call, and
    // they come back unchanged.
    int GetCustomBWCoefficient(double* red, double* green, double* blue) override { record("GetCustomBWCoefficient", num(*red) + "," + num(*green) + "," + num(*blue));  return int(result("GetCustomBWCoefficient")); }
    // The structure is flattened in the order channel, input low, input high, gamma, output low,
    // output high. Level tests compare this text literally, so a change of order or format breaks
    // them. "SetLuminanceLevel(0,80,1600,1.5,8,960)" is channel 0, input 80 to 1600, gamma 1.5,
    // output 8 to 960.
    int SetLuminanceLevel(const tagCAM_IP_LEVEL_ADJUST_EX* level) override { record("SetLuminanceLevel", num(level->channel) + "," + num(level->inputLow) + "," + num(level->inputHigh) + "," + num(level->gamma) + "," + num(level->outputLow) + "," + num(level->outputHigh));  return int(result("SetLuminanceLevel")); }
    int SetOrientation(int orientation) override { record("SetOrientation", num(orientation));  return int(result("SetOrientation")); }
    // Answers 1 or 0 and does not follow an earlier SetOrientation.
    int16_t GetOrientation() override { record("GetOrientation", "");  return int16_t(result("GetOrientation")); }
    // Unlike GetStillImageSize, this gives no size: width and height are left untouched.
    int GetLiveImageSize(int32_t* width, int32_t* height) override { record("GetLiveImageSize", "");  return int(result("GetLiveImageSize")); }
    int SetLiveImageSize(int32_t width, int32_t height) override { record("SetLiveImageSize", num(width) + "," + num(height));  return int(result("SetLiveImageSize")); }
    // The size comes from the fields whatever SetCaptureSize or SetStillBinningMode was told
    // before; setters are recorded but change no state.
    int GetStillImageSize(int32_t* width, int32_t* height) override { record("GetStillImageSize", ""); *width = stillWidth; *height = stillHeight; return int(result("GetStillImageSize")); }
    int SetLiveBinningMode(int binning) override { record("SetLiveBinningMode", num(binning));  return int(result("SetLiveBinningMode")); }
    int SetStillBinningMode(int binning) override { record("SetStillBinningMode", num(binning));  return int(result("SetStillBinningMode")); }
    int GetStillBinningMode(int* binning) override { record("GetStillBinningMode", "");  return int(result("GetStillBinningMode")); }
    int SetCaptureSize(int32_t width, int32_t height, int binning) override { record("SetCaptureSize", num(width) + "," + num(height) + "," + num(binning));  return int(result("SetCaptureSize")); }
    int GetCaptureSizeIndex(int* index) override { record("GetCaptureSizeIndex", ""); *index = captureSizeIndex; return int(result("GetCaptureSizeIndex")); }
    // The gains are read through their pointers, so none may be null, even for a mode in which the
    // caller has no gains to give. The region follows them in the text.
    int SetWhiteBalance(int mode, double* red, double* green, double* blue, int32_t left, int32_t top, int32_t right, int32_t bottom) override { record("SetWhiteBalance", num(mode) + "," + num(*red) + "," + num(*green) + "," + num(*blue) + "," + num(left) + "," + num(top) + "," + num(right) + "," + num(bottom));  return int(result("SetWhiteBalance")); }
    // `level` is read for the record and must not be null; it is not changed.
    int SetBlackBalance(int mode, uint16_t* level, int32_t left, int32_t top, int32_t right, int32_t bottom) override { record("SetBlackBalance", num(mode) + "," + num(*level) + "," + num(left) + "," + num(top) + "," + num(right) + "," + num(bottom));  return int(result("SetBlackBalance")); }
    int StartCapture(int preCapture, int32_t width, int32_t height, int binning, int mode, int kind) override { record("StartCapture", num(preCapture) + "," + num(width) + "," + num(height) + "," + num(binning) + "," + num(mode) + "," + num(kind));  return int(result("StartCapture")); }
    int StopCapture(int noFinish, int discard) override { record("StopCapture", num(noFinish) + "," + num(discard));  return int(result("StopCapture")); }
    int SetBytesPerChannel(int bytes) override { record("SetBytesPerChannel", num(bytes));  return int(result("SetBytesPerChannel")); }
    int SetShiftBitsFor16(int on) override { record("SetShiftBitsFor16", num(on));  return int(result("SetShiftBitsFor16")); }
    int SetLiveZoom(int32_t x, int32_t y, int on) override { record("SetLiveZoom", num(x) + "," + num(y) + "," + num(on));  return int(result("SetLiveZoom")); }
    // Only the size is recorded. The two structures are not touched, so the caller gets them back
    // as they were.
    int BuildMovieStreamInfo(transfer::AVICOMPRESSOPTIONS* options, transfer::AVISTREAMINFOA* info, int32_t width, int32_t height) override { record("BuildMovieStreamInfo", num(width) + "," + num(height));  return int(result("BuildMovieStreamInfo")); }
    int OnInitializeCallback() override { record("OnInitializeCallback", "");  return int(result("OnInitializeCallback")); }
    int OnLiveViewCallback() override { record("OnLiveViewCallback", "");  return int(result("OnLiveViewCallback")); }
    void OnStillCaptureCallback(int preCapture) override { record("OnStillCaptureCallback", num(preCapture));  }
    int OnErrorCallback() override { record("OnErrorCallback", "");  return int(result("OnErrorCallback")); }
    // The frame pointer is not read, so any value will do, null included.
    void OnRecordCallback(uint8_t* frame) override { record("OnRecordCallback", "");  }
    void OnRecordComplete() override { record("OnRecordComplete", "");  }
    // The record shows the caller's old values, not the answer: three zeros passed in give
    // "GetWhiteBalanceGain(0,0,0)", while the caller receives 1.2, 1.0 and 0.8. The variables must
    // therefore be set before the call.
    int GetWhiteBalanceGain(double* red, double* green, double* blue) override { record("GetWhiteBalanceGain", num(*red) + "," + num(*green) + "," + num(*blue)); *red = gains[0]; *green = gains[1]; *blue = gains[2]; return int(result("GetWhiteBalanceGain")); }
    // The old level is not read here, so the variable may be unset.
    int GetBlackBalanceLevel(uint16_t* level) override { record("GetBlackBalanceLevel", ""); *level = blackLevel; return int(result("GetBlackBalanceLevel")); }
    void OnWhiteBalanceDone(int32_t error) override { record("OnWhiteBalanceDone", num(error));  }
    void OnBlackBalanceDone(int32_t error) override { record("OnBlackBalanceDone", num(error));  }
    void OnCameraShutterEvent() override { record("OnCameraShutterEvent", "");  }
    void OnOneTimeAeDone(int32_t error) override { record("OnOneTimeAeDone", num(error));  }
    void OnExternalTriggerInput(int32_t flag) override { record("OnExternalTriggerInput", num(flag));  }
    void PostCameraNotice(int32_t value, int code) override { record("PostCameraNotice", num(value) + "," + num(code));  }
    void LogLastError(int level) override { record("LogLastError", num(level));  }
    int GetCaptureProgress(int32_t* a, int32_t* b, int32_t* c) override { record("GetCaptureProgress", "");  return int(result("GetCaptureProgress")); }
    // Adds to the caller's bins, so the caller has to zero them before each call or the counts
    // pile up: a bin of 50 reads 100 after two calls. The three peaks are overwritten instead. All
    // of this happens before a failure is returned.
    int ComputeLiveHistogram(uint32_t* r, uint32_t* g, uint32_t* b, int32_t* rPeak, int32_t* gPeak, int32_t* bPeak) override { record("ComputeLiveHistogram", ""); for (int i = 0; i < 256; ++i) r[i] += histogram[0][size_t(i)], g[i] += histogram[1][size_t(i)], b[i] += histogram[2][size_t(i)]; *rPeak = peaks[0]; *gPeak = peaks[1]; *bPeak = peaks[2]; return int(result("ComputeLiveHistogram")); }
    int CombineLiveFrames(int on, int add) override { record("CombineLiveFrames", num(on) + "," + num(add));  return int(result("CombineLiveFrames")); }
    // The channel is recorded but doesn't choose the answer; each channel gets liveMin and
    // liveMax.
    int GetLiveMinMax(int channel, int* minimum, int* maximum) override { record("GetLiveMinMax", num(channel)); *minimum = liveMin; *maximum = liveMax; return int(result("GetLiveMinMax")); }
    // The pixels are left as they are, so a test can check that the stretch was asked for but not
    // its effect.
    int StretchLevelsByLiveRange(transfer::SharedBitmapInfoHeader* header, uint8_t* pixels) override { record("StretchLevelsByLiveRange", "");  return int(result("StretchLevelsByLiveRange")); }
    int ApplyAutoLevelToCapture(uint8_t* pixels, int preCapture) override { record("ApplyAutoLevelToCapture", num(preCapture));  return int(result("ApplyAutoLevelToCapture")); }
    // Says stopped by default; name it in `failing` for a running live view.
    int IsLiveViewStopped() override { record("IsLiveViewStopped", "");  return int(result("IsLiveViewStopped")); }
    // The result is the index itself, so the default is buffer 1 and a "failure" is buffer 0.
    int GetLiveBufferIndex() override { record("GetLiveBufferIndex", "");  return int(result("GetLiveBufferIndex")); }
    // The parameter `result` hides the member function of that name in this body.
    void FinishCapture(int mode, int result) override { record("FinishCapture", num(mode) + "," + num(result));  }
    int SetStillTrimmingRegion(int32_t left, int32_t top, int32_t right, int32_t bottom) override { record("SetStillTrimmingRegion", num(left) + "," + num(top) + "," + num(right) + "," + num(bottom));  return int(result("SetStillTrimmingRegion")); }
    // A camera is present unless "HasCamera" is in `failing`.
    int HasCamera() override { record("HasCamera", "");  return int(result("HasCamera")); }
    int GetManualExposureTime(tagCAM_RATIONAL* time) override { record("GetManualExposureTime", num(time->numerator) + "/" + num(time->denominator));  return int(result("GetManualExposureTime")); }
    // `out2` is neither recorded nor written.
    int GetRealCaptureSize(int32_t* out2, int preCapture, int refresh) override { record("GetRealCaptureSize", num(preCapture) + "," + num(refresh));  return int(result("GetRealCaptureSize")); }
    // Gives the whole image, with the last pixel as the far corner: 1360 by 1024 becomes {0, 0,
    // 1359, 1023}. `fromTracker` is recorded but makes no difference.
    int GetClipRect(ClipRect* out, int32_t width, int32_t height, int fromTracker) override { record("GetClipRect", num(width) + "," + num(height) + "," + num(fromTracker)); *out = {0, 0, width - 1, height - 1}; return int(result("GetClipRect")); }
    // The text buffer is not written, not even with a terminating zero, so the caller must set it
    // before reading it as a string.
    int GetVersion(int32_t kind, char* text, uint32_t size) override { record("GetVersion", num(kind) + "," + num(size));  return int(result("GetVersion")); }
    int SetGainedExposureMode(int on) override { record("SetGainedExposureMode", num(on));  return int(result("SetGainedExposureMode")); }
    int SetRealExposureLimit(tagCAM_RATIONAL* limit) override { record("SetRealExposureLimit", num(limit->numerator) + "/" + num(limit->denominator));  return int(result("SetRealExposureLimit")); }
    int SetCCDImageType(int type) override { record("SetCCDImageType", num(type));  return int(result("SetCCDImageType")); }
    int SetGrayscaleMode(int on) override { record("SetGrayscaleMode", num(on));  return int(result("SetGrayscaleMode")); }
    int SetContrastMode(int mode) override { record("SetContrastMode", num(mode));  return int(result("SetContrastMode")); }
    int GetRecordProgress(uint32_t* a, uint32_t* b, uint32_t* c, uint32_t* d) override { record("GetRecordProgress", "");  return int(result("GetRecordProgress")); }
    int GetRecordState(uint32_t* frames, uint32_t* lost, uint64_t* size) override { record("GetRecordState", "");  return int(result("GetRecordState")); }
    int SetLightPathShutterState(int state) override { record("SetLightPathShutterState", num(state));  return int(result("SetLightPathShutterState")); }
    int GetCaptureImageSize(int32_t* w, int32_t* h, int32_t* pw, int32_t* ph) override { record("GetCaptureImageSize", "");  return int(result("GetCaptureImageSize")); }
    // The first recorded value is what *outKb held before the call, so it must be set; the
    // estimate replaces it afterwards.
    int EstimateRecordSize(double* outKb, int32_t width, int32_t height, double seconds) override { record("EstimateRecordSize", num(*outKb) + "," + num(width) + "," + num(height) + "," + num(seconds)); *outKb = recordKbPerSecond * seconds; return int(result("EstimateRecordSize")); }
    void OnRecordStopped(int code) override { record("OnRecordStopped", num(code));  }
    int SetCCDSensitivityMode(int mode) override { record("SetCCDSensitivityMode", num(mode));  return int(result("SetCCDSensitivityMode")); }
    // Records the caller's old value and then overwrites it, so the variable has to be set first.
    // GetOutSideTemperature works the same way.
    int GetCCDTemperature(double* celsius) override { record("GetCCDTemperature", num(*celsius)); *celsius = ccdTemperature; return int(result("GetCCDTemperature")); }
    int GetOutSideTemperature(double* celsius) override { record("GetOutSideTemperature", num(*celsius)); *celsius = outsideTemperature; return int(result("GetOutSideTemperature")); }
    int SetNoiseReductionMode(int mode) override { record("SetNoiseReductionMode", num(mode));  return int(result("SetNoiseReductionMode")); }
    int SetDarkImageTimes(int32_t times) override { record("SetDarkImageTimes", num(times));  return int(result("SetDarkImageTimes")); }
    // The name is left out of the record, which is just "SetCameraName()".
    void SetCameraName(const char* name) override { record("SetCameraName", "");  }
    // snprintf cuts a name that doesn't fit and ends it with a zero: a size of 5 turns "Vorn:1"
    // into "Vorn".
    void GetCameraName(char* name, size_t size) override { record("GetCameraName", ""); std::snprintf(name, size, "%s", cameraName.c_str()); }
    int SetExternalTriggerCondition(int inPolarity, int outPolarity, int32_t delayMs, int enable) override { record("SetExternalTriggerCondition", num(inPolarity) + "," + num(outPolarity) + "," + num(delayMs) + "," + num(enable));  return int(result("SetExternalTriggerCondition")); }
    // The four outputs are left alone, so the caller keeps its own values.
    void GetExternalTriggerCondition(int* inPolarity, int* outPolarity, int32_t* delayMs, int* enable) override { record("GetExternalTriggerCondition", "");  }
    // Passes the work to the real conversion, so its outputs and result are genuine and `failing`
    // can't force an error here.
    int SplitExposureValue(int32_t* numerator, int32_t* denominator, double value) override { record("SplitExposureValue", num(value)); return controller::SplitExposure(numerator, denominator, value); }

private:
    // Uses the stream's default format: six significant digits and no trailing zeros. 1.0 is
    // written "1", 0.8 is "0.8" and a double of 1000000 is "1e+06"; expected strings in tests must
    // follow this.
    template <class T>
    static std::string num(T value) {
        std::ostringstream text;
        text << value;
        return text.str();
    }
    // Runs first in each override, before outputs are written; moving it later would change the
    // recorded values of the getters that read their outputs.
    void record(const char* name, const std::string& values) { calls.push_back(std::string(name) + "(" + values + ")"); }
    // The name must match the one given to record(), or a test could see a call in the list and be
    // unable to make it fail.
    int result(const char* name) const { return failing.count(name) ? 0 : 1; }
};

#pragma GCC diagnostic pop

}  // namespace pagestest
