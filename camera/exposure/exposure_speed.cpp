// Shutter speeds: searching the model's table, writing the camera's shutter parameter, the AE and
// manual speed setters, compensation and the exposure cap.
#include <cmath>

#include "camera/core/camera_parameters.h"
#include "camera/exposure/ae_func_enable_table.h"
#include "camera/exposure/exposure_controller_zeph.h"
#include "camera/exposure/exposure_time.h"

// ---- searching ----

int32_t CExposureControllerZeph::BinarySearchNearestShutterSpeed(double seconds, int32_t* lower,
                                                                 int32_t* upper) const {
    // The result is rounded down rather than to the closest entry: between neighbours 1/100 and
    // 1/80, 0.012 s gives 1/100 although 1/80 is nearer. `lower` and `upper` receive the found
    // entry and the one after it, or the last entry twice at the end of the table.
    const int32_t first = m_table->GetMinIndex();
    const int32_t last = m_table->GetMaxIndex();
    int32_t found;
    // The negated comparison also sends a NaN to the shortest time instead of into the search.
    if (!(seconds > m_table->GetApp(first))) {
        found = first;
    } else if (seconds >= m_table->GetApp(last)) {
        found = last;
    } else {
        // The longest time not longer than `seconds`: app(low) <= seconds < app(high).
        int32_t low = first;
        int32_t high = last;
        // The two branches above have excluded both ends, so the invariant holds from the start,
        // and the loop stops when low and high are neighbours.
        while (high - low > 1) {
            const int32_t middle = low + (high - low) / 2;
            if (m_table->GetApp(middle) <= seconds) {
                low = middle;
            } else {
                high = middle;
            }
        }
        found = low;
    }
    if (lower) *lower = found;
    if (upper) *upper = found < last ? found + 1 : last;
    return found;
}

// This search does pick the closest entry, by integer reference, and refuses a reference outside
// the table instead of clamping it. A tie goes to the shorter time: between 1000 and 1250, 1125
// gives the lower entry and 1126 the upper. On failure the index is left untouched.
bool CExposureControllerZeph::ContinuityBinarySearch(int32_t reference, int32_t* index) const {
    const int32_t first = m_table->GetMinIndex();
    const int32_t last = m_table->GetMaxIndex();
    if (reference < m_table->GetReference(first) || reference > m_table->GetReference(last)) return false;
    // The first entry whose reference is not below `reference`.
    int32_t low = first;
    int32_t high = last;
    while (low < high) {
        const int32_t middle = low + (high - low) / 2;
        if (m_table->GetReference(middle) < reference) {
            low = middle + 1;
        } else {
            high = middle;
        }
    }
    const int32_t above = m_table->GetReference(low);
    // The test for the first entry keeps low - 1 below from leaving the table.
    if (above == reference || low == first) {
        *index = low;
        return true;
    }
    const int32_t below = m_table->GetReference(low - 1);
    *index = (reference - below <= above - reference) ? low - 1 : low;
    return true;
}

// Accepts an exact reference only, by checking what the nearest search found.
bool CExposureControllerZeph::DispersionBinarySearch(int32_t reference, int32_t* index) const {
    int32_t found = 0;
    if (!ContinuityBinarySearch(reference, &found) || m_table->GetReference(found) != reference) return false;
    *index = found;
    return true;
}

// Equality here is equality of the rounded key, not of the fraction: 1/42000 and 1/44000 both have
// the key 2. A time without an entry gives -1.
int32_t CExposureControllerZeph::GetSpeedIndex(const tagCAM_RATIONAL& speed) const {
    if (speed.denominator == 0) return -1;
    int32_t index = -1;
    if (!DispersionBinarySearch(CExposureTime::ReferenceOf(speed.numerator, speed.denominator), &index)) return -1;
    return index;
}

bool CExposureControllerZeph::NearestSpeedIndex(const tagCAM_RATIONAL& speed, int32_t* index) const {
    return speed.denominator != 0 &&
           ContinuityBinarySearch(CExposureTime::ReferenceOf(speed.numerator, speed.denominator), index);
}

double CExposureControllerZeph::Seconds(const tagCAM_RATIONAL& speed) const {
    return speed.denominator ? static_cast<double>(speed.numerator) / speed.denominator : 0.0;
}

// Since the search rounds down, the entry is not longer than the time asked for, unless that time
// lies below the table.
tagCAM_RATIONAL CExposureControllerZeph::Snap(double seconds, int32_t* index) const {
    const int32_t found = BinarySearchNearestShutterSpeed(seconds);
    if (index) *index = found;
    return m_table->GetAppRational(found);
}

// ---- writing ----

int CExposureControllerZeph::SetShutterSpeedData(int32_t index) {
    // The denominator goes first and both terms are cut to 16 bits, so the firmware form of an
    // entry must not exceed 65535 in either term.
    const uint16_t words[2] = {static_cast<uint16_t>(m_table->GetFWDenominator(index)),
                               static_cast<uint16_t>(m_table->GetFWNumerator(index))};
    return m_board.Write(cam_param::Shutter, words, 4) ? 1 : 0;
}

int CExposureControllerZeph::WriteStep(int32_t step) {
    // A negative step is sent as its magnitude with bit 7 set: 2 goes out as 0x02 and -2 as 0x82.
    const uint16_t word = static_cast<uint16_t>(step >= 0 ? step : (-step | 0x80));
    return m_board.Write(cam_param::AeStep, &word, 2) ? 1 : 0;
}

// One step is a third of a stop, so step 3 gives a gain of 2 and step -3 a gain of 0.5.
double CExposureControllerZeph::CompensationGain() const { return std::pow(2.0, m_step / 3.0); }

// Picks the closest entry and fails outside the table. The caller's speed is replaced by that
// entry only once the write has succeeded.
int CExposureControllerZeph::WriteAeShutterSpeed(tagCAM_RATIONAL* speed) {
    int32_t index = 0;
    if (!NearestSpeedIndex(*speed, &index)) return Fail(CAM_ERROR_EXP_SHUTTER);
    if (!SetShutterSpeedData(index)) return 0;
    *speed = m_table->GetAppRational(index);
    return 1;
}

// Unlike WriteAeShutterSpeed this cannot fail on range, because the time is capped and Snap clamps
// it to the table. An unchanged speed costs no write, and m_aeSpeed moves only after the camera
// has taken the new one.
int CExposureControllerZeph::WriteNextSpeed(double seconds) {
    if (seconds > kLongestAutoSeconds) seconds = kLongestAutoSeconds;
    int32_t index = 0;
    const tagCAM_RATIONAL next = Snap(seconds, &index);
    if (next == m_aeSpeed) return 1;
    if (!SetShutterSpeedData(index)) return 0;
    m_aeSpeed = next;
    return 1;
}

// ---- setters ----

int CExposureControllerZeph::SetManualShutterSpeedWithin(int mode, tagCAM_RATIONAL* speed, double longestSeconds) {
    Lock lock = TakeLock();
    if (!lock.owns_lock() || !Allowed(ae_func::SetManualShutterSpeed, mode)) return 0;
    if (!speed) return Fail(CAM_ERROR_BAD_CALL);
    if (speed->denominator == 0) return Fail(CAM_ERROR_EXP_SHUTTER);
    const double seconds = Seconds(*speed);
    // The range is tested on the exact seconds, before any rounding to a table entry, so a time
    // just over the limit is refused even if its nearest entry would fit.
    if (seconds < m_table->GetApp(m_table->GetMinIndex()) || seconds > longestSeconds) {
        return Fail(CAM_ERROR_EXP_SHUTTER);
    }
    int32_t index = 0;
    // This can still fail when longestSeconds reaches past the end of the table.
    if (!NearestSpeedIndex(*speed, &index)) return Fail(CAM_ERROR_EXP_SHUTTER);
    if (!SetShutterSpeedData(index)) return 0;
    // If the board is not present, the requested fraction is kept as given instead of being
    // replaced by the table entry.
    m_manualSpeed = m_board.Present() ? m_table->GetAppRational(index) : *speed;
    return 1;
}

int CExposureControllerZeph::SetAeShutterSpeed(int mode, tagCAM_RATIONAL* speed) {
    Lock lock = TakeLock();
    if (!lock.owns_lock() || !Allowed(ae_func::SetAeShutterSpeed, mode)) return 0;
    if (!speed) return Fail(CAM_ERROR_BAD_CALL);
    if (*speed == m_aeSpeed) return 1;
    // The new speed passes through manual mode and back.
    const tagCAM_EXP_MODE previous = m_mode;
    // ChangeMode accepts the one-time modes only with mode 0, so the way back needs the matching
    // value.
    const int restoreMode = (previous == CAM_EXP_ONETIME_NORMAL || previous == CAM_EXP_ONETIME_SFL) ? 0 : 1;
    // The detour works because ChangeMode, going from manual to automatic, copies m_manualSpeed
    // into m_aeSpeed. The manual speed is therefore overwritten as well.
    if (!SetMode(1, CAM_EXP_MANUAL)) return 0;
    tagCAM_RATIONAL manual = *speed;
    if (!SetManualShutterSpeed(1, &manual)) {
        // Restoring the mode can record an error of its own, so the reason the speed was refused
        // is saved first and put back afterwards.
        const CPartError::Pair failure = m_errors.Load();
        SetMode(restoreMode, previous);
        m_errors.Store(failure);
        return 0;
    }
    return SetMode(restoreMode, previous);
}

int CExposureControllerZeph::GetAeShutterSpeed(int mode, tagCAM_RATIONAL* speed) {
    Lock lock = TakeLock();
    if (!lock.owns_lock() || !Allowed(ae_func::GetAeShutterSpeed, mode)) return 0;
    if (!speed) return Fail(CAM_ERROR_BAD_CALL);
    // With software adjustment m_aeSpeed is the time divided by the gain, so it is multiplied back
    // for the caller. At step 3, 1/50 s is reported as 1/25 s, rounded down to a table entry.
    if (m_adjustmentMode == E_EXP_ADJUST_SOFTWARE) {
        *speed = Snap(Seconds(m_aeSpeed) * CompensationGain());
    } else {
        *speed = m_aeSpeed;
    }
    return 1;
}

// The software gain is not applied here, so with software adjustment and a nonzero step the result
// can differ from GetAeShutterSpeed.
int CExposureControllerZeph::GetShutterSpeed(tagCAM_RATIONAL* speed) {
    Lock lock = TakeLock();
    if (!lock.owns_lock()) return 0;
    if (!speed) return Fail(CAM_ERROR_BAD_CALL);
    *speed = m_state == E_EXP_STATE_MANUAL ? m_manualSpeed : m_aeSpeed;
    return 1;
}

int CExposureControllerZeph::SetAdjustmentMode(tagE_EXP_ADJUSTMENT_MODE adjustment) {
    Lock lock = TakeLock();
    if (!lock.owns_lock()) return 0;
    if (adjustment < E_EXP_ADJUST_NONE || adjustment > E_EXP_ADJUST_SOFTWARE) return Fail(CAM_ERROR_REFUSED);
    if (adjustment == m_adjustmentMode) return 1;

    // The camera gets the real step only when it does the compensating itself. In the other modes
    // it gets 0, so that the step is not applied twice.
    if (!WriteStep(adjustment == E_EXP_ADJUST_CAMERA ? m_step : 0)) return 0;
    const double gain = CompensationGain();
    // A negative value means that the time stays as it is, which is the case when software
    // adjustment is neither entered nor left.
    double seconds = -1.0;
    if (adjustment == E_EXP_ADJUST_SOFTWARE) {
        // AE now runs on the time the software gain shortens.
        seconds = Seconds(m_aeSpeed) / gain;
    } else if (m_adjustmentMode == E_EXP_ADJUST_SOFTWARE) {
        seconds = Seconds(m_aeSpeed) * gain;
    }
    if (seconds >= 0.0) {
        int32_t index = 0;
        const tagCAM_RATIONAL speed = Snap(seconds, &index);
        if (!SetShutterSpeedData(index)) return 0;
        m_aeSpeed = speed;
    }
    // Stored last, because the branch above still needs the old mode and a failed write must not
    // change it.
    m_adjustmentMode = adjustment;
    return 1;
}

int CExposureControllerZeph::ConditionExposure(double limitSeconds) {
    Lock lock = TakeLock();
    if (!lock.owns_lock()) return 0;
    // The limit is cut to whole seconds, so 2.9 asks for 2/1.
    tagCAM_RATIONAL limit{static_cast<uint32_t>(limitSeconds), 1};
    if (IsAutoMode(m_mode)) {
        if (Seconds(m_aeSpeed) > limitSeconds) {
            if (!SetAeShutterSpeed(1, &limit)) return 0;
            // Set after the speed change, whose passage through manual mode resets the status to
            // not judged.
            m_status = CAM_AE_UNDER;
        }
    } else if (Seconds(m_manualSpeed) > limitSeconds) {
        if (!SetManualShutterSpeed(1, &limit)) return 0;
    }
    return 1;
}

int CExposureControllerZeph::SetDefaultParameters() {
    Lock lock = TakeLock();
    if (!lock.owns_lock()) return 0;
    if (IsAutoMode(m_mode)) {
        m_lockState = CAM_AE_RUNNING;
        // Unlocked before the mode change, because ChangeMode decides by m_state whether it is
        // allowed.
        if (m_state == E_EXP_STATE_LOCKED) m_state = E_EXP_STATE_RUNNING;
    }
    if (m_mode != CAM_EXP_AUTO_NORMAL && !SetMode(1, CAM_EXP_AUTO_NORMAL)) return 0;
    // The shortest time is set after the mode change, since coming from manual mode would replace
    // m_aeSpeed with the manual speed.
    const int32_t shortest = m_table->GetMinIndex();
    if (!SetShutterSpeedData(shortest)) return 0;
    m_aeSpeed = m_table->GetAppRational(shortest);
    return 1;
}
