// A 4080 x 3072 still on the board simulator handed to a reader process through the block:
// the hand-over, from the moment the camera's image is in the block to the reader's
// acknowledgement, against two memcpy of the same image in the same run. Argument 0: the
// reader copies the image out and acknowledges, then writes its file (as the image manager
// holds the block); 1: the reader writes its file before it acknowledges.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

#include "bench/bench_files.h"
#include "bench/support/run_order.h"
#include "bench/capture_host.h"
#include "controller/core/camera_manager.h"
#include "platform/profile.h"
#include "platform/ticks.h"

namespace {

using namespace controller;

using benchcapture::EnumerateSimulator;
using benchcapture::QuietHost;


BENCHMARK(benchcapture::TwoMemcpyOfTheLargestStill)->Name("BM_TwoMemcpy")->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_LargestStillHandOver(benchmark::State& state) {
    zephbench::MarkRunOrder(state);
    const bool fileBeforeAck = state.range(0) == 1;
    // A folder per run inside the program's scratch folder: each run removes its own at the end.
    static int runs = 0;
    const std::string home = benchfiles::ScratchFolder() + "/run" + std::to_string(++runs);
    std::filesystem::create_directory(home);
    const std::string ini = home + "/Camstack.ini";
    platform::writeProfileString("VirtualCamera", "EnumMode", "2", ini);
    platform::writeProfileString("VirtualCamera", "Name0", "CCameraBoardZephSimulator:Xalo", ini);
    platform::writeProfileString("Simulator", "Effect", "0", ini);
    setenv("ZEPH_HOME", home.c_str(), 1);
    setenv("ZEPH_TEST_READER_OUT", (home + "/image.bin").c_str(), 1);
    {
        std::ofstream script(home + "/ZephManager");
        script << "#!/bin/sh\nexec '" << ZEPH_BENCH_READER << "'"
               << (fileBeforeAck ? "" : " --copy-out") << "\n";
    }
    std::filesystem::permissions(home + "/ZephManager", std::filesystem::perms::owner_all);
    ResetCameraEnumeration(&EnumerateSimulator);

    QuietHost host;
    transfer::CZephSharedMemory memory;
    CLiveEvent events;
    CaptureSettings settings;
    CZephControllerView view;
    CameraManagerContext context;
    context.host = &host;
    context.sharedMemory = &memory;
    context.liveEvents = &events;
    context.settings = &settings;
    context.programFolder = home;
    auto manager = CreateCameraManager("Xalo:1", context);
    if (!manager || !manager->InitializeCamera(&view) || !manager->SetCaptureSize(4080, 3072, 0)) {
        state.SkipWithError("the camera did not open on the simulator");
        return;
    }
    double wholeMs = 0;
    for (auto _ : state) {
        const int64_t start = benchcapture::nowNs();
        if (const char* failed = benchcapture::CaptureThroughReader(*manager, memory, host, 4080, 3072)) {
            state.SkipWithError(failed);
            break;
        }
        wholeMs += double(benchcapture::nowNs() - start) / 1e6;
        state.SetIterationTime(double(host.handOverEnd - host.handOverStart) / 1e9);
    }
    // From the capture call to the end, the simulated camera's capture included.
    state.counters["capture_ms"] = wholeMs / double(std::max<int64_t>(state.iterations(), 1));
    transfer::SharedBitmapInfoHeader header{};
    if (memory.GetField(transfer::kFieldBitmapInfo, &header)) state.counters["image_mb"] = double(header.biSizeImage) / 1e6;
    manager.reset();
    ResetCameraEnumeration();
    // The reader leaves once the controller has gone; the next run must not find it attached.
    for (int i = 0; i < 500; ++i) {
        transfer::CZephSharedMemory probe;
        if (!probe.Open()) break;
        probe.Close();
        platform::sleepMs(10);
    }
    std::filesystem::remove_all(home);
}
BENCHMARK(BM_LargestStillHandOver)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
