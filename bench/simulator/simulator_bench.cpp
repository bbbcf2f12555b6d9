// What the simulated head does to every frame besides drawing it: the picture effects at the
// sizes the camera asks for most, the packing of the newer heads, and the monochrome head's turn.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "bench/support/run_order.h"
#include "board/common/color_format.h"
#include "board/sim/output_packing.h"
#include "board/sim/picture_effects.h"
#include "imaging/orient_in_place.h"
#include "imaging/resize.h"

namespace {

std::vector<uint8_t> Frame(int32_t width, int32_t height, int32_t bytesPerPixel) {
    std::vector<uint8_t> frame(static_cast<size_t>(width) * height * bytesPerPixel);
    for (size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<uint8_t>(i * 7 + (i >> 9));
    return frame;
}

// The colour heads' defaults: noise step 1 and sharpness code 0x10.
PictureEffectParams ColourDefaults() {
    PictureEffectParams params;
    params.noiseLevel = 20;
    return params;
}

void BM_EffectsColour(benchmark::State& state) {
    zephbench::MarkRunOrder(state);
    const int32_t width = static_cast<int32_t>(state.range(0));
    const int32_t height = static_cast<int32_t>(state.range(1));
    std::vector<uint8_t> frame = Frame(width, height, 4);
    PictureEffectParams params = ColourDefaults();
    params.sharpness = static_cast<int32_t>(state.range(2));
    CNoiseSequence noise;
    const CColorFormat colour;
    std::vector<uint8_t> scratch;
    for (auto _ : state) {
        ApplyPictureEffects(frame.data(), frame.size(), width, height, 4, params, noise, colour, scratch);
        benchmark::DoNotOptimize(frame.data());
    }
    state.SetItemsProcessed(state.iterations() * width * height);
}
BENCHMARK(BM_EffectsColour)->Args({680, 512, 0})->Args({1360, 1024, 0})->Args({1360, 1024, 1});

// Arg 1: the frame held turned, as the monochrome head's live frames are.
void BM_EffectsMonochromeWithNoise(benchmark::State& state) {
    zephbench::MarkRunOrder(state);
    const int32_t width = 1360, height = 1024;
    std::vector<uint8_t> frame = Frame(width, height, 1);
    PictureEffectParams params;
    params.upsideDown = state.range(0) != 0;
    params.noiseLevel = 5;
    params.noiseReduction = 5;
    params.sharpness = -2;
    CNoiseSequence noise;
    const CColorFormat colour;
    std::vector<uint8_t> scratch;
    for (auto _ : state) {
        ApplyPictureEffects(frame.data(), frame.size(), width, height, 1, params, noise, colour, scratch);
        benchmark::DoNotOptimize(frame.data());
    }
    state.SetItemsProcessed(state.iterations() * width * height);
}
BENCHMARK(BM_EffectsMonochromeWithNoise)->Arg(0)->Arg(1);

// The monochrome head's live frame leaving for the board's buffer turned by 180 degrees: arg 0
// turns it in place and copies it, arg 1 turns it in the copy.
void BM_MonochromeLiveTurn(benchmark::State& state) {
    zephbench::MarkRunOrder(state);
    const int32_t width = static_cast<int32_t>(state.range(0));
    const int32_t height = static_cast<int32_t>(state.range(1));
    const bool inTheCopy = state.range(2) != 0;
    std::vector<uint8_t> frame = Frame(width, height, 1);
    std::vector<uint8_t> board(frame.size());
    for (auto _ : state) {
        if (inTheCopy) {
            Rotate180Copy8(width, board.data(), board.size(), frame.data(), frame.size(), height);
        } else {
            OrientInPlace8(frame.data(), frame.size(), width, height, 12);
            std::memcpy(board.data(), frame.data(), frame.size());
        }
        benchmark::DoNotOptimize(board.data());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(frame.size()));
}
BENCHMARK(BM_MonochromeLiveTurn)
    ->Args({680, 512, 0})
    ->Args({680, 512, 1})
    ->Args({1360, 1024, 0})
    ->Args({1360, 1024, 1});

void BM_PackFirstByte(benchmark::State& state) {
    zephbench::MarkRunOrder(state);
    const int32_t width = 1380, height = 3072;
    const std::vector<uint8_t> frame = Frame(width, height, 4);
    std::vector<uint8_t> out(static_cast<size_t>(width) * height * 2);
    const auto form = static_cast<PackForm>(state.range(0));
    for (auto _ : state) {
        benchmark::DoNotOptimize(PackFrame(form, frame.data(), width, height, out.data(), out.size()));
    }
    state.SetItemsProcessed(state.iterations() * width * height);
}
BENCHMARK(BM_PackFirstByte)
    ->Arg(static_cast<int>(PackForm::FirstByte))
    ->Arg(static_cast<int>(PackForm::FirstByteX4));

}  // namespace

BENCHMARK_MAIN();
