// The camera's frame paths against one memcpy of the image they deliver.
//
// BM_LiveFrame: a full-size live frame (1360 x 1024, 32-bit colour, two transfers) from the
// board's data completions through the camera's processing (copy, software tone table,
// orientation, auto exposure) into the caller's buffer, handed over from the report thread.
// BM_StillCapture: the largest still (4080 x 3072 from twelve transfers) from the exposure's end
// to report 3. The board is the simulator on a clock that never moves, so it draws nothing: the
// completions come from the benchmark and only the camera's own work is timed.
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
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_files.h"
#include "board/sim/sim_clock.h"
#include "camera/models/camera_timer.h"
#include "camera/models/camera_xalo.h"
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

void BM_LiveFrame(benchmark::State& state) {
    Application app;
    auto camera = ReadyCamera(app, std::make_shared<CManualSimClock>());
    // Argument 1: the whole processing (software tone table, orientation, auto exposure); 0: the
    // copy with the camera's hardware tone table, no orientation and manual exposure.
    const bool processing = state.range(0) != 0;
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

void BM_Memcpy(benchmark::State& state) {
    const size_t bytes = static_cast<size_t>(state.range(0));
    std::vector<uint8_t> source(bytes, 7), destination(bytes);
    for (auto _ : state) {
        std::memcpy(destination.data(), source.data(), bytes);
        benchmark::DoNotOptimize(destination.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
}

void BM_LiveRate(benchmark::State& state) {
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

}  // namespace

BENCHMARK(BM_LiveFrame)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Memcpy)->Arg(1360 * 1024 * 4)->Arg(4080 * 3 * 3072)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StillCapture)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LiveRate)->Arg(680)->Arg(1360)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_MAIN();
