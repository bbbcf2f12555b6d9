#pragma once
// CWhiteBalancerCore: the white-balance part of a camera. It holds the red, green and blue gains
// and the balance region, and runs the one-push calibration that makes the region neutral.
// Operations answer 1, or 0 with the balancer's error pair set; getters and setters need the
// synchronous call mode (else error 7).
#include <cstdint>

#include "camera/core/cam_types.h"

class CWhiteBalancerCore {
public:
    virtual ~CWhiteBalancerCore() = default;  // 0

    virtual int Initialize(void* reserved) = 0;  // 1
    // 0: start and return; 1: start and wait for the end.
    virtual int CalibrateBalance(int mode) = 0;
    virtual int SetMode(int mode, tagCAM_WB_MODE balanceMode) = 0;
    virtual int GetMode(int mode, tagCAM_WB_MODE* balanceMode) = 0;
    virtual int SetRegion(int mode, const tagCAM_RECTANGLE_EX* region) = 0;  // 5
    virtual int GetRegion(int mode, tagCAM_RECTANGLE_EX* region) = 0;
    virtual int SetRGBGain(int mode, double red, double green, double blue) = 0;
    virtual int GetRGBGain(int mode, double* red, double* green, double* blue) = 0;
    virtual int AvePixels(int mode, tagCAM_AREA_AVE_EX* averages) = 0;
    // Called for every live frame.
    virtual int NotifyCalibrationRequestAcceptance() = 0;  // 10
    // The calibration step on the camera's task thread; *done is 1 when the calibration ended.
    virtual int ExecCalibrationProcess(int* done) = 0;
    virtual int StopCalibration() = 0;
    virtual int SetTimeout(uint32_t ms) = 0;
    virtual int GetLastError(tagCAM_ERROR* error) = 0;
    virtual int GetDetailError(tagCAM_ERROR* error, tagCAM_ERROR* detail) = 0;  // 15

    // The camera signals the end of a calibration step here (the synchronous caller waits on it).
    virtual bool SignalCalibrationEnd() = 0;
    // A one-push calibration is under way (its frame steps may change the tone tables).
    virtual bool Calibrating() const = 0;
};
