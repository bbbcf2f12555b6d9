/*
 * Builds the percentages and texts that show the progress of a capture or a recording from raw
 * counts. Both formatters work out the percentage first and reuse it in the text, so number and
 * text agree. Nothing is stored between calls.
 */
#include "controller/app/progress_texts.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace controller::app {
namespace {

std::string Format(const char* format, auto... values) {
    // A longer text is cut off at 127 characters by snprintf.
    char buffer[128];
    std::snprintf(buffer, sizeof buffer, format, values...);
    return buffer;
}

// Rounds to the nearest whole number, so 2 of 3 gives 67. A part beyond the whole is held at 100,
// and a whole of 0 gives 0 without dividing.
int Percent(uint64_t part, uint64_t whole) {
    if (whole == 0) return 0;
    const auto value = std::llround(static_cast<double>(part) * 100.0 / static_cast<double>(whole));
    return static_cast<int>(std::min<long long>(value, 100));
}

}  // namespace

std::string SeriesCounterText(int32_t done, int32_t total) {
    return total > 1 ? Format("%d / %d", done, total) : std::string();
}

CaptureProgressTexts FormatCaptureProgress(int32_t percent, int32_t accumulationsDone, int32_t accumulationsTotal,
                                           int32_t seriesDone, int32_t seriesTotal) {
    CaptureProgressTexts texts;
    texts.percent = std::clamp(percent, 0, 100);
    if (accumulationsTotal > 1)
        texts.progress = "Accumulation Count" +
                         Format(" %2d / %2d   %3d%% ", accumulationsDone, accumulationsTotal, texts.percent) +
                         "captured";
    else
        texts.progress = Format("%d%% ", texts.percent) + "captured";
    texts.seriesCounter = SeriesCounterText(seriesDone, seriesTotal);
    return texts;
}

RecordProgressTexts FormatRecordProgress(uint32_t elapsedMs, uint32_t totalMs, uint32_t usedBytes,
                                         uint32_t bufferBytes) {
    RecordProgressTexts texts;
    texts.percent = Percent(elapsedMs, totalMs);
    texts.progress = Format("%d%% ", texts.percent) + "captured";
    texts.elapsed = Format("%u / %u [msec]", elapsedMs, totalMs);
    texts.bufferPercent = Percent(usedBytes, bufferBytes);
    texts.bufferUse = Format("%d%% ", texts.bufferPercent) + "used";
    // Whole kilobytes, rounded down: 1535 bytes show as 1.
    texts.bufferSize = Format("%u / %u [KB]", usedBytes / 1024u, bufferBytes / 1024u);
    return texts;
}

// Values up to 100 pass unchanged and higher ones wrap: 101 gives 1, 200 gives 0 and 250 gives 50.
int ProgressBarValue(int value) { return value > 100 ? value % 100 : value; }

}  // namespace controller::app
