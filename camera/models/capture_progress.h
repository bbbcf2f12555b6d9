#pragma once
// The progress of a still capture as the application sees it: the expected duration is set when
// the capture starts and corrected after each accumulated exposure; the percent is measured
// against it on the caller's thread while the capture runs on the camera's threads.
#include <cstdint>
#include <mutex>

#include "camera/core/cam_types.h"

class CCaptureProgress {
public:
    // A new capture: its expected duration in ms and the exposures it takes.
    void Start(uint32_t nowMs, uint32_t expectedMs, int32_t exposures);
    void End(uint32_t nowMs);
    // After `done` of the exposures: the expected duration follows the time they took. False for 0.
    bool Correct(uint32_t nowMs, int32_t done);
    // The percent done, never more than 99 while capturing, and never less than reported before.
    int32_t Percent(uint32_t nowMs, bool capturing);
    int32_t Exposures() const;
    uint32_t ExpectedMs() const;
    // The application's query: percent, exposures done (`done`) and the exposures of the capture.
    // 2 when an output is missing, else 0.
    tagCAM_ERROR Answer(uint32_t nowMs, bool capturing, int32_t done, int32_t* percent, int32_t* doneOut,
                        int32_t* total);

private:
    mutable std::mutex m_mutex;
    uint32_t m_startMs = 0;
    uint32_t m_endMs = 0;
    uint32_t m_expectedMs = 0;
    int32_t m_exposures = 1;
    int32_t m_highest = 0;
};
