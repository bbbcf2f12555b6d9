// The time-lapse page and its movie dialog without a window: loading, the series' timing and
// plan, size estimates, the disk-space check where the recording is written, and enable states.
#include <unistd.h>

#include "controller/pages/tests/page_test_support.h"
#include "platform/tests/support/child_process.h"

using namespace controller::pages;
using pagestest::FakeHost;
using testenv::ChildProcess;

namespace {

// The page has its values as soon as it is built, without a separate init call. A value that does
// not fit is replaced by the field's default, not by the nearest limit: 3001 shots become 1 and 61
// minutes become 0. A start hour of 24 is still in range and stays.
TEST(TimelapsePage, StoredValuesOutOfRangeLoadAsDefaults) {
    FakeHost host;
    pagestest::LoadStore(host, "[Time Laps]\nTotalHours=2\nTotalMinutes=61\nShots=3001\nStartHour=24\n"
                               "IntervalSeconds=-1\n[RecordFile]\nStoreToFile_BufSize=1000\n");
    TimelapsePage page(host);
    EXPECT_EQ(0, page.Value(kTotalHoursEdit));
    EXPECT_EQ(0, page.Value(kTotalMinutesEdit));
    EXPECT_EQ(1, page.Value(kShotsEdit));
    EXPECT_EQ(24, page.Value(kStartHoursEdit));
    EXPECT_EQ(0, page.Value(kIntervalSecondsEdit));
    EXPECT_EQ(75'202'560, page.GetRecordFileSettings().bufferSize);
    // The lower end of the shots: 0 is refused as well, since a series has at least one. A second
    // page is built because the first one read the store earlier.
    pagestest::LoadStore(host, "[Time Laps]\nShots=0\n");
    TimelapsePage zero(host);
    EXPECT_EQ(1, zero.Value(kShotsEdit));
}

TEST(TimelapsePage, MovieAndRecordSettingsRoundTripThroughTheStore) {
    FakeHost host;
    pagestest::LoadStore(host, "[Movie]\nMovieFile=MPEG-1\nMovieQuality=Low\nTimeLapsFramerate=30\nMoviePreview=OFF\n"
                               "[RecordFile]\nMode=1\n[Time Laps]\nPerformTimeLaps=ON\nMakeAVIFile=ON\n");
    TimelapsePage page(host);
    EXPECT_EQ((MovieRecord{0, 30, 1, 2}), page.GetMovieSettings());
    // Mode 2 is the time-lapse capture, chosen here by PerformTimeLaps; a capture in movie gives
    // 3.
    EXPECT_EQ(2, page.GetCaptureMode());
    EXPECT_EQ(1, page.GetRecordFileSettings().untilMemoryFull);
    // Stands for the dialog handing back its result. The page keeps the record, and the store
    // changes only with SaveToSettings().
    page.TakeMovieRecord({1, 25, 0, 1});
    page.SaveToSettings();
    // The store holds codes of its own for file type and quality, so neither number appears in the
    // record passed in.
    EXPECT_EQ(63, host.store.shutterMovie.movieFileCode);
    EXPECT_EQ(72, host.store.shutterMovie.movieQualityCode);
    EXPECT_EQ(25, host.store.shutterMovie.frameRate);
    EXPECT_EQ(0, host.store.shutterMovie.moviePreview);  // the dialog leaves the stop flag alone
    EXPECT_EQ(1, host.store.recordFile.modeCopy);
}

TEST(TimelapsePage, TotalTimeAndTheSeriesPlanFollowTheTiming) {
    FakeHost host;
    // Ten seconds until the start, one minute between shots and three shots, which gives 10 + 60 x
    // 2 + 0.333 s with the fake's capture time of 333 ms.
    pagestest::LoadStore(host, "[Time Laps]\nPerformTimeLaps=ON\nStartSeconds=10\nIntervalMinutes=1\nShots=3\n");
    TimelapsePage page(host);
    page.OnSetActive();
    // Fits the interval: start + interval x (shots - 1) + one capture = 130.333 s.
    EXPECT_EQ("0", page.EditText(kTotalHoursEdit));
    EXPECT_EQ("2", page.EditText(kTotalMinutesEdit));
    EXPECT_EQ("10", page.EditText(kTotalSecondsEdit));
    // Longer than the interval: captures back to back, 3 x 0.333 + 10 = 11 s.
    host.capture.captureClass = 0;
    // The changed capture class reaches the page only when the total is worked out again. The sum
    // is 10.999 s and shows as 11, while 130.333 s showed as 2 min 10 s, so seconds are rounded
    // and not cut off.
    page.UpdateTotalTime();
    EXPECT_EQ("11", page.EditText(kTotalSecondsEdit));
    // The edit text may carry a thousands separator; the comma is dropped when it is read.
    page.EditChanged(kShotsEdit, "1,500");
    EXPECT_EQ(1500, page.Value(kShotsEdit));
    // The plan is in milliseconds: 10 s until the start become 10'000 and the one-minute interval
    // 60'000. The count is the edited 1500, not the stored 3.
    const controller::app::SeriesPlan plan = page.SeriesPlan();
    EXPECT_EQ(1, plan.mode);
    EXPECT_EQ(10'000, plan.firstDueMs);
    EXPECT_EQ(60'000.0, plan.intervalMs);
    EXPECT_EQ(1500, plan.totalCount);
    controller::CaptureSettings capture;
    page.FillCaptureSettings(capture);
    EXPECT_EQ(1, capture.timelapseCaptureMode);
}

TEST(TimelapsePage, EditsOutOfRangeAreCorrectedWithANoticeWhenTheFocusLeaves) {
    FakeHost host;
    pagestest::LoadStore(host, "[Time Laps]\nPerformTimeLaps=ON\n");
    TimelapsePage page(host);
    page.OnSetActive();
    // While the focus is in the edit, a value out of range is not taken over and the old 0 stays.
    // Leaving the edit moves 30 to the nearest limit, 24, in both the value and the text, unlike
    // loading, which goes back to the default.
    page.EditChanged(kStartHoursEdit, "30");
    EXPECT_EQ(0, page.Value(kStartHoursEdit));
    page.EditFocusLost();
    EXPECT_EQ(24, page.Value(kStartHoursEdit));
    EXPECT_EQ("24", page.EditText(kStartHoursEdit));
    ASSERT_EQ(1u, host.notices.size());
    EXPECT_NE(std::string::npos, host.notices[0].find("Time till start: Hours"));
    EXPECT_NE(std::string::npos, host.notices[0].find("0 - 24"));
}

// A movie of no length would make the size estimate zero, so the total time is raised to one
// second. The disk check answers 1 here, apart from the 0 and 2 that the small disk below gives
// for "fits" and "does not fit".
TEST(TimelapsePage, CaptureInMovieWithNoTimeAnswersOneSecond) {
    FakeHost host;
    pagestest::LoadStore(host, "[Time Laps]\nMovie=ON\nTotalSeconds=0\n");
    TimelapsePage page(host);
    EXPECT_EQ(3, page.GetCaptureMode());
    EXPECT_DOUBLE_EQ(1.0, page.GetTotalTime());
    EXPECT_EQ(1, page.CheckDiskFreeSpace());
}

TEST(TimelapsePage, SizeEstimatesAgainstHandComputedSizes) {
    // A single colour image is 1360 x 1024 x 3 bytes = 4080 KB = 3.98 MB, and five shots make
    // 20400 KB = 19.92 MB. A movie counts time instead of pixels: 5 s x 1000 KB = 4.88 MB.
    struct Case {
        const char* camera;
        const char* file;
        int bitDepth;
        bool grey;
        const char* text;
    } cases[] = {
        {"Vorn:1", "", 24, false, "3.98 MB"},                                          // 1360 x 1024 x 3 / 1024 KB
        {"Vorn:1", "[Time Laps]\nPerformTimeLaps=ON\nShots=5\n", 24, false, "19.92 MB"},  // five of them
        {"Vorn:1", "", 24, true, "1.33 MB"},                                           // grey: one byte a pixel
        {"Kelomo:1", "", 16, false, "2.66 MB"},                                        // 16-bit grey
        {"Vorn:1", "[Time Laps]\nMovie=ON\nTotalSeconds=5\n", 24, false, "4.88 MB"},   // 1000 KB a second
        {"Vorn:1", "[Time Laps]\nMovie=ON\nTotalSeconds=1\n", 24, false, "12.06 MB"},  // 12345.678 KB
    };
    for (const Case& c : cases) {
        FakeHost host(c.camera);
        pagestest::LoadStore(host, c.file);
        // Depth and grey flag are set before the page is built and activated, so that its first
        // estimate already uses them.
        host.bitDepth = c.bitDepth;
        host.grey = c.grey;
        // The expected text picks out the one row that needs another recording rate. The host is
        // new for each row, so the rate does not carry over.
        if (std::string(c.text) == "12.06 MB") host.manager.recordKbPerSecond = 12345.678;
        TimelapsePage page(host);
        page.OnSetActive();
        EXPECT_EQ(c.text, page.TotalSizeText()) << c.file;
    }
    // The second argument is the unit, 0 for KB and 2 for GB; it does not convert the number.
    // Thousands are grouped and two decimals are kept.
    EXPECT_EQ("1,234.50 KB", FormatFileSize(1234.5, 0));
    EXPECT_EQ("1,234,567.89 KB", FormatFileSize(1234567.891, 0));
    EXPECT_EQ("999.00 GB", FormatFileSize(999.0, 2));
}

TEST(TimelapsePage, MovieOptionsAskForEightBitsAndTheMovieSize) {
    FakeHost host;
    pagestest::LoadStore(host, "");
    TimelapsePage page(host);
    page.OnSetActive();
    // 48 bits is 16 per channel in colour, more than a movie takes, so the page has to ask before
    // it lowers the depth.
    host.bitDepth = 48;
    host.answers = {false};
    // The movie option belongs to a time-lapse series and is enabled only while that is checked.
    page.ClickCheck(kTimelapseCheck, true);
    page.ClickCheck(kMovieAsTimelapse, true);
    EXPECT_FALSE(page.Checked(kMovieAsTimelapse));
    // Two questions in a row: Yes lowers the depth, which the fake turns into 24 bits, and No
    // refuses the change of image size. The check stays off, but the depth is not put back.
    host.answers = {true, false};
    host.capture.sizeIndex = 5;
    page.ClickCheck(kMovieAsTimelapse, true);
    EXPECT_EQ(std::vector<std::string>{"SetBitsPerChannel16(0)"}, host.hostCalls);
    EXPECT_FALSE(page.Checked(kMovieAsTimelapse));
    // The depth is now 24, so only the size question is left and one answer is enough. Size 5 is
    // then replaced by 4.
    host.answers = {true};
    page.ClickCheck(kCaptureInMovie, true);
    EXPECT_TRUE(page.Checked(kCaptureInMovie));
    // A capture in movie and a time-lapse series exclude each other, so checking one clears the
    // other.
    EXPECT_FALSE(page.Checked(kTimelapseCheck));
    EXPECT_EQ(std::vector<std::string>{"ChooseCaptureSize(4)"}, host.capture.calls);
    EXPECT_NE(std::string::npos, host.questions.back().find("Image size limit for a movie"));
}

TEST(TimelapsePage, EnableStatesByCaptureMode) {
    // The columns after the file are two host states and then the expected state of six controls.
    // The last row differs from the third only by `twain`, which takes away the movie settings but
    // leaves the timing usable.
    struct Case {
        const char* file;
        bool stopped, twain;
        bool start, interval, total, movieAsTimelapse, settings, stopCapture;
    } cases[] = {
        {"[Time Laps]\nPerformTimeLaps=ON\n", false, false, true, true, false, true, false, false},
        {"[Time Laps]\nPerformTimeLaps=ON\nMakeAVIFile=ON\n", false, false, true, true, false, true, true, false},
        {"[Time Laps]\nMovie=ON\n", false, false, true, false, true, false, true, true},
        {"", false, false, false, false, false, false, false, false},
        {"[Time Laps]\nPerformTimeLaps=ON\n", true, false, false, false, false, false, false, false},
        {"[Time Laps]\nMovie=ON\n", false, true, true, false, true, false, false, true},
    };
    for (const Case& c : cases) {
        FakeHost host;
        pagestest::LoadStore(host, c.file);
        // Both flags must be set before OnSetActive(), where the enable states are worked out.
        host.liveStopped = c.stopped;
        host.twain = c.twain;
        TimelapsePage page(host);
        page.OnSetActive();
        EXPECT_EQ(c.start, page.IsEnabled(kStartMinutesEdit)) << c.file;
        EXPECT_EQ(c.interval, page.IsEnabled(kShotsEdit)) << c.file;
        EXPECT_EQ(c.total, page.IsEnabled(kTotalSecondsEdit)) << c.file;
        EXPECT_EQ(c.movieAsTimelapse, page.IsEnabled(kMovieAsTimelapse)) << c.file;
        EXPECT_EQ(c.settings, page.IsEnabled(kMovieSettingsButton)) << c.file;
        EXPECT_EQ(c.stopCapture, page.IsEnabled(kStopDuringCapture)) << c.file;
        // Needs no column of its own: this check box depends on the live view and on TWAIN, not on
        // the capture mode.
        EXPECT_EQ(!c.stopped && !c.twain, page.IsEnabled(kCaptureInMovie)) << c.file;
    }
}

// A small file system of its own, so that "not enough room" is real.
class SmallDisk : public testing::Test {
protected:
    // Mounting needs root, so other users keep `mounted` false and the test falls back to a given
    // number. The flag is set only if mount started and ended with 0 within ten seconds.
    void SetUp() override {
        folder = testenv::makeTempFolder("smalldisk");
        if (geteuid() != 0) return;
        auto mount = ChildProcess::start("/bin/mount", {"-t", "tmpfs", "-o", "size=8m", "tmpfs", folder});
        mounted = mount && mount->wait(10'000) == 0;
    }
    void TearDown() override {
        // Without a mount the folder is an ordinary one, and there is nothing to unmount.
        if (!mounted) return;
        auto umount = ChildProcess::start("/bin/umount", {folder});
        if (umount) umount->wait(10'000);
    }
    std::string folder;
    bool mounted = false;
};

TEST_F(SmallDisk, TheRoomIsLookedForWhereTheRecordingIsWritten) {
    FakeHost host;
    host.recordFolder = folder;
    // 8 << 20 bytes are 8192 KB. Twice 5 s at 1000 KB is 10000 KB and too much, twice 3 s is 6000
    // KB and fits.
    if (!mounted) host.freeBytes = 8ull << 20;  // no right to mount: the same room, told by the host
    struct Case {
        const char* file;
        int answer;
    } cases[] = {
        {"[Time Laps]\nMovie=ON\nTotalSeconds=5\n", 2},           // twice 5000 KB does not fit in 8 MiB
        {"[Time Laps]\nMovie=ON\nTotalSeconds=3\n", 0},           // twice 3000 KB does
        {"[Time Laps]\nMovie=ON\nTotalSeconds=3\n[RecordFile]\nMode=1\n", 2},  // until memory full: 200 MiB
    };
    for (const Case& c : cases) {
        pagestest::LoadStore(host, c.file);
        TimelapsePage page(host);
        // Emptied after the page is built, so the list holds only what the disk check itself asks
        // for. One entry with the record folder shows that the settings folder was not looked at.
        host.freeAskedFor.clear();
        EXPECT_EQ(c.answer, page.CheckDiskFreeSpace()) << c.file;
        EXPECT_EQ(std::vector<std::string>{folder}, host.freeAskedFor);
    }
    // Comes after the loop, so the answers are checked on such a machine too.
    if (!mounted) GTEST_SKIP() << "no tmpfs could be mounted: the free space came from the host";
}

TEST(MovieDialog, PreselectsTheNearestRateAndKeepsTheRateInRange) {
    // Pairs of stored rate and expected list item. 27 still selects item 1 and 28 already item 2,
    // while 90, 2 and 10 end at item 0 like 24.
    const std::pair<int, int> rates[] = {{24, 0}, {27, 1}, {28, 2}, {55, 3}, {90, 0}, {2, 0}, {10, 0}, {6, 4}};
    for (const auto& [rate, item] : rates) EXPECT_EQ(item, MovieDialogModel({1, rate, 1, 0}, true).InitialRateItem()) << rate;
    // File type 0 takes a typed rate and has no quality choice. Choosing type 1 further down swaps
    // the edit for the list and enables the quality.
    MovieDialogModel dialog({1, 24, 0, 0}, true);
    EXPECT_TRUE(dialog.RateEditShown());
    EXPECT_FALSE(dialog.RateListShown());
    EXPECT_FALSE(dialog.QualityEnabled());
    // The flag says whether the dialog is closing. While it stays open, 75 is corrected to the
    // upper limit of 60 and the caller gets a text to show.
    const auto notice = dialog.RateEditFocusLost("75", false);
    ASSERT_TRUE(notice.has_value());
    EXPECT_NE(std::string::npos, notice->find("The playing frame rate of time-lapse movie."));
    EXPECT_EQ(60, dialog.Record().frameRate);
    EXPECT_FALSE(dialog.RateEditFocusLost("75", true).has_value());  // no notice while closing
    dialog.ChooseFileType(1);
    EXPECT_TRUE(dialog.RateListShown());
    EXPECT_TRUE(dialog.QualityEnabled());
    // With false as the second argument, no rate control is shown, whichever file type is set.
    MovieDialogModel single({1, 24, 0, 0}, false);
    EXPECT_FALSE(single.RateLabelShown() || single.RateEditShown() || single.RateListShown());
}

}  // namespace
