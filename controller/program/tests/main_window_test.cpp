// The main frame builds with its bars, and drives live view on the simulated camera through the
// camera manager: frames reach the live area, and closing stops everything and saves the
// settings.
#include <gtest/gtest.h>

#include <QAction>
#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QCoreApplication>
#include <QStatusBar>
#include <QToolBar>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <thread>

#include "controller/core/model_helper.h"
#include "controller/program/main_window.h"
#include "controller/program/pages/settings_pages.h"
#include "controller/program/time_style_dialog.h"
#include "controller/program/tests/program_test_support.h"
#include "controller/program/tests/simulator_session.h"
#include "controller/program/wizard_camera_host.h"
#include "controller/support/controller_log.h"
#include "controller/support/string_table.h"
#include "platform/kernel_objects.h"
#include "platform/profile.h"
#include "platform/tests/support/read_file.h"
#include "platform/tests/support/test_env.h"

namespace controller::program {
namespace {

// Counts the events of one type that reach the objects it filters.
class EventCounter : public QObject {
public:
    EventCounter(QEvent::Type type, int& count) : type_(type), count_(count) {}
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == type_) ++count_;
        return false;
    }

private:
    QEvent::Type type_;
    int& count_;
};

class MainWindowTest : public testing::Test {
protected:
    void SetUp() override {
        programtest::application();
        home = testenv::makeTempFolder("controller");
        programtest::PrepareXaloSession(session, home);
        session.captureSettings.recordBufferSize = 0;
    }
    void TearDown() override {
        unsetenv("ZEPH_HOME");
        ResetCameraEnumeration();
    }

    void createManager(MainWindow& window) { programtest::CreateXaloManager(session, window); }

    std::string home;
    ControllerSession session;
};

TEST_F(MainWindowTest, BuildsToolbarSettingsBarAndStatusBar) {
    MainWindow window(session);
    EXPECT_EQ(1, window.property("ZephController.exe").toInt());
    // The model's pages: preview, colour, level, time-lapse, image quality, user settings (the
    // capture, scale and microscope pages come with their own folders).
    ASSERT_EQ(6, window.SettingsSheet()->count());
    EXPECT_EQ("Preview", window.SettingsSheet()->tabText(0));
    EXPECT_EQ("User Settings", window.SettingsSheet()->tabText(5));
    const QToolBar* toolbar = window.findChild<QToolBar*>("ToolBarEx-59392");
    ASSERT_NE(nullptr, toolbar);
    QAction* zoomIn = window.findChild<QAction*>("ZoomIn");
    ASSERT_NE(nullptr, zoomIn);
    zoomIn->trigger();
    EXPECT_EQ(1, window.LiveView()->Geometry().zoom);
    window.findChild<QAction*>("PreviewNormal")->trigger();
    EXPECT_TRUE(window.LiveView()->Geometry().fitToCanvas);
    EXPECT_NE(nullptr, window.statusBar());
    // Without a camera manager the window closes cleanly and still saves the settings.
    window.close();
    EXPECT_TRUE(std::filesystem::exists(session.cameraIniFile));
}

TEST_F(MainWindowTest, AFailedSettingsSaveIsReportedNotDropped) {
    session.cameraIniFile = home + "/no-such-folder/XaloController.ini";
    { MainWindow window(session); }  // closing saves
    const std::string log = testenv::readFile(home + "/_ZephLog.log");
    EXPECT_NE(std::string::npos, log.find("The settings could not be saved to " + session.cameraIniFile)) << log;
}

TEST_F(MainWindowTest, LiveFramesOfTheSimulatorReachTheLiveAreaAndCloseEndsEverything) {
    MainWindow window(session);
    createManager(window);
    ASSERT_NE(nullptr, session.manager);
    window.show();
    ASSERT_TRUE(window.StartLiveView()) << testenv::readFile(home + "/_ZephLog.log");
    ASSERT_TRUE(programtest::processEventsUntil([&] { return window.LiveView()->FramesPainted() >= 5; }, 20000))
        << "painted " << window.LiveView()->FramesPainted();

    // What the live area shows is the camera's frame, fitted to the area.
    const QImage frame = window.LiveView()->Frame();
    ASSERT_FALSE(frame.isNull());
    EXPECT_EQ(680, frame.width());
    const QImage shot = window.LiveView()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(frame.size(), shot.size());
    int distinct = 0, same = 0;
    for (int y = 3; y < 512; y += 29) {
        for (int x = 1; x < 680; x += 31) {
            if (shot.pixel(x, y) == frame.pixel(x, y)) ++same;
            if (shot.pixel(x, y) != shot.pixel(1, 3)) ++distinct;
        }
    }
    EXPECT_EQ(18 * 22, same) << "the live area does not show the camera's frame";
    EXPECT_GT(distinct, 100) << "the live area shows a flat picture, not the test pattern";

    // Full mode: the camera delivers the sensor-sized live image and live view goes on.
    window.findChild<QAction*>("DisplayFull")->trigger();
    EXPECT_EQ(app::kPreviewFull, window.PreviewMode());
    const uint64_t before = window.LiveView()->FramesPainted();
    ASSERT_TRUE(programtest::processEventsUntil(
        [&] { return window.LiveView()->FramesPainted() > before + 3 && window.LiveView()->Frame().width() == 1360; },
        20000))
        << "frame width " << window.LiveView()->Frame().width();
    window.findChild<QAction*>("DisplayZoom")->trigger();
    EXPECT_EQ(app::kPreviewZoom, window.PreviewMode());
    EXPECT_TRUE(window.findChild<QAction*>("ZoomCentering")->isEnabled());
    window.findChild<QAction*>("SixteenBit")->trigger();
    EXPECT_EQ(48, session.captureSettings.captureBitDepth);

    window.close();
    EXPECT_TRUE(std::filesystem::exists(session.cameraIniFile));
    EXPECT_EQ("ON", platform::profileString("TabVisible", "Capture", "<missing>", session.cameraIniFile));
    EXPECT_FALSE(window.LeftCameraOpen());
    EXPECT_EQ(5, EndProgram(window, 5)) << "an orderly end returns to main()";
    session.manager.reset();
}

// The computer is kept awake while live view runs; the about box shows the camera's six firmware
// versions read once live view started, as the settings ask, and on a Japanese interface dumps the
// string table into the file the user names.
TEST_F(MainWindowTest, LiveViewKeepsTheComputerAwakeAndTheAboutBoxShowsTheFirmware) {
    ASSERT_TRUE(platform::writeProfileString("Debug", "DisplayVersionInfo", "ON", session.cameraIniFile));
    MainWindow window(session);
    createManager(window);
    EXPECT_FALSE(window.KeepsComputerAwake());
    ASSERT_TRUE(window.StartLiveView()) << testenv::readFile(home + "/_ZephLog.log");
    EXPECT_TRUE(window.KeepsComputerAwake());
    window.ReadVersionsForAbout();
    EXPECT_TRUE(session.showFirmwareVersions);
    for (const std::string& text : session.firmwareVersions) EXPECT_FALSE(text.empty());

    const std::string dump = home + "/strings.txt";
    window.askDumpFile = [&] { return QString::fromStdString(dump); };
    window.aboutProgramFile = QString::fromStdString(testenv::binFolder() + "/ZephController");
    SetStringLanguage(kLanguageJapanese);
    window.findChild<QAction*>("About")->trigger();
    SetStringLanguage(kLanguageEnglish);
    auto* about = window.findChild<QDialog*>("AboutBox");
    ASSERT_NE(nullptr, about);
    auto* fileVersion = about->findChild<QLabel*>("FileVersion");
    ASSERT_NE(nullptr, fileVersion);
    EXPECT_TRUE(fileVersion->text().contains(QRegularExpression("[ 0-9]{2}\\.[ 0-9]{2}\\.[ 0-9]{2,}\\.[ 0-9]{2,}")))
        << fileVersion->text().toStdString();
    auto* versions = about->findChild<QLabel*>("FirmwareVersions");
    ASSERT_NE(nullptr, versions);
    EXPECT_TRUE(versions->isVisibleTo(about));
    EXPECT_TRUE(versions->text().startsWith(" Camera Head: " + QString::fromStdString(session.firmwareVersions[0])));
    EXPECT_TRUE(versions->text().contains("\n CISC(F/W on PCI board): "));
    auto* dumpButton = about->findChild<QPushButton*>("DumpStrings");
    ASSERT_NE(nullptr, dumpButton);
    dumpButton->click();
    EXPECT_TRUE(std::filesystem::exists(dump));
    EXPECT_GT(std::filesystem::file_size(dump), 0u);
    about->accept();

    ASSERT_EQ(1, session.manager->SwitchLiveView(0));
    EXPECT_FALSE(window.KeepsComputerAwake());
    window.close();
    session.manager.reset();
}

// Without the settings asking for them, the versions are not read and the about box leaves their
// block out; an English interface has no dump button.
TEST_F(MainWindowTest, TheAboutBoxLeavesOutVersionsNotAskedFor) {
    MainWindow window(session);
    window.ReadVersionsForAbout();
    EXPECT_FALSE(session.showFirmwareVersions);
    window.findChild<QAction*>("About")->trigger();
    auto* about = window.findChild<QDialog*>("AboutBox");
    ASSERT_NE(nullptr, about);
    if (auto* versions = about->findChild<QLabel*>("FirmwareVersions")) {
        EXPECT_FALSE(versions->isVisibleTo(about));
    }
    EXPECT_EQ(nullptr, about->findChild<QPushButton*>("DumpStrings"));
    about->accept();
}

TEST_F(MainWindowTest, TheCamerasLiveViewAskWaitsWhileACalibrationStepUsesTheCamera) {
    MainWindow window(session);
    createManager(window);
    ASSERT_NE(nullptr, session.manager);
    window.show();
    ASSERT_TRUE(window.StartLiveView()) << testenv::readFile(home + "/_ZephLog.log");
    bool stoppedDuringStep = true;
    RunBesideEventLoop([&] {
        EXPECT_TRUE(JigStepRunning());
        window.SetPreviewState(0, 0, 0);  // as the camera's thread asks
        // Queued calls keep their order: once a later one ran, the ask has been handled.
        auto handled = platform::Event::create(true, false);
        QMetaObject::invokeMethod(&window, [&] { handled->set(); }, Qt::QueuedConnection);
        EXPECT_EQ(platform::waitForSingleObject(*handled, 15000), platform::kWaitObject0);
        stoppedDuringStep = session.manager->IsLiveViewStopped() != 0;
        return 0;
    });
    EXPECT_FALSE(JigStepRunning());
    EXPECT_FALSE(stoppedDuringStep) << "the window used the camera while the step ran";
    // The ask was queued as the step ended: delivering the window's posted calls applies it.
    QCoreApplication::sendPostedEvents(&window, QEvent::MetaCall);
    EXPECT_NE(0, session.manager->IsLiveViewStopped()) << "the ask is applied once the step has ended";
    window.close();
    session.manager.reset();
}

// A manager left undeleted at the end (a series thread still inside it) outlives the window: what
// its camera reports afterwards goes nowhere, neither into the closed window's queue nor, once
// the window is gone, into freed memory (AddressSanitizer sees that one).
TEST_F(MainWindowTest, AManagerThatOutlivesTheWindowNoLongerReportsToIt) {
    auto window = std::make_unique<MainWindow>(session);
    createManager(*window);
    ASSERT_NE(nullptr, session.manager);
    window->close();
    QCoreApplication::sendPostedEvents(window.get(), QEvent::MetaCall);
    int queuedCalls = 0;
    EventCounter counter(QEvent::MetaCall, queuedCalls);
    window->installEventFilter(&counter);
    auto reportFromCamera = [&] {  // as the camera's report thread
        std::thread reports([&] {
            session.manager->OnWhiteBalanceDone(0);
            session.manager->PostCameraNotice(1, kNoticeBackgroundExposure);
            session.manager->OnExternalTriggerInput(0);
        });
        reports.join();
    };
    reportFromCamera();
    QCoreApplication::sendPostedEvents(window.get(), QEvent::MetaCall);
    EXPECT_EQ(0, queuedCalls) << "the closed window still took the camera's reports";

    window.reset();
    reportFromCamera();
    session.manager.reset();
}

// The capture call of a time-lapse series that does not come back until it is released.
class StuckSeriesSide : public CameraSeriesSide {
public:
    StuckSeriesSide(CCameraManager& manager, platform::Event& entered, platform::Event& release, bool& destroyed)
        : CameraSeriesSide(manager, manager.Reports(), false),
          entered_(entered),
          release_(release),
          destroyed_(destroyed) {}
    ~StuckSeriesSide() override { destroyed_ = true; }
    bool StartCapture(int) override {
        entered_.set();
        platform::waitForSingleObject(release_, 60'000);
        RequestStop();  // back from the camera, the call goes on in the manager
        return false;
    }

private:
    platform::Event& entered_;
    platform::Event& release_;
    bool& destroyed_;
};

// Closing gives up on a time-lapse thread stuck in a camera call and leaves the camera open:
// the manager and the series side stay for the thread to come back into, and the program ends
// without returning into main(), whose session the manager points into.
TEST_F(MainWindowTest, ACameraLeftOpenForAStuckSeriesThreadStaysUsableUntilTheProcessEnds) {
    auto entered = platform::Event::create(true, false);
    auto release = platform::Event::create(true, false);
    bool sideDestroyed = false;
    StuckSeriesSide* side = nullptr;
    MainWindow window(session);
    window.seriesStopBoundMs = 50;
    window.letGoCloseBoundMs = 50;
    window.makeSeriesSide = [&](CCameraManager& manager, bool) {
        auto made = std::make_unique<StuckSeriesSide>(manager, *entered, *release, sideDestroyed);
        side = made.get();
        return made;
    };
    createManager(window);
    CCameraManager* const manager = session.manager.get();
    ASSERT_NE(nullptr, manager);
    window.SettingsPages()->Timelapse()->ClickCheck(pages::kTimelapseCheck, true);
    window.ControlCaptureProgress(kProgressOpen, 0);  // as the camera's thread opens the series
    QCoreApplication::sendPostedEvents(&window, QEvent::MetaCall);
    ASSERT_EQ(platform::kWaitObject0, platform::waitForSingleObject(*entered, 15'000));

    window.close();
    EXPECT_TRUE(window.LeftCameraOpen());
    EXPECT_EQ(nullptr, session.manager) << "the manager was deleted under the stuck thread";
    EXPECT_FALSE(sideDestroyed);
    EXPECT_EXIT(EndProgram(window, 3), testing::ExitedWithCode(3), "");

    // Released, the thread comes back into the manager, which is still there.
    release->set();
    ASSERT_TRUE(window.Progress()->Ticker().WaitForLetGoEnd(15'000));
    EXPECT_NE(0, manager->StopRequested());
    delete side;
    delete manager;
}

TEST_F(MainWindowTest, FrameCommandsFollowTheCameraRules) {
    MainWindow window(session);
    auto action = [&](const char* name) { return window.findChild<QAction*>(name); };
    ASSERT_NE(nullptr, action("ContrastLow"));
    EXPECT_FALSE(action("SharpNoiseReduction")->isEnabled());  // only the Kelo family has it
    EXPECT_TRUE(action("ContrastOff")->isEnabled());           // the successor model may switch it off
    EXPECT_TRUE(action("ContrastNormal")->isChecked());
    action("ContrastLow")->trigger();
    EXPECT_EQ(app::kContrastLow, window.ImageSettings().contrast);
    action("ContrastLow")->trigger();  // the checked item again switches contrast off
    EXPECT_EQ(app::kContrastOff, window.ImageSettings().contrast);
    EXPECT_TRUE(action("ContrastOff")->isChecked());
    EXPECT_FALSE(action("ContrastLow")->isChecked());
    action("SharpMaximum")->trigger();
    EXPECT_EQ(app::kSharpMaximum, window.ImageSettings().sharpness);
    action("Grayscale")->trigger();
    EXPECT_TRUE(window.ImageSettings().grey);
    EXPECT_EQ(1, session.captureSettings.greyOutput);

    // The shutter command and the time-lapse automation share one mapping.
    EXPECT_EQ(1, window.MicroscopeShutterFlag());
    action("ExcitationShutter")->trigger();
    EXPECT_EQ(0, window.MicroscopeShutterFlag());
    EXPECT_TRUE(action("ExcitationShutter")->isChecked());

    action("FullScreen")->trigger();
    EXPECT_TRUE(window.IsFullScreen());
    EXPECT_FALSE(window.findChild<QToolBar*>("ToolBarEx-59392")->isVisibleTo(&window));
    action("FullScreen")->trigger();
    EXPECT_FALSE(window.IsFullScreen());
    EXPECT_EQ(nullptr, action("Plugin"));  // [Plugin] DisplayPluginMenu is not "ON"
    EXPECT_TRUE(window.AboutText().startsWith("ZephController"));
    EXPECT_TRUE(window.HelpFilePath().endsWith("/ZephController.chm"));
}

TEST_F(MainWindowTest, DisplayModeAsksBeforeTurningBinningOff) {
    MainWindow window(session);
    std::vector<QString> asked;
    bool answer = false;
    window.askYesNo = [&](const QString& text) {
        asked.push_back(text);
        return answer;
    };
    auto action = [&](const char* name) { return window.findChild<QAction*>(name); };
    session.store.groups[13].text = "ON";  // preview binning
    EXPECT_FALSE(action("ZoomCentering")->isEnabled());
    action("DisplayZoom")->trigger();
    ASSERT_EQ(1u, asked.size());
    EXPECT_TRUE(asked[0].startsWith("Zoom or Full mode can be used when Preview Binning is OFF."));
    EXPECT_EQ(app::kDisplayNormal, window.View().displayMode) << "No cancels";
    EXPECT_TRUE(action("DisplayNormal")->isChecked());
    answer = true;
    action("DisplayZoom")->trigger();
    EXPECT_EQ(app::kDisplayZoom, window.View().displayMode);
    EXPECT_EQ(app::kPreviewZoom, window.PreviewMode());
    EXPECT_EQ("OFF", session.store.groups[13].text);
    EXPECT_TRUE(action("DisplayZoom")->isChecked());
    EXPECT_TRUE(action("ZoomCentering")->isEnabled());
    action("DisplayFull")->trigger();
    EXPECT_EQ(2u, asked.size()) << "binning is off now: no question";
    EXPECT_EQ(app::kPreviewFull, window.PreviewMode());
    EXPECT_GT(window.LiveView()->width(), 680);

    // The 16-bit item asks while the time-lapse page captures into a movie; No leaves it off.
    session.captureSettings.timelapseCaptureMode = 2;
    answer = false;
    action("SixteenBit")->trigger();
    EXPECT_FALSE(window.View().sixteenBit);
    answer = true;
    action("SixteenBit")->trigger();
    EXPECT_TRUE(window.View().sixteenBit);
    EXPECT_EQ(1, session.captureSettings.timelapseCaptureMode) << "the movie option went off";
    EXPECT_TRUE(action("SixteenBit")->isChecked());
    const bool expand = window.View().expand;
    action("Expand")->trigger();
    EXPECT_NE(expand, window.View().expand);
}

TEST_F(MainWindowTest, FrameSwitchesTabsBalanceAndColours) {
    MainWindow window(session);
    auto action = [&](const char* name) { return window.findChild<QAction*>(name); };
    std::vector<QWidget*> pages;
    for (int i = 0; i < app::kTabCount; ++i) {
        pages.push_back(new QWidget);
        window.SetSettingsPage(i, pages.back(), QString::number(i));
    }
    ASSERT_EQ(app::kTabCount, window.SettingsSheet()->count());
    action("TabColor")->trigger();
    EXPECT_EQ(app::kTabCount - 1, window.SettingsSheet()->count());
    EXPECT_EQ(0, session.store.tabVisible[2]);
    EXPECT_FALSE(action("TabColor")->isChecked());
    action("TabLevel")->trigger();
    action("TabColor")->trigger();
    EXPECT_EQ(2, window.SettingsSheet()->indexOf(pages[2])) << "back between preview and level's place";
    action("TabLevel")->trigger();
    EXPECT_EQ(3, window.SettingsSheet()->indexOf(pages[3]));

    action("AlwaysOnTop")->trigger();
    EXPECT_TRUE(window.windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_EQ(1, session.store.alwaysOnTop);
    action("StopAfterCapture")->trigger();
    EXPECT_EQ(1, session.captureSettings.stopAfterCapture);
    EXPECT_TRUE(action("StopAfterCapture")->isChecked());
    action("ShutterDecimal")->trigger();
    EXPECT_EQ(0, window.ShutterSpeedStyle());
    EXPECT_TRUE(action("ShutterDecimal")->isChecked());
    EXPECT_FALSE(action("ShutterFraction")->isChecked());

    action("WhiteOneTouch")->trigger();
    EXPECT_EQ(4, window.WhiteBalanceMode());
    EXPECT_TRUE(action("WhiteOneTouch")->isChecked());
    action("WhiteOneTouch")->trigger();  // the active One Touch again switches it off
    EXPECT_EQ(0, window.WhiteBalanceMode());
    EXPECT_TRUE(action("WhiteOff")->isChecked());
    // Black balance waits for an exposure choice on the capture page.
    EXPECT_FALSE(action("BlackOnePush")->isEnabled());
    window.CommandState().exposureChoice = 2;
    window.RefreshCommandEnabling();
    EXPECT_TRUE(action("BlackOnePush")->isEnabled());

    window.chooseColour = [](const QColor&) -> std::optional<QColor> { return QColor(255, 0, 0); };
    action("ClipBorderColor")->trigger();
    EXPECT_EQ(0x0000FFu, session.store.trackerColours[app::kColourClip]);
    window.chooseColour = [](const QColor&) -> std::optional<QColor> { return std::nullopt; };
    action("TimeBorderColor")->trigger();
    EXPECT_EQ(65535u, session.store.trackerColours[app::kColourTime]) << "cancel keeps the colour";
    action("ResetBorderColor")->trigger();
    EXPECT_EQ(app::kBorderYellow, session.store.trackerColours[app::kColourClip]);
}

TEST_F(MainWindowTest, TimeStyleDialogChoosesFormatElapsedFontAndBackground) {
    MainWindow window(session);
    session.store.timeStamp.format = "%Y-%m-%d %H'%M'%S";
    session.store.timeStamp.progress = 0;
    window.findChild<QAction*>("TimeStyle")->trigger();
    auto* dialog = window.findChild<TimeStyleDialog*>("TimeStyleDialog");
    ASSERT_NE(nullptr, dialog);
    EXPECT_EQ(6, dialog->Formats()->currentIndex());
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(17, dialog->Formats()->count());
    EXPECT_FALSE(dialog->ColourButton()->isEnabled());
    dialog->ElapsedBox()->click();
    EXPECT_EQ(2, dialog->Formats()->count());
    dialog->Formats()->setCurrentIndex(1);
    emit dialog->Formats()->activated(1);
    dialog->BackgroundBox()->click();
    EXPECT_TRUE(dialog->ColourButton()->isEnabled());
    dialog->chooseColour = [](const QColor&) -> std::optional<QColor> { return QColor(0, 0, 255); };
    dialog->ColourButton()->click();
    dialog->chooseFont = [](const QFont& font, const QColor&) -> std::optional<std::pair<QFont, QColor>> {
        QFont bigger = font;
        bigger.setPointSizeF(20);
        bigger.setBold(true);
        return std::pair{bigger, QColor(0, 255, 0)};
    };
    dialog->FontButton()->click();
    dialog->accept();
    const app::TimeStampSettings& time = session.store.timeStamp;
    EXPECT_EQ("%d %H'%M'%S", time.format);
    EXPECT_EQ(1, time.progress);
    EXPECT_EQ(1, time.background);
    EXPECT_EQ(0xFF0000u, time.backColor);
    EXPECT_EQ(0x00FF00u, time.charColor);
    EXPECT_EQ(200, time.font.height);
    EXPECT_EQ(700, time.font.weight);

    // Cancel changes nothing.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_EQ(nullptr, window.findChild<TimeStyleDialog*>("TimeStyleDialog")) << "the dialog goes when closed";
    window.findChild<QAction*>("TimeStyle")->trigger();
    dialog = window.findChild<TimeStyleDialog*>("TimeStyleDialog");
    ASSERT_NE(nullptr, dialog);
    EXPECT_EQ(1, dialog->Formats()->currentIndex()) << "selected by the stored format";
    dialog->ElapsedBox()->click();
    dialog->reject();
    EXPECT_EQ("%d %H'%M'%S", session.store.timeStamp.format);
}

TEST_F(MainWindowTest, ToolbarFollowsTheStoredButtonOrder) {
    auto commands = [](const QToolBar* bar) {
        std::vector<int> ids;
        for (QAction* action : bar->actions())
            if (const int id = action->property("commandId").toInt()) ids.push_back(id);
        return ids;
    };
    std::vector<int> defaults;
    {
        MainWindow window(session);
        defaults = commands(window.findChild<QToolBar*>("ToolBarEx-59392"));
        // The model's default list brings the grey and full-screen buttons, in that list's order.
        const auto grey = std::find(defaults.begin(), defaults.end(), 32906);
        const auto full = std::find(defaults.begin(), defaults.end(), 32920);
        ASSERT_NE(grey, defaults.end());
        ASSERT_NE(full, defaults.end());
        EXPECT_LT(full, grey);
        window.close();
    }
    const std::string file = home + "/ZephController.ini";
    EXPECT_FALSE(platform::profileString("DockingBarState-ToolBarEx-59392", "buttons", "", file).empty());
    platform::writeProfileString("DockingBarState-ToolBarEx-59392", "buttons", "808A,0,8098", file);
    MainWindow window(session);
    const std::vector<int> stored = commands(window.findChild<QToolBar*>("ToolBarEx-59392"));
    ASSERT_GE(stored.size(), 2u);
    EXPECT_EQ((std::vector<int>{32906, 32920}), std::vector<int>(stored.end() - 2, stored.end()));
}

TEST_F(MainWindowTest, PluginMenuItemAppearsWhenTheSettingsAskForIt) {
    platform::writeProfileString("Plugin", "DisplayPluginMenu", "on", home + "/ZephController.ini");
    MainWindow window(session);
    EXPECT_NE(nullptr, window.findChild<QAction*>("Plugin"));
}

TEST_F(MainWindowTest, StartUpWarningsAreRememberedWhenTheUserOptsOut) {
    MainWindow window(session);
    window.show();
    // The offscreen screen is 800 x 600: the screen-size warning shows; the user opts out.
    std::vector<QString> shown;
    window.ShowStartUpWarnings([&](const QString& text) {
        shown.push_back(text);
        return false;
    });
    ASSERT_FALSE(shown.empty());
    EXPECT_TRUE(shown[0].startsWith("The current desktop screen resolution is smaller than"));
    EXPECT_EQ("FALSE", platform::profileString("ScreenSizeMessage", "Restore", "", session.cameraIniFile));
    shown.clear();
    window.ShowStartUpWarnings([&](const QString& text) {
        shown.push_back(text);
        return true;
    });
    for (const QString& text : shown) EXPECT_FALSE(text.contains("resolution")) << text.toStdString();
}

TEST_F(MainWindowTest, ViewCommandsAndTheirSettingsSurviveARestart) {
    {
        MainWindow window(session);
        auto action = [&](const char* name) { return window.findChild<QAction*>(name); };
        EXPECT_FALSE(action("EditText")->isEnabled());  // no text box to edit
        action("OrientMirror")->trigger();
        EXPECT_EQ(app::kOrientMirror, window.View().orientation);
        action("OrientMirror")->trigger();  // the current one again returns to normal
        EXPECT_EQ(app::kOrientNormal, window.View().orientation);
        EXPECT_TRUE(action("OrientNormal")->isChecked());
        action("OrientFlip")->trigger();
        action("FocusOff")->trigger();  // off while off does nothing
        EXPECT_EQ(app::kFocusOff, window.View().focusDisplay);
        action("FocusBar")->trigger();
        action("FocusBar")->trigger();
        EXPECT_EQ(app::kFocusOff, window.View().focusDisplay);
        action("ClipRegion")->trigger();
        EXPECT_EQ(1, session.captureSettings.clipOn);
        action("SharpMinimum")->trigger();
        window.close();
    }
    EXPECT_EQ("flip", platform::profileString("Image", "ImageOrientation", "", session.cameraIniFile));
    // Sharpness and the clip flag are remembered only when the user's restore switch asks for it.
    EXPECT_EQ("", platform::profileString("Image", "Sharpness", "", session.cameraIniFile));
    app::LoadSettings(session.store, session.cameraIniFile, 0, session.settingsCamera);
    MainWindow again(session);
    EXPECT_EQ(app::kOrientFlip, again.View().orientation);
    EXPECT_TRUE(again.findChild<QAction*>("OrientFlip")->isChecked());
}

TEST_F(MainWindowTest, TheWindowHandsTheApplicationsSettingsToTheCameraManager) {
    session.store.aviCompressor = 2, session.store.aviDataRate = 4096, session.store.aviKeyFrameInterval = 3;
    session.store.aviQuality = 5000;
    session.store.externalTrigger = {1, 0, 120, 1};
    session.store.levels[2].inputShadow = 17;
    MainWindow window(session);
    EXPECT_EQ((std::array<int32_t, 4>{2, 4096, 3, 5000}), session.captureSettings.movieCompression);
    EXPECT_EQ((std::array<int32_t, 4>{1, 0, 120, 1}), session.captureSettings.externalTrigger);
    EXPECT_EQ(4, session.captureSettings.levelChannelCount);
    EXPECT_EQ(17, session.captureSettings.levelSets[0][2].inputShadow);
}

TEST_F(MainWindowTest, FrameNoticesFromTheCameraThreadCloseTheOnePushDialogAndMarkNotices) {
    MainWindow window(session);
    window.show();
    OneTimeDialog* dialog = window.ShowOneTimeAeProgress();
    ASSERT_NE(nullptr, dialog);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(dialog, window.ShowOneTimeAeProgress()) << "one dialog at a time";
    int result = -1;
    QObject::connect(dialog, &QDialog::finished, [&](int r) { result = r; });
    auto postFromCameraThread = [&](int code, int32_t value) {
        std::thread([&window, code, value] { window.PostFrameNotice(code, value); }).join();
    };

    postFromCameraThread(kNoticeWhiteBalanceDone, 0);  // another notice leaves the dialog up
    QCoreApplication::processEvents();
    ASSERT_NE(nullptr, window.OneTimeAeProgress());
    // The camera's end of the one-time AE closes the dialog as done, not as a cancel (which
    // would ask the camera to stop an exposure that has already ended).
    postFromCameraThread(kNoticeOneTimeAeDone, 32);
    ASSERT_TRUE(programtest::processEventsUntil([&] { return window.OneTimeAeProgress() == nullptr; }, 5000));
    EXPECT_EQ(QDialog::Accepted, result);
    postFromCameraThread(kNoticeOneTimeAeDone, 0);  // none open: nothing to close
    QCoreApplication::processEvents();

    postFromCameraThread(kNoticeMark, 1);
    ASSERT_TRUE(programtest::processEventsUntil([&] { return window.MessageShowing(); }, 5000));
    EXPECT_FALSE(window.IsActiveForeground());
    postFromCameraThread(kNoticeMark, 0);
    ASSERT_TRUE(programtest::processEventsUntil([&] { return !window.MessageShowing(); }, 5000));
    window.close();
}

}  // namespace
}  // namespace controller::program
