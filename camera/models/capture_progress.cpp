// The still capture's progress clock.
#include "camera/models/capture_progress.h"

#include <algorithm>
#include <cmath>

void CCaptureProgress::Start(uint32_t nowMs, uint32_t expectedMs, int32_t exposures) {
    std::lock_guard lock(m_mutex);
    // With both times equal, the elapsed time outside a capture is 0 until End is called, so the
    // percent does not jump to 100.
    m_startMs = m_endMs = nowMs;
    m_expectedMs = expectedMs;
    m_exposures = std::max(exposures, 1);
    m_done = 0;
    // Without this reset a new capture would start at the last one's percent.
    m_highest = 0;
}

void CCaptureProgress::End(uint32_t nowMs) {
    std::lock_guard lock(m_mutex);
    m_endMs = nowMs;
}

void CCaptureProgress::ResetDone() {
    std::lock_guard lock(m_mutex);
    m_done = 0;
}

int32_t CCaptureProgress::AddDone() {
    std::lock_guard lock(m_mutex);
    return ++m_done;
}

int32_t CCaptureProgress::Done() const {
    std::lock_guard lock(m_mutex);
    return m_done;
}

bool CCaptureProgress::Correct(uint32_t nowMs, int32_t done) {
    if (done <= 0) return false;
    std::lock_guard lock(m_mutex);
    const double elapsed = double(nowMs - m_startMs);
    // The mean time per exposure so far is applied to those left: 2 of 5 done in 3000 ms leaves
    // 4500, so 7500 ms are expected.
    const double rest = std::floor(elapsed / done * double(m_exposures - done) + 0.5);
    m_expectedMs = static_cast<uint32_t>(std::max(0.0, elapsed + rest));
    return true;
}

int32_t CCaptureProgress::PercentLocked(uint32_t nowMs, bool capturing) {
    const uint32_t t = capturing ? nowMs : m_endMs;
    // Unsigned subtraction stays right when the millisecond clock wraps: from 0xFFFFFFF0 to 0x10
    // is 32 ms.
    const uint32_t elapsed = t - m_startMs;
    int32_t percent = 0;
    if (!capturing && elapsed != 0) {
        percent = 100;
    } else if (m_expectedMs != 0) {
        const double p = std::floor(double(elapsed) / double(m_expectedMs) * 100.0 + 0.5);
        percent = static_cast<int32_t>(std::min(p, 100.0));
    }
    if (capturing) percent = std::min(percent, 99);
    // Correct may lengthen the expected duration and so lower the computed percent; the highest
    // value so far is returned instead.
    m_highest = std::max(m_highest, percent);
    return m_highest;
}

int32_t CCaptureProgress::Percent(uint32_t nowMs, bool capturing) {
    std::lock_guard lock(m_mutex);
    return PercentLocked(nowMs, capturing);
}

int32_t CCaptureProgress::Exposures() const {
    std::lock_guard lock(m_mutex);
    return m_exposures;
}

uint32_t CCaptureProgress::ExpectedMs() const {
    std::lock_guard lock(m_mutex);
    return m_expectedMs;
}

tagCAM_ERROR CCaptureProgress::Answer(uint32_t nowMs, bool capturing, int32_t* percent, int32_t* done,
                                      int32_t* total) {
    if (!percent || !done || !total) return CAM_ERROR_REFUSED;
    // One lock covers all three outputs so they match each other. PercentLocked is used because
    // Percent would lock the same non-recursive mutex again.
    std::lock_guard lock(m_mutex);
    *percent = PercentLocked(nowMs, capturing);
    *done = m_done;
    *total = m_exposures;
    return CAM_ERROR_NONE;
}
