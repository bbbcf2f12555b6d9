// Frame generation of the test-pattern source against a plain copy of the same frame.
// Sizes: the largest still (2592 × 1944) and a live size (1360 × 1024), at one and four bytes
// per pixel. Aim: generation costs at most four copies of the frame. The copy goes from a buffer
// of the frame's size into a frame like the pattern's, both written again each iteration, so the
// two meet the same cache state. The bitmap region at four bytes per pixel also reads its 24-bit
// picture; at one byte per pixel it reads a plane of first bytes made when the picture was loaded.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "bench/bench_files.h"
#include "bench/support/bench_main.h"
#include "board/sim/test_pattern.h"
#include "media/bmp_file.h"

namespace {

// A 24-bit bitmap of the frame's size in the run's scratch folder, made once per size.
const std::string& sourceBitmap(int32_t width, int32_t height) {
    static std::map<std::pair<int32_t, int32_t>, std::string> made;
    const std::string& folder = benchfiles::ScratchFolder();
    auto& path = made[{width, height}];
    if (path.empty()) {
        media::BITMAPINFOHEADER info{};
        info.biSize = 40;
        info.biWidth = width;
        info.biHeight = height;
        info.biPlanes = 1;
        info.biBitCount = 24;
        std::vector<uint8_t> pixels(size_t{media::dibRowBytes(width, 24)} * height);
        for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>(i * 31);
        path = folder + "/source-" + std::to_string(width) + "x" + std::to_string(height) + ".bmp";
        std::string error;
        if (!media::writeBmpFile(path, info, nullptr, 0, pixels.data(), pixels.size(), error)) {
            std::abort();
        }
    }
    return path;
}

size_t frameBytes(const benchmark::State& state) {
    return static_cast<size_t>(state.range(0) * state.range(1) * state.range(2));
}

void BM_Memcpy(benchmark::State& state) {
    std::vector<uint8_t> source(frameBytes(state), 7), frame(frameBytes(state));
    for (auto _ : state) {
        std::memcpy(frame.data(), source.data(), frame.size());
        benchmark::DoNotOptimize(frame.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * frame.size()));
}

template <int Kind>
void BM_Pattern(benchmark::State& state) {
    const auto width = static_cast<int32_t>(state.range(0));
    const auto height = static_cast<int32_t>(state.range(1));
    CTestPattern pattern(state.range(2) == 1);
    std::vector<uint8_t> frame(frameBytes(state));
    for (auto _ : state) {
        pattern.Generate(Kind, frame.data(), frame.size(), width, height);
        benchmark::DoNotOptimize(frame.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * frame.size()));
}

void BM_BitmapRegion(benchmark::State& state) {
    const auto width = static_cast<int32_t>(state.range(0));
    const auto height = static_cast<int32_t>(state.range(1));
    const std::string& path = sourceBitmap(width, height);
    CTestPattern pattern(state.range(2) == 1);
    std::vector<uint8_t> frame(frameBytes(state));
    // The first draw decodes the file; the timed ones sample the loaded picture.
    if (pattern.RenderFile(path.c_str(), frame.data(), frame.size(), width, height, 0, 0, 1, 1) !=
        TestPatternResult::Drawn) {
        state.SkipWithError(pattern.LastFileError().c_str());
        return;
    }
    for (auto _ : state) {
        pattern.RenderFile(path.c_str(), frame.data(), frame.size(), width, height, 0, 0, 1, 1);
        benchmark::DoNotOptimize(frame.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * frame.size()));
}

// Reading the bytes of the bitmap region's 24-bit picture once (summed as 8-byte words, which the
// compiler vectorises), nothing written: what a region drawn from the picture itself cannot go
// below. Three times the frame's bytes at one byte per pixel, which is why those frames read the
// plane of first bytes instead; three quarters of them at four.
void BM_PictureRead(benchmark::State& state) {
    const auto width = static_cast<int32_t>(state.range(0));
    const auto height = static_cast<int32_t>(state.range(1));
    std::vector<uint64_t> picture((size_t{media::dibRowBytes(width, 24)} * height + 7) / 8, 0x0102030405060708ull);
    for (auto _ : state) {
        uint64_t sum = 0;
        for (const uint64_t word : picture) sum += word;
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * picture.size() * 8));
}

void frameSizes(benchmark::internal::Benchmark* b) {
    b->ArgNames({"w", "h", "bpp"});
    for (int bytesPerPixel : {1, 4}) {
        b->Args({2592, 1944, bytesPerPixel});
        b->Args({1360, 1024, bytesPerPixel});
    }
    b->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_Memcpy)->Apply(frameSizes);
BENCHMARK(BM_Pattern<0>)->Apply(frameSizes);
BENCHMARK(BM_Pattern<1>)->Apply(frameSizes);
BENCHMARK(BM_Pattern<2>)->Apply(frameSizes);
BENCHMARK(BM_BitmapRegion)->Apply(frameSizes);
BENCHMARK(BM_PictureRead)->Apply(frameSizes);

}  // namespace

int main(int argc, char** argv) { return zephbench::runBenchmarks(argc, argv); }
