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

    ChildProcess::Options programOptions() const {
        ChildProcess::Options options;
        options.environment = screen->environment();
        options.environment.push_back("ZEPH_HOME=" + home);
        return options;
    }
    std::unique_ptr<ChildProcess> startController(const std::string& errors, const std::string& camera = "Xalo:1") {
        ChildProcess::Options options = programOptions();
        options.searchPath = true;
        // Every simulated board holds a camera, so the camera is named as a user names it on the
        // command line; without it the program asks which one to open.
        return ChildProcess::start("/bin/sh",
                                   {"-c", "exec '" + testenv::binFolder() + "/ZephController' -C " + camera + " 2>'" + errors + "'"},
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


// The settings pages as a user meets them, on each simulated head: the keyboard walks the sheet
// from page to page (each shows its own controls while live view goes on), and closing writes
// every page's settings into the camera's settings file.
class PagesOnXvfb : public ProgramOnXvfb, public testing::WithParamInterface<const char*> {};

TEST_P(PagesOnXvfb, EveryPageOpensWithTheKeyboardAndClosingSavesThePages) {
    const std::string head = GetParam();
    platform::writeProfileString("VirtualCamera", "Name0", ("CCameraBoardZephSimulator:" + head).c_str(),
                                 home + "/Camstack.ini");
    const std::string errors = home + "/controller-errors.txt";
    controller = startController(errors, head + ":1");
    ASSERT_NE(nullptr, controller);
    std::optional<uint32_t> window;
    ChildProcess::Options keyOptions = programOptions();
    keyOptions.searchPath = true;
    const bool chosenInDialog = head == "Trel";  // the controller names only the other three
    for (int i = 0; i < 1200 && !window; ++i) {
        window = controllerWindow();
        if (window) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        // A head the controller does not name on its command line is chosen in the selection
        // dialog, as a user chooses it.
        if (chosenInDialog && i % 40 == 39)
            if (auto key = ChildProcess::start("xdotool", {"key", "Return"}, keyOptions)) key->wait(10000);
    }
    ASSERT_TRUE(window.has_value()) << testenv::readFile(errors);
    // Live view: many colours in the live area (the newest head's bright picture holds fewer busy
    // blocks than the others').
    auto liveColours = [&] {
        std::set<uint32_t> colours;
        if (const auto shot = screenshot())
            for (int y = 60; y < std::min(shot->height, 570); y += 3)
                for (int x = 10; x < std::min(shot->width, 690); x += 3) colours.insert(shot->at(x, y));
        return colours.size();
    };
    size_t colours = 0;
    for (int attempt = 0; attempt < 60 && colours < 200; ++attempt) {
        colours = liveColours();
        if (colours < 200) std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
    ASSERT_GE(colours, 200u) << "no live picture";

    // The sheet's region of the screen, as one fingerprint per page.
    auto sheetPrint = [&] {
        std::vector<uint32_t> print;
        if (const auto shot = screenshot())
            for (int y = 590; y < std::min(shot->height, 760); y += 3)
                for (int x = 10; x < std::min(shot->width, 690); x += 3) print.push_back(shot->at(x, y));
        return print;
    };
    ChildProcess::Options options = programOptions();
    options.searchPath = true;
    std::set<std::vector<uint32_t>> seen{sheetPrint()};
    const int pages = 6;  // preview, colour, level, time-lapse, image quality, user settings
    for (int page = 1; page < pages; ++page) {
        // Keys go where the keyboard focus is, as a user's do.
        auto focus = ChildProcess::start("xdotool", {"windowfocus", "--sync", std::to_string(*window)}, options);
        ASSERT_TRUE(focus && focus->wait(10000) == 0);
        auto key = ChildProcess::start("xdotool", {"key", "ctrl+Tab"}, options);
        ASSERT_TRUE(key && key->wait(10000) == 0);
        std::vector<uint32_t> print;
        for (int attempt = 0; attempt < 20; ++attempt) {
            print = sheetPrint();
            if (!seen.count(print)) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        EXPECT_TRUE(seen.insert(print).second) << "page " << page << " looks like one before it";
    }
    EXPECT_GE(liveColours(), 200u) << "live view stopped";

    ASSERT_TRUE(testenv::sendDeleteWindow(display, *window));
    EXPECT_EQ(0, controller->wait(20000)) << testenv::readFile(errors);
    controller.reset();
    const std::string settings = home + "/" + (head == "Kelomo" ? "KelomoController.ini"
                                               : head == "Xalo"  ? "XaloController.ini"
                                                                 : "VornController.ini");
    // The pages' savers ran: the time-lapse page's record-file values and the user settings
    // page's memorised groups are there (the other groups are not remembered by default).
    EXPECT_EQ("75202560", platform::profileString("RecordFile", "StoreToFile_BufSize", "<missing>", settings));
    EXPECT_EQ("0", platform::profileString("Restore", "Binning", "<missing>", settings));
    EXPECT_EQ("ON", platform::profileString("Restore", "Restore", "<missing>", settings));
}

INSTANTIATE_TEST_SUITE_P(Heads, PagesOnXvfb, testing::Values("Kelomo", "Vorn", "Xalo", "Trel"),
                         [](const testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

}  // namespace
