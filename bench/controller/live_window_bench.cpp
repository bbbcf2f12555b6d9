// Live view in the controller's window against the camera's live path alone, in one run, on the
// board simulator at the live size the window asks for.
//
// BM_LivePathAlone: the camera manager's live frames when every frame is acknowledged at once
// (the live-view thread's hand-over paused), frames per second.
// BM_LiveWindow: frames per second painted in the main window (offscreen platform), the ratio to
// the path alone measured just before, and the process's resident memory during live view.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <QApplication>
#include <QElapsedTimer>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "bench/support/run_order.h"
#include "controller/core/model_helper.h"
#include "controller/program/main_window.h"
#include "controller/support/controller_log.h"
#include "platform/profile.h"

namespace {

using namespace controller;
using namespace controller::program;

// Counting time in MeasureFps, after its half second of settling. At 30 frames a second about 90
// frames are counted, so one frame more or less moves the result by about 1 %.
constexpr int kMeasureMs = 3000;
// Shared by the two benchmarks: RunLive stores the rate here when the window does not draw, and
// divides by it when it does. BM_LivePathAlone therefore has to run first; if a filter leaves it
// out, this stays 0 and ratio_to_path is reported as 0.
double g_pathAloneFps = 0;

// Needs two slots because it also clears the second, and 7 bytes a slot for the six characters of
// the name and its terminator; with less room it reports no camera.
int EnumerateSimulator(char** names, int count, int size) {
    if (count < 2 || size < 7) return 0;
    std::snprintf(names[0], size_t(size), "Xalo:1");
    names[1][0] = '\0';
    return 1;
}

// A line such as "VmRSS:   204800 kB" gives 200: stod skips the blanks after the colon and stops
// before the unit. Without such a line the result is 0.
double ResidentMegabytes() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
    return 0;
}

struct Session {
    std::string home;
    ControllerSession session;
    Session() {
        // The process id keeps two bench processes running at once out of each other's folder; the
        // sessions of one process reuse the same path, one after the other.
        home = (std::filesystem::temp_directory_path() / ("zeph-live-bench-" + std::to_string(getpid()))).string();
        std::filesystem::create_directories(home);
        const std::string ini = home + "/Camstack.ini";
        platform::writeProfileString("VirtualCamera", "EnumMode", "2", ini);
        platform::writeProfileString("VirtualCamera", "Name0", "CCameraBoardZephSimulator:Xalo", ini);
        setenv("ZEPH_HOME", home.c_str(), 1);
        controller::InitLog(home + "/XaloController.ini");
        ResetCameraEnumeration(&EnumerateSimulator);
        session.programFolder = home;
        session.cameraName = "Xalo:1";
        session.cameraIniFile = home + "/XaloController.ini";
        session.settingsCamera = {"Xalo:1", false, false};
        app::LoadSettings(session.store, session.cameraIniFile, 0, session.settingsCamera);
    }
    ~Session() {
        ResetCameraEnumeration();
        // With the error code a folder that cannot be removed is ignored instead of throwing out
        // of the destructor.
        std::error_code ignored;
        std::filesystem::remove_all(home, ignored);
    }
    // Separate from the constructor because the manager's host is the window, which is itself
    // built from this session. The context carries addresses of the window and of session members,
    // so both have to stay in place while the manager uses them.
    void CreateManager(MainWindow& window) {
        CameraManagerContext context;
        context.host = &window;
        context.sharedMemory = &session.sharedMemory;
        context.liveEvents = &session.liveEvents;
        context.settings = &session.captureSettings;
        context.programFolder = home;
        session.manager = CreateCameraManager("Xalo:1", context);
    }
};

// Frames counted by `frames` over the measuring time, with the event loop running.
template <class Count>
double MeasureFps(Count frames) {
    QElapsedTimer settle;
    // Half a second passes uncounted, so the switch the caller has just made does not fall into
    // the measured time.
    settle.start();
    while (settle.elapsed() < 500) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    const uint64_t before = frames();
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < kMeasureMs) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    // Divides by the time that really passed, as the last round of events can overrun the limit:
    // 90 frames in 3010 ms give 29.9.
    return double(frames() - before) * 1000.0 / double(timer.elapsed());
}

void RunLive(benchmark::State& state, bool windowDraws) {
    Session bench;
    MainWindow window(bench.session);
    bench.CreateManager(window);
    window.show();
    if (!bench.session.manager || !window.StartLiveView()) {
        state.SkipWithError("live view did not start on the simulator");
        return;
    }
    // The largest live size: the full display mode's 1360 x 1024.
    CCameraManager& manager = *bench.session.manager;
    // The size changes only with the hand-over paused and live view off; the new width and height
    // are in liveSide before frames start again.
    window.PauseHandOver(true);
    manager.SwitchLiveView(0);
    const bool large = manager.SetLiveImageSize(1360, 1024) != 0;
    int32_t width = 0, height = 0;
    // Read back rather than assumed: if the large size is refused, the run goes on at the size the
    // camera reports, and large_size_refused marks the result.
    manager.GetLiveImageSize(&width, &height);
    bench.session.liveSide.liveWidth = width;
    bench.session.liveSide.liveHeight = height;
    manager.SwitchLiveView(1);
    window.PauseHandOver(false);
    if (!large) state.counters["large_size_refused"] = 1;
    for (auto _ : state) {
        if (windowDraws) {
            const double fps = MeasureFps([&] { return window.LiveView()->FramesPainted(); });
            state.counters["fps"] = fps;
            state.counters["ratio_to_path"] = g_pathAloneFps > 0 ? fps / g_pathAloneFps : 0;
            state.counters["rss_MB"] = ResidentMegabytes();
        } else {
            // With the hand-over paused the window gets no share of the work, so the frame counter
            // shows the camera path's own rate.
            window.PauseHandOver(true);
            g_pathAloneFps = MeasureFps([&] { return uint64_t(bench.session.liveSide.frameCount.load()); });
            state.counters["fps"] = g_pathAloneFps;
            window.PauseHandOver(false);
        }
    }
    state.counters["live_width"] = width;
    state.counters["live_height"] = height;
    window.close();
    // The manager goes while its host, the window, still exists; the locals would otherwise be
    // destroyed window first.
    bench.session.manager.reset();
}

void BM_LivePathAlone(benchmark::State& state) {
    zephbench::MarkRunOrder(state);
    RunLive(state, false);
}
void BM_LiveWindow(benchmark::State& state) {
    zephbench::MarkRunOrder(state);
    RunLive(state, true);
}

// One iteration each, since MeasureFps does its own timing. The results are the counters; the
// reported time is just the settling and counting time.
BENCHMARK(BM_LivePathAlone)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LiveWindow)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    // The last argument 0 leaves a platform already set in the environment in force. It has to
    // come before QApplication, which picks the platform when it is constructed.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
