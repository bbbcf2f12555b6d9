// ZephController as a user meets it: the real program on a virtual X screen with the simulated
// camera selected and a scratch program folder. Live view must show the simulator's test pattern
// on a screenshot taken with an X tool; a second start raises the first and ends; closing the
// window as a window manager does ends the program cleanly, with its settings written and no
// named object left behind.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <thread>

#include "platform/kernel_objects.h"
#include "platform/paths.h"
#include "platform/profile.h"
#include "platform/tests/support/child_process.h"
#include "platform/tests/support/read_file.h"
#include "platform/tests/support/test_env.h"

namespace {

using testenv::ChildProcess;

std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

uint32_t bigEndian(const std::string& data, size_t offset) {
    const auto* p = reinterpret_cast<const unsigned char*>(data.data() + offset);
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

// A screenshot in the X window dump format (as "xwd -root" writes it), reduced to RGB pixels.
struct Screenshot {
    int width = 0, height = 0;
    std::vector<uint32_t> rgb;
    uint32_t at(int x, int y) const { return rgb[size_t(y) * size_t(width) + size_t(x)]; }
};

std::optional<Screenshot> parseXwd(const std::string& data) {
    if (data.size() < 100) return std::nullopt;
    const uint32_t headerSize = bigEndian(data, 0), format = bigEndian(data, 8), width = bigEndian(data, 16),
                   height = bigEndian(data, 20), byteOrder = bigEndian(data, 28), bitsPerPixel = bigEndian(data, 44),
                   bytesPerLine = bigEndian(data, 48), redMask = bigEndian(data, 56), greenMask = bigEndian(data, 60),
                   blueMask = bigEndian(data, 64), colours = bigEndian(data, 76);
    const uint32_t bytesPerPixel = bitsPerPixel / 8;
    if (format != 2 || (bytesPerPixel != 3 && bytesPerPixel != 4) || width == 0 || height == 0) return std::nullopt;
    const size_t start = size_t(headerSize) + size_t(colours) * 12;
    if (data.size() < start + size_t(bytesPerLine) * height) return std::nullopt;
    Screenshot shot;
    shot.width = int(width), shot.height = int(height);
    shot.rgb.resize(size_t(width) * height);
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            const auto* p = reinterpret_cast<const unsigned char*>(data.data() + start + size_t(y) * bytesPerLine +
                                                                   size_t(x) * bytesPerPixel);
            uint32_t value = 0;
            for (uint32_t b = 0; b < bytesPerPixel; ++b) {
                value |= uint32_t(p[b]) << (byteOrder == 0 ? 8 * b : 8 * (bytesPerPixel - 1 - b));
            }
            shot.rgb[size_t(y) * width + x] = (value & (redMask | greenMask | blueMask));
        }
    }
    return shot;
}

// The simulator's test pattern is many-coloured and busy; window chrome and idle pictures are not.
int colourfulBlocks(const Screenshot& shot) {
    int blocks = 0;
    for (int by = 0; by + 32 <= shot.height; by += 32) {
        for (int bx = 0; bx + 32 <= shot.width; bx += 32) {
            std::set<uint32_t> colours;
            for (int y = by; y < by + 32; y += 2)
                for (int x = bx; x < bx + 32; x += 2) colours.insert(shot.at(x, y));
            if (colours.size() > 60) ++blocks;
        }
    }
    return blocks;
}

// Closes a top-level window as a window manager does when the user clicks its close button. The
// connection stays until the server has answered a later request: a server that sees the
// connection hang up before it has read the event drops the event with the connection.
bool sendDeleteWindow(const std::string& display, uint32_t window) {
    xcb_connection_t* connection = xcb_connect(display.c_str(), nullptr);
    if (xcb_connection_has_error(connection)) {
        xcb_disconnect(connection);
        return false;
    }
    auto atom = [&](const char* name) {
        xcb_intern_atom_reply_t* reply =
            xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, uint16_t(std::strlen(name)), name), nullptr);
        const xcb_atom_t value = reply != nullptr ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        std::free(reply);
        return value;
    };
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = atom("WM_PROTOCOLS");
    event.data.data32[0] = atom("WM_DELETE_WINDOW");
    event.data.data32[1] = XCB_CURRENT_TIME;
    xcb_send_event(connection, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&event));
    xcb_get_input_focus_reply_t* answered =
        xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr);
    const bool sent = answered != nullptr;
    std::free(answered);
    xcb_disconnect(connection);
    return sent;
}

// Running and not a zombie: looked at without reaping or killing it.
bool stillRunning(pid_t pid) {
    const std::string stat = readAll("/proc/" + std::to_string(pid) + "/stat");
    const size_t close = stat.rfind(')');
    return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z';
}

class ProgramOnXvfb : public testing::Test {
protected:
    void SetUp() override {
        home = testenv::makeTempFolder("program");
        const std::string ini = home + "/Camstack.ini";
        platform::writeProfileString("VirtualCamera", "EnumMode", "2", ini);
        platform::writeProfileString("VirtualCamera", "Name0", "CCameraBoardZephSimulator:Xalo", ini);

        // A server that is still going away may hand its number to the next one for a moment:
        // the server is used once a client can connect to it, else started again.
        for (int attempt = 0; attempt < 3 && display.empty(); ++attempt) {
            int pipeFds[2];
            ASSERT_EQ(0, pipe(pipeFds));
            ChildProcess::Options options;
            options.searchPath = true;
            // No reset when the last client leaves: a server resetting refuses the next one.
            xvfb = ChildProcess::start("Xvfb", {"-displayfd", std::to_string(pipeFds[1]), "-screen", "0",
                                                "1280x1024x24", "-nolisten", "tcp", "-noreset"},
                                       options);
            close(pipeFds[1]);
            ASSERT_NE(nullptr, xvfb) << "Xvfb is missing (scripts/install-deps installs it)";
            std::string number;
            char c = 0;
            while (read(pipeFds[0], &c, 1) == 1 && c != '\n') number += c;
            close(pipeFds[0]);
            ASSERT_FALSE(number.empty()) << "Xvfb did not start";
            bool connected = false;
            for (int tries = 0; tries < 50 && !connected; ++tries) {
                xcb_connection_t* connection = xcb_connect((":" + number).c_str(), nullptr);
                connected = !xcb_connection_has_error(connection);
                xcb_disconnect(connection);
                if (!connected) std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
            if (connected) {
                display = ":" + number;
            } else {
                xvfb->kill(SIGTERM);
                xvfb->wait(5000);
            }
        }
        ASSERT_FALSE(display.empty()) << "no X server took connections";
    }
    void TearDown() override {
        controller.reset();
        if (xvfb) {
            xvfb->kill(SIGTERM);
            xvfb->wait(5000);
        }
    }

    ChildProcess::Options programOptions() const {
        ChildProcess::Options options;
        options.environment = {"DISPLAY=" + display, "QT_QPA_PLATFORM=xcb", "ZEPH_HOME=" + home};
        // The X keyboard library hands strndup a buffer that is not a terminated string; the strict
        // string check of a sanitizer build takes that for an overflow inside the library.
        const char* sanitizer = std::getenv("ASAN_OPTIONS");
        options.environment.push_back(std::string("ASAN_OPTIONS=") + (sanitizer ? sanitizer : "") +
                                      ":strict_string_checks=0");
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
    std::optional<Screenshot> screenshot() {
        const std::string file = home + "/screen.xwd";
        ChildProcess::Options options = programOptions();
        options.searchPath = true;
        auto xwd = ChildProcess::start("xwd", {"-root", "-silent", "-display", display, "-out", file}, options);
        if (!xwd || xwd->wait(10000) != 0) return std::nullopt;
        return parseXwd(readAll(file));
    }
    // The top-level window whose title names the program's document ("- ARVENTO").
    std::optional<uint32_t> controllerWindow() {
        xcb_connection_t* connection = xcb_connect(display.c_str(), nullptr);
        std::optional<uint32_t> found;
        if (!xcb_connection_has_error(connection)) {
            const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
            xcb_query_tree_reply_t* tree = xcb_query_tree_reply(connection, xcb_query_tree(connection, root), nullptr);
            if (tree != nullptr) {
                const xcb_window_t* children = xcb_query_tree_children(tree);
                for (int i = 0; i < xcb_query_tree_children_length(tree) && !found; ++i) {
                    xcb_get_property_reply_t* name = xcb_get_property_reply(
                        connection,
                        xcb_get_property(connection, 0, children[i], XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY, 0, 256),
                        nullptr);
                    if (name != nullptr) {
                        const std::string title(static_cast<const char*>(xcb_get_property_value(name)),
                                                size_t(xcb_get_property_value_length(name)));
                        if (title.find("ARVENTO") != std::string::npos) found = children[i];
                        std::free(name);
                    }
                }
                std::free(tree);
            }
        }
        xcb_disconnect(connection);
        return found;
    }

    std::string home;
    std::string display;
    std::unique_ptr<ChildProcess> xvfb;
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
    ASSERT_TRUE(running) << readAll(errors);

    // Live view: the test pattern appears on the screen.
    int blocks = 0;
    for (int attempt = 0; attempt < 60 && blocks < 50; ++attempt) {
        if (const auto shot = screenshot()) blocks = colourfulBlocks(*shot);
        if (blocks < 50) std::this_thread::sleep_for(std::chrono::milliseconds(500));
        if (readAll(errors).find("no camera found") != std::string::npos) break;
    }
    if (readAll(errors).find("no camera found") != std::string::npos) {
        // The program stands and waits with its message; it still holds its one instance.
        auto second = startController(home + "/second-errors.txt");
        ASSERT_NE(nullptr, second);
        EXPECT_EQ(0, second->wait(10000));
        GTEST_SKIP() << "the camera library lists no camera on the simulated board: " << readAll(errors);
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
    ASSERT_TRUE(sendDeleteWindow(display, *window));
    EXPECT_EQ(0, controller->wait(20000)) << readAll(errors);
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
    ASSERT_TRUE(window.has_value()) << readAll(errors);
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

    ASSERT_TRUE(sendDeleteWindow(display, *window));
    EXPECT_EQ(0, controller->wait(20000)) << readAll(errors);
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
