// Software tone curves per live frame at the largest live size (1360 x 1024) for each frame
// kind, and the focus indicator's per-frame step: neither may be what limits the live frame rate.
// The tone curves are timed as the camera runs them (shared out to the band workers) and on one
// thread, beside a memcpy of the same frame on one thread and the same copy shared out in bands,
// each with its wall time and the whole process's processor time; names read
// "<routine>/<ours|one_thread|memcpy|memcpy_bands>" so that bench/ratios.py pairs them.
#include <benchmark/benchmark.h>

#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "bench/support/bench_main.h"
#include "bench/support/run_order.h"
#include "camera/balance/focus_indicator_zeph.h"
#include "camera/core/coordinates_converter.h"
#include "camera/core/error_converter.h"
#include "camera/core/image_packet_marker.h"
#include "camera/core/tests/support/fake_board.h"
#include "camera/imageproc/image_processer_kelo.h"
#include "camera/imageproc/image_processer_vorn.h"
#include "camera/imageproc/image_processer_xalo.h"
#include "imaging/cpu/band_workers.h"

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

// Each timed call, run as it stands ("ours": the processor shares large frames out to the band
// workers), from inside a band (one thread), or as the yardsticks: a memcpy of the frame on one
// thread and the same bytes copied in bands on the band workers, as many as the routine uses.
enum class Way { kOurs, kOneThread, kMemcpy, kMemcpyBands };

template <typename T>
void Lut(benchmark::State& state, int model, int32_t type, std::vector<T> frame, Way way) {
    zephbench::MarkRunOrder(state);
    Processor p(model);
    std::vector<T> copy(frame.size());
    const size_t bytes = frame.size() * sizeof(T);
    const int64_t bands = imaging::bandsFor(kHeight, int64_t(kPixels));
    const std::function<void()> call = [&] {
        switch (way) {
        case Way::kOurs:
            if (!p.processor->ExecLUTProcess(frame.data(), bytes, type, kWidth, kHeight)) state.SkipWithError("refused");
            break;
        case Way::kOneThread:
            imaging::runBands(1, [&](int64_t) { p.processor->ExecLUTProcess(frame.data(), bytes, type, kWidth, kHeight); });
            break;
        case Way::kMemcpy:
            std::memcpy(copy.data(), frame.data(), bytes);
            break;
        case Way::kMemcpyBands:
            imaging::forRowBands(kHeight, bands, [&](int64_t, int64_t first, int64_t end) {
                const size_t row = bytes / kHeight;
                std::memcpy(reinterpret_cast<uint8_t*>(copy.data()) + size_t(first) * row,
                            reinterpret_cast<const uint8_t*>(frame.data()) + size_t(first) * row, size_t(end - first) * row);
            });
            break;
        }
    };
    for (auto _ : state) {
        call();
        benchmark::DoNotOptimize(copy.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes));
}

void RegisterLuts() {
    const struct {
        const char* topic;
        int model;
        int32_t type;
        bool sixteen;
    } kinds[] = {{"exec_lut_rgb32", 1, kLutFrameRGB32, false},
                 {"exec_lut_packed30", 2, kLutFramePacked30, false},
                 {"exec_lut_mono16", 0, kLutFrameMono16, true}};
    const std::pair<Way, const char*> ways[] = {
        {Way::kOurs, "ours"}, {Way::kOneThread, "one_thread"}, {Way::kMemcpy, "memcpy"}, {Way::kMemcpyBands, "memcpy_bands"}};
    for (const auto& kind : kinds) {
        for (const auto& [way, name] : ways) {
            const std::string label = std::string(kind.topic) + "/" + name;
            auto* b = kind.sixteen ? benchmark::RegisterBenchmark(label.c_str(), [k = kind, w = way](benchmark::State& state) {
                Lut(state, k.model, k.type, Frame16(), w);
            })
                                   : benchmark::RegisterBenchmark(label.c_str(), [k = kind, w = way](benchmark::State& state) {
                                         Lut(state, k.model, k.type, Frame32(), w);
                                     });
            // Wall time, and the processor time of the whole process: what the band workers cost together.
            b->UseRealTime()->MeasureProcessCPUTime()->Unit(benchmark::kMicrosecond);
        }
    }
}

// The focus step of one live frame: the camera's measure and the indicator's bookkeeping.
void BM_FocusIndicatorFrame(benchmark::State& state) {
    zephbench::MarkRunOrder(state);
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
BENCHMARK(BM_FocusIndicatorFrame)->MeasureProcessCPUTime();

// The newest model reads the measure from the frame's image information.
void BM_FocusIndicatorFrameTrel(benchmark::State& state) {
    zephbench::MarkRunOrder(state);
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
BENCHMARK(BM_FocusIndicatorFrameTrel)->MeasureProcessCPUTime();

}  // namespace

int main(int argc, char** argv) {
    RegisterLuts();
    return zephbench::runBenchmarks(argc, argv);
}
