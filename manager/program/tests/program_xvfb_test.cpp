// The image manager as a user meets it: the real programs on a virtual X screen. The main road
// (the controller captures on F8, the still crosses the block, the manager shows it and saves it
// where its settings say, and the file opens in outside tools), a later start handing its file
// to the first, and a manager saving onto a full and then a read-only disk for a controller
// played by the test.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <tiffio.h>
#include <unistd.h>

#include <chrono>
#include <algorithm>
#include <csignal>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "manager/image/lead_image.h"
#include "manager/program/tests/support/manager_test_support.h"
#include "platform/paths.h"
#include "platform/profile.h"
#include "platform/tests/support/child_process.h"
#include "platform/tests/support/read_file.h"
#include "platform/tests/support/test_env.h"
#include "platform/tests/support/x_display.h"
#include "transfer/command_link.h"
#include "transfer/image_layout.h"

namespace {

using testenv::ChildProcess;
using testenv::stillRunning;
using Clock = std::chrono::steady_clock;

bool waitFor(const std::function<bool()>& done, int boundMs) {
    const auto end = Clock::now() + std::chrono::milliseconds(boundMs);
    while (!done()) {
        if (Clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

std::string instanceSocket() {
    return platform::runtimeFolder() + "/" + (std::getenv("ZEPH_OBJECT_PREFIX") ?: "") + "ZephManager.exe";
}

// The image manager's flag in the block: it runs and is ready for captures.
bool managerReady(transfer::CZephSharedMemory& block) {
    if (!block.IsAttached() && !block.Open()) return false;
    uint8_t flags = 0;
    return block.GetField(transfer::kFieldFlags, &flags) && (flags & transfer::kFlagImageManager);
}

// A TIFF file's pixels, rows top first, red-green-blue.
std::vector<uint8_t> tiffPixels(const std::string& path, uint32_t& width, uint32_t& height) {
    std::vector<uint8_t> pixels;
    TIFF* tiff = TIFFOpen(path.c_str(), "r");
    if (!tiff) return pixels;
    TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height);
    const tmsize_t row = TIFFScanlineSize(tiff);
    pixels.resize(size_t(row) * height);
    for (uint32_t y = 0; y < height; ++y) TIFFReadScanline(tiff, pixels.data() + size_t(y) * size_t(row), y);
    TIFFClose(tiff);
    return pixels;
}

class ManagerOnXvfb : public testing::Test {
protected:
    void SetUp() override {
        home = testenv::makeTempFolder("manager-xvfb");
        std::string error;
        screen = testenv::VirtualDisplay::start(2600, 1200, error);
        ASSERT_NE(nullptr, screen) << error;
    }
    void TearDown() override {
        block.Close();
        processes.clear();
        screen.reset();
    }
    ChildProcess::Options options() const {
        ChildProcess::Options o;
        o.environment = screen->environment();
        o.environment.push_back("ZEPH_HOME=" + home);
        o.searchPath = true;
        return o;
    }
    ChildProcess* start(const std::string& program, const std::string& arguments, const std::string& errors) {
        processes.push_back(ChildProcess::start(
            "/bin/sh", {"-c", "exec '" + testenv::binFolder() + "/" + program + "' " + arguments + " 2>'" + errors + "'"},
            options()));
        return processes.back().get();
    }
    std::string log() { return testenv::readFile(home + "/_ZephManagerLog.log"); }
    void writeAutoSave(const std::string& folder, const std::string& prefix, int date, int digits, bool immediate) {
        const std::string ini = home + "/zephmanager.ini";
        platform::writeProfileStrings("AutoSaveState", {{"isAutoSave", "1"}, {"isImmediate", immediate ? "1" : "0"}, {"format", "2"},
                                                        {"folderPath", folder}, {"prefix", prefix},
                                                        {"date", std::to_string(date)}, {"column", std::to_string(digits)}},
                                      ini);
    }
    // The manager's main window (the largest of the program's name) or a message box (any other
    // window of that title).
    std::optional<testenv::TopWindow> managerWindow(bool messageBox) {
        std::vector<testenv::TopWindow> windows;
        for (const auto& window : testenv::topLevelWindows(screen->name()))
            if (window.mapped && window.title == "Zeph Manager") windows.push_back(window);
        if (windows.empty()) return std::nullopt;
        std::sort(windows.begin(), windows.end(),
                  [](const auto& a, const auto& b) { return a.width * a.height > b.width * b.height; });
        if (!messageBox) return windows.front();
        if (windows.size() < 2) return std::nullopt;
        return windows.back();
    }
    // Closes the message box the manager shows, as a user presses Enter in it.
    bool closeMessageBox() {
        std::optional<testenv::TopWindow> box;
        if (!waitFor([&] { return (box = managerWindow(true)).has_value(); }, 10000)) return false;
        testenv::xdotool(screen->name(), {"windowfocus", std::to_string(box->id)});
        testenv::xdotool(screen->name(), {"key", "Return"});
        return waitFor([&] { return !managerWindow(true); }, 10000);
    }

    std::string home;
    std::unique_ptr<testenv::VirtualDisplay> screen;
    std::vector<std::unique_ptr<ChildProcess>> processes;
    transfer::CZephSharedMemory block;
};

TEST_F(ManagerOnXvfb, ACaptureOnF8OpensInTheManagerAndIsSavedWhereItsSettingsSay) {
    const std::string camstack = home + "/Camstack.ini";
    platform::writeProfileString("VirtualCamera", "EnumMode", "2", camstack);
    platform::writeProfileString("VirtualCamera", "Name0", "CCameraBoardZephSimulator:Xalo", camstack);
    const std::string captures = home + "/captures";
    writeAutoSave(captures, "cell", 5, 4, true);
    ChildProcess* controller = start("ZephController", "-C Xalo:1", home + "/controller-errors.txt");
    ASSERT_NE(controller, nullptr);

    // The controller's window, out of the manager's way, showing live view.
    std::optional<testenv::TopWindow> window;
    ASSERT_TRUE(waitFor([&] { return (window = testenv::findWindow(screen->name(), "ARVENTO")).has_value(); }, 30000))
        << testenv::readFile(home + "/controller-errors.txt");
    testenv::xdotool(screen->name(), {"windowmove", std::to_string(window->id), "1400", "0"});
    ASSERT_TRUE(waitFor([&] {
        const auto shot = testenv::takeScreenshot(screen->name(), home + "/screen.xwd");
        return shot && testenv::colourfulBlocks(*shot, 1400, 0, 1200, 1200) > 50;
    }, 30000)) << "no live view";

    // F8 as a user presses it.
    testenv::xdotool(screen->name(), {"windowfocus", std::to_string(window->id)});
    testenv::xdotool(screen->name(), {"key", "F8"});
    char today[16];
    const std::time_t now = std::time(nullptr);
    std::strftime(today, sizeof today, "%Y-%m-%d", std::localtime(&now));
    const std::string saved = captures + "/cell-" + today + "-0001.tif";
    ASSERT_TRUE(waitFor([&] { return std::filesystem::exists(saved) && managerReady(block); }, 30000))
        << "no file " << saved << "\n" << log();
    // The folder was made for this capture: the manager says so, and the user takes note.
    ASSERT_TRUE(waitFor([&] { return log().find(captures + " was created.") != std::string::npos; }, 10000)) << log();
    EXPECT_TRUE(closeMessageBox());
    // The controller's still, as the camera left it in the block.
    transfer::tagEXIFINFO info{};
    ASSERT_TRUE(block.GetField(transfer::kFieldImageInfo, &info));
    const auto layout = transfer::ReadImageLayout(block);
    ASSERT_TRUE(layout);
    const uint8_t* still = block.GetDataPointer();

    // The outside tools read its size, depth and the information the controller sent.
    std::string output;
    ASSERT_EQ(managertest::RunTool("tiffinfo", {saved}, output), 0);
    EXPECT_NE(output.find("Image Width: " + std::to_string(layout->header.biWidth) +
                          " Image Length: " + std::to_string(layout->rows)),
              std::string::npos)
        << output;
    EXPECT_NE(output.find("Bits/Sample: 8"), std::string::npos);
    EXPECT_NE(output.find("Samples/Pixel: 3"), std::string::npos);
    EXPECT_EQ(output.find("Warning"), std::string::npos) << output;
    output.clear();
    ASSERT_EQ(managertest::RunTool("exiftool", {"-s", "-Model", "-DateTimeOriginal", saved}, output), 0);
    EXPECT_NE(output.find("Model                           : Xalo"), std::string::npos) << output;
    EXPECT_NE(output.find(std::string("DateTimeOriginal                : ") + info.dateTimeOriginal), std::string::npos)
        << output;
    output.clear();
    ASSERT_EQ(managertest::RunTool("exiftool", {"-s", "-n", "-ExposureTime", saved}, output), 0);
    const size_t colon = output.find(':');
    ASSERT_NE(colon, std::string::npos) << output;
    ASSERT_NE(info.exposureTime.denominator, 0u);
    EXPECT_NEAR(std::stod(output.substr(colon + 1)),
                double(info.exposureTime.numerator) / double(info.exposureTime.denominator), 1e-6)
        << output;

    // Its pixels are the camera's still.
    uint32_t width = 0, height = 0;
    const std::vector<uint8_t> file = tiffPixels(saved, width, height);
    ASSERT_EQ(width, uint32_t(layout->header.biWidth));
    ASSERT_EQ(height, layout->rows);
    const size_t stride = (layout->rowBytes + 3) / 4 * 4 * layout->rows <= layout->header.biSizeImage
                              ? (layout->rowBytes + 3) / 4 * 4
                              : layout->rowBytes;
    size_t different = 0;
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x)
            for (int c = 0; c < 3; ++c)
                different += file[(size_t(y) * width + x) * 3 + size_t(c)] != still[size_t(y) * stride + x * 3 + size_t(2 - c)];
    EXPECT_EQ(different, 0u);

    // And the manager's window shows it: a piece of the picture is on the screen as it is.
    std::optional<testenv::TopWindow> manager;
    ASSERT_TRUE(waitFor([&] { return (manager = managerWindow(false)).has_value(); }, 10000));
    bool shown = false;
    for (int attempt = 0; attempt < 20 && !shown; ++attempt) {
        const auto shot = testenv::takeScreenshot(screen->name(), home + "/screen.xwd");
        ASSERT_TRUE(shot);
        auto pixel = [&](uint32_t x, uint32_t y) {
            const uint8_t* p = &file[(size_t(y) * width + x) * 3];
            return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
        };
        for (int y = manager->y; y < manager->y + manager->height - 64 && !shown; ++y) {
            for (int x = manager->x; x < manager->x + manager->width - 64 && !shown; ++x) {
                if (shot->at(x, y) != pixel(0, 0) || shot->at(x + 1, y) != pixel(1, 0)) continue;
                bool same = true;
                for (uint32_t dy = 0; dy < 64 && same; ++dy)
                    for (uint32_t dx = 0; dx < 64 && same; ++dx) same = shot->at(x + int(dx), y + int(dy)) == pixel(dx, dy);
                shown = same;
            }
        }
        if (!shown) std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
    EXPECT_TRUE(shown) << "the captured picture is not in the manager's window";

    // Both close as a user closes them; nothing of them stays behind.
    ASSERT_TRUE(testenv::sendDeleteWindow(screen->name(), manager->id));
    EXPECT_TRUE(waitFor([&] { return !std::filesystem::exists(instanceSocket()); }, 20000)) << log();
    uint8_t flags = 0;
    block.GetField(transfer::kFieldFlags, &flags);
    EXPECT_EQ(flags & transfer::kFlagImageManager, 0);
    block.Close();
    ASSERT_TRUE(testenv::sendDeleteWindow(screen->name(), window->id));
    EXPECT_EQ(0, controller->wait(20000));
    EXPECT_EQ(platform::profileString("Recent File List", "File1", "", home + "/zephmanager.ini"), saved);
    std::string objectPrefix = platform::sharedObjectName("X");
    objectPrefix.pop_back();
    for (const auto& entry : std::filesystem::directory_iterator("/dev/shm"))
        EXPECT_NE(0u, entry.path().filename().string().rfind(objectPrefix, 0)) << entry.path();
}

TEST_F(ManagerOnXvfb, ALaterStartHandsItsFileToTheFirstAndNeverHangsOnADeadOne) {
    const std::string picture = home + "/picture one.tif";
    {
        manager::CLeadImage image;
        const auto pattern = managertest::MakeBlockImage(40, 30);
        ASSERT_TRUE(image.CreateFromDib(&pattern.header, nullptr));
        ASSERT_TRUE(image.Save(picture, manager::kFormatTiff, 24, 2));
    }
    // A socket left behind by a manager that died: the next start takes the name over.
    {
        const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::snprintf(address.sun_path, sizeof address.sun_path, "%s", instanceSocket().c_str());
        ASSERT_EQ(0, bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address));
        close(fd);
    }
    ChildProcess* first = start("ZephManager", "", home + "/first-errors.txt");
    ASSERT_TRUE(waitFor([&] { return managerReady(block); }, 20000)) << testenv::readFile(home + "/first-errors.txt") << log();

    // The later start's path, in quotes, opens in the first; the later one ends.
    ChildProcess* second = start("ZephManager", "'\"" + picture + "\"'", home + "/second-errors.txt");
    EXPECT_EQ(0, second->wait(15000));
    EXPECT_TRUE(stillRunning(first->pid())) << "the first manager ended";

    // A first manager that does not answer (stopped): the later start gives up within its bound.
    first->kill(SIGSTOP);
    const auto stopped = Clock::now();
    ChildProcess* third = start("ZephManager", "'" + picture + "'", home + "/third-errors.txt");
    EXPECT_EQ(1, third->wait(30000));
    EXPECT_LT(Clock::now() - stopped, std::chrono::seconds(20));
    EXPECT_NE(log().find("did not answer in time"), std::string::npos);
    first->kill(SIGCONT);

    // Closed by a signal as by its close command: the opened file is in its recent list.
    first->kill(SIGTERM);
    EXPECT_EQ(0, first->wait(20000));
    EXPECT_EQ(platform::profileString("Recent File List", "File1", "", home + "/zephmanager.ini"), picture);
}

// The manager saving onto a disk of its own (a small file system in a mount namespace, where a
// shell runs it and carries out the test's requests to fill, free, protect and release the disk)
// for a controller that the test plays over the block.
class ManagerOnASmallDisk : public ManagerOnXvfb {
protected:
    void SetUp() override {
        ManagerOnXvfb::SetUp();
        if (HasFatalFailure()) return;
        disk = home + "/disk";
        std::filesystem::create_directory(disk);
        requests = home + "/requests";
        ASSERT_EQ(0, mkfifo(requests.c_str(), 0600));
        writeAutoSave(disk, "f", 0, 1, false);
        const std::string script =
            "mount -t tmpfs -o size=262144 tmpfs '" + disk + "' || exit 97\n"
            "'" + testenv::binFolder() + "/ZephManager' 2>'" + home + "/manager-errors.txt' &\n"
            "manager=$!\n"
            "while read request < '" + requests + "'; do\n"
            "  case \"$request\" in\n"
            "    fill) cat /dev/zero > '" + disk + "/filler' 2>/dev/null ;;\n"
            "    free) rm -f '" + disk + "/filler' ;;\n"
            "    protect) mount -o remount,ro '" + disk + "' ;;\n"
            "    release) mount -o remount,rw '" + disk + "' ;;\n"
            "    quit) kill -TERM $manager; break ;;\n"
            "  esac\n"
            "  echo \"$request\" >> '" + home + "/done'\n"
            "done\n"
            "wait $manager\n";
        ChildProcess::Options o = options();
        shell = ChildProcess::start("unshare", {"--user", "--map-root-user", "--mount", "/bin/sh", "-c", script}, o);
        ASSERT_NE(shell, nullptr);
        const bool ready = waitFor([&] { return managerReady(block) || !stillRunning(shell->pid()); }, 20000);
        if (!stillRunning(shell->pid()) && shell->wait(1000) == 97) {
            GTEST_SKIP() << "no mount namespace for a small disk";
        }
        ASSERT_TRUE(ready) << testenv::readFile(home + "/manager-errors.txt") << log();
    }
    void TearDown() override {
        if (shell && stillRunning(shell->pid())) {
            request("quit");
            EXPECT_EQ(0, shell->wait(20000)) << log() << testenv::readFile(home + "/manager-errors.txt");
        }
        shell.reset();
        ManagerOnXvfb::TearDown();
    }
    // One request to the shell, carried out before this returns.
    void request(const std::string& what) {
        const size_t before = testenv::readFile(home + "/done").size();
        std::ofstream(requests) << what << "\n";
        if (what != "quit") {
            ASSERT_TRUE(waitFor([&] { return testenv::readFile(home + "/done").size() > before; }, 10000)) << what;
        }
    }
    // The disk as the manager sees it.
    std::string onDisk(const std::string& name) { return "/proc/" + std::to_string(shell->pid()) + "/root" + disk + "/" + name; }
    // A capture handed over as the controller does; the status the manager answers.
    uint8_t capture(uint8_t command, const managertest::BlockImage& image) {
        EXPECT_TRUE(transfer::WriteImage(block, image.header, image.pixels.data()));
        const auto info = managertest::SampleImageInfo();
        block.SetField(transfer::kFieldImageInfo, &info);
        const auto started = Clock::now();
        EXPECT_EQ(transfer::SendReaderCommand(block, command, false, transfer::kAckTimeoutMs),
                  transfer::SendResult::Acknowledged);
        EXPECT_LT(Clock::now() - started, std::chrono::milliseconds(transfer::kAckTimeoutMs));
        uint8_t status = 0xFF;
        block.GetField(transfer::kFieldReaderStatus, &status);
        return status;
    }
    int savedFiles() {
        int count = 0;
        for (const auto& entry : std::filesystem::directory_iterator(onDisk("")))
            count += entry.path().extension() == ".tif";
        return count;
    }

    std::string disk, requests;
    std::unique_ptr<ChildProcess> shell;
};

TEST_F(ManagerOnASmallDisk, FullAndProtectedDisksAreToldToBothSidesAndLaterCapturesStillWork) {
    const auto image = managertest::MakeBlockImage(64, 48);
    ASSERT_EQ(capture(3, image), 0) << log();
    const std::string first = onDisk("f-1.tif");
    ASSERT_TRUE(std::filesystem::exists(first)) << log();
    const std::string firstBytes = testenv::readFile(first);

    // What the block holds cannot be trusted: refused, logged, nothing written.
    transfer::SharedBitmapInfoHeader huge = image.header;
    huge.biWidth = 8000, huge.biHeight = -8000;
    block.SetField(transfer::kFieldBitmapInfo, &huge);
    EXPECT_EQ(transfer::SendReaderCommand(block, 4, false, transfer::kAckTimeoutMs), transfer::SendResult::Acknowledged);
    uint8_t status = 0;
    block.GetField(transfer::kFieldReaderStatus, &status);
    EXPECT_EQ(status, transfer::kStatusManagerFailed);
    EXPECT_NE(log().find("does not describe an image"), std::string::npos);
    EXPECT_EQ(savedFiles(), 1);

    // A full disk: the controller hears of it in time, the user is told, the saved file stays.
    request("fill");
    EXPECT_EQ(capture(4, image), transfer::kStatusManagerFailed);
    EXPECT_TRUE(waitFor([&] { return log().find("message shown: Insufficient disk space") != std::string::npos; }, 10000))
        << log();
    EXPECT_TRUE(closeMessageBox());
    EXPECT_EQ(testenv::readFile(first), firstBytes);
    EXPECT_EQ(savedFiles(), 1);
    request("free");
    EXPECT_EQ(capture(4, image), 0) << log();
    EXPECT_EQ(savedFiles(), 2);

    // A write-protected disk, then writable again.
    request("protect");
    EXPECT_EQ(capture(4, image), transfer::kStatusManagerFailed);
    EXPECT_TRUE(waitFor([&] { return log().find("is write-protected") != std::string::npos; }, 10000)) << log();
    EXPECT_TRUE(closeMessageBox());
    request("release");
    EXPECT_EQ(capture(4, image), 0) << log();
    EXPECT_EQ(savedFiles(), 3);
    EXPECT_EQ(testenv::readFile(first), firstBytes);
    if (HasFailure()) ADD_FAILURE() << log();
}

}  // namespace
