// The image manager's end of the main road, timed beside yardsticks of the same bytes in the
// same run:
// - capture/handover: a 4080 x 3072 24-bit still of the simulated camera, from the moment the
//   camera's image is in the block until the real ZephManager (offscreen) has opened it as a
//   document and acknowledged; capture_ms counts from the capture command on. Yardstick: two
//   memcpy of the image (capture/memcpy2).
// - autosave/<tiff|jpeg>/ours: the manager's automatic save of that still (EXIF TIFF; EXIF JPEG
//   at quality value 2) against autosave/<tiff|jpeg>/bare, libtiff or libjpeg-turbo writing the
//   same pixels.
// - start/<manager|controller>: from the program's start to its window shown and its flag set in
//   the block (the manager announces itself once its window is up; the controller once its window
//   has opened the camera).
// Run with --benchmark_repetitions=N --benchmark_enable_random_interleaving=true and pair with
// bench/ratios.py.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

#include "bench/bare_codecs.h"
#include "bench/bench_files.h"
#include "bench/capture_host.h"
#include "controller/core/camera_manager.h"
#include "manager/image/file_formats.h"
#include "manager/program/core/capture_image.h"
#include "manager/program/core/manager_app.h"
#include "platform/paths.h"
#include "platform/kernel_objects.h"
#include "platform/profile.h"
#include "platform/ticks.h"
#include "transfer/image_layout.h"

// Passed on to posix_spawn, so the started programs see the variables that isolate() and
// makeHome() have set.
extern char** environ;

namespace {

constexpr int kWidth = 4080, kHeight = 3072;
// 4080 x 3072 x 3 = 37,601,280 bytes. A row is 12,240 bytes, a multiple of four, so the image has
// no row padding.
constexpr size_t kImageBytes = size_t(kWidth) * kHeight * 3;

using benchcapture::nowNs;

// Every run's named objects and sockets apart from any program running on the machine.
void isolate(const std::string& tag) {
    // The process id separates concurrent benchmark processes and the counter separates calls
    // within one, giving for example "bench1234_capture1_". Call this before starting a program or
    // opening the shared block, because both sides must work under the same prefix to meet.
    static int runs = 0;
    const std::string prefix = "bench" + std::to_string(getpid()) + "_" + tag + std::to_string(++runs) + "_";
    setenv("ZEPH_OBJECT_PREFIX", prefix.c_str(), 1);
    const std::string runtime = benchfiles::ScratchFolder() + "/runtime";
    std::filesystem::create_directories(runtime);
    // A runtime directory is expected to be open to its owner alone; this replaces whatever
    // permissions the folder had.
    std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
}

// Gives each call a new settings folder, such as "mstart1" and then "mstart2", so that settings
// saved by one started program do not reach the next. The ini files have to be complete before the
// program is spawned, since it reads them as it starts.
std::string makeHome(const std::string& tag) {
    static int homes = 0;
    const std::string home = benchfiles::ScratchFolder() + "/" + tag + std::to_string(++homes);
    std::filesystem::create_directories(home);
    const std::string ini = home + "/Camstack.ini";
    platform::writeProfileString("VirtualCamera", "EnumMode", "2", ini);
    platform::writeProfileString("VirtualCamera", "Name0", "CCameraBoardZephSimulator:Xalo", ini);
    platform::writeProfileString("Simulator", "Effect", "0", ini);
    // No start-up warning about the offscreen screen's size or depth waits for an answer.
    for (const char* section : {"ScreenSizeMessage", "ScreenBitsMessage"})
        platform::writeProfileString(section, "Restore", "FALSE", home + "/XaloController.ini");
    setenv("ZEPH_HOME", home.c_str(), 1);
    return home;
}

pid_t spawn(const std::vector<std::string>& args) {
    // The array points into the strings of args, which live until the call returns, and ends with
    // the null pointer posix_spawn requires. argv[0] must be a path, as PATH is not searched. A
    // failed start gives -1, which endProcess() knows to leave alone.
    std::vector<char*> argv;
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    return posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) == 0 ? pid : -1;
}

// Polls until one of the bits in flag is set or boundMs has passed. The started program may not
// have created the block yet, so Open is retried until it succeeds; after that the attachment is
// kept and only the flags are read again. The function does not watch the process, so a program
// that fails to start costs the full waiting time.
bool flagSet(uint8_t flag, int boundMs) {
    const int64_t end = nowNs() + int64_t(boundMs) * 1'000'000;
    transfer::CZephSharedMemory block;
    while (nowNs() < end) {
        uint8_t flags = 0;
        if ((block.IsAttached() || block.Open()) && block.GetField(transfer::kFieldFlags, &flags) && (flags & flag))
            return true;
        // Sets the resolution of the start times: a flag may be noticed about a millisecond late.
        platform::sleepMs(1);
    }
    return false;
}

// Ends a program of this run and removes whatever named object it left behind.
void endProcess(pid_t pid) {
    // The test matters beyond skipping work: kill with -1 would signal all processes this user may
    // signal.
    if (pid > 0) {
        kill(pid, SIGTERM);
        bool ended = false;
        // Up to 2000 waits of 5 ms, about ten seconds, for an orderly exit before SIGKILL. waitpid
        // gives 0 while the child still runs and its pid once it has been collected, so no zombie
        // remains.
        for (int i = 0; i < 2000 && !ended; ++i) {
            ended = waitpid(pid, nullptr, WNOHANG) == pid;
            if (!ended) platform::sleepMs(5);
        }
        if (!ended) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }
    // Asks for the name of an object called "X" and cuts that letter off, which leaves the prefix
    // now in force. endProcess() must therefore run before the next isolate(), or the objects of
    // the ended program would no longer match.
    std::string prefix = platform::sharedObjectName("X");
    prefix.pop_back();
    std::error_code ignored;
    // rfind with position 0 tests only whether the name starts with the prefix. The error code
    // keeps a missing folder or an already removed object from throwing.
    for (const auto& entry : std::filesystem::directory_iterator("/dev/shm", ignored))
        if (entry.path().filename().string().rfind(prefix, 0) == 0) std::filesystem::remove(entry.path(), ignored);
}

// ---- capture to document ----

BENCHMARK(benchcapture::TwoMemcpyOfTheLargestStill)->Name("capture/memcpy2")->Unit(benchmark::kMillisecond)->UseRealTime();

// This process plays the controller's part and a spawned ZephManager the receiver's, both under
// one prefix. The reported time is the hand-over alone; the span from the capture command on goes
// into a counter.
void BM_CaptureToDocument(benchmark::State& state) {
    isolate("capture");
    const std::string home = makeHome("capture");
    // The manager runs already, as it does after the first capture; each still opens a document.
    const pid_t manager = spawn({platform::executableFolder() + "/ZephManager"});
    // Waiting here keeps the manager's start out of the measurement and ensures that a receiver is
    // present for the first still.
    if (!flagSet(transfer::kFlagImageManager, 30'000)) {
        endProcess(manager);
        state.SkipWithError("the image manager did not start");
        return;
    }
    // Replaces the camera enumeration of the whole process with the simulator; the call without an
    // argument further down puts the default back.
    controller::ResetCameraEnumeration(&benchcapture::EnumerateSimulator);
    benchcapture::QuietHost host;
    transfer::CZephSharedMemory memory;
    controller::CLiveEvent events;
    controller::CaptureSettings settings;
    controller::CZephControllerView view;
    controller::CameraManagerContext context;
    // The context holds plain pointers to the locals above, so these must outlive the camera made
    // from it.
    context.host = &host;
    context.sharedMemory = &memory;
    context.liveEvents = &events;
    context.settings = &settings;
    context.programFolder = home;
    context.managerFolder = platform::executableFolder();
    auto camera = controller::CreateCameraManager("Xalo:1", context);
    // The order counts: the capture size is set only on a camera that was created and initialised,
    // and the first failure skips the rest.
    if (!camera || !camera->InitializeCamera(&view) || !camera->SetCaptureSize(kWidth, kHeight, 0)) {
        endProcess(manager);
        state.SkipWithError("the camera did not open on the simulator");
        return;
    }
    double wholeMs = 0;
    for (auto _ : state) {
        const int64_t start = nowNs();
        // A null result means success; otherwise it is the text of the failure. The hand-over
        // times in host are read only after a success.
        if (const char* failed = benchcapture::CaptureThroughReader(*camera, memory, host, kWidth, kHeight)) {
            state.SkipWithError(failed);
            break;
        }
        wholeMs += double(host.handOverEnd - start) / 1e6;
        // The clock counts nanoseconds and the library wants seconds: 50,000,000 ns becomes 0.05.
        // The counter above uses milliseconds instead, where the same span would be 50.
        state.SetIterationTime(double(host.handOverEnd - host.handOverStart) / 1e9);
    }
    // The lower bound of 1 avoids a division by zero if no pass was completed.
    state.counters["capture_ms"] = wholeMs / double(std::max<int64_t>(state.iterations(), 1));
    // The camera goes while the objects it points to, the enumeration and the manager are still
    // there.
    camera.reset();
    controller::ResetCameraEnumeration();
    endProcess(manager);
}
// The fixed count stops the library from choosing its own number of passes, each of which opens
// another large document in the manager.
BENCHMARK(BM_CaptureToDocument)->Name("capture/handover")->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(4);

// ---- automatic saving ----

class NoWindows : public manager::app::ManagerUi {
public:
    // Window opening reports success, so the save path carries on as it would with a real window.
    // The questions answer "cancel" at once, so nothing waits for a user.
    bool OpenDocumentWindow(manager::app::CImageDoc&) override { return true; }
    void CloseDocumentWindow(manager::app::CImageDoc&) override {}
    manager::app::CImageDoc* ActiveDocument() override { return nullptr; }
    void ShowMessage(const std::string&, bool) override {}
    int AskYesNoCancel(const std::string&) override { return manager::app::kCloseCancel; }
    int AskCloseMessage(const std::string&) override { return manager::app::kCloseCancel; }
    void ShowMemoryMessage(uint32_t) override {}
    void ShowPrecaptureMessage() override {}
    void ClosePrecaptureMessage() override {}
    void LeaveFullScreen() override {}
    void AddRecentFile(const std::string&) override {}
    void OpenWithOutsideProgram(const std::string&) override {}
};

// A still as the simulated camera gives one: smooth with some noise (JPEG sizes stay realistic).
const std::vector<uint8_t>& stillPixels() {
    // Built once, on the first call, and then shared by the two save benchmarks, so both encode
    // identical pixels.
    static const std::vector<uint8_t> pixels = [] {
        std::vector<uint8_t> p(kImageBytes);
        uint32_t noise = 7;
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) {
                // Unsigned overflow is the intended modulus of 2^32. The three highest bits, taken
                // by the shift by 29, give a noise of 0 to 7 that is the same in each run.
                noise = noise * 1664525u + 1013904223u;
                uint8_t* at = p.data() + (size_t(y) * kWidth + size_t(x)) * 3;
                // The cast keeps the low eight bits, so the ramp can wrap at the far edge: at x =
                // 4079, 254 + 7 = 261 is stored as 5.
                at[0] = uint8_t(x / 16 + (noise >> 29));
                at[1] = uint8_t(y / 12 + (noise >> 29));
                at[2] = uint8_t((x + y) / 28 + (noise >> 29));
            }
        return p;
    }();
    return pixels;
}

// Drives the manager's own ReceiveCapture without a window or shared block. The request is
// prepared before the loop and reused, so only receiving, saving and emptying the folder are
// timed.
void BM_AutoSave(benchmark::State& state, int formatIndex) {
    const std::string folder = benchfiles::ScratchFolder() + "/autosave" + std::to_string(formatIndex);
    std::filesystem::create_directories(folder);
    // Declared before the app, which is given a reference to it, and so destroyed after it.
    NoWindows ui;
    manager::app::ManagerFolders folders{folder, folder};
    manager::app::ManagerApp app(folders, ui);
    app.AutoSave().on = 1;
    app.AutoSave().immediate = 0;
    app.AutoSave().folder = folder;
    app.AutoSave().formatIndex = formatIndex;
    app.AutoSave().sequential = 1;
    // Describes the still as the controller would: 40-byte header, top-down rows through the
    // negative height, one plane, 24 bits and the full byte count. The size must agree with the
    // one passed to ValidateImageLayout.
    transfer::SharedBitmapInfoHeader header{40, kWidth, -kHeight, 1, 24, 0, uint32_t(kImageBytes), 72, 72, 0, 0};
    const auto layout = transfer::ValidateImageLayout(header, kImageBytes);
    manager::app::CaptureRequest request;
    request.command = transfer::kCommandImageNext;
    request.header = header;
    request.image = manager::app::ImageFromBlock(*layout, stillPixels().data(), kImageBytes);
    std::snprintf(request.imageInfo.make, sizeof request.imageInfo.make, "ARVENTO CORPORATION");
    std::snprintf(request.imageInfo.model, sizeof request.imageInfo.model, "Xalo");
    for (auto _ : state) {
        manager::app::AfterAcknowledge after;
        if (app.ReceiveCapture(request, after) != transfer::kStatusDone) {
            state.SkipWithError("the automatic save failed");
            break;
        }
        // Each pass saves into an empty folder, so files do not pile up. This clearing is inside
        // the timed loop, and BM_BareSave does the same so that the pair carries equal extra cost.
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
    }
}

void BM_BareSave(benchmark::State& state, bool jpeg) {
    const std::string folder = benchfiles::ScratchFolder() + (jpeg ? "/barejpeg" : "/baretiff");
    std::filesystem::create_directories(folder);
    for (auto _ : state) {
        // The value 2 goes through the manager's own conversion, so the bare JPEG is written at
        // the quality that the file's opening comment gives for the automatic save.
        if (jpeg) benchcodecs::BareJpegSave(folder + "/still.jpg", stillPixels(), kWidth, kHeight, manager::JpegQualityOf(2));
        else benchcodecs::BareTiffSave(folder + "/still.tif", stillPixels(), kWidth, kHeight, 8);
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
    }
}

// The last macro argument is formatIndex: 2 selects TIFF here and 1 selects JPEG below. It has to
// match the kind of file the bare partner writes.
BENCHMARK_CAPTURE(BM_AutoSave, tiff, 2)->Name("autosave/tiff/ours")->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();
BENCHMARK_CAPTURE(BM_BareSave, tiff, false)->Name("autosave/tiff/bare")->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();
BENCHMARK_CAPTURE(BM_AutoSave, jpeg, 1)->Name("autosave/jpeg/ours")->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();
BENCHMARK_CAPTURE(BM_BareSave, jpeg, true)->Name("autosave/jpeg/bare")->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();

// ---- start times ----

void BM_Start(benchmark::State& state, bool isManager) {
    // Each pass gets its own prefix and home before the clock starts. A flag left by an earlier
    // program therefore cannot be mistaken for this one's.
    for (auto _ : state) {
        isolate(isManager ? "manager" : "controller");
        makeHome(isManager ? "mstart" : "cstart");
        const int64_t start = nowNs();
        const pid_t pid = isManager ? spawn({platform::executableFolder() + "/ZephManager"})
                                    : spawn({platform::executableFolder() + "/ZephController", "-C", "Xalo:1"});
        const bool up = flagSet(isManager ? transfer::kFlagImageManager : transfer::kFlagController, 60'000);
        // Taken before endProcess(), so shutting the program down is not counted.
        state.SetIterationTime(double(nowNs() - start) / 1e9);
        endProcess(pid);
        // Tested only after the program has been ended, so a start that timed out leaves no
        // process behind either.
        if (!up) {
            state.SkipWithError("the program did not come up");
            break;
        }
    }
}
// Three passes, fixed because each one starts and ends a whole program.
BENCHMARK_CAPTURE(BM_Start, manager, true)->Name("start/manager")->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
BENCHMARK_CAPTURE(BM_Start, controller, false)->Name("start/controller")->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

}  // namespace

// The macros above register their benchmarks during static initialisation; the main function
// generated here reads the command line and runs those selected.
BENCHMARK_MAIN();
