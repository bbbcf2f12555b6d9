// The calibration wizard from the main window on the simulated camera, as a user goes through
// it: the jig's shading check and defect detection really run; a lit sensor keeps the wizard on
// its first step with the shielding notice; a finished calibration ends the program.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QMessageBox>
#include <QTimer>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "controller/app/wizard_calibration.h"
#include "controller/program/main_window.h"
#include "controller/program/tests/program_test_support.h"
#include "controller/program/tests/simulator_session.h"
#include "controller/program/wizard_camera_host.h"
#include "controller/program/wizard_detect_progress.h"
#include "controller/program/wizard_dialog.h"
#include "platform/tests/support/read_file.h"
#include "platform/tests/support/test_env.h"

namespace controller::program {
namespace {

// What the user does and meets on each step; driven from timers, so it also acts inside the
// wizard's and the notices' own event loops.
struct WizardUser {
    // When set, the user presses Cancel at the first idle wizard page after a notice, instead of
    // trying Next again.
    bool cancelAfterNotice = false;
    // Holds a title only when it differs from the last one, so a step that is retried counts once,
    // while a return to an earlier step would be added again.
    std::vector<std::string> titles;
    std::vector<QString> notices;
    QString lastText;
    // Stays -1 until a progress dialog has been met, so even a reading of 0 shows that it was up.
    int highestProgress = -1;
    bool done = false;

    QObject alive;  // a tick still pending when the user goes is dropped with it

    // Arms one tick only; act() arms the next, which keeps the user going until done is set.
    void schedule() {
        QTimer::singleShot(30, &alive, [this] { act(); });
    }
    // One tick handles whatever modal window is active: a notice is recorded and accepted, a
    // progress dialog is only read, and an idle wizard page gets one button press. With no modal
    // window, or while a step runs, the tick does nothing and waits for the next.
    void act() {
        if (done) return;
        // Armed before anything is clicked, since a click may stay inside a nested event loop
        // until a notice or progress dialog ends. Without a tick already pending, nobody would
        // answer that notice and the click would never return.
        schedule();
        QWidget* modal = QApplication::activeModalWidget();
        if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            notices.push_back(box->text());
            box->accept();
            return;
        }
        if (auto* progress = qobject_cast<DetectProgressDialog*>(modal)) {
            // Sampled about every 30 ms, so values between ticks are missed and the highest one
            // seen need not be 100.
            highestProgress = std::max(highestProgress, progress->Progress());
            return;
        }
        auto* wizard = qobject_cast<StepCardWizard*>(modal);
        if (wizard == nullptr || wizard->IsBusy() || wizard->CurrentCardPage() == nullptr) return;
        const std::string title = wizard->windowTitle().toStdString();
        if (titles.empty() || titles.back() != title) titles.push_back(title);
        lastText = wizard->CurrentCardPage()->findChild<QLabel*>("StepMessage")->text();
        if (cancelAfterNotice && !notices.empty()) {
            // Set before the click, so that a pending tick firing while the wizard closes does not
            // press anything more.
            done = true;
            wizard->button(QWizard::CancelButton)->click();
        } else if (wizard->button(QWizard::FinishButton)->isVisible()) {
            done = true;
            wizard->button(QWizard::FinishButton)->click();
        } else {
            wizard->button(QWizard::NextButton)->click();
        }
    }
};

// Each test gets its own folder, simulated camera session and main window. The current folder and
// the environment belong to the whole process, so TearDown restores them for the tests that
// follow.
class WizardOnSimulator : public testing::Test {
protected:
    // Brings the program up to a running live view. The keys go into the [Simulator] section as
    // they are, so each needs its own line end. A failed ASSERT leaves only this function, which
    // is why the tests call it within ASSERT_NO_FATAL_FAILURE.
    void Start(const std::string& simulatorKeys) {
        programtest::application();
        previous = std::filesystem::current_path();
        home = testenv::makeTempFolder("wizard");
        // The jigs work in the current folder.
        std::filesystem::current_path(home);
        std::filesystem::create_directory("tmp");
        std::filesystem::create_directory("JIGLIB");
        std::ofstream(home + "/Jig_VornCalibPixelCheck.ini")
            << "[Dark Parameter]\nBrightccd_cntAddress =8192\nDefectDataStart=8200\n";
        programtest::PrepareXaloSession(session, home);
        // Opened for appending, so settings already in the file are kept. This has to come before
        // the manager is created below.
        std::ofstream(home + "/Camstack.ini", std::ios::app) << "[Simulator]\nCCDTemperature=22\n" << simulatorKeys;
        session.captureSettings.recordBufferSize = 0;
        window = std::make_unique<MainWindow>(session);
        programtest::CreateXaloManager(session, *window);
        ASSERT_NE(nullptr, session.manager);
        window->show();
        ASSERT_TRUE(window->StartLiveView()) << testenv::readFile(home + "/_ZephLog.log");
        ASSERT_TRUE(programtest::processEventsUntil([&] { return window->LiveView()->FramesPainted() >= 2; }, 20000));
    }
    // Also runs after a Start that failed halfway, hence the checks for a missing window and an
    // empty previous path. The window goes before the manager whose live view it shows.
    void TearDown() override {
        if (window) window->close();
        window.reset();
        session.manager.reset();
        unsetenv("ZEPH_HOME");
        ResetCameraEnumeration();
        if (!previous.empty()) std::filesystem::current_path(previous);
    }

    std::filesystem::path previous;
    std::string home;
    ControllerSession session;
    std::unique_ptr<MainWindow> window;
};

TEST_F(WizardOnSimulator, ALitSensorKeepsTheFirstStepAndCancelBringsLiveViewBack) {
    ASSERT_NO_FATAL_FAILURE(Start(""));
    WizardUser user;
    user.cancelAfterNotice = true;
    // The user must be ticking before the command is triggered, as trigger() does not return until
    // the wizard has closed.
    user.schedule();
    QAction* command = window->findChild<QAction*>("CalibrationWizard");
    ASSERT_NE(nullptr, command);
    EXPECT_EQ("Calibration Wi&zard...", command->text());
    command->trigger();
    EXPECT_EQ((std::vector<std::string>{"Camera calibration wizard Step 1"}), user.titles);
    ASSERT_EQ(1u, user.notices.size());
    EXPECT_EQ(std::string(app::kCalibrationNotShielded), user.notices[0].toStdString());
    EXPECT_TRUE(user.lastText.startsWith("Step 1\n\nPlease shield the light"));
    // Cancelled: live view runs again and the program goes on.
    const uint64_t painted = window->LiveView()->FramesPainted();
    // Counted from after the wizard closed: at least three further frames must be painted.
    EXPECT_TRUE(programtest::processEventsUntil([&] { return window->LiveView()->FramesPainted() > painted + 2; }, 20000));
    EXPECT_TRUE(window->isVisible());
}

TEST_F(WizardOnSimulator, AFinishedCalibrationShowsProgressAndEndsTheProgram) {
    ASSERT_NO_FATAL_FAILURE(Start("StillImage_Bayer=Dark\nDarkSeed=5\nDarkDefects=dark:200,300,2500\n"));
    WizardUser user;
    user.schedule();
    window->RunCalibrationWizard();
    EXPECT_EQ((std::vector<std::string>{"Camera calibration wizard Step 1", "Camera calibration wizard Step 2",
                                        "Camera calibration wizard Step 3"}),
              user.titles);
    EXPECT_TRUE(user.notices.empty());
    EXPECT_TRUE(user.lastText.startsWith("Step 3\n\nCalibration of the camera is completed.")) << user.lastText.toStdString();
    EXPECT_GE(user.highestProgress, 0);  // the progress dialog was up
    // The program ends by itself and keeps the settings.
    EXPECT_TRUE(programtest::processEventsUntil([&] { return !window->isVisible(); }, 20000));
    EXPECT_TRUE(std::filesystem::exists(session.cameraIniFile));
}

TEST_F(WizardOnSimulator, DetectionProgressReachesTheUserInterfaceThreadInOrder) {
    ASSERT_NO_FATAL_FAILURE(Start("StillImage_Bayer=Dark\nDarkSeed=5\n"));
    // The host is used directly, without a wizard. Its first callback switches live view through
    // the manager, turning the bool into 1 or 0; the second is left empty.
    WizardCameraHost host(session.manager.get(), session.liveEvents, window.get(),
                          {[&](bool on) { return session.manager->SwitchLiveView(on ? 1 : 0) != 0; }, {}});
    ASSERT_TRUE(host.StopLiveView());
    const std::thread::id ui = std::this_thread::get_id();
    std::vector<int32_t> seen;
    // Latches: a single report from another thread is enough to fail the check.
    bool elsewhere = false;
    EXPECT_TRUE(host.DetectPixelDefects([&](int32_t percent) {
        elsewhere = elsewhere || std::this_thread::get_id() != ui;
        seen.push_back(percent);
    }));
    EXPECT_FALSE(elsewhere);
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(100, seen.back());
    // Repeated values are allowed, falling ones are not: 0, 40, 40, 100 passes, 40, 35, 100 fails.
    // With 100 as the last value, no report can have exceeded it.
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
}

}  // namespace
}  // namespace controller::program
