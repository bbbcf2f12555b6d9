// Auto exposure per live frame at the largest live size (1360 x 1024, 32-bit), against a memcpy
// of the same frame: exposure control must never be what limits the live frame rate.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <thread>
#include <vector>

#include "bench/support/bench_main.h"
#include "bench/support/run_order.h"
#include "camera/core/coordinates_converter.h"
#include "camera/core/error_converter.h"
#include "camera/exposure/exposure_controller_kelo.h"
#include "camera/exposure/exposure_controller_vorn.h"
#include "imaging/cpu/band_workers.h"

namespace {

constexpr int kWidth = 1360;
constexpr int kHeight = 1024;

// A still scene: a ramp, so that the histogram has a range and nothing moves.
std::vector<uint8_t> Frame32() {
    std::vector<uint8_t> frame(static_cast<size_t>(kWidth) * kHeight * 4);
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            uint8_t* p = &frame[(static_cast<size_t>(y) * kWidth + x) * 4];
            p[0] = static_cast<uint8_t>(x * 200 / kWidth);
            p[1] = static_cast<uint8_t>(y * 180 / kHeight + 20);
            p[2] = static_cast<uint8_t>((x + y) * 150 / (kWidth + kHeight) + 40);
            p[3] = 0;
        }
    }
    return frame;
}

std::vector<uint8_t> Frame16() {
    std::vector<uint8_t> frame(static_cast<size_t>(kWidth) * kHeight * 2);
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            uint8_t* p = &frame[(static_cast<size_t>(y) * kWidth + x) * 2];
            p[0] = static_cast<uint8_t>(x);
            p[1] = static_cast<uint8_t>((x + y) * 200 / (kWidth + kHeight) + 20);
        }
    }
    return frame;
}

// The yardstick: copying the frame once, a frame made as the exposure control's own into a copy of
// its size. Both are read again every iteration, so both meet the same cache state: warm in L3
// (the 5.6 MB frame is larger than L2) after the first iteration.
void MemcpyFrame(benchmark::State& state, const std::vector<uint8_t>& frame) {
    std::vector<uint8_t> copy(frame.size());
    for (auto _ : state) {
        std::memcpy(copy.data(), frame.data(), frame.size());
        benchmark::DoNotOptimize(copy.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(frame.size()));
}

void BM_MemcpyFrame32(benchmark::State& state) {
    zephbench::MarkRunOrder(state);
    MemcpyFrame(state, Frame32());
}
BENCHMARK(BM_MemcpyFrame32);

void BM_MemcpyFrame16(benchmark::State& state) {
    zephbench::MarkRunOrder(state);
    MemcpyFrame(state, Frame16());
}
BENCHMARK(BM_MemcpyFrame16);

// The camera's parts at the largest live size; no board, so only the controller's own work counts.
struct Camera {
    Camera() : errors(nullptr) { converter.SetLVImageSize(kWidth, kHeight, 1); }
    CCoordinatesConverterVorn converter;
    CErrorConverterZeph errors;
};

template <typename Controller>
void RunFrames(benchmark::State& state, tagCAM_EXP_MODE mode, int bitsPerPixel, int framesPerIteration) {
    Camera camera;
    Controller controller(tagEXPOSURE_PARTS{nullptr, &camera.converter, &camera.errors});
    controller.SetRegionBuffer({0, 0, kWidth - 1, kHeight - 1});
    controller.SetTargetValue(1, 87);
    if (controller.SetMode(1, mode) != 1) {
        state.SkipWithError("mode refused");
        return;
    }
    const auto frame = bitsPerPixel == 32 ? Frame32() : Frame16();
    // Past the frames that skip movement decisions after a mode change.
    for (int i = 0; i < 32; ++i) {
        controller.ExecAeControl(nullptr, frame.data(), kWidth, kHeight, bitsPerPixel, nullptr, nullptr);
    }
    for (auto _ : state) {
        for (int i = 0; i < framesPerIteration; ++i) {
            benchmark::DoNotOptimize(
                controller.ExecAeControl(nullptr, frame.data(), kWidth, kHeight, bitsPerPixel, nullptr, nullptr));
        }
    }
    state.counters["frames"] = framesPerIteration;
}

// One frame, averaged over the frames that measure and the frames that only count down.
void BM_AeNormalWithPause_PerFrame(benchmark::State& state) {
    zephbench::MarkRunOrder(state);
    RunFrames<CExposureControllerVorn>(state, CAM_EXP_AUTO_NORMAL_PAUSE, 32, 1);
}
BENCHMARK(BM_AeNormalWithPause_PerFrame);

void BM_AeSflWithPause_PerFrame(benchmark::State& state) {
    zephbench::MarkRunOrder(state);
    RunFrames<CExposureControllerVorn>(state, CAM_EXP_AUTO_SFL_PAUSE, 32, 1);
}
BENCHMARK(BM_AeSflWithPause_PerFrame);

void BM_AeSfl_PerFrame(benchmark::State& state) {
    zephbench::MarkRunOrder(state);
    RunFrames<CExposureControllerVorn>(state, CAM_EXP_AUTO_SFL, 32, 1);
}
BENCHMARK(BM_AeSfl_PerFrame);

void BM_AeSflMonochromeWithPause_PerFrame(benchmark::State& state) {
    zephbench::MarkRunOrder(state);
    RunFrames<CExposureControllerKelo>(state, CAM_EXP_AUTO_SFL_PAUSE, 16, 1);
}
BENCHMARK(BM_AeSflMonochromeWithPause_PerFrame);

// Four frames hold exactly one full measure: the cost of the heaviest frame plus three light ones.
void BM_AeSflWithPause_FourFrames(benchmark::State& state) {
    zephbench::MarkRunOrder(state);
    RunFrames<CExposureControllerVorn>(state, CAM_EXP_AUTO_SFL_PAUSE, 32, 4);
}
BENCHMARK(BM_AeSflWithPause_FourFrames);

// The same four frames with the measuring frame's histogram shared out to Arg(0) band workers
// besides the calling thread, the pool's own size put back afterwards: pool sizes side by side,
// wall-clock time and the whole process's processor time.
void BM_AeSflWithPause_FourFrames_Helpers(benchmark::State& state) {
    zephbench::MarkRunOrder(state);
    const int64_t before = imaging::bandThreads() - 1;
    imaging::setBandHelpers(state.range(0));
    RunFrames<CExposureControllerVorn>(state, CAM_EXP_AUTO_SFL_PAUSE, 32, 4);
    imaging::setBandHelpers(before);
}
BENCHMARK(BM_AeSflWithPause_FourFrames_Helpers)->UseRealTime()->MeasureProcessCPUTime()->Apply([](auto* b) {
    const int64_t most = std::max(1u, std::thread::hardware_concurrency()) - 1;
    for (const int64_t c : {0, 3, 7, 15}) {
        if (c <= most) {
            b->Arg(c);
        }
    }
});

}  // namespace

int main(int argc, char** argv) { return zephbench::runBenchmarks(argc, argv); }
