// From StartCapture of a 4080 x 3072 still on the board simulator to the reader's
// acknowledgement through the block (the stand-in reader writes the image to a file in a
// temporary folder), against two memcpy of the same image in the same run.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

#include "bench/bench_files.h"
#include "controller/core/camera_manager.h"
#include "platform/paths.h"
#include "platform/profile.h"
#include "platform/ticks.h"

namespace {

using namespace controller;

class QuietHost : public ICameraManagerHost {
public:
    void PostFrameNotice(int, int32_t) override {}
    void PostMessageId(uint32_t) override { ++failures; }
    void ShowMessageText(const std::string&) override {}
    void ControlCaptureProgress(int operation, int32_t value) override {
        // "Transferring...": the camera's image is in the block and goes to the reader now.
        if (operation == kProgressCaption && value == 61498) handOverStart = platform::tickCount64();
    }
    std::atomic<uint64_t> handOverStart{0};
    void SetPreviewState(int, int, int) override {}
    void NotifyLiveState(int) override {}
    void EnableMicroscopeHandSwitches(int) override {}
    void ExchangeLevelSets(int) override {}
    bool AskYesNo(uint32_t) override { return true; }
    std::string FormatTimeStampText(int64_t) override { return {}; }
    void ImprintOverlays(uint8_t*, int32_t, int32_t, int) override {}
    std::atomic<int> failures{0};
};

int EnumerateSimulator(char** names, int count, int size) {
    if (count < 2 || size < 7) return 0;
    std::snprintf(names[0], size_t(size), "Xalo:1");
    names[1][0] = '\0';
    return 1;
}

constexpr size_t kImageBytes = size_t(4080) * 3072 * 3;

void BM_TwoMemcpy(benchmark::State& state) {
    std::vector<uint8_t> a(kImageBytes, 1), b(kImageBytes, 2), c(kImageBytes, 3);
    for (auto _ : state) {
        std::memcpy(b.data(), a.data(), kImageBytes);
        std::memcpy(c.data(), b.data(), kImageBytes);
        benchmark::DoNotOptimize(c.data());
    }
}
BENCHMARK(BM_TwoMemcpy)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_LargestStillHandOver(benchmark::State& state) {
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
        script << "#!/bin/sh\nexec '" << platform::executableFolder() << "/controller_stand_in_reader'\n";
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
    double handOverMs = 0;
    for (auto _ : state) {
        const uint64_t start = platform::tickCount64();
        if (!manager->StartCapture(0, 4080, 3072, 0, 0, 0)) {
            state.SkipWithError("the capture did not start");
            break;
        }
        while (manager->IsCaptureRunning()) platform::sleepMs(1);
        if (!manager->WaitForReaderIdle(60'000) || host.failures != 0) {
            state.SkipWithError("the reader did not acknowledge");
            break;
        }
        const uint64_t end = platform::tickCount64();
        if (host.handOverStart >= start) handOverMs += double(end - host.handOverStart);
    }
    // The part after the camera delivered the image: the hand-over to the reader and its answer.
    state.counters["hand_over_ms"] = handOverMs / double(std::max<int64_t>(state.iterations(), 1));
    manager.reset();
    ResetCameraEnumeration();
    std::filesystem::remove_all(home);
}
BENCHMARK(BM_LargestStillHandOver)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
