#pragma once
// CFocusIndicatorCore: the focus indicator of a camera. It turns the camera's per-frame focus
// measure over a region into a value the user watches while focusing: a reference measure reads
// 80, the value tracks its maximum and re-bases itself when the measure drifts far or stays low
// without moving. Operations answer 1, or 0 with the indicator's error pair set; those with a
// call mode need mode 1 (else error 7).
#include <cstdint>

#include "camera/core/cam_types.h"

class CFocusIndicatorCore {
public:
    virtual ~CFocusIndicatorCore() = default;  // 0

    virtual int Initialize(void* reserved) = 0;  // 1
    // The value and its maximum; the measure and its maximum when asked for (may be null).
    virtual int GetIndicatorValue(int mode, int32_t* value, int32_t* maximum, int32_t* measure,
                                  int32_t* maximumMeasure) = 0;
    virtual int SetRegion(int mode, const tagCAM_RECTANGLE_EX* region) = 0;
    virtual int GetRegion(int mode, tagCAM_RECTANGLE_EX* region) = 0;
    virtual int Reset(int mode) = 0;  // 5
    virtual int AvePixels(int mode, tagCAM_AREA_AVE_EX* averages) = 0;
    // Called once per live frame.
    virtual int CalculateIndicatorValue() = 0;
    virtual int Start(int mode) = 0;
    virtual int Stop(int mode) = 0;
    // The camera calls this once frames of the new region arrive.
    virtual int CancelWaitingIndicatorCalculation() = 0;  // 10
    virtual int GetLastError(tagCAM_ERROR* error) = 0;
    virtual int GetDetailError(tagCAM_ERROR* error, tagCAM_ERROR* detail) = 0;
};
