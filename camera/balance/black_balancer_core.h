#pragma once
// CBlackBalancerCore: the black-balance part of a camera. It sets the red, green and blue black
// offsets, by hand or by a one-push calibration over a region, corrects them for the binning in
// use, and lets the image processor apply them in software. Operations answer 1, or 0 with the
// balancer's error pair set; those with a call mode need mode 1 (else error 7).
#include <cstdint>

#include "camera/core/cam_types.h"

class CBlackBalancerCore {
public:
    virtual ~CBlackBalancerCore() = default;  // 0

    virtual int Initialize(void* reserved) = 0;  // 1
    // 0: start and return; 1: start and wait for the end.
    virtual int CalibrateBalance(int mode) = 0;
    virtual int SetMode(int mode, tagCAM_BB_MODE balanceMode) = 0;
    virtual int GetMode(int mode, tagCAM_BB_MODE* balanceMode) = 0;
    virtual int SetRegion(int mode, const tagCAM_RECTANGLE_EX* region) = 0;  // 5
    virtual int GetRegion(int mode, tagCAM_RECTANGLE_EX* region) = 0;
    virtual int SetRGBOffset(int mode, int16_t red, int16_t green, int16_t blue) = 0;
    virtual int GetRGBOffset(int mode, int16_t* red, int16_t* green, int16_t* blue) = 0;
    virtual int AvePixels(int mode, tagCAM_AREA_AVE_EX* averages) = 0;
    virtual int NotifyCalibrationRequestAcceptance() = 0;  // 10
    virtual int ExecCalibrationProcess(int* done) = 0;
    virtual int StopCalibration() = 0;
    virtual int SetTimeout(uint32_t ms) = 0;
    virtual int SetRGBOffsetCorrection(int32_t correction) = 0;
    // Sends the current offsets again for the live (0) or still (1) binning.
    virtual int CorrectCurrentRGBOffset(int mode, int32_t which) = 0;  // 15
    virtual int SetLVBinningMode(int32_t binning) = 0;
    virtual int SetSIABinningMode(int32_t binning) = 0;
    // Software black balance on or off. The tables are the image processor's 8-bit table (at
    // least 256 entries) and 16-bit table; either may be null. A table with fewer than 256
    // entries is refused (error 2).
    virtual int SetSWBBMode(int on, const uint8_t* table8, uint32_t entries8, const int16_t* table16,
                            uint32_t entries16) = 0;
    virtual int GetRGBHWOffset(int16_t* red, int16_t* green, int16_t* blue) = 0;
    virtual int SelectLUT(int32_t table) = 0;  // 20
    virtual int SetOBCorrection(int32_t correction) = 0;
    virtual int SetCustomBWCoefficient(double red, double green, double blue) = 0;
    virtual int SetBBCoefficientUse(int use) = 0;
    virtual int GetLastError(tagCAM_ERROR* error) = 0;
    virtual int GetDetailError(tagCAM_ERROR* error, tagCAM_ERROR* detail) = 0;  // 25

    // The camera signals the end of a calibration step here (the synchronous caller waits on it).
    virtual bool SignalCalibrationEnd() = 0;
    // A one-push calibration is under way (its frame steps may change the tone tables).
    virtual bool Calibrating() const = 0;
};
