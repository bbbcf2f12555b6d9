// The board driver's data and notification paths on the simulated board.
//
// dma_frame/ours: one frame from the board's FIFO into the caller's buffer through the whole path
// (block-start interrupt, deferred call, DMA programming, the DMA engine, DMA-end interrupt,
// deferred call, request completion, overlapped completion), timed from the moment the block is
// on the board. The yardsticks move the same bytes once, just after they were drawn: memcpy, and
// copy_past_caches with the stores past the caches (and the fence) that the engine uses for blocks
// of copyPastCachesFromBytes() and more; draw_only draws the frame and moves nothing. In all of them
// the source is a frame just drawn (the FIFO holds the camera head's frame itself), the target the
// same buffer the previous round wrote, and each round touches only those two frames. The
// processor time is the whole process's per frame, for frames back to back (dma_frame) and for
// frames 20 ms apart (dma_frame_20ms), where it holds what the service threads spend watching for
// the interrupts the board announces; the references' hold the same drawing and pause.
// BM_NotificationLatency: a camera notification bit on the board to the board message at the
// caller of the board class; median and 99th percentile in microseconds.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <ctime>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "bench/support/bench_main.h"
#include "bench/support/run_order.h"
#include "board/boards/camera_board_glid.h"
#include "board/sim/test_pattern.h"
#include "driver/yulad/yulad_system.h"
#include "platform/copy_past_caches.h"
#include "platform/device.h"

namespace {

using zeph::driver::SimPciBoard;
using zeph::driver::YulAdSystem;

// The largest live frame: 2048 × 1536 samples of 16 bits.
constexpr uint32_t kLineBytes = 4096;
constexpr uint32_t kLines = 1536;
constexpr uint32_t kFrameBytes = kLineBytes * kLines;

uint32_t Ioctl(platform::DeviceHandle& handle, uint32_t code, const void* in, uint32_t bytes) {
    return platform::deviceIoControl(handle, code, in, bytes, nullptr, 0, nullptr, nullptr) ? 0 : 1;
}

// The median frame in microseconds beside the mean: on a shared machine a few frames that lost
// their processor to other work pull the mean far more than the median; the 90th percentile shows
// how often that happens.
void ReportMedian(benchmark::State& state, std::vector<double>& samples) {
    if (samples.empty()) return;
    std::sort(samples.begin(), samples.end());
    state.counters["median_us"] = samples[samples.size() / 2];
    state.counters["p90_us"] = samples[samples.size() * 9 / 10];
}

// Processor time of all the process's threads: the frame's drawing, the engine's copy, and the
// interrupt and deferred-call threads' watches.
double ProcessCpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

void DmaFrame(benchmark::State& state, int pauseMs) {
    zephbench::MarkRunOrder(state);
    YulAdSystem system;
    system.AddBoard(SimPciBoard::Options{});
    auto handle = platform::openDevice("\\\\.\\YulAd0");
    if (!handle) {
        state.SkipWithError("no device");
        return;
    }
    SimPciBoard& board = system.Board(0);
    const uint32_t region = ((kLines - 1) << 16) | (kLineBytes / 4 - 1);
    Ioctl(*handle, IOCTL_YULAD_SET_ACTIVE_REGION, &region, 4);
    const tagYULAD_PREPARE_TO_SCAN prepare{1, 0, {0, 0}, 1, kFrameBytes, kLines};
    Ioctl(*handle, IOCTL_YULAD_PREPARE_TO_SCAN, &prepare, sizeof prepare);
    // Enough pended notification requests that the flow control never stops the scan.
    std::vector<tagYULAD_NOTIFICATION> records(8);
    std::vector<std::unique_ptr<platform::Event>> events;
    std::vector<std::unique_ptr<platform::Overlapped>> blocks;
    auto pend = [&](size_t k) {
        platform::deviceIoControl(*handle, IOCTL_YULAD_WAIT_MESSAGE, nullptr, 0, &records[k], 12, nullptr,
                                  blocks[k].get());
    };
    for (size_t k = 0; k < records.size(); ++k) {
        events.push_back(platform::Event::create(true, false));
        blocks.push_back(std::make_unique<platform::Overlapped>(events.back().get()));
        pend(k);
    }
    std::vector<uint8_t> buffer(kFrameBytes);
    auto readEvent = platform::Event::create(true, false);
    platform::Overlapped read(readEvent.get());
    const uint32_t mode = 1;
    std::vector<double> samples;
    const double cpuStart = ProcessCpuSeconds();
    for (auto _ : state) {
        Ioctl(*handle, IOCTL_YULAD_START_SCAN, &mode, 4);
        platform::readDevice(*handle, buffer.data(), kFrameBytes, nullptr, &read);
        board.SendFrames(1);
        uint32_t bytes = 0;
        if (!platform::getOverlappedResult(*handle, read, &bytes, 10000) || bytes != kFrameBytes) {
            state.SkipWithError("frame not read");
            break;
        }
        const auto done = std::chrono::steady_clock::now();
        const double seconds = std::chrono::duration<double>(done - board.LastBlockReady()).count();
        state.SetIterationTime(seconds);
        samples.push_back(seconds * 1e6);
        Ioctl(*handle, IOCTL_YULAD_STOP_SCAN, &mode, 4);
        for (size_t k = 0; k < records.size(); ++k) {
            if (!blocks[k]->pending.load()) pend(k);
        }
        // As a camera's frame time would: the processor time of the pause is the driver's idle cost.
        if (pauseMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
    }
    if (state.iterations() > 0) {
        state.counters["cpu_us_per_frame"] = (ProcessCpuSeconds() - cpuStart) * 1e6 / double(state.iterations());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kFrameBytes);
    ReportMedian(state, samples);
    platform::cancelIo(*handle);
}


// As on the board: the camera has just written the frame (its storage cleared, then drawn, as the
// camera head does), then it is copied once by `copy`; with a pause after each frame as
// BM_DmaFrame makes. Only the copy is timed; the processor time holds the whole round.
template <typename Copy>
void CopyDrawnFrame(benchmark::State& state, Copy copy, int pauseMs, bool timeTheDrawing = false) {
    zephbench::MarkRunOrder(state);
    std::vector<uint8_t> source(kFrameBytes), target(kFrameBytes);
    CTestPattern pattern(1);
    std::vector<double> samples;
    for (auto _ : state) {
        const auto drawn = std::chrono::steady_clock::now();
        source.assign(kFrameBytes, 0);
        pattern.Generate(0, source.data(), source.size(), static_cast<int32_t>(kLineBytes),
                         static_cast<int32_t>(kLines));
        const auto start = timeTheDrawing ? drawn : std::chrono::steady_clock::now();
        copy(target.data(), source.data());
        benchmark::DoNotOptimize(target.data());
        benchmark::ClobberMemory();
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(seconds);
        samples.push_back(seconds * 1e6);
        if (pauseMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kFrameBytes);
    ReportMedian(state, samples);
}

void Memcpy(uint8_t* to, const uint8_t* from) { std::memcpy(to, from, kFrameBytes); }

void CopyPastCaches(uint8_t* to, const uint8_t* from) {
    platform::copyPastCaches(to, from, kFrameBytes);
    platform::storesDone();
}

// Names read "<topic>/<ours|reference>" so that bench/ratios.py pairs them. The processor time is
// the whole process's over each whole round, pause included: for frames 20 ms apart it holds what
// the driver's threads spend while they wait, and the references the same drawing of the frame.
void Register() {
    for (const int pause : {0, 20}) {
        // Frames 20 ms apart run a fixed count: a round lasts the pause whatever is timed in it.
        const auto add = [pause](const std::string& name, std::function<void(benchmark::State&)> body) {
            auto* b = benchmark::RegisterBenchmark(name.c_str(), std::move(body));
            b->UseManualTime()->MeasureProcessCPUTime()->Unit(benchmark::kMicrosecond);
            if (pause > 0) b->Iterations(50);
        };
        const std::string topic = pause ? "dma_frame_20ms" : "dma_frame";
        add(topic + "/ours", [pause](benchmark::State& state) { DmaFrame(state, pause); });
        add(topic + "/memcpy", [pause](benchmark::State& state) { CopyDrawnFrame(state, Memcpy, pause); });
        add(topic + "/copy_past_caches", [pause](benchmark::State& state) { CopyDrawnFrame(state, CopyPastCaches, pause); });
        // The drawing alone (timed), the frame moved nowhere: what the camera head's share is.
        add(topic + "/draw_only", [pause](benchmark::State& state) {
            CopyDrawnFrame(state, [](uint8_t*, const uint8_t*) {}, pause, true);
        });
    }
}

std::atomic<int64_t> g_delivered{0};

tagYULRESULT Delivered(uint32_t message, YUL_PARAM, YUL_PARAM, void*, void*, void*) {
    if (message == 0) g_delivered = std::chrono::steady_clock::now().time_since_epoch().count();
    return YUL_SUCCESS;
}

void BM_NotificationLatency(benchmark::State& state) {
    zephbench::MarkRunOrder(state);
    YulAdSystem system;
    system.AddBoard(SimPciBoard::Options{});
    CCameraBoardGlid board;
    int32_t index = 0;
    if (board.Initialize(0, &index) != YUL_SUCCESS) {
        state.SkipWithError("board did not start");
        return;
    }
    board.RegisterCallback(&Delivered, nullptr);
    std::vector<double> samples;
    for (auto _ : state) {
        g_delivered = 0;
        const auto start = std::chrono::steady_clock::now();
        system.Board(0).CameraNotify(1);  // the camera's code 1: board message 0
        while (g_delivered.load() == 0) {
            if (std::chrono::steady_clock::now() - start > std::chrono::seconds(5)) break;
        }
        const int64_t end = g_delivered.load();
        if (end == 0) {
            state.SkipWithError("notification lost");
            break;
        }
        samples.push_back(double(end - start.time_since_epoch().count()) / 1000.0);
    }
    board.Exit();
    if (samples.empty()) return;
    std::sort(samples.begin(), samples.end());
    state.counters["median_us"] = samples[samples.size() / 2];
    state.counters["p99_us"] = samples[std::min(samples.size() - 1, samples.size() * 99 / 100)];
}
BENCHMARK(BM_NotificationLatency)->Iterations(500)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    Register();
    return zephbench::runBenchmarks(argc, argv);
}
