/*
 * Decides at each tick whether a capture is due, starts it through the side interface and moves
 * the excitation shutter around it. Start copies the plan and sets the first due time; Tick then
 * leads to the series or the recording path. Times inside are milliseconds since an origin set by
 * Start. Images that could not be taken are marked by page and listed in the notice.
 */
#include "controller/app/timelapse_schedule.h"

#include <algorithm>
#include <cmath>

namespace controller::app {

void TimeLapseSchedule::Clear() {
    m_plan = SeriesPlan{};
    m_active = false;
    m_dueMs = 0;
    m_countDone = 0;
    m_firstLateness = 0;
    m_latenessAdded = false;
    m_liveStopped = false;
    m_earliestNextMs = 0;
    m_shutterOpenMs.reset();
    m_shutterCloseMs.reset();
    m_shutterSent.reset();
    m_missed.clear();
}

void TimeLapseSchedule::Start(const SeriesPlan& plan, int64_t nowMs) {
    Clear();
    m_plan = plan;
    m_plan.totalCount = std::max<int32_t>(plan.totalCount, 1);
    // Sets the origin one millisecond back, so the start counts as 1.
    m_originMs = nowMs - 1;
    const int64_t now = Since(nowMs);
    m_missed.assign(static_cast<size_t>(m_plan.totalCount), false);
    m_dueMs = m_plan.firstDueMs;
    // Must run while m_dueMs is still relative to the start, because PrepareShutter adds `now`
    // itself.
    PrepareShutter(now);
    m_dueMs += now;
    if (m_plan.continuous) m_earliestNextMs = std::max<int64_t>(m_dueMs - m_plan.minimumIntervalMs, 0);
    m_active = m_plan.mode != kSeriesSingle;
}

void TimeLapseSchedule::Tick(int64_t nowMs) {
    if (!m_active) return;
    const int64_t now = Since(nowMs);
    if (m_plan.mode == kSeriesRecording)
        TickRecording(now);
    else
        TickSeries(now);
}

void TimeLapseSchedule::TickSeries(int64_t now) {
    // Continuous captures do not raise m_countDone, so the stop request is what ends them here.
    if (m_countDone >= m_plan.totalCount || m_side.StopRequested()) return;

    if (m_plan.continuous) {
        if (!m_side.IsCapturing()) {
            // Closed between captures; the camera hears it once, not at every tick.
            if (m_shutterSent != 1) MoveShutter(1);
            if (now >= m_earliestNextMs) {
                m_side.StartCapture(kKindContinuous);
                m_dueMs = now;
            }
        }
        return;
    }

    if (m_countDone == 0 && m_plan.stopLiveBeforeFirst && !m_liveStopped) {
        m_liveStopped = true;
        m_side.StopLiveView();
    }

    if (now < m_dueMs) {
        CheckShutter(now);
        return;
    }

    if (m_countDone == 0) m_firstLateness = now - m_dueMs;
    // Counted before starting because the kind depends on it; a series of one image is sent as
    // last, not first.
    ++m_countDone;
    const bool last = m_countDone == m_plan.totalCount;
    const int kind = last ? kKindSeriesLast : (m_countDone == 1 ? kKindSeriesFirst : kKindSeriesMiddle);

    if (m_plan.waitMode) {
        if (m_side.IsCapturing() || !m_side.StartCapture(kind)) {
            --m_countDone;  // the same image again at the next tick
            return;
        }
    } else if (m_side.IsCapturing() || now - m_dueMs > kLateLimitMs || !m_side.StartCapture(kind)) {
        m_missed[static_cast<size_t>(m_countDone - 1)] = true;
        if (last) m_side.RequestStop();
    }

    // Counting from the due time, not from `now`, keeps delays from adding up. Only the first
    // lateness shifts the series: due at 1, ticked at 6, interval 1000 gives 1006.
    m_dueMs = std::llround(static_cast<double>(m_dueMs) + m_plan.intervalMs);
    if (!m_latenessAdded) {
        m_latenessAdded = true;
        m_dueMs += m_firstLateness;
    }
    const ShutterAutomation& s = m_plan.shutter;
    // The shutter closes only if the gap exceeds A + B: with 200 and 300, a gap of 1000 closes now
    // and reopens 200 before the capture.
    if (s.on && m_dueMs - now > s.openAheadMs + s.settleMs) {
        m_shutterOpenMs = m_dueMs - s.openAheadMs;
        m_shutterCloseMs = now;
    }
}

void TimeLapseSchedule::TickRecording(int64_t now) {
    if (m_side.IsCapturing()) return;
    if (now < m_dueMs) {
        CheckShutter(now);
        return;
    }
    // A recording that fails to start stays active and is tried again at the next tick.
    if (m_side.StartCapture(kKindRecording)) m_active = false;
}

void TimeLapseSchedule::PrepareShutter(int64_t now) {
    const ShutterAutomation& s = m_plan.shutter;
    if (!s.on || m_dueMs < s.openAheadMs) return;
    m_shutterOpenMs = m_dueMs + now - s.openAheadMs;
    if (m_dueMs >= s.openAheadMs + s.settleMs) m_shutterCloseMs = now;
}

void TimeLapseSchedule::CheckShutter(int64_t now) {
    const ShutterAutomation& s = m_plan.shutter;
    if (!s.on || !m_shutterOpenMs || m_side.IsCapturing()) return;
    if (now >= *m_shutterOpenMs) {
        m_shutterOpenMs.reset();
        MoveShutter(0);
        return;
    }
    if (m_shutterCloseMs && now >= *m_shutterCloseMs) {
        // With B 300 and T 500 the hold is 400, so an opening within 400 ms keeps the shutter
        // open.
        const int64_t hold = s.triggerDelayHoldMs ? *s.triggerDelayHoldMs
                                                  : s.settleMs + std::llround(0.2 * static_cast<double>(s.cycleMs));
        if (*m_shutterOpenMs > now + hold) MoveShutter(1);
        m_shutterCloseMs.reset();
    }
}

void TimeLapseSchedule::MoveShutter(int closed) {
    m_side.SetExcitationShutter(closed);
    m_shutterSent = closed;
    // Drops a pending close too, so it cannot shut the shutter just opened.
    m_shutterCloseMs.reset();
}

bool TimeLapseSchedule::AnyMissed() const {
    return std::find(m_missed.begin(), m_missed.end(), true) != m_missed.end();
}

std::string TimeLapseSchedule::MissedPagesNotice() const {
    if (!AnyMissed()) return {};
    std::string text = "The succeeding pages could not be captured.\r\n\r\n";
    size_t listed = 0;
    for (size_t i = 0; i < m_missed.size(); ++i) {
        if (!m_missed[i]) continue;
        // The dots appear only when a 101st missed page exists.
        if (listed == kNoticeListLimit) {
            text += "....";
            break;
        }
        text += std::to_string(i + 1) + " ";
        ++listed;
    }
    return text;
}

}  // namespace controller::app
