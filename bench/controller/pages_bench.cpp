// The settings pages in the live window, on the board simulator (Xalo:1, 680 x 512 live).
//
// BM_OpenSettingsBar: building the main window with its settings bar and every page, and one
// switch to each page until it is painted (milliseconds).
// BM_PageSwitchLiveRate: frames per second painted while the sheet switches between its pages ten
// times, against the same time with no switch; five interleaved rounds in one run, median ratio
// and its spread (minimum, maximum).
// BM_LevelHistogram: the level page's live histogram (histogram, minimum and maximum of the frame
// being drawn) against a memcpy of that frame, processor time of the calling thread per frame;
// five interleaved rounds, median ratio and spread.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <time.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTabWidget>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <vector>

#include "controller/core/model_helper.h"
#include "controller/program/main_window.h"
#include "controller/program/pages/settings_pages.h"
#include "controller/support/controller_log.h"
#include "platform/profile.h"

namespace {

using namespace controller;
using namespace controller::program;

// Refuses a list with fewer than two slots, as it writes to the second too, or slots under 7
// bytes, the length of the name with its terminator. The return value is the number of cameras
// named.
int EnumerateSimulator(char** names, int count, int size) {
    if (count < 2 || size < 7) return 0;
    std::snprintf(names[0], size_t(size), "Xalo:1");
    names[1][0] = '\0';
    return 1;
}

// Counts only the calling thread, so the camera's and other threads' work during live view stays
// out of the histogram figures. 1 s and 500,000,000 ns give 1500 ms.
double threadCpuMs() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

// Waits with the event loop running: the window paints on this thread, so a plain sleep would stop
// the very frames being counted. It can overrun by the last round of events.
void pump(int ms) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

struct Median {
    double median, minimum, maximum;
};
// Takes a copy, so sorting leaves the caller's values in round order. The list must not be empty.
// Five values give the third smallest as median; an even count gives the upper of the middle two.
Median summarise(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return {values[values.size() / 2], values.front(), values.back()};
}

// Used in two ways: BM_OpenSettingsBar takes only the prepared settings and builds its own
// windows, while the live benchmarks call Start for a window with a running camera.
struct Session {
    std::string home;
    ControllerSession session;
    std::unique_ptr<MainWindow> window;
    Session() {
        home = (std::filesystem::temp_directory_path() / ("zeph-pages-bench-" + std::to_string(getpid()))).string();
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
    // The window comes first because the manager needs it as host, and the manager must be in the
    // session before live view starts. False means that there is no manager or that live view did
    // not start; the destructor cleans up in either case.
    bool Start() {
        window = std::make_unique<MainWindow>(session);
        CameraManagerContext context;
        context.host = window.get();
        context.sharedMemory = &session.sharedMemory;
        context.liveEvents = &session.liveEvents;
        context.settings = &session.captureSettings;
        context.programFolder = home;
        session.manager = CreateCameraManager("Xalo:1", context);
        window->show();
        return session.manager && window->StartLiveView();
    }
    ~Session() {
        // Null when Start was never called, as in BM_OpenSettingsBar.
        if (window) window->close();
        window.reset();
        session.manager.reset();
        ResetCameraEnumeration();
        std::error_code ignored;
        std::filesystem::remove_all(home, ignored);
    }
};

void BM_OpenSettingsBar(benchmark::State& state) {
    Session bench;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        MainWindow window(bench.session);
        window.show();
        // Handles the events that showing the window has queued, so that their cost counts as
        // building and not as the first page switch.
        QCoreApplication::processEvents();
        const double built = double(timer.nsecsElapsed()) / 1e6;
        QTabWidget* sheet = window.SettingsSheet();
        QElapsedTimer switching;
        switching.start();
        for (int i = 0; i < sheet->count(); ++i) {
            sheet->setCurrentIndex(i);
            // repaint draws at once, where update would only queue the drawing, so each page's
            // painting falls inside the switching time.
            sheet->currentWidget()->repaint();
        }
        // Assigned, not summed: after five iterations the counters show the last window built,
        // while the benchmark's own time covers all of them. 24 ms of switching over 8 pages would
        // read as 3 ms a page.
        state.counters["build_ms"] = built;
        state.counters["switch_each_page_ms"] = double(switching.nsecsElapsed()) / 1e6 / sheet->count();
        state.counters["pages"] = sheet->count();
        window.close();
    }
}

void BM_PageSwitchLiveRate(benchmark::State& state) {
    Session bench;
    if (!bench.Start()) {
        state.SkipWithError("live view did not start on the simulator");
        return;
    }
    MainWindow& window = *bench.window;
    QTabWidget* sheet = window.SettingsSheet();
    // Lets the start of live view pass before the first round counts frames.
    pump(500);
    constexpr int kRoundMs = 2000, kSwitches = 10;
    std::vector<double> ratios, still, switching;
    for (auto _ : state) {
        // Each round measures calm and switching back to back and forms its own ratio, so a slow
        // drift in the machine's speed touches both halves alike.
        for (int round = 0; round < 5; ++round) {
            uint64_t before = window.LiveView()->FramesPainted();
            pump(kRoundMs);
            const double calm = double(window.LiveView()->FramesPainted() - before) * 1000.0 / kRoundMs;
            before = window.LiveView()->FramesPainted();
            QElapsedTimer timer;
            timer.start();
            for (int i = 0; i < kSwitches; ++i) {
                // Steps to the next page and wraps from the last to the first, so ten switches
                // work with any number of pages. Each page then stays for 2000 / 10 = 200 ms.
                sheet->setCurrentIndex((sheet->currentIndex() + 1) % sheet->count());
                pump(kRoundMs / kSwitches);
            }
            // The switches take time on top of the ten waits, so the rate uses the measured time:
            // 57 frames in 2100 ms are 27.1 a second, and against 30 when calm the ratio is 0.90.
            const double busy = double(window.LiveView()->FramesPainted() - before) * 1000.0 / double(timer.elapsed());
            still.push_back(calm);
            switching.push_back(busy);
            ratios.push_back(busy / calm);
        }
    }
    // The median of the rounds' ratios, which need not equal the quotient of the two median rates
    // reported beside it.
    const Median ratio = summarise(ratios);
    state.counters["fps_no_switch"] = summarise(still).median;
    state.counters["fps_switching"] = summarise(switching).median;
    state.counters["ratio_median"] = ratio.median;
    state.counters["ratio_min"] = ratio.minimum;
    state.counters["ratio_max"] = ratio.maximum;
}

void BM_LevelHistogram(benchmark::State& state) {
    Session bench;
    if (!bench.Start()) {
        state.SkipWithError("live view did not start on the simulator");
        return;
    }
    MainWindow& window = *bench.window;
    QTabWidget* sheet = window.SettingsSheet();
    // The page is found by its tab text; if no tab matches, the sheet stays on its current page.
    for (int i = 0; i < sheet->count(); ++i)
        if (sheet->tabText(i) == "Level") sheet->setCurrentIndex(i);
    pump(500);
    pages::LevelPage& level = *window.SettingsPages()->Level();
    // The frame stays still while it is measured: live view paused on its last frame.
    window.SwitchLiveViewPaused(false);
    const int32_t width = bench.session.liveSide.liveWidth, height = bench.session.liveSide.liveHeight;
    // Four bytes a pixel: 680 x 512 gives 1,392,640 bytes. The casts make the product in size_t
    // rather than in 32 bits.
    const size_t bytes = size_t(width) * size_t(height) * 4;
    // Looked up once, after the pause; the measuring loops run no events and keep reading this
    // same buffer.
    const uint8_t* frame = bench.session.liveSide.Buffer(bench.session.manager->GetLiveBufferIndex());
    // Allocated and filled before timing, so the first copies do not pay for fresh memory.
    std::vector<uint8_t> copy(bytes);
    constexpr int kFrames = 200;
    std::vector<double> ratios, histogramMs, copyMs;
    for (auto _ : state) {
        for (int round = 0; round < 5; ++round) {
            double start = threadCpuMs();
            // Processor time is read once around 200 calls and divided, which keeps the cost of
            // reading the clock out of the per-frame figure: 100 ms in all is 0.5 ms a frame.
            for (int i = 0; i < kFrames; ++i) level.DrawHistogram();
            const double histogram = (threadCpuMs() - start) / kFrames;
            start = threadCpuMs();
            for (int i = 0; i < kFrames; ++i) {
                std::memcpy(copy.data(), frame, bytes);
                // Keeps the compiler from dropping copies whose result is never read.
                benchmark::DoNotOptimize(copy.data());
            }
            const double copied = (threadCpuMs() - start) / kFrames;
            histogramMs.push_back(histogram);
            copyMs.push_back(copied);
            ratios.push_back(histogram / copied);
        }
    }
    const Median ratio = summarise(ratios);
    state.counters["histogram_cpu_ms_per_frame"] = summarise(histogramMs).median;
    state.counters["memcpy_cpu_ms_per_frame"] = summarise(copyMs).median;
    state.counters["ratio_median"] = ratio.median;
    state.counters["ratio_min"] = ratio.minimum;
    state.counters["ratio_max"] = ratio.maximum;
    state.counters["frame_width"] = width;
    state.counters["frame_height"] = height;
}

BENCHMARK(BM_OpenSettingsBar)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();
// One iteration already holds five rounds of about 4 s, so more would only lengthen the run by
// some 20 s each.
BENCHMARK(BM_PageSwitchLiveRate)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LevelHistogram)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // Has to exist before the benchmarks run, as they create widgets. It also takes Qt's own
    // options out of argc and argv before the benchmark library reads the rest.
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
