// Software tone curves per live frame at the largest live size (1360 x 1024) for each frame
// kind, and the focus indicator's per-frame step, against a memcpy of the same frame: neither
// may be what limits the live frame rate.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "bench/support/bench_main.h"
#include "camera/balance/focus_indicator_zeph.h"
#include "camera/core/coordinates_converter.h"
#include "camera/core/error_converter.h"
#include "camera/core/image_packet_marker.h"
#include "camera/core/tests/support/fake_board.h"
#include "camera/imageproc/image_processer_kelo.h"
#include "camera/imageproc/image_processer_vorn.h"
#include "camera/imageproc/image_processer_xalo.h"

namespace {

constexpr int kWidth = 1360;
constexpr int kHeight = 1024;
constexpr size_t kPixels = static_cast<size_t>(kWidth) * kHeight;

std::vector<uint32_t> Frame32() {
    std::vector<uint32_t> frame(kPixels);
    for (size_t i = 0; i < kPixels; ++i) frame[i] = static_cast<uint32_t>(i * 2654435761u);
    return frame;
}

std::vector<uint16_t> Frame16() {
    std::vector<uint16_t> frame(kPixels);
    for (size_t i = 0; i < kPixels; ++i) frame[i] = static_cast<uint16_t>(i * 40503u);
    return frame;
}

template <typename T>
void Memcpy(benchmark::State& state, const std::vector<T>& frame) {
    std::vector<T> copy(frame.size());
    for (auto _ : state) {
        std::memcpy(copy.data(), frame.data(), frame.size() * sizeof(T));
        benchmark::DoNotOptimize(copy.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(frame.size() * sizeof(T)));
}

void BM_MemcpyFrame32(benchmark::State& state) { Memcpy(state, Frame32()); }
BENCHMARK(BM_MemcpyFrame32);

void BM_MemcpyFrame16(benchmark::State& state) { Memcpy(state, Frame16()); }
BENCHMARK(BM_MemcpyFrame16);

// A processor in software LUT mode with a non-trivial curve, as live view runs it.
struct Processor {
    explicit Processor(int model) {
        const tagIMAGEPROC_PARTS parts{&board, &converter, &errors};
        ImageProcessorEnvironment environment;
        environment.curveFolder = "/nonexistent";  // the built-in curves
        if (model == 0) processor = std::make_unique<CImageProcesserKelo>(parts, environment);
        if (model == 1) processor = std::make_unique<CImageProcesserVorn>(parts, environment);
        if (model == 2) processor = std::make_unique<CImageProcesserXalo>(parts, environment);
        processor->SetContrastMode(1, static_cast<tagCAM_IP_CONTRAST_MODE>(1));
        processor->SetLUTMode(E_IP_LUT_SOFTWARE, 0);
        const tagCAM_IP_LEVEL_ADJUST_EX level{0, 10, processor->Sizes().length - 100, 0.8, 5,
                                              processor->Sizes().outputHigh - 3};
        processor->SetLuminanceLevel(1, &level);
    }
    camera_test::FakeBoard board;
    CCoordinatesConverterVorn converter;
    CErrorConverterZeph errors{&board};
    std::unique_ptr<CImageProcesserZeph> processor;
};

template <typename T>
void Lut(benchmark::State& state, int model, int32_t type, std::vector<T> frame) {
    Processor p(model);
    for (auto _ : state) {
        if (!p.processor->ExecLUTProcess(frame.data(), frame.size() * sizeof(T), type, kWidth, kHeight)) {
            state.SkipWithError("ExecLUTProcess failed");
        }
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(frame.size() * sizeof(T)));
}

void BM_ExecLUTProcessRGB32(benchmark::State& state) { Lut(state, 1, kLutFrameRGB32, Frame32()); }
BENCHMARK(BM_ExecLUTProcessRGB32);

void BM_ExecLUTProcessPacked30(benchmark::State& state) { Lut(state, 2, kLutFramePacked30, Frame32()); }
BENCHMARK(BM_ExecLUTProcessPacked30);

void BM_ExecLUTProcessMono16(benchmark::State& state) { Lut(state, 0, kLutFrameMono16, Frame16()); }
BENCHMARK(BM_ExecLUTProcessMono16);

// The focus step of one live frame: the camera's measure and the indicator's bookkeeping.
void BM_FocusIndicatorFrame(benchmark::State& state) {
    camera_test::FakeBoard board;
    CCoordinatesConverterVorn converter;
    CErrorConverterZeph errors(&board);
    CFocusIndicatorZeph focus({&board, &converter, &errors});
    focus.Start(1);
    uint16_t measure = 0;
    for (auto _ : state) {
        board.SetValue(38, {static_cast<uint16_t>(0x4000 | (60 + (measure++ & 7))), 0x30});
        focus.CalculateIndicatorValue();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kPixels * 4));
}
BENCHMARK(BM_FocusIndicatorFrame);

// The newest model reads the measure from the frame's image information.
void BM_FocusIndicatorFrameTrel(benchmark::State& state) {
    CCoordinatesConverterVorn converter;
    CAM_IMAGE_INFO information{};
    CFocusIndicatorTrel focus({nullptr, &converter, nullptr}, &information);
    focus.Start(1);
    uint32_t measure = 0;
    for (auto _ : state) {
        information.foot7 = 0x00304000u | (60 + (measure++ & 7));
        focus.CalculateIndicatorValue();
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kPixels * 4));
}
BENCHMARK(BM_FocusIndicatorFrameTrel);

}  // namespace

int main(int argc, char** argv) { return zephbench::runBenchmarks(argc, argv); }
