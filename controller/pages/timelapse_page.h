#pragma once
// The time-lapse page: how the capture button works (a single capture, a time-lapse series, a
// time-lapse movie or a recording from the live stream), the series' timing, the movie and
// record-file settings, the estimated size of what a capture writes and the disk-space check.
#include <algorithm>
#include <array>
#include <optional>

#include "controller/app/timelapse_schedule.h"
#include "controller/pages/page_framework.h"

namespace controller::pages {

enum TimelapseControl : int32_t {
    kTimelapseCheck = 1163, kMovieAsTimelapse = 1226, kCaptureInMovie = 1338, kStopDuringInterval = 1341,
    kStopDuringCapture = 1342, kUntilMemoryFull = 1343, kMovieSettingsButton = 1339, kExcitationButton = 1340,
    kTotalSizeText = 1175,
    kStartHoursEdit = 1348, kStartMinutesEdit = 1349, kStartSecondsEdit = 1350, kIntervalHoursEdit = 1351,
    kIntervalMinutesEdit = 1352, kIntervalSecondsEdit = 1353, kShotsEdit = 1354, kTotalHoursEdit = 1355,
    kTotalMinutesEdit = 1356, kTotalSecondsEdit = 1357,
    kFirstSpin = 1164,  // up-downs 1164-1173, one per edit in the same order
};

struct MovieRecord {
    int stopPreviewDuringCapture = 1;
    int frameRate = 24;
    int fileType = 0;  // 0 AVI, 1 MPEG-1
    int quality = 0;   // 0 high, 1 medium, 2 low

    bool operator==(const MovieRecord&) const = default;
};

struct RecordFileRecord {
    int untilMemoryFull = 0;
    int64_t bufferSize = 75'202'560;
    int64_t diskFreeSpace = 10;

    bool operator==(const RecordFileRecord&) const = default;
};

// "%f" cut two places after the point, thousands separated by commas, and the unit.
std::string FormatFileSize(double value, int unit);

class TimelapsePage : public SettingsPage {
public:
    static constexpr int64_t kMinimumBufferSize = 75'202'560;
    static constexpr uint64_t kMemoryFullReserve = 209'715'200;  // 200 MiB

    explicit TimelapsePage(IPageHost& host);
    std::string Title() const override { return "Timelapse/Movie"; }
    ControlTable Tooltips() const override;

    void LoadFromSettings() override;
    void SaveToSettings() override;
    void UpdateControlStates() override;
    void OnSetActive() override;

    // ---- queries of the capture code ----
    void GetTiming(int64_t* startMs, int64_t* intervalMs, int32_t* shots) const;
    int GetCaptureMode() const;
    bool IsPreviewStoppedDuringInterval() const { return m_timelapse && m_stopDuringInterval; }
    double GetTotalTime() const;
    MovieRecord GetMovieSettings();
    RecordFileRecord GetRecordFileSettings();
    void SetRecordBufferSize(int64_t bytes);
    // Estimated size of what a capture writes: the value in the unit (0 KB, 1 MB, 2 GB).
    double GetTotalFileSize(int* unit);
    double EstimateTotalSize();  // kilobytes
    double EstimateMovieSize();  // kilobytes
    // 0 enough, 1 total time not positive, 2 not enough room where the recording is written.
    int CheckDiskFreeSpace();
    void UpdateTotalFileSizeText();
    void UpdateTotalTime();
    void SetMovieOption(int value);
    // The schedule of the capture progress for the current settings.
    app::SeriesPlan SeriesPlan() const;
    // The values the camera manager reads at a capture.
    void FillCaptureSettings(CaptureSettings& capture) const;

    // ---- controls ----
    void ClickCheck(int32_t control, bool checked);
    void EditChanged(int32_t control, const std::string& text);
    void EditFocusLost();
    // The movie dialog's OK: its record taken back.
    void TakeMovieRecord(const MovieRecord& record);

    bool Checked(int32_t control) const;
    const std::string& EditText(int32_t control) const { return m_edits[size_t(control - kStartHoursEdit)]; }
    int Value(int32_t control) const { return m_values[size_t(control - kStartHoursEdit)]; }
    const std::string& TotalSizeText() const { return m_sizeText; }
    const MovieRecord& Movie() const { return m_movie; }
    bool TimelapseCapture() const { return m_timelapse; }

private:
    struct Field {
        int32_t control;
        int minimum, maximum;
        uint32_t name;
    };
    static const std::array<Field, 10>& fields();
    // The clip rectangle of the still size (the whole still without a clip); none without a camera.
    std::optional<ClipRect> clipOfStill();
    void checkMovieOption();
    void rewriteEdits();
    bool parse(int32_t control, int* value) const;
    void storeTotalSeconds(int64_t seconds);

    bool m_timelapse = false, m_movieAsTimelapse = false, m_captureInMovie = false;
    bool m_stopDuringInterval = false, m_stopDuringCapture = true, m_untilMemoryFull = false;
    std::array<int, 10> m_values{};   // start h, m, s, interval h, m, s, shots, total h, m, s
    std::array<std::string, 10> m_edits;
    MovieRecord m_movie;
    std::array<RecordFileRecord, 2> m_record;
    std::string m_sizeText;
    bool m_buttonMovieSettings = false;
};

// The movie settings dialog without a window.
class MovieDialogModel {
public:
    static constexpr int kRates[] = {24, 25, 30, 50, 60};
    static constexpr int kMinimumRate = 1, kMaximumRate = 60;

    MovieDialogModel(MovieRecord record, bool timelapse) : m_record(record), m_timelapse(timelapse) {}

    // The rate list's item chosen at start.
    int InitialRateItem() const;
    bool RateLabelShown() const { return m_timelapse; }
    bool RateEditShown() const { return m_timelapse && m_record.fileType == 0; }
    bool RateListShown() const { return m_timelapse && m_record.fileType == 1; }
    bool QualityEnabled() const { return m_record.fileType == 1; }
    // The frame-rate edit losing the focus: the value brought into 1..60; the notice when it moved.
    std::optional<std::string> RateEditFocusLost(const std::string& text, bool shuttingDown);
    void ChooseRateItem(int item) { m_record.frameRate = kRates[std::clamp(item, 0, 4)]; }
    void ChooseFileType(int type) { m_record.fileType = type; }
    void ChooseQuality(int quality) { m_record.quality = quality; }
    const MovieRecord& Record() const { return m_record; }

private:
    MovieRecord m_record;
    bool m_timelapse;
};

}  // namespace controller::pages
