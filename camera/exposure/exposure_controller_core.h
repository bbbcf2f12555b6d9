#pragma once
// CExposureControllerCore: the exposure part of a camera. It owns the manual and automatic
// shutter speeds, the exposure mode, the auto-exposure loop run on live frames, one-time auto
// exposure, the metering region, compensation, ISO and the model's exposure extras. Operations
// with a call mode check the controller's function-enable table (error 4), then the call mode
// (error 7), then their arguments, and answer 1, or 0 with the controller's error pair set.
#include <cstdint>

#include "camera/core/cam_types.h"

// What an exposure step reads of a live frame.
enum class ExposureFrameRead { None, Count, Pixels };

class CExposureControllerCore {
public:
    virtual ~CExposureControllerCore() = default;  // 0

    virtual int Initialize(void* reserved) = 0;  // 1
    virtual int SetDefaultParameters() = 0;
    virtual int SetAdjustment(int mode, int32_t step) = 0;
    virtual int GetAdjustment(int mode, int32_t* step) = 0;
    virtual int RegisterEvaluateFunction(int mode, CAM_AE_EVALUATE_FUNC function, void* userData) = 0;  // 5
    virtual int SetRegion(int mode, const tagCAM_RECTANGLE_EX* region) = 0;
    virtual int GetRegion(int mode, tagCAM_RECTANGLE_EX* region) = 0;
    virtual int SetMode(int mode, tagCAM_EXP_MODE exposureMode) = 0;
    virtual int GetMode(int mode, tagCAM_EXP_MODE* exposureMode) = 0;
    virtual int SetLock(int mode, tagCAM_AE_LOCK_STATE lock) = 0;  // 10
    virtual int GetLock(int mode, tagCAM_AE_LOCK_STATE* lock) = 0;
    virtual int SetTargetValue(int mode, uint32_t target) = 0;
    virtual int GetTargetValue(int mode, uint32_t* target) = 0;
    virtual int GetExposedStatus(int mode, tagCAM_AE_STATUS* status) = 0;
    virtual int ResetExposedStatus() = 0;  // 15
    virtual int SetAeShutterSpeed(int mode, tagCAM_RATIONAL* speed) = 0;
    virtual int GetAeShutterSpeed(int mode, tagCAM_RATIONAL* speed) = 0;
    virtual int SetManualShutterSpeed(int mode, tagCAM_RATIONAL* speed) = 0;
    virtual int GetManualShutterSpeed(int mode, tagCAM_RATIONAL* speed) = 0;
    virtual int SetIso(int mode, int32_t iso) = 0;  // 20
    virtual int GetIso(int mode, int32_t* iso) = 0;
    virtual int SetGainedExposureMode(int mode, tagCAM_EXP_GAINED_EXPOSURE_MODE gained) = 0;
    virtual int GetGainedExposureMode(int mode, tagCAM_EXP_GAINED_EXPOSURE_MODE* gained) = 0;
    virtual int SetCCDSensitivityMode(int mode, tagCAM_EXP_CCD_SENSITIVITY_MODE sensitivity) = 0;
    virtual int GetCCDSensitivityMode(int mode, tagCAM_EXP_CCD_SENSITIVITY_MODE* sensitivity) = 0;  // 25
    virtual int SetOneTimeAEConditions(int mode, int32_t frames, int32_t timeoutMs) = 0;
    virtual int GetOneTimeAEConditions(int mode, int32_t* frames, int32_t* timeoutMs) = 0;
    virtual int StopOneTime(int mode) = 0;
    virtual int StopExposure() = 0;
    virtual int GetAeValue(int mode, uint32_t* value) = 0;  // 30
    virtual int GetSFLAeValue(int mode, uint32_t* value) = 0;
    virtual int SetAeValueOffset(int mode, int32_t offset) = 0;
    virtual int AvePixels(int mode, tagCAM_AREA_AVE_EX* averages) = 0;
    virtual int SetIsoGain(int mode, int32_t gain) = 0;
    virtual int GetIsoGain(int mode, int32_t* gain) = 0;  // 35
    virtual int SetRealExposureLimit(int mode, tagCAM_RATIONAL* limit) = 0;
    virtual int GetRealExposureLimit(int mode, tagCAM_RATIONAL* limit) = 0;
    // The per-frame step of live view (bitsPerPixel 32: 8-bit colour; 30: one 32-bit word a pixel
    // of three 10-bit fields; 16: monochrome). When one-time
    // auto exposure ends it sets *finished to 1 and *exposureMode to the mode that ended.
    virtual int ExecAeControl(void* camera, const uint8_t* pixels, int width, int height, int bitsPerPixel,
                              int* finished, tagCAM_EXP_MODE* exposureMode) = 0;
    // What the next step reads of a 32-bit frame of width x height: nothing; only the SFL
    // measure's count of a rectangle (set in *region), which the camera can take while copying the
    // frame; or its pixels. A query of the board-completion thread: it never waits for the lock and
    // records no error, and while the controller is busy the answer is Pixels, so that the frame
    // reaches the step untouched.
    virtual ExposureFrameRead PlanNextFrameRead(int width, int height, tagCAM_RECTANGLE_EX* region) = 0;
    // The step for a 32-bit frame the camera toned while copying it; `counts` (red, green and blue
    // 256-bin histograms, or null) were taken before the tables over `counted`. Settings may have
    // changed since the plan: the step runs when it now reads no pixels, or only the count of that
    // same rectangle; otherwise the frame is passed over with the counters as they are, so that no
    // toned pixel reaches a measure, a movement check or the application's evaluation.
    virtual int ExecAeControlAfterTone(void* camera, const uint8_t* pixels, const uint32_t* counts,
                                       const tagCAM_RECTANGLE_EX* counted, int width, int height, int* finished,
                                       tagCAM_EXP_MODE* exposureMode) = 0;
    virtual int SetWBGain(double red, double green, double blue) = 0;
    virtual int SetBBOffset(int16_t red, int16_t green, int16_t blue) = 0;  // 40
    virtual int SetLVBinningMode(tagCAM_LV_BINNING_MODE binning) = 0;
    virtual int SetRegionBuffer(tagCAM_RECTANGLE_EX region) = 0;
    virtual int GetShutterSpeed(tagCAM_RATIONAL* speed) = 0;
    virtual int SetAdjustmentMode(tagE_EXP_ADJUSTMENT_MODE adjustment) = 0;
    virtual int GetAdjustmentMode(tagE_EXP_ADJUSTMENT_MODE* adjustment) = 0;  // 45
    virtual double GetAdjustmentGainForLUT() = 0;
    virtual int GetLastError(tagCAM_ERROR* error) = 0;
    virtual int GetDetailError(tagCAM_ERROR* error, tagCAM_ERROR* detail) = 0;
    virtual int SetParam(int32_t blockSize, int32_t divisor, int32_t countThreshold, int32_t brightnessThreshold,
                         int32_t smallChange, int32_t smallPauseMs, int32_t largeChange, int32_t largePauseMs,
                         int32_t histogramShift) = 0;
    virtual int SetIPColor(tagCAM_IP_COLOR_MODE color) = 0;  // 50
    virtual int GetExposureStatus(int* bit7, int* bit4, int32_t* low4) = 0;
    virtual int SetCustomBWCoefficient(double red, double green, double blue) = 0;
    virtual int SetAECoefficientUse(int use) = 0;  // 53
};
