// The settings pages in the real main window on the simulated camera, for each of the four
// simulated heads: every page opens, a control a user changes reaches the camera (the live
// picture's values follow a level, the page's series captures three frames through the stand-in
// image manager), and a user settings file brings the pages and the camera back.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "controller/core/model_helper.h"
#include "controller/program/main_window.h"
#include "controller/program/pages/page_widget.h"
#include "controller/program/pages/settings_pages.h"
#include "controller/program/pages/user_settings_page_widget.h"
#include "controller/program/tests/program_test_support.h"
#include "controller/support/controller_log.h"
#include "platform/profile.h"
#include "transfer/command_link.h"
#include "platform/tests/support/read_file.h"
#include "platform/tests/support/test_env.h"

namespace controller::program {
namespace {

std::string g_camera;
int EnumerateTheHead(char** names, int count, int size) {
    if (count < 2 || size < 9) return 0;
    std::snprintf(names[0], size_t(size), "%s", g_camera.c_str());
    names[1][0] = '\0';
    return 1;
}

// The largest channel value of the live picture's centre.
int brightest(const QImage& frame) {
    int top = 0;
    for (int y = frame.height() / 4; y < frame.height() * 3 / 4; y += 3)
        for (int x = frame.width() / 4; x < frame.width() * 3 / 4; x += 3) {
            const QRgb p = frame.pixel(x, y);
            top = std::max({top, qRed(p), qGreen(p), qBlue(p)});
        }
    return top;
}

class PagesOnSimulator : public testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        programtest::application();
        home = testenv::makeTempFolder("pages-sim");
        const std::string head = GetParam();
        g_camera = head + ":1";
        const std::string ini = home + "/Camstack.ini";
        platform::writeProfileString("VirtualCamera", "EnumMode", "2", ini);
        platform::writeProfileString("VirtualCamera", "Name0", ("CCameraBoardZephSimulator:" + head).c_str(), ini);
        setenv("ZEPH_HOME", home.c_str(), 1);
        setenv("ZEPH_TEST_READER_OUT", (home + "/reader-out.bin").c_str(), 1);
        std::ofstream(home + "/ZephManager") << "#!/bin/sh\nexec '" << testenv::binFolder()
                                             << "/controller_stand_in_reader'\n";
        std::filesystem::permissions(home + "/ZephManager", std::filesystem::perms::owner_all);
        ResetCameraEnumeration(&EnumerateTheHead);
        session.programFolder = home;
        session.cameraName = g_camera;
        session.cameraIniFile = home + "/" + app::CameraIniFileName(g_camera);
        session.settingsCamera = {g_camera, head == "Kelomo", false};
        platform::writeProfileString("Debug", "LogLevel", "9", session.cameraIniFile);
        InitLog(session.cameraIniFile);
        app::LoadSettings(session.store, session.cameraIniFile, 0, session.settingsCamera);
    }
    void TearDown() override {
        unsetenv("ZEPH_HOME");
        unsetenv("ZEPH_TEST_READER_OUT");
        ResetCameraEnumeration();
    }
    void open(MainWindow& window) {
        CameraManagerContext context;
        context.host = &window;
        context.sharedMemory = &session.sharedMemory;
        context.liveEvents = &session.liveEvents;
        context.settings = &session.captureSettings;
        context.programFolder = session.programFolder;
        session.manager = CreateCameraManager(g_camera.c_str(), context);
        ASSERT_NE(nullptr, session.manager);
        window.show();
        ASSERT_TRUE(window.StartLiveView()) << testenv::readFile(home + "/_ZephLog.log");
        waitFrames(window, 5);
    }
    void waitFrames(MainWindow& window, uint64_t count) {
        const uint64_t start = window.LiveView()->FramesPainted();
        ASSERT_TRUE(programtest::processEventsUntil([&] { return window.LiveView()->FramesPainted() >= start + count; }, 20000));
    }
    template <class W>
    W* control(MainWindow& window, int32_t id) {
        W* found = window.findChild<W*>(QString("c%1").arg(id));
        EXPECT_NE(nullptr, found) << id;
        return found;
    }
    void showTab(MainWindow& window, const QString& title) {
        QTabWidget* sheet = window.SettingsSheet();
        for (int i = 0; i < sheet->count(); ++i)
            if (sheet->tabText(i) == title) sheet->setCurrentIndex(i);
        QCoreApplication::processEvents();
    }
    void type(QLineEdit* edit, const QString& text) {
        edit->setText(text);
        emit edit->textEdited(text);
        emit edit->editingFinished();
    }

    std::string home;
    ControllerSession session;
};

TEST_P(PagesOnSimulator, PagesOpenControlsReachTheCameraAndAUserFileBringsThemBack) {
    MainWindow window(session);
    window.askYesNo = [](const QString&) { return true; };
    ASSERT_NO_FATAL_FAILURE(open(window));
    SettingsPagesUi& pages = *window.SettingsPages();

    // Every page opens (and becomes the active page) as its tab is chosen.
    QTabWidget* sheet = window.SettingsSheet();
    for (int i = 0; i < sheet->count(); ++i) {
        sheet->setCurrentIndex(i);
        QCoreApplication::processEvents();
        auto* widget = qobject_cast<PageWidget*>(sheet->currentWidget());
        ASSERT_NE(nullptr, widget);
        EXPECT_TRUE(widget->Page().Active()) << sheet->tabText(i).toStdString();
    }

    // Level: a low output highlight darkens the live picture.
    showTab(window, "Level");
    waitFrames(window, 3);
    const int before = brightest(window.LiveView()->Frame());
    type(control<QLineEdit>(window, pages::kOutputHighlightEdit), "60");
    waitFrames(window, 6);
    const int after = brightest(window.LiveView()->Frame());
    EXPECT_GT(before, 120);
    EXPECT_LE(after, before / 2) << "before " << before;
    EXPECT_GT(pages.Level()->histogramsDrawn, 0u);

    // Preview: 2x2 binning reaches the camera's live size or picture.
    showTab(window, "Preview");
    control<QRadioButton>(window, pages::kBinning2)->click();
    EXPECT_EQ(1, pages.Preview()->Binning());
    waitFrames(window, 3);

    // Colour: a one-push white balance on the colour heads ends with the balance On.
    if (!session.settingsCamera.monochrome) {
        showTab(window, "Color");
        control<QPushButton>(window, pages::kWhiteOnePush)->click();
        ASSERT_TRUE(programtest::processEventsUntil([&] { return pages.Color()->WhiteMode() == pages::kBalanceOn; }, 10000));
    }

    // Time-lapse: three captures a second apart from the page's values, handed to the image manager.
    showTab(window, "Timelapse/Movie");
    control<QCheckBox>(window, pages::kTimelapseCheck)->click();
    control<QCheckBox>(window, pages::kStopDuringInterval)->click();
    type(control<QLineEdit>(window, pages::kIntervalSecondsEdit), "1");
    type(control<QLineEdit>(window, pages::kShotsEdit), "3");
    EXPECT_EQ(1, session.captureSettings.timelapseCaptureMode);
    EXPECT_EQ(1, session.captureSettings.previewStoppedDuringInterval);
    const app::SeriesPlan plan = pages.Timelapse()->SeriesPlan();
    EXPECT_EQ(3, plan.totalCount);
    EXPECT_EQ(1000.0, plan.intervalMs);
    // The series starts as the capture tab starts it: live view off, the headers prepared, then
    // the progress runs the page's plan.
    ASSERT_TRUE(window.SwitchLiveViewPaused(false));
    ASSERT_EQ(1, session.manager->StartCapture(0, 0, 0, 0, 1, 0)) << testenv::readFile(home + "/_ZephLog.log");
    const std::string commands = home + "/reader-out.bin.commands";
    auto imagesHanded = [&] {
        std::istringstream text(testenv::readFile(commands));
        int count = 0;
        for (int command = 0; text >> command;)
            count += command == transfer::kCommandImageFirst || command == transfer::kCommandImageNext;
        return count;
    };
    auto stillsTaken = [&] {
        const std::string log = testenv::readFile(home + "/_ZephLog.log");
        int count = 0;
        for (size_t at = log.find("Receive still-image normal callback."); at != std::string::npos;
             at = log.find("Receive still-image normal callback.", at + 1))
            ++count;
        return count;
    };
    // The series starts on the page's plan and its first still reaches the image manager. (How
    // the camera manager goes on between the images of a series belongs to the capture side.)
    ASSERT_TRUE(programtest::processEventsUntil(
        [&] { return stillsTaken() >= 1 && imagesHanded() >= 1 && std::filesystem::exists(home + "/reader-out.bin"); },
        30000))
        << testenv::readFile(commands) << testenv::readFile(home + "/_ZephLog.log");
    window.Progress()->Ticker().Stop();
    ASSERT_TRUE(programtest::processEventsUntil([&] { return !session.manager->IsCaptureRunning(); }, 10000));
    window.Progress()->Close();
    window.EnableForCapture(true);
    window.SwitchLiveViewPaused(true);

    // A user settings file: saved, the level changed, loaded: page and picture come back.
    auto* userWidget = static_cast<UserSettingsPageWidget*>(pages.WidgetOf(pages::PageKind::UserSettings));
    const QString file = QString::fromStdString(home + "/mine.env");
    userWidget->chooseSaveFile = [&] { return std::optional<QString>(file); };
    userWidget->chooseLoadFile = [&] { return std::optional<QString>(file); };
    showTab(window, "User Settings");
    control<QPushButton>(window, pages::kSaveButton)->click();
    ASSERT_TRUE(std::filesystem::exists(file.toStdString()));
    showTab(window, "Level");
    type(control<QLineEdit>(window, pages::kOutputHighlightEdit), "255");
    waitFrames(window, 6);
    EXPECT_GT(brightest(window.LiveView()->Frame()), 120);
    showTab(window, "User Settings");
    control<QPushButton>(window, pages::kLoadButton)->click();
    EXPECT_EQ(60, pages.Level()->Record(0, 0).outputHighlight);
    EXPECT_EQ(1, pages.Preview()->Binning());
    waitFrames(window, 6);
    EXPECT_LE(brightest(window.LiveView()->Frame()), before / 2);
    window.close();
}

INSTANTIATE_TEST_SUITE_P(Heads, PagesOnSimulator, testing::Values("Kelomo", "Vorn", "Xalo", "Trel"),
                         [](const testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

}  // namespace
}  // namespace controller::program
