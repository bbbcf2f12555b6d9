#pragma once
// What the capture benchmarks need to drive the camera manager on the simulated board: a host
// that only notes when the camera's image goes to the reader and when the capture ends, and the
// simulator's one camera as the enumeration.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>
#include <string>

#include "bench/support/run_order.h"
#include "controller/core/camera_manager.h"
#include "platform/ticks.h"

namespace benchcapture {

inline int64_t nowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

class QuietHost : public controller::ICameraManagerHost {
public:
    void PostFrameNotice(int, int32_t) override {}
    void PostMessageId(uint32_t) override { ++failures; }
    void ShowMessageText(const std::string&) override {}
    void ControlCaptureProgress(int operation, int32_t value) override {
        // "Transferring...": the camera's image is in the block and goes to the reader now; the
        // progress closes once the reader has acknowledged.
        if (operation == controller::kProgressCaption && value == 61498) handOverStart = nowNs();
        if (operation == controller::kProgressClose) handOverEnd = nowNs();
    }
    void SetPreviewState(int, int, int) override {}
    void NotifyLiveState(int) override {}
    void EnableMicroscopeHandSwitches(int) override {}
    void ExchangeLevelSets(int) override {}
    bool AskYesNo(uint32_t) override { return true; }
    std::string FormatTimeStampText(int64_t) override { return {}; }
    void ImprintOverlays(uint8_t*, int32_t, int32_t, int) override {}
    std::atomic<int64_t> handOverStart{0}, handOverEnd{0};
    std::atomic<int> failures{0};
};

// One still of that size through the reader; the reason when it did not reach it (else null).
inline const char* CaptureThroughReader(controller::CCameraManager& camera, transfer::CZephSharedMemory& memory,
                                        QuietHost& host, int32_t width, int32_t height) {
    host.handOverStart = host.handOverEnd = 0;
    if (!camera.StartCapture(0, width, height, 0, 0, 0)) return "the capture did not start";
    while (camera.IsCaptureRunning()) platform::sleepMs(1);
    uint8_t status = 0xFF;
    if (!camera.WaitForReaderIdle(60'000) || host.failures != 0 || host.handOverStart == 0 ||
        !memory.GetField(transfer::kFieldReaderStatus, &status) || status != transfer::kStatusDone)
        return "the reader did not take the image";
    return nullptr;
}

// The yardstick of a hand-over: two plain copies of the largest still (4080 x 3072 x 3 bytes).
inline void TwoMemcpyOfTheLargestStill(benchmark::State& state) {
    zephbench::MarkRunOrder(state);
    constexpr size_t kBytes = size_t(4080) * 3072 * 3;
    std::vector<uint8_t> a(kBytes, 1), b(kBytes, 2), c(kBytes, 3);
    for (auto _ : state) {
        std::memcpy(b.data(), a.data(), kBytes);
        std::memcpy(c.data(), b.data(), kBytes);
        benchmark::DoNotOptimize(c.data());
    }
}

inline int EnumerateSimulator(char** names, int count, int size) {
    if (count < 2 || size < 7) return 0;
    std::snprintf(names[0], size_t(size), "Xalo:1");
    names[1][0] = '\0';
    return 1;
}

}  // namespace benchcapture
