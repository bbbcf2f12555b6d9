#pragma once
// The schedule of a time-lapse series or of a delayed movie recording, and the automatic
// excitation shutter around it. Plain logic on monotonic milliseconds: the caller passes "now"
// to every call, so neither the wall clock nor the user interface's timers decide when a
// capture is due.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace controller::app {

// What the schedule asks of the camera manager and the pages.
class ISeriesSide {
public:
    virtual ~ISeriesSide() = default;
    virtual bool IsCapturing() = 0;
    virtual bool StopRequested() = 0;
    virtual void RequestStop() = 0;
    // Starts one capture of the given kind; false when it could not start.
    virtual bool StartCapture(int kind) = 0;
    // The excitation shutter: 0 open, 1 closed.
    virtual void SetExcitationShutter(int closed) = 0;
    // Live view stopped before the first capture of a series with shutter automation.
    virtual void StopLiveView() = 0;
};

// Capture modes of the time-lapse page.
enum SeriesMode : int {
    kSeriesSingle = 0,
    kSeriesTimeLapse = 1,
    kSeriesTimeLapseMovie = 2,
    kSeriesRecording = 3,
};

// Capture kinds the schedule starts.
enum SeriesCaptureKind : int {
    kKindSeriesFirst = 2,
    kKindSeriesMiddle = 3,
    kKindSeriesLast = 4,
    kKindRecording = 6,
    kKindContinuous = 10,
};

struct ShutterAutomation {
    bool on = false;           // microscope page's shutter automation
    int64_t openAheadMs = 0;   // A: opened this long before a capture
    int64_t settleMs = 0;      // B
    int64_t cycleMs = 0;       // T
    // Cameras that hold the shutter by their external-trigger delay (Xalo:1 and Xalo:2 in shutter
    // mode 2) keep it open when the next opening lies within this delay.
    std::optional<int64_t> triggerDelayHoldMs;
};

struct SeriesPlan {
    int mode = kSeriesTimeLapse;
    int64_t firstDueMs = 0;  // after the start; for recordings the start time
    double intervalMs = 0.0;
    int32_t totalCount = 1;
    bool waitMode = false;   // a due capture waits for the previous one instead of being skipped
    bool continuous = false;
    int64_t minimumIntervalMs = 0;    // continuous series
    bool stopLiveBeforeFirst = false; // time-lapse page's shutter automation
    ShutterAutomation shutter;
};

class TimeLapseSchedule {
public:
    // A tick later than this after the due time skips the image.
    static constexpr int64_t kLateLimitMs = 990;
    static constexpr size_t kNoticeListLimit = 100;

    explicit TimeLapseSchedule(ISeriesSide& side) : m_side(side) {}

    void Start(const SeriesPlan& plan, int64_t nowMs);
    // One scheduling step; call it often (every few milliseconds) while the series runs.
    void Tick(int64_t nowMs);
    void Clear();

    bool Active() const { return m_active; }
    int32_t CountDone() const { return m_countDone; }
    int32_t TotalCount() const { return m_plan.totalCount; }
    int Mode() const { return m_plan.mode; }
    // The due time of the next capture, in the caller's milliseconds.
    int64_t NextDueMs() const { return m_dueMs + m_originMs; }
    const std::vector<bool>& Missed() const { return m_missed; }
    bool AnyMissed() const;
    // "The succeeding pages could not be captured." and the missed page numbers; empty when
    // every image was captured.
    std::string MissedPagesNotice() const;

private:
    int64_t Since(int64_t nowMs) const { return nowMs - m_originMs; }
    void TickSeries(int64_t now);
    void TickRecording(int64_t now);
    void PrepareShutter(int64_t now);
    void CheckShutter(int64_t now);
    void MoveShutter(int closed);

    ISeriesSide& m_side;
    SeriesPlan m_plan;
    bool m_active = false;
    int64_t m_originMs = 0;  // times below are milliseconds since this origin (at least 1)
    int64_t m_dueMs = 0;
    int32_t m_countDone = 0;
    int64_t m_firstLateness = 0;
    bool m_latenessAdded = false;
    bool m_liveStopped = false;
    int64_t m_earliestNextMs = 0;
    std::optional<int64_t> m_shutterOpenMs, m_shutterCloseMs;
    std::optional<int> m_shutterSent;  // the state last sent to the camera in this series
    std::vector<bool> m_missed;
};

}  // namespace controller::app
