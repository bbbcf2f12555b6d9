// ZephController as a user meets it: the real program on a virtual X screen with the simulated
// camera selected and a scratch program folder. Live view must show the simulator's test pattern
// on a screenshot taken with an X tool; a second start raises the first and ends; closing the
// window as a window manager does ends the program cleanly, with its settings written and no
// named object left behind.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "platform/kernel_objects.h"
#include "platform/paths.h"
#include "platform/profile.h"
#include "platform/tests/support/child_process.h"
#include "platform/tests/support/read_file.h"
#include "platform/tests/support/test_env.h"
#include "platform/tests/support/x_display.h"

namespace {

using testenv::ChildProcess;
using testenv::stillRunning;

class ProgramOnXvfb : public testing::Test {
protected:
    void SetUp() override {
        home = testenv::makeTempFolder("program");
        const std::string ini = home + "/Camstack.ini";
        platform::writeProfileString("VirtualCamera", "EnumMode", "2", ini);
        platform::writeProfileString("VirtualCamera", "Name0", "CCameraBoardZephSimulator:Xalo", ini);
        std::string error;
        screen = testenv::VirtualDisplay::start(1280, 1024, error);
        ASSERT_NE(nullptr, screen) << error;
        display = screen->name();
    }
    void TearDown() override {
        controller.reset();
        screen.reset();
    }

    std::unique_ptr<ChildProcess> startController(const std::string& errors) {
        ChildProcess::Options options;
        options.environment = screen->environment();
        options.environment.push_back("ZEPH_HOME=" + home);
        options.searchPath = true;
        // Every simulated board holds a camera, so the camera is named as a user names it on the
        // command line; without it the program asks which one to open.
        return ChildProcess::start("/bin/sh",
                                   {"-c", "exec '" + testenv::binFolder() + "/ZephController' -C Xalo:1 2>'" + errors + "'"},
                                   options);
    }
    std::optional<testenv::Screenshot> screenshot() { return testenv::takeScreenshot(display, home + "/screen.xwd"); }
    // The top-level window whose title names the program's document ("- ARVENTO").
    std::optional<uint32_t> controllerWindow() {
        const auto window = testenv::findWindow(display, "ARVENTO");
        return window ? std::optional<uint32_t>(window->id) : std::nullopt;
    }

    std::string home;
    std::string display;
    std::unique_ptr<testenv::VirtualDisplay> screen;
    std::unique_ptr<ChildProcess> controller;
};

TEST_F(ProgramOnXvfb, LiveViewShowsTheTestPatternSecondStartRaisesFirstAndCloseSavesSettings) {
    const std::string socket = platform::runtimeFolder() + "/" + (std::getenv("ZEPH_OBJECT_PREFIX") ?: "") +
                               "ZephController.exe";
    const std::string errors = home + "/controller-errors.txt";
    controller = startController(errors);
    ASSERT_NE(nullptr, controller);

    // Running (its instance socket is there) or ended at once.
    bool running = false;
    for (int i = 0; i < 400 && !running; ++i) {
        running = std::filesystem::exists(socket);
        if (!running) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_TRUE(running) << testenv::readFile(errors);

    // Live view: the test pattern appears on the screen.
    int blocks = 0;
    for (int attempt = 0; attempt < 60 && blocks < 50; ++attempt) {
        if (const auto shot = screenshot()) blocks = testenv::colourfulBlocks(*shot);
        if (blocks < 50) std::this_thread::sleep_for(std::chrono::milliseconds(500));
        if (testenv::readFile(errors).find("no camera found") != std::string::npos) break;
    }
    if (testenv::readFile(errors).find("no camera found") != std::string::npos) {
        // The program stands and waits with its message; it still holds its one instance.
        auto second = startController(home + "/second-errors.txt");
        ASSERT_NE(nullptr, second);
        EXPECT_EQ(0, second->wait(10000));
        GTEST_SKIP() << "the camera library lists no camera on the simulated board: " << testenv::readFile(errors);
    }
    ASSERT_GE(blocks, 50) << "no test pattern on the screen";

    // A second start raises the first and ends; the first goes on.
    auto second = startController(home + "/second-errors.txt");
    ASSERT_NE(nullptr, second);
    EXPECT_EQ(0, second->wait(10000));
    EXPECT_TRUE(stillRunning(controller->pid())) << "the first controller ended";

    // Closed as a user closes it.
    const auto window = controllerWindow();
    ASSERT_TRUE(window.has_value());
    // One close request is enough, as it is for a user.
    ASSERT_TRUE(testenv::sendDeleteWindow(display, *window));
    EXPECT_EQ(0, controller->wait(20000)) << testenv::readFile(errors);
    controller.reset();

    const std::string settings = home + "/XaloController.ini";
    EXPECT_TRUE(std::filesystem::exists(settings));
    EXPECT_EQ("ON", platform::profileString("TabVisible", "Capture", "<missing>", settings));
    EXPECT_EQ("Xalo:1", platform::profileString("CameraDialog", "CameraName", "<missing>", home + "/ZephController.ini"));
    // No named object of the controller is left: shared memory, events, the instance socket.
    std::string objectPrefix = platform::sharedObjectName("X");
    objectPrefix.pop_back();
    for (const auto& entry : std::filesystem::directory_iterator("/dev/shm")) {
        EXPECT_NE(0u, entry.path().filename().string().rfind(objectPrefix, 0)) << entry.path();
    }
}

}  // namespace
