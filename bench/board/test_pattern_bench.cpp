// Frame generation of the test-pattern source against a plain copy of the same frame.
// Sizes: the largest still (2592 × 1944) and a live size (1360 × 1024), at one and four bytes
// per pixel. Aim: generation costs at most four copies of the frame. The copy goes from a buffer
// of the frame's size into a frame like the pattern's, both written again each iteration, so the
// two meet the same cache state. The bitmap region at four bytes per pixel also reads its 24-bit
// picture; at one byte per pixel it reads a plane of first bytes made when the picture was loaded.
// The bitmap region shares large frames out to the band workers: it is timed beside the same call
// on one thread and beside the copy shared out in the same bands; every figure carries the whole
// process's processor time. Names read "<topic>/<ours|one_thread|memcpy|memcpy_bands>/<size>".
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_files.h"
#include "bench/support/bench_main.h"
#include "bench/support/run_order.h"
#include "board/sim/test_pattern.h"
#include "imaging/cpu/band_workers.h"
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

struct Frame {
    int32_t width, height, bytesPerPixel;
    size_t bytes() const { return size_t(width) * size_t(height) * size_t(bytesPerPixel); }
    std::string name() const {
        return std::to_string(width) + "x" + std::to_string(height) + "x" + std::to_string(bytesPerPixel);
    }
};

// The bitmap region's bands: the same rule as the simulator's, so that the shared-out copy moves
// the same bytes on as many threads.
constexpr int64_t kBytesPerBand = 256 * 1024;

// Registers one timed body with wall time and the whole process's processor time (the bitmap
// region shares large frames out to the band workers).
void Add(const std::string& name, size_t bytes, std::function<void(benchmark::State&)> prepare,
         std::function<void()> body) {
    benchmark::RegisterBenchmark(name.c_str(), [=](benchmark::State& state) {
        zephbench::MarkRunOrder(state);
        prepare(state);
        for (auto _ : state) {
            body();
            benchmark::ClobberMemory();
        }
        state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes));
    })->UseRealTime()->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);
}

void RegisterFrame(const Frame& f) {
    const std::string size = f.name();
    auto source = std::make_shared<std::vector<uint8_t>>(f.bytes(), 7);
    auto frame = std::make_shared<std::vector<uint8_t>>(f.bytes());
    const auto none = [](benchmark::State&) {};
    const auto copy = [=] { std::memcpy(frame->data(), source->data(), frame->size()); };
    const auto copyInBands = [=] {
        const size_t row = size_t(f.width) * size_t(f.bytesPerPixel);
        imaging::forRowBands(f.height, imaging::bandsFor(f.height, int64_t(f.bytes()), kBytesPerBand),
                             [&](int64_t, int64_t first, int64_t end) {
                                 std::memcpy(frame->data() + size_t(first) * row, source->data() + size_t(first) * row,
                                             size_t(end - first) * row);
                             });
    };
    for (int kind = 0; kind < 3; ++kind) {
        auto pattern = std::make_shared<CTestPattern>(f.bytesPerPixel == 1);
        const std::string topic = "pattern" + std::to_string(kind);
        Add(topic + "/ours/" + size, f.bytes(), none,
            [=] { pattern->Generate(kind, frame->data(), frame->size(), f.width, f.height); });
        Add(topic + "/memcpy/" + size, f.bytes(), none, copy);
    }
    // The bitmap region: the first draw decodes the file, the timed ones sample the loaded picture.
    auto pattern = std::make_shared<CTestPattern>(f.bytesPerPixel == 1);
    const auto load = [=](benchmark::State& state) {
        const std::string& path = sourceBitmap(f.width, f.height);
        if (pattern->RenderFile(path.c_str(), frame->data(), frame->size(), f.width, f.height, 0, 0, 1, 1) !=
            TestPatternResult::Drawn) {
            state.SkipWithError(pattern->LastFileError().c_str());
        }
    };
    const auto region = [=] {
        pattern->RenderFile(sourceBitmap(f.width, f.height).c_str(), frame->data(), frame->size(), f.width, f.height, 0,
                            0, 1, 1);
    };
    Add("bitmap_region/ours/" + size, f.bytes(), load, region);
    Add("bitmap_region/one_thread/" + size, f.bytes(), load, [=] { imaging::runBands(1, [&](int64_t) { region(); }); });
    Add("bitmap_region/memcpy/" + size, f.bytes(), none, copy);
    Add("bitmap_region/memcpy_bands/" + size, f.bytes(), none, copyInBands);
    // Reading the bytes of the bitmap region's 24-bit picture once (summed as 8-byte words, which
    // the compiler vectorises), nothing written: what a region drawn from the picture itself cannot
    // go below. Three times the frame's bytes at one byte per pixel, which is why those frames read
    // the plane of first bytes instead; three quarters of them at four.
    auto picture = std::make_shared<std::vector<uint64_t>>(
        (size_t{media::dibRowBytes(f.width, 24)} * size_t(f.height) + 7) / 8, 0x0102030405060708ull);
    Add("bitmap_region/picture_read/" + size, picture->size() * 8, none, [=] {
        uint64_t sum = 0;
        for (const uint64_t word : *picture) sum += word;
        benchmark::DoNotOptimize(sum);
    });
}

}  // namespace

int main(int argc, char** argv) {
    for (const int32_t bytesPerPixel : {1, 4}) {
        RegisterFrame({2592, 1944, bytesPerPixel});
        RegisterFrame({1360, 1024, bytesPerPixel});
    }
    return zephbench::runBenchmarks(argc, argv);
}
