// The main frame builds with its bars, and drives live view on the simulated camera through the
// camera manager: frames reach the live area, and closing stops everything and saves the
// settings.
#include <gtest/gtest.h>

#include <QAction>
#include <QStatusBar>
#include <QToolBar>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "controller/core/model_helper.h"
#include "controller/program/main_window.h"
#include "controller/program/tests/program_test_support.h"
#include "controller/program/tests/simulator_session.h"
#include "controller/support/controller_log.h"
#include "platform/profile.h"
#include "platform/tests/support/read_file.h"
#include "platform/tests/support/test_env.h"

namespace controller::program {
namespace {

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
    EXPECT_EQ(0, window.SettingsSheet()->count());  // the model's pages come later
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

    window.close();
    EXPECT_TRUE(std::filesystem::exists(session.cameraIniFile));
    EXPECT_EQ("ON", platform::profileString("TabVisible", "Capture", "<missing>", session.cameraIniFile));
    session.manager.reset();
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

}  // namespace
}  // namespace controller::program
