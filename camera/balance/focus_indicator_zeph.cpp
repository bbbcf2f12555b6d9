/*
 * Turns the largest of three focus averages into a value relative to a base measure that reads 80.
 * CalculateIndicatorValue is the per-frame path: it reads the averages, scales them against
 * m_base, lets the re-basing rules replace that base and then raises the maximum, under the same
 * lock as the callers' reads. Start and Stop switch this path through the running flag, and
 * SetRegion pauses it through the waiting flag until CancelWaitingIndicatorCalculation clears it.
 * The second class takes its averages from a word of the image information and keeps the rest of
 * the calculation.
 */
#include "camera/balance/focus_indicator_zeph.h"

#include <algorithm>

#include "camera/core/camera_parameters.h"
#include "camera/core/image_packet_marker.h"
#include "camera/core/part_clock.h"

CFocusIndicatorZeph::CFocusIndicatorZeph(const tagBALANCE_PARTS& parts, const BalanceEnvironment& environment)
    : m_clock(PartClockOr(environment.clock)),
      m_lockWaitMs(environment.lockWaitMs),
      m_board(parts.board, parts.errorConverter, m_errors),
      m_converter(parts.converter) {
    // Gives GetRegion an answer before the first SetRegion.
    m_region.Store(m_converter, {0, 0, 679, 511});
}

int CFocusIndicatorZeph::Initialize(void*) { return 1; }

CFocusIndicatorZeph::Lock CFocusIndicatorZeph::TakeLock() {
    return TakePartLock(m_lock, m_lockWaitMs, m_errors);
}

int CFocusIndicatorZeph::Fail(tagCAM_ERROR error) { return m_errors.Fail(error); }

int CFocusIndicatorZeph::GetLastError(tagCAM_ERROR* error) { return m_errors.Get(error); }

int CFocusIndicatorZeph::GetDetailError(tagCAM_ERROR* error, tagCAM_ERROR* detail) {
    return m_errors.GetDetail(error, detail);
}

// ---- caller's operations ----

int CFocusIndicatorZeph::GetIndicatorValue(int mode, int32_t* value, int32_t* maximum, int32_t* measure,
                                           int32_t* maximumMeasure) {
    Lock lock = TakeLock();
    if (!lock.owns_lock()) return 0;
    if (mode != 1 || !value || !maximum) return Fail(CAM_ERROR_BAD_CALL);
    *value = m_value;
    *maximum = m_maxValue;
    if (measure) *measure = m_measure;
    if (maximumMeasure) *maximumMeasure = m_maxMeasure;
    return 1;
}

int CFocusIndicatorZeph::SetRegion(int mode, const tagCAM_RECTANGLE_EX* region) {
    Lock lock = TakeLock();
    if (!lock.owns_lock()) return 0;
    if (mode != 1) return Fail(CAM_ERROR_BAD_CALL);
    tagCAM_RECTANGLE_EX live{};
    uint16_t words[4];
    if (!CBalanceRegion::ToSensorWords(m_converter, region, &live, words)) return Fail(CAM_ERROR_FCS_REGION);
    // Eight bytes are the four 16-bit words. A failed write returns before the stored region, the
    // maximum and the waiting flag change, so the old region stays in force.
    if (!m_board.Write(cam_param::FocusRegion, words, 8)) return 0;
    m_region.Store(m_converter, live);
    m_maxValue = 0;
    // No value until frames of the new region arrive.
    m_waiting = true;
    return 1;
}

int CFocusIndicatorZeph::GetRegion(int mode, tagCAM_RECTANGLE_EX* region) {
    Lock lock = TakeLock();
    if (!lock.owns_lock()) return 0;
    if (mode != 1 || !region) return Fail(CAM_ERROR_BAD_CALL);
    if (!m_region.Current(m_converter, region)) return Fail(CAM_ERROR_FCS_REGION);
    return 1;
}

// Keeps m_base and the watch: with a base of 100, a measure of 110 reads 88 again after a reset,
// not 80.
void CFocusIndicatorZeph::ResetIndicators() {
    m_value = 0;
    m_maxValue = 0;
    m_measure = 0;
    m_maxMeasure = 0;
}

int CFocusIndicatorZeph::Reset(int mode) {
    Lock lock = TakeLock();
    if (!lock.owns_lock()) return 0;
    if (mode != 1) return Fail(CAM_ERROR_BAD_CALL);
    ResetIndicators();
    return 1;
}

int CFocusIndicatorZeph::Start(int mode) {
    Lock lock = TakeLock();
    if (!lock.owns_lock()) return 0;
    if (mode != 1) return Fail(CAM_ERROR_BAD_CALL);
    // A second Start while running leaves the values and maxima alone.
    if (!m_running) {
        ResetIndicators();
        m_running = true;
    }
    return 1;
}

// Takes no lock, since the flag is atomic; a calculation that has already passed its check still
// finishes and stores its values.
int CFocusIndicatorZeph::Stop(int mode) {
    if (mode != 1) return Fail(CAM_ERROR_BAD_CALL);
    m_running = false;
    return 1;
}

int CFocusIndicatorZeph::CancelWaitingIndicatorCalculation() {
    m_waiting = false;
    return 1;
}

int CFocusIndicatorZeph::ReadMeasure(tagCAM_AREA_AVE_EX* averages) {
    if (!m_board.Present()) {
        *averages = {0, 0, 0};
        return 1;
    }
    return m_board.ReadAverages(cam_param::FocusMeasure, averages) ? 1 : 0;
}

// Hands out the raw averages without changing the value, the measure or the maxima.
int CFocusIndicatorZeph::AvePixels(int mode, tagCAM_AREA_AVE_EX* averages) {
    Lock lock = TakeLock();
    if (!lock.owns_lock()) return 0;
    if (mode != 1 || !averages) return Fail(CAM_ERROR_BAD_CALL);
    if (!m_board.Present()) return 1;
    return ReadMeasure(averages);
}

// ---- per frame ----

int32_t CFocusIndicatorZeph::ConvertToIndicatorValue(int32_t measure) {
    // A base of 0 means none yet, so the first nonzero measure becomes the base and reads 80.
    // Later results are cut to whole numbers: 61 against a base of 60 gives 81.33 and returns 81.
    if (m_base == 0) {
        if (measure == 0) return 0;
        m_base = measure;
    }
    return static_cast<int32_t>(measure * static_cast<double>(kBaseValue) / m_base);
}

void CFocusIndicatorZeph::ResetIndicatorValueToBase() {
    m_base = m_measure;
    m_value = kBaseValue;
    // The maximum drops to 80 as well, because a maximum scaled by the old base cannot be compared
    // with new values.
    m_maxValue = kBaseValue;
}

void CFocusIndicatorZeph::ResetIndicatorValueProcess() {
    const int32_t v = m_value;
    if (v >= 100 || v <= 20) {
        ResetIndicatorValueToBase();
    } else if (v <= 50) {
        // A low value that barely moves for a while becomes the new reference.
        const uint32_t now = m_clock.NowMs();
        // The reference stays where the watch began and does not follow each frame. From 45, the
        // values 48 and 43 keep the watch going, while 39 restarts it, so a slow drift counts as
        // movement too.
        if (!m_watchOn || v < std::max(m_watchReference - 5, 0) || v > m_watchReference + 5) {
            m_watchOn = true;
            m_watchReference = v;
            m_watchStart = now;
        } else if (now - m_watchStart >= kSmallChangeWatchMs) {
            // Reached at 5000 ms, not at 4999. The unsigned subtraction above gives the right span
            // even when the 32-bit count wraps.
            ResetIndicatorValueToBase();
            m_watchOn = false;
        }
    } else {
        m_watchOn = false;
    }
}

int CFocusIndicatorZeph::CalculateIndicatorValue() {
    // Tested before the lock, so a stopped or waiting indicator costs no lock wait and no board
    // read.
    if (!m_running || m_waiting) return 1;
    Lock lock = TakeLock();
    if (!lock.owns_lock()) return 0;
    tagCAM_AREA_AVE_EX a{};
    if (!ReadMeasure(&a)) return 0;
    const int32_t m = std::max({a.red, a.green, a.blue});
    m_measure = m;
    m_maxMeasure = std::max(m_maxMeasure, m);
    m_value = ConvertToIndicatorValue(m);
    // Without a base (nothing but zero measures yet) there is nothing to re-base on.
    if (m_base != 0) ResetIndicatorValueProcess();
    // Raised after re-basing: with a base of 100, a measure of 150 scales to 120, is re-based to
    // 80, and the 120 never reaches the maximum.
    m_maxValue = std::max(m_maxValue, m_value);
    return 1;
}

// ---- newest model: the measure from the image information ----

CFocusIndicatorTrel::CFocusIndicatorTrel(const tagBALANCE_PARTS& parts, const CAM_IMAGE_INFO* information,
                                         const BalanceEnvironment& environment)
    : CFocusIndicatorZeph(parts, environment), m_information(information) {}

int CFocusIndicatorTrel::ReadMeasure(tagCAM_AREA_AVE_EX* averages) {
    // One byte for each channel, red lowest: 0x00204010 gives 16, 64 and 32. The top byte is
    // ignored, and without image information all three are 0.
    const uint32_t word = m_information ? m_information->foot7 : 0;
    *averages = {static_cast<int32_t>(word & 0xFF), static_cast<int32_t>((word >> 8) & 0xFF),
                 static_cast<int32_t>((word >> 16) & 0xFF)};
    return 1;
}

int CFocusIndicatorTrel::AvePixels(int, tagCAM_AREA_AVE_EX* averages) {
    Lock lock = TakeLock();
    if (!lock.owns_lock()) return 0;
    if (!averages) return Fail(CAM_ERROR_BAD_CALL);
    return ReadMeasure(averages);
}
