#pragma once
// The progress of a still capture as the application sees it: the expected duration is set when
// the capture starts and corrected after each accumulated exposure; the exposures done are counted
// by the camera's threads while the application reads the percent on its own thread, so every
// field is read and written under this record's lock.
#include <cstdint>
#include <mutex>

#include "camera/core/cam_types.h"

class CCaptureProgress {
public:
    // A new capture: its expected duration in ms (0 when the model does not estimate it) and the
    // exposures it takes. Nothing is done yet.
    void Start(uint32_t nowMs, uint32_t expectedMs, int32_t exposures);
    void End(uint32_t nowMs);
    // No exposure done yet (a capture being set up).
    void ResetDone();
    // One more exposure done; the count after it.
    int32_t AddDone();
    int32_t Done() const;
    // After `done` of the exposures: the expected duration follows the time they took. False for 0.
    bool Correct(uint32_t nowMs, int32_t done);
    // The percent done, never more than 99 while capturing, and never less than reported before.
    int32_t Percent(uint32_t nowMs, bool capturing);
    int32_t Exposures() const;
    uint32_t ExpectedMs() const;
    // The application's query: percent, exposures done and the exposures of the capture.
    // CAM_ERROR_REFUSED when an output is missing.
    tagCAM_ERROR Answer(uint32_t nowMs, bool capturing, int32_t* percent, int32_t* done, int32_t* total);

private:
    int32_t PercentLocked(uint32_t nowMs, bool capturing);

    mutable std::mutex m_mutex;
    uint32_t m_startMs = 0;
    uint32_t m_endMs = 0;
    uint32_t m_expectedMs = 0;
    int32_t m_exposures = 1;
    int32_t m_done = 0;
    int32_t m_highest = 0;
};
