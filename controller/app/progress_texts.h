#pragma once
// The texts of the capture progress dialog, from the camera manager's progress values.
#include <cstdint>
#include <string>

namespace controller::app {

struct CaptureProgressTexts {
    std::string progress;       // "40% captured" or "Accumulation Count  2 /  5    40% captured"
    std::string seriesCounter;  // "3 / 10" for series of more than one image, else empty
    int percent = 0;            // for the progress bar, at most 100
};

CaptureProgressTexts FormatCaptureProgress(int32_t percent, int32_t accumulationsDone, int32_t accumulationsTotal,
                                           int32_t seriesDone, int32_t seriesTotal);

struct RecordProgressTexts {
    std::string progress;      // "%d% captured"
    std::string elapsed;       // "%d / %d [msec]"
    std::string bufferUse;     // "%d% used"
    std::string bufferSize;    // "%d / %d [KB]"
    int percent = 0;
    int bufferPercent = 0;
};

RecordProgressTexts FormatRecordProgress(uint32_t elapsedMs, uint32_t totalMs, uint32_t usedBytes,
                                         uint32_t bufferBytes);

// Progress bars show values above 100 by their last two decimal digits.
int ProgressBarValue(int value);

// The series counter of the status notice: "%d / %d" while a series of more than one image runs.
std::string SeriesCounterText(int32_t done, int32_t total);

}  // namespace controller::app
