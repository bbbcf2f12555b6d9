/*
 * Decides whether a measured brightness is under, over or at the target, allowing for the coarse
 * steps of the exposure table. Judge predicts the brightness a step further along the table and
 * accepts a target that lies from the measured value up to, but not including, that prediction. It
 * also keeps the recent index changes, and when they swing back and forth by the current step it
 * widens that step for the prediction. Because of this history, calls must come in frame order.
 */
#include "camera/exposure/exposure_judge.h"

#include <algorithm>
#include <cstdlib>

#include "camera/exposure/exposure_time.h"

tagCAM_AE_STATUS CExposureJudge::DetermineExposureStatus(uint32_t target, double value, double estimate) {
    const double t = target;
    // With value 100 and estimate 126, targets 100 to 125 are correct and 126 is under.
    if (value <= t && t < estimate) return CAM_AE_CORRECT;
    if (t < value) return CAM_AE_OVER;
    return CAM_AE_UNDER;
}

bool CExposureJudge::IsSpeedIndexVibration(int32_t step, const int32_t* history, int count) {
    for (int i = 0; i < count; ++i) {
        // For step 1 the changes 1, -1, 1 are a vibration, while 1, 1 is a steady move.
        if (std::abs(history[i]) != step) return false;
        if (i + 1 < count && history[i] + history[i + 1] != 0) return false;
    }
    return count > 0;
}

double CExposureJudge::Estimate(const CExposureTime& table, int32_t index, int32_t step, double value,
                                double offset) {
    const int32_t last = table.GetMaxIndex();
    // The last entry has nothing beyond it, so the estimate equals the value and the status can
    // only be over or under.
    if (index >= last) return value;
    const int32_t next = std::min(index + step, last);
    const double ratio = table.GetApp(next) / table.GetApp(index);
    const double estimate = offset * (ratio - 1.0) + ratio * value;
    return estimate < 0.0 ? 0.0 : estimate;
}

tagCAM_AE_STATUS CExposureJudge::Judge(const CExposureTime& table, int32_t index, double value, uint32_t target,
                                       double offset) {
    if (!m_started) {
        m_previousIndex = index;
        m_started = true;
    }
    const tagCAM_AE_STATUS judged =
        DetermineExposureStatus(target, value, Estimate(table, index, m_step, value, offset));

    std::copy_backward(m_history, m_history + kHistory - 1, m_history + kHistory);
    m_history[0] = index - m_previousIndex;
    m_previousIndex = index;

    // A widened step lasts as long as its judgements are correct; the first other result returns
    // to a step of 1.
    if (m_widening && judged != CAM_AE_CORRECT) {
        m_step = 1;
        m_widening = false;
    }
    if (IsSpeedIndexVibration(m_step, m_history, kHistory)) {
        ++m_step;
        m_widening = true;
        return DetermineExposureStatus(target, value, Estimate(table, index, m_step, value, 0.0));
    }
    return judged;
}
