// The capture progress dialog over a fake camera side: progress texts, the series running on its
// own ticker while the user-interface thread is busy, the missed-page notice, and the notices'
// own rules.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "controller/program/notice_dialogs.h"
#include "controller/program/busy_animation.h"
#include "controller/program/progress_dialog.h"
#include "controller/program/tests/program_test_support.h"
#include "platform/ticks.h"

namespace controller::program {
namespace {

// Stands in for both interfaces the dialog takes, so the tests pass the same object twice. Tests
// steer it through two flags and read back what the dialog asked for. The flags are atomic because
// the series ticker runs outside the test's thread.
struct FakeCamera : app::ISeriesSide, IProgressSource {
    std::atomic<bool> capturing{false};
    std::atomic<bool> stopRequested{false};
    std::mutex mutex;
    std::vector<int> kinds;
    std::vector<int> stops;
    bool IsCapturing() override { return capturing; }
    bool StopRequested() override { return stopRequested; }
    void RequestStop() override { stopRequested = true; }
    // Records the request and reports success, but leaves `capturing` unchanged. The next image
    // therefore finds the camera idle unless a test has set the flag itself.
    bool StartCapture(int kind) override {
        std::lock_guard lock(mutex);
        kinds.push_back(kind);
        return true;
    }
    void SetExcitationShutter(int) override {}
    void StopLiveView() override {}
    void CaptureProgress(int32_t* percent, int32_t* done, int32_t* total) override {
        *percent = 40;
        *done = 2;
        *total = 5;
    }
    void RecordProgress(uint32_t* elapsed, uint32_t* total, uint32_t* used, uint32_t* size) override {
        *elapsed = 500;
        *total = 1000;
        *used = 1024;
        *size = 4096;
    }
    void RecordState(uint32_t* frames, uint32_t* lost, uint64_t* bytes) override {
        *frames = 12;
        *lost = 1;
        *bytes = 20480;
    }
    // Keeps the discard argument for the test to check. `capturing` stays as it was, so a stop
    // does not make this camera idle.
    bool StopCapture(int discard) override {
        stops.push_back(discard);
        return true;
    }
    // Takes the same lock as StartCapture, so a test can poll the count while the ticker is still
    // adding to the list.
    size_t Captures() {
        std::lock_guard lock(mutex);
        return kinds.size();
    }
};

class ProgressDialogTest : public testing::Test {
protected:
    // Qt needs its application object before any widget is built.
    void SetUp() override { programtest::application(); }
    FakeCamera camera;
    std::vector<bool> frameEnabled;
};

TEST_F(ProgressDialogTest, SingleCaptureShowsProgressAndDisablesTheFrameUntilTheEnd) {
    ProgressDialog dialog(camera, camera, [this](bool on) { frameEnabled.push_back(on); });
    app::SeriesPlan plan;
    plan.mode = app::kSeriesSingle;
    dialog.Open(plan);
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(dialog.StatusText(), "Standby");
    camera.capturing = true;
    dialog.Refresh();
    // The figures are the fake's fixed answers: 2 done of 5, at 40 percent.
    EXPECT_EQ(dialog.ProgressText(), "Accumulation Count  2 /  5    40% captured");
    dialog.Close();
    EXPECT_FALSE(dialog.isVisible());
    // Open disables the frame and Close enables it again at once, since no missed page holds a
    // notice open.
    EXPECT_EQ(frameEnabled, (std::vector<bool>{false, true}));
    EXPECT_FALSE(dialog.Ticker().Running());
}

TEST_F(ProgressDialogTest, SeriesCapturesWhileTheUserInterfaceThreadIsBlocked) {
    ProgressDialog dialog(camera, camera, [](bool) {});
    app::SeriesPlan plan;
    plan.mode = app::kSeriesTimeLapse;
    plan.totalCount = 3;
    plan.intervalMs = 50.0;
    dialog.Open(plan);
    // The user-interface thread does not return to its event loop: the ticker captures anyway.
    const uint64_t bound = platform::tickCount64() + 5000;
    while (camera.Captures() < 3 && platform::tickCount64() < bound) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // The kind passed depends on the place in the series: 2 for the first image, 3 for the second,
    // 4 for the third. If the five-second bound runs out, this comparison fails instead of the
    // test hanging.
    EXPECT_EQ(camera.kinds, (std::vector<int>{2, 3, 4}));
    dialog.Close();
    EXPECT_FALSE(dialog.Notice()->isVisible());  // nothing missed
}

TEST_F(ProgressDialogTest, MissedImagesAreListedInTheNoticeAtTheEnd) {
    ProgressDialog dialog(camera, camera, [this](bool on) { frameEnabled.push_back(on); });
    // Set before Open, so that even the first image finds the camera busy.
    camera.capturing = true;  // every image finds the camera busy
    app::SeriesPlan plan;
    plan.mode = app::kSeriesTimeLapse;
    plan.totalCount = 2;
    plan.intervalMs = 20.0;
    dialog.Open(plan);
    // Missed images still count as done, so the schedule reaches 2 although neither image was
    // captured.
    ASSERT_TRUE(programtest::processEventsUntil(
        [&] { return dialog.Ticker().With([](const app::TimeLapseSchedule& s) { return s.CountDone() == 2; }); },
        5000));
    dialog.Close();
    EXPECT_TRUE(dialog.Notice()->isVisible());
    // Pages are numbered from 1, each followed by a space, hence the trailing one.
    EXPECT_EQ(dialog.Notice()->Text(), "The succeeding pages could not be captured.\r\n\r\n1 2 ");
    EXPECT_EQ(frameEnabled.back(), false);  // the frame waits for the notice's OK
    dialog.Notice()->findChild<QPushButton*>()->click();
    EXPECT_FALSE(dialog.Notice()->isVisible());
    EXPECT_EQ(frameEnabled.back(), true);
}

TEST_F(ProgressDialogTest, RecordingLayoutShowsBufferUseAndStopsWithDiscard) {
    ProgressDialog dialog(camera, camera, [](bool) {});
    app::SeriesPlan plan;
    plan.mode = app::kSeriesRecording;
    // Puts the first start far beyond the test's run, so the ticker takes no part in what is
    // checked.
    plan.firstDueMs = 60000;
    dialog.Open(plan);
    camera.capturing = true;
    dialog.Refresh();
    // A recording takes its text from RecordProgress: 500 of 1000 gives 50%, not the 40 of
    // CaptureProgress.
    EXPECT_EQ(dialog.ProgressText(), "50% captured 500 / 1000 [msec]");
    QPushButton* discard = nullptr;
    // The button is found by its label, where Qt shows the doubled ampersand as a single one.
    for (QPushButton* button : dialog.findChildren<QPushButton*>())
        if (button->text() == "Cancel && discard capture progress") discard = button;
    ASSERT_NE(discard, nullptr);
    EXPECT_TRUE(discard->isVisible());
    discard->click();
    // The 1 is the discard argument. The click calls the handler directly, so no events need
    // processing first.
    EXPECT_EQ(camera.stops, (std::vector<int>{1}));
    EXPECT_FALSE(discard->isEnabled());
    EXPECT_FALSE(dialog.Ticker().Running());
    dialog.Close();
}

TEST_F(ProgressDialogTest, OnePushDialogAnimatesWhileShownAndCancelStopsTheExposure) {
    int cancelled = 0;
    OneTimeDialog dialog([&] { ++cancelled; });
    EXPECT_FALSE(dialog.Animation()->Running());
    dialog.show();
    const int start = dialog.Animation()->Phase();
    // The phase advances only while the event loop runs, so the wait has to process events.
    ASSERT_TRUE(programtest::processEventsUntil([&] { return dialog.Animation()->Phase() != start; }, 5000));
    dialog.reject();
    EXPECT_EQ(1, cancelled);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_FALSE(dialog.Animation()->Running()) << "a hidden dialog does not animate";
}

TEST_F(ProgressDialogTest, MessageDialogClearsShowNextTimeWhenTheBoxIsChecked) {
    for (bool checked : {false, true}) {
        MessageDialog dialog;
        dialog.SetMessage("Note", false);
        dialog.Box()->setChecked(checked);
        dialog.accept();
        // The answer is the inverse of the box: unchecked keeps the message for next time, checked
        // drops it.
        EXPECT_EQ(dialog.ShowNextTime(), !checked);
    }
}

TEST_F(ProgressDialogTest, CameraSelectionListsAndResolvesTheChoice) {
    // Two cameras with the same head name are listed in full, since "Xalo" alone would not tell
    // them apart.
    SelectCameraDialog same("Xalo:1", "Xalo:2");
    ASSERT_EQ(same.Choices()->count(), 2);
    EXPECT_EQ(same.Choices()->itemText(1), "Xalo:2");
    SelectCameraDialog different("Vorn:1", "Xalo:1");
    EXPECT_EQ(different.Choices()->itemText(0), "Vorn");
    different.Choices()->setCurrentIndex(1);
    different.accept();
    // The list shows only the head name when the heads differ, yet the choice still resolves to
    // the full camera name.
    EXPECT_EQ(different.Chosen(), "Xalo:1");
}

}  // namespace
}  // namespace controller::program
