// The camera's frame paths against memcpy of the image they deliver, as a user runs the camera
// (no plug-in: the folder the camera looks in holds none).
//
// live_frame: a full-size live frame (1360 x 1024, 32-bit colour, two transfers) from the board's
// data completions through the camera's processing (copy, software tone table, orientation, auto
// exposure) into the caller's buffer, handed over from the report thread; as the camera runs it
// (its tone table shared out to the band workers) and with the band workers limited to none,
// beside a memcpy of the frame on one thread and in bands on the band workers. live_copy: the
// copy alone (hardware tone table, no orientation, manual exposure). still_capture: the largest
// still (4080 x 3072 from twelve transfers) from the exposure's end to report 3. The board is the
// simulator on a clock that never moves, so it draws nothing: the completions come from the
// benchmark and only the camera's own work is timed. Every figure carries the whole process's
// processor time.
// BM_LiveRate: frames per second the whole live path sustains when the simulator's frame time is
// 0 (simulator drawing included), at 680 x 512 and at the largest live size, and the frame
// buffers the camera holds meanwhile.
#include <benchmark/benchmark.h>
#include <stdio.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_files.h"
#include "bench/support/bench_main.h"
#include "bench/support/run_order.h"
#include "board/sim/sim_clock.h"
#include "camera/models/camera_timer.h"
#include "camera/models/camera_xalo.h"
#include "imaging/cpu/band_workers.h"
#include "platform/profile.h"

namespace {

// A clock on which every wait ends at once: the simulator's frame time becomes 0.
class ZeroTimeClock final : public CSimClock {
public:
    uint32_t NowMs() override {
        return static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                         std::chrono::steady_clock::now().time_since_epoch())
                                         .count());
    }
    bool WaitFor(uint32_t, const std::function<bool()>& done) override {
        std::this_thread::yield();
        return done();
    }
    void Notify() override {}
    void BusyWaitUs(uint32_t) override {}
};

class BenchCamera final : public CCameraXalo {
public:
    using CCameraXalo::CCameraXalo;
    void BoardMessage(uint32_t message) { CameraBoardCallback(message, 0, 0, nullptr, nullptr); }
    // The head marks the second half of a two-part live frame in its first pixel.
    void MarkSecondHalf() { m_transferBuffer[TypeGeometry(2).packetBytes + 3] = 128; }
};

// Counts reports; for report 2 hands the next of two buffers back, as an application does.
struct Application {
    std::mutex mutex;
    std::condition_variable changed;
    uint64_t frames = 0;
    uint64_t stills = 0;
    uint64_t initialised = 0;
    CCameraZeph* camera = nullptr;
    std::vector<uint8_t> buffers[2];

    static void Callback(void*, tagCAM_CALLBACK_ID id, uint32_t, intptr_t, tagCAM_ERROR error, void* user) {
        auto* self = static_cast<Application*>(user);
        std::lock_guard lock(self->mutex);
        if (error != CAM_ERROR_NONE) fprintf(stderr, "report %d with error %d\n", id, error);
        if (id == CAM_CB_LV_FRAME_READY) {
            ++self->frames;
            self->camera->ContinueLVMovie(0, self->buffers[self->frames % 2].data());
        } else if (id == CAM_CB_SIA_CAPTURE_COMPLETE) {
            ++self->stills;
        } else if (id == CAM_CB_INIT_COMPLETE) {
            ++self->initialised;
        }
        self->changed.notify_all();
    }
    bool WaitFor(uint64_t Application::*counter, uint64_t count) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(10), [&] { return this->*counter >= count; });
    }
};

std::string SettingsFolder() {
    static const std::string folder = [] {
        const std::string path = benchfiles::ScratchFolder();
        platform::writeProfileString("VirtualCamera", "EnumMode", "2", path + "/Camstack.ini");
        platform::writeProfileString("Simulator", "Effect", "0", path + "/Camstack.ini");
        return path;
    }();
    return folder;
}

std::unique_ptr<BenchCamera> ReadyCamera(Application& app, std::shared_ptr<CSimClock> clock) {
    CameraZephEnvironment environment;
    environment.settingsFolder = SettingsFolder();
    environment.simulatorClock = std::move(clock);
    environment.settleMs = 0;
    auto camera = std::make_unique<BenchCamera>(CCameraXalo::kTransferBufferBytes, environment);
    app.camera = camera.get();
    if (!camera->InitializeCamera(0, nullptr) || !camera->RegisterCallback(&Application::Callback, &app) ||
        !camera->InitCamera(0, reinterpret_cast<void*>(intptr_t{1})) || !app.WaitFor(&Application::initialised, 1)) {
        return nullptr;
    }
    return camera;
}

void LiveFrame(benchmark::State& state, bool processing) {
    zephbench::MarkRunOrder(state);
    Application app;
    auto camera = ReadyCamera(app, std::make_shared<CManualSimClock>());
    if (!camera || !camera->SetLVImageSize(1, 1360, 1024) ||
        !camera->SetEXPMode(1, processing ? CAM_EXP_AUTO_SFL : CAM_EXP_MANUAL) ||
        !camera->SetIPOrientation(1, processing ? CAM_IP_ORIENT_ROTATE180 : CAM_IP_ORIENT_NONE, 0)) {
        state.SkipWithError("camera not ready");
        return;
    }
    const size_t bytes = size_t(1360) * 1024 * 4;
    app.buffers[0].assign(bytes, 0);
    app.buffers[1].assign(bytes, 0);
    camera->StartLVMovie(0, app.buffers[0].data());
    // The next frame is requested once the report thread has handed the buffer back.
    const auto requested = [&] {
        for (int i = 0; i < 1000000 && camera->LiveState() != E_LV_REQUESTED; ++i) std::this_thread::yield();
        return camera->LiveState() == E_LV_REQUESTED;
    };
    for (auto _ : state) {
        const uint64_t next = app.frames + 1;
        if (!requested()) {
            state.SkipWithError("live view not running");
            break;
        }
        camera->BoardMessage(YUL_MSG_PACKET_DONE);
        camera->MarkSecondHalf();
        camera->BoardMessage(YUL_MSG_PACKET_DONE);
        if (!app.WaitFor(&Application::frames, next)) {
            state.SkipWithError("no frame");
            break;
        }
    }
    camera->StopLVMovie(1);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
}

void BM_StillCapture(benchmark::State& state) {
    zephbench::MarkRunOrder(state);
    Application app;
    auto camera = ReadyCamera(app, std::make_shared<CManualSimClock>());
    if (!camera || !camera->SetSIAImageSize(1, 4080, 3072)) {
        state.SkipWithError("camera not ready");
        return;
    }
    const size_t bytes = size_t(4080) * 3 * 3072;
    std::vector<uint8_t> destination(bytes);
    for (auto _ : state) {
        const uint64_t next = app.stills + 1;
        camera->CaptureSIA(0, destination.data());
        camera->BoardMessage(3);  // the shifted exposure is complete
        for (int part = 0; part < 12; ++part) camera->BoardMessage(YUL_MSG_PACKET_DONE);
        if (!app.WaitFor(&Application::stills, next)) {
            state.SkipWithError("no still");
            break;
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
}

// The yardsticks: `bytes` copied by memcpy on one thread, or in bands of rows on the band workers
// (as many as the camera's processing uses), from one buffer into another.
void Copy(benchmark::State& state, size_t bytes, int64_t rows, bool inBands) {
    zephbench::MarkRunOrder(state);
    std::vector<uint8_t> source(bytes, 7), destination(bytes);
    const size_t row = bytes / size_t(rows);
    const int64_t bands = imaging::bandsFor(rows, int64_t(bytes / 4));
    for (auto _ : state) {
        if (inBands) {
            imaging::forRowBands(rows, bands, [&](int64_t, int64_t first, int64_t end) {
                std::memcpy(destination.data() + size_t(first) * row, source.data() + size_t(first) * row,
                            size_t(end - first) * row);
            });
        } else {
            std::memcpy(destination.data(), source.data(), bytes);
        }
        benchmark::DoNotOptimize(destination.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
}

// The camera's processing with its band workers limited to none: the one-thread figure.
class OneThread {
public:
    OneThread() : m_helpers(imaging::bandThreads() - 1) { imaging::setBandHelpers(0); }
    ~OneThread() { imaging::setBandHelpers(m_helpers); }
    OneThread(const OneThread&) = delete;
    OneThread& operator=(const OneThread&) = delete;

private:
    int64_t m_helpers;
};

void BM_LiveRate(benchmark::State& state) {
    zephbench::MarkRunOrder(state);
    Application app;
    auto camera = ReadyCamera(app, std::make_shared<ZeroTimeClock>());
    // Argument: the live width, 680 (one transfer a frame) or 1360 (the largest, two transfers).
    const int32_t width = static_cast<int32_t>(state.range(0));
    const int32_t height = width * 1024 / 1360;
    if (!camera || !camera->SetLVImageSize(1, width, height)) {
        state.SkipWithError("camera not ready");
        return;
    }
    const size_t bytes = size_t(width) * size_t(height) * 4;
    app.buffers[0].assign(bytes, 0);
    app.buffers[1].assign(bytes, 0);
    camera->StartLVMovie(0, app.buffers[0].data());
    app.WaitFor(&Application::frames, 2);
    size_t held = 0;
    for (auto _ : state) {
        const uint64_t before = app.frames;
        const auto start = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.counters["fps"] = double(app.frames - before) / seconds;
        held = camera->HeldBufferBytes();
    }
    camera->StopLVMovie(1);
    state.counters["held_frames"] = double(held) / double(bytes);
    state.counters["held_MB"] = double(held) / 1e6;
}

// Names read "<topic>/<ours|one_thread|memcpy|memcpy_bands>" so that bench/ratios.py pairs them;
// every figure carries the whole process's processor time beside the wall time.
void Register() {
    constexpr size_t kLiveBytes = size_t(1360) * 1024 * 4, kStillBytes = size_t(4080) * 3 * 3072;
    const auto add = [](const std::string& name, std::function<void(benchmark::State&)> body) {
        return benchmark::RegisterBenchmark(name.c_str(), std::move(body))
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime()
            ->MeasureProcessCPUTime();
    };
    // The whole processing (software tone table, orientation, auto exposure).
    add("live_frame/ours", [](benchmark::State& state) { LiveFrame(state, true); });
    add("live_frame/one_thread", [](benchmark::State& state) {
        OneThread one;
        LiveFrame(state, true);
    });
    add("live_frame/memcpy", [](benchmark::State& state) { Copy(state, kLiveBytes, 1024, false); });
    add("live_frame/memcpy_bands", [](benchmark::State& state) { Copy(state, kLiveBytes, 1024, true); });
    // The copy with the camera's hardware tone table, no orientation and manual exposure.
    add("live_copy/ours", [](benchmark::State& state) { LiveFrame(state, false); });
    add("live_copy/memcpy", [](benchmark::State& state) { Copy(state, kLiveBytes, 1024, false); });
    add("still_capture/ours", BM_StillCapture);
    add("still_capture/memcpy", [](benchmark::State& state) { Copy(state, kStillBytes, 3072, false); });
}

}  // namespace

BENCHMARK(BM_LiveRate)->Arg(680)->Arg(1360)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv) {
    Register();
    return zephbench::runBenchmarks(argc, argv);
}
