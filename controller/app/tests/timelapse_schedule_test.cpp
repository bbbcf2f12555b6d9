/*
 * Drives a time-lapse scheduler with invented clock values against a fake camera side, and checks
 * the progress texts at the end. A schedule test passes a plan and an origin to Start, then calls
 * Tick with rising times. On a tick the schedule reads the fake's busy and stop flags and calls
 * back to start a capture, move the shutter or stop live view. The fake records these calls, and
 * the tests compare them with the schedule's own count, missed list and next due time. Nothing
 * sleeps: lateness comes from the time passed to Tick, and a capture lasts until a test clears the
 * busy flag.
 */
#include "controller/app/timelapse_schedule.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "controller/app/progress_texts.h"

namespace controller::app {
namespace {

struct FakeSide : ISeriesSide {
    bool capturing = false;
    bool stopRequested = false;
    bool startFails = false;
    bool holdCaptures = false;  // a started capture keeps running until released
    std::vector<int> kinds;
    std::vector<int> shutter;
    int liveStops = 0;
    bool IsCapturing() override { return capturing; }
    bool StopRequested() override { return stopRequested; }
    // Sets the flag that StopRequested reports, so a stop asked for by the schedule looks the same
    // to it as one set by a test.
    void RequestStop() override { stopRequested = true; }
    bool StartCapture(int kind) override {
        // A failed start records nothing, so kinds holds only captures that really began.
        if (startFails) return false;
        kinds.push_back(kind);
        // Without holdCaptures the capture is over at once and the next tick finds the camera
        // free. This overwrites whatever a test had put in capturing.
        capturing = holdCaptures;
        return true;
    }
    void SetExcitationShutter(int closed) override { shutter.push_back(closed); }
    void StopLiveView() override { ++liveStops; }
};

// Starts far from zero: the schedule must work on any monotonic origin.
constexpr int64_t kOrigin = 7'000'000'000;

// firstDue counts from the start, not from the clock's zero; 0 makes the first image due at the
// origin itself.
SeriesPlan Series(int32_t count, double interval, int64_t firstDue = 0) {
    SeriesPlan plan;
    plan.mode = kSeriesTimeLapse;
    plan.totalCount = count;
    plan.intervalMs = interval;
    plan.firstDueMs = firstDue;
    return plan;
}

// Ticks every 10 ms from `from` to `to` (milliseconds after the start).
void TickEvery10Ms(TimeLapseSchedule& schedule, int64_t from, int64_t to) {
    // Both ends are included, so a follow-up call begins 10 ms later, as in 0 to 1500 and then
    // 1510, to avoid ticking the same moment twice.
    for (int64_t t = from; t <= to; t += 10) schedule.Tick(kOrigin + t);
}

TEST(TimeLapseSchedule, CapturesEveryImageOnTimeWithFirstMiddleAndLastKinds) {
    FakeSide side;
    TimeLapseSchedule schedule(side);
    schedule.Start(Series(4, 1000.0), kOrigin);
    TickEvery10Ms(schedule, 0, 3500);
    // Images fall due at 0, 1000, 2000 and 3000 ms: kind 2 for the first, 3 for those between and
    // 4 for the last.
    EXPECT_EQ(side.kinds, (std::vector<int>{2, 3, 3, 4}));
    EXPECT_EQ(schedule.CountDone(), 4);
    EXPECT_FALSE(schedule.AnyMissed());
    EXPECT_EQ(schedule.MissedPagesNotice(), "");
}

TEST(TimeLapseSchedule, ImageDueWhileThePreviousStillRunsIsMissed) {
    FakeSide side;
    TimeLapseSchedule schedule(side);
    schedule.Start(Series(5, 1000.0), kOrigin);
    TickEvery10Ms(schedule, 0, 1500);  // images 1 and 2
    side.capturing = true;   // image 2 still running when image 3 is due
    TickEvery10Ms(schedule, 1510, 2500);
    side.capturing = false;
    TickEvery10Ms(schedule, 2510, 4500);
    // Image 3, due at 2000, is dropped and not made up later. Image 5 still gets the last kind,
    // since the kind follows the image's place in the series and not the number captured.
    EXPECT_EQ(side.kinds, (std::vector<int>{2, 3, 3, 4}));
    EXPECT_EQ(schedule.Missed(), (std::vector<bool>{false, false, true, false, false}));
    // The missed list is indexed from 0 while the notice counts pages from 1, so index 2 appears
    // as 3.
    EXPECT_EQ(schedule.MissedPagesNotice(), "The succeeding pages could not be captured.\r\n\r\n3 ");
}

TEST(TimeLapseSchedule, WaitModeDelaysTheImageInsteadOfSkippingIt) {
    FakeSide side;
    TimeLapseSchedule schedule(side);
    SeriesPlan plan = Series(5, 1000.0);
    plan.waitMode = true;
    schedule.Start(plan, kOrigin);
    TickEvery10Ms(schedule, 0, 1500);
    side.capturing = true;
    TickEvery10Ms(schedule, 1510, 2500);
    EXPECT_EQ(schedule.CountDone(), 2);
    side.capturing = false;
    schedule.Tick(kOrigin + 2510);
    EXPECT_EQ(schedule.CountDone(), 3);
    // Image 3 came 510 ms late, yet images 4 and 5 must both be done by 4500. Had the delay been
    // added to the later due times, image 5 would come at 4510, outside this range.
    TickEvery10Ms(schedule, 2520, 4500);
    EXPECT_EQ(side.kinds.size(), 5u);
    EXPECT_FALSE(schedule.AnyMissed());
}

// Image 2 is due at 100 + 5000 = 5100 ms. A tick at 6090 still captures it and one at 6091 marks
// it missed, so the limit of 990 itself counts as in time.
TEST(TimeLapseSchedule, TickMoreThan990MsLateSkipsTheImage) {
    for (int64_t late : {990, 991}) {
        FakeSide side;
        TimeLapseSchedule schedule(side);
        schedule.Start(Series(3, 5000.0, 100), kOrigin);
        schedule.Tick(kOrigin + 100);           // image 1 on time
        schedule.Tick(kOrigin + 5100 + late);   // image 2 late
        EXPECT_EQ(schedule.Missed()[1], late > 990) << late;
        EXPECT_EQ(side.kinds.size(), late > 990 ? 1u : 2u) << late;
    }
}

TEST(TimeLapseSchedule, FirstLatenessShiftsTheSecondDueTimeOnce) {
    FakeSide side;
    TimeLapseSchedule schedule(side);
    schedule.Start(Series(4, 1000.0, 100), kOrigin);
    schedule.Tick(kOrigin + 150);  // 50 ms late
    // Due at 100 and ticked at 150: the next due time is 100 + 1000 + 50 = 1150, not 1100. The 50
    // ms then stay in the series, giving 2150 after an image taken on time.
    EXPECT_EQ(schedule.NextDueMs(), kOrigin + 1150);
    schedule.Tick(kOrigin + 1150);
    EXPECT_EQ(schedule.NextDueMs(), kOrigin + 2150);
}

TEST(TimeLapseSchedule, FractionalIntervalRoundsToTheNearestMillisecond) {
    FakeSide side;
    TimeLapseSchedule schedule(side);
    schedule.Start(Series(3, 333.6, 1), kOrigin);
    schedule.Tick(kOrigin + 1);
    // The sum is 334.6, so cutting off the fraction would give 334 and fail here.
    EXPECT_EQ(schedule.NextDueMs(), kOrigin + 335);  // due 2 (origin + 1) + 333.6
}

TEST(TimeLapseSchedule, LastImageMissedRequestsStopAndStopEndsTheSeries) {
    FakeSide side;
    TimeLapseSchedule schedule(side);
    schedule.Start(Series(2, 1000.0), kOrigin);
    schedule.Tick(kOrigin);
    side.capturing = true;
    schedule.Tick(kOrigin + 1010);
    // No later image is left to bring the series to its end, so the schedule itself has to ask for
    // the stop.
    EXPECT_TRUE(side.stopRequested);
    EXPECT_EQ(schedule.Missed(), (std::vector<bool>{false, true}));

    FakeSide stopped;
    TimeLapseSchedule other(stopped);
    other.Start(Series(3, 1000.0), kOrigin);
    // Set before the first tick, so even image 1, due at the origin, must not be taken.
    stopped.stopRequested = true;
    TickEvery10Ms(other, 0, 3000);
    EXPECT_TRUE(stopped.kinds.empty());
}

TEST(TimeLapseSchedule, CaptureThatCannotStartIsMarkedMissed) {
    FakeSide side;
    side.startFails = true;
    TimeLapseSchedule schedule(side);
    schedule.Start(Series(2, 1000.0), kOrigin);
    TickEvery10Ms(schedule, 0, 1500);
    // The camera reports itself free here; the refused start alone marks both images, due at 0 and
    // 1000 ms.
    EXPECT_EQ(schedule.Missed(), (std::vector<bool>{true, true}));
}

TEST(TimeLapseSchedule, LongSeriesKeepsEveryMissedImageAndListsTheFirstHundred) {
    FakeSide side;
    side.capturing = true;  // every image finds the camera busy
    TimeLapseSchedule schedule(side);
    schedule.Start(Series(5000, 10.0), kOrigin);
    // The last image is due at 4999 * 10 = 49990 ms, so this range reaches it.
    TickEvery10Ms(schedule, 0, 5000 * 10);
    ASSERT_EQ(schedule.Missed().size(), 5000u);
    EXPECT_TRUE(schedule.Missed()[4999]);
    const std::string notice = schedule.MissedPagesNotice();
    std::string expected = "The succeeding pages could not be captured.\r\n\r\n";
    for (int i = 1; i <= 100; ++i) expected += std::to_string(i) + " ";
    // Only the text is cut: numbers 1 to 100, each followed by a space, then the dots. The missed
    // list keeps its 5000 entries.
    EXPECT_EQ(notice, expected + "....");
}

TEST(TimeLapseSchedule, ShutterOpensAheadOfEachCaptureAndClosesBetween) {
    FakeSide side;
    TimeLapseSchedule schedule(side);
    SeriesPlan plan = Series(2, 10000.0, 5000);
    plan.shutter.on = true;
    plan.shutter.openAheadMs = 500;
    plan.shutter.settleMs = 200;
    plan.shutter.cycleMs = 1000;
    schedule.Start(plan, kOrigin);
    schedule.Tick(kOrigin + 10);        // closes: the opening lies far ahead
    EXPECT_EQ(side.shutter, (std::vector<int>{1}));
    schedule.Tick(kOrigin + 4490);
    // At 4490 the shutter is already closed and its opening is still 10 ms away, so neither a
    // second close nor an early open may be sent.
    EXPECT_EQ(side.shutter.size(), 1u);
    schedule.Tick(kOrigin + 4500);      // due 5000 - A
    EXPECT_EQ(side.shutter, (std::vector<int>{1, 0}));
    schedule.Tick(kOrigin + 5000);      // image 1
    schedule.Tick(kOrigin + 5010);      // closes again until 14500
    schedule.Tick(kOrigin + 14500);
    // Image 2 is due at 15000, so the shutter opens again at 15000 - 500 = 14500. No tick reaches
    // 15000, which is why a single capture is recorded.
    EXPECT_EQ(side.shutter, (std::vector<int>{1, 0, 1, 0}));
    EXPECT_EQ(side.kinds, (std::vector<int>{2}));
}

TEST(TimeLapseSchedule, ShutterStaysOpenWhenTheNextOpeningIsNear) {
    FakeSide side;
    TimeLapseSchedule schedule(side);
    SeriesPlan plan = Series(2, 1000.0, 1000);
    plan.shutter = {true, 100, 500, 1000, std::nullopt};  // hold window 500 + 200 ms
    schedule.Start(plan, kOrigin);
    // The opening is at 1000 - 100 = 900 and the window ends at 300 + 700 = 1000. Closing now
    // would only be undone shortly after, so no shutter call is made.
    schedule.Tick(kOrigin + 300);  // opening at 900 lies within 300 + 700
    EXPECT_TRUE(side.shutter.empty());
    schedule.Tick(kOrigin + 900);
    // The open command is sent at its time even though no close came before it.
    EXPECT_EQ(side.shutter, (std::vector<int>{0}));
}

TEST(TimeLapseSchedule, LiveViewStopsOnceBeforeTheFirstCapture) {
    FakeSide side;
    TimeLapseSchedule schedule(side);
    SeriesPlan plan = Series(2, 1000.0, 500);
    plan.stopLiveBeforeFirst = true;
    schedule.Start(plan, kOrigin);
    // The range runs past image 2 at 1500 ms, which shows that the stop is not repeated for later
    // images.
    TickEvery10Ms(schedule, 0, 1600);
    EXPECT_EQ(side.liveStops, 1);
}

TEST(TimeLapseSchedule, RecordingStartsAtItsTimeUnlessACaptureRuns) {
    FakeSide side;
    TimeLapseSchedule schedule(side);
    SeriesPlan plan;
    plan.mode = kSeriesRecording;
    plan.firstDueMs = 2000;
    schedule.Start(plan, kOrigin);
    TickEvery10Ms(schedule, 0, 1990);
    EXPECT_TRUE(side.kinds.empty());
    side.capturing = true;
    schedule.Tick(kOrigin + 2000);
    EXPECT_TRUE(side.kinds.empty());
    side.capturing = false;
    // A busy camera delays the recording to the next free tick instead of dropping it. Once the
    // recording has started, the schedule has nothing left to do and is no longer active.
    schedule.Tick(kOrigin + 2010);
    EXPECT_EQ(side.kinds, (std::vector<int>{kKindRecording}));
    EXPECT_FALSE(schedule.Active());
}

// A continuous series due 1000 ms after the start, at least 300 ms apart.
SeriesPlan ContinuousSeries() {
    // The count of 1 does not limit a continuous series: the tests below get two captures from
    // this plan.
    SeriesPlan plan = Series(1, 0.0, 1000);
    plan.continuous = true;
    plan.minimumIntervalMs = 300;
    return plan;
}

TEST(TimeLapseSchedule, ContinuousSeriesCapturesWheneverTheCameraIsFree) {
    FakeSide side;
    side.holdCaptures = true;
    TimeLapseSchedule schedule(side);
    schedule.Start(ContinuousSeries(), kOrigin);
    schedule.Tick(kOrigin + 600);
    EXPECT_TRUE(side.kinds.empty());
    // The earliest start is 1000 - 300 = 700 ms, so the tick at 600 did nothing and this one
    // captures. The tick at 711 finds that capture running and adds none.
    schedule.Tick(kOrigin + 701);
    schedule.Tick(kOrigin + 711);
    EXPECT_EQ(side.kinds, (std::vector<int>{kKindContinuous}));
    side.capturing = false;
    schedule.Tick(kOrigin + 721);
    EXPECT_EQ(side.kinds.size(), 2u);
}

TEST(TimeLapseSchedule, ContinuousSeriesSendsTheClosedShutterOnlyWhenItChanges) {
    FakeSide side;
    side.holdCaptures = true;
    TimeLapseSchedule schedule(side);
    schedule.Start(ContinuousSeries(), kOrigin);
    // These are 70 ticks with the shutter wanted closed, but only the first may send the command.
    TickEvery10Ms(schedule, 0, 690);  // free, waiting for the earliest start
    EXPECT_EQ(side.shutter, (std::vector<int>{1}));
    TickEvery10Ms(schedule, 700, 800);  // one capture starts and runs
    side.capturing = false;
    TickEvery10Ms(schedule, 810, 900);
    EXPECT_EQ(side.shutter, (std::vector<int>{1}));
    EXPECT_EQ(side.kinds.size(), 2u);
    // The fake still holds the second capture; without this release the new series would begin
    // with a busy camera.
    side.capturing = false;
    schedule.Start(ContinuousSeries(), kOrigin + 10'000);  // a new series tells the camera again
    schedule.Tick(kOrigin + 10'010);
    EXPECT_EQ(side.shutter, (std::vector<int>{1, 1}));
}

TEST(ProgressTexts, CaptureAndRecordTexts) {
    // 140 percent is limited to 100. With a single accumulation its counter is left out of the
    // text, and a series of one image has no counter at all.
    auto one = FormatCaptureProgress(140, 1, 1, 1, 1);
    EXPECT_EQ(one.progress, "100% captured");
    EXPECT_EQ(one.seriesCounter, "");
    auto several = FormatCaptureProgress(40, 2, 5, 3, 10);
    EXPECT_EQ(several.progress, "Accumulation Count  2 /  5    40% captured");
    EXPECT_EQ(several.seriesCounter, "3 / 10");
    EXPECT_EQ(several.percent, 40);

    auto record = FormatRecordProgress(2500, 10000, 3 * 1024 * 1024, 12 * 1024 * 1024);
    EXPECT_EQ(record.progress, "25% captured");
    EXPECT_EQ(record.elapsed, "2500 / 10000 [msec]");
    EXPECT_EQ(record.bufferUse, "25% used");
    EXPECT_EQ(record.bufferSize, "3072 / 12288 [KB]");
    // 12000 of 10000 ms would be 120 percent and is limited to 100. The buffer total of 0 also has
    // to pass without a division by it.
    EXPECT_EQ(FormatRecordProgress(12000, 10000, 1, 0).percent, 100);

    EXPECT_EQ(ProgressBarValue(100), 100);
    // Unlike the texts, the bar starts again above 100: 142 gives 42, while exactly 100 stays
    // full.
    EXPECT_EQ(ProgressBarValue(142), 42);
}
}  // namespace
}  // namespace controller::app
