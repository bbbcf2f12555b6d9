#pragma once
// Judging whether a measured value is correctly exposed, with its own memory of the recent speed
// index steps: when the index keeps jumping back and forth by the same step, the band accepted as
// correct widens by one step so that the loop settles instead of oscillating.
#include <cstdint>

#include "camera/core/cam_types.h"

class CExposureTime;

class CExposureJudge {
public:
    static constexpr int kHistory = 5;

    // value: the measure at table index `index`; offset: the black-level term of the SFL estimate
    // (0 for normal auto). The estimate at index + widening step is
    // offset x (r - 1) + r x value with r the ratio of the two times, 0 when negative.
    tagCAM_AE_STATUS Judge(const CExposureTime& table, int32_t index, double value, uint32_t target, double offset);

    // 1 when value <= target < estimate; 2 when target < value; else 0.
    static tagCAM_AE_STATUS DetermineExposureStatus(uint32_t target, double value, double estimate);
    // Every entry has magnitude `step` and neighbours cancel: the index jumped back and forth.
    static bool IsSpeedIndexVibration(int32_t step, const int32_t* history, int count);

    int32_t WideningStep() const { return m_step; }

private:
    static double Estimate(const CExposureTime& table, int32_t index, int32_t step, double value, double offset);

    int32_t m_history[kHistory] = {};
    int32_t m_previousIndex = 0;
    bool m_started = false;
    int32_t m_step = 1;
    bool m_widening = false;
};
