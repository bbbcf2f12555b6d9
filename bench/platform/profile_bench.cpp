// Listing the sections and keys of large settings files: the time grows with the file, not with
// its square.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/bench_files.h"
#include "bench/support/run_order.h"
#include "platform/profile.h"

namespace {

// A file of `count` sections of two keys each (or one section of `count` keys), in the run's
// scratch folder.
std::string writeSettings(int64_t count, bool manyKeys) {
    const std::string file = benchfiles::ScratchFolder() + "/bench-" + std::to_string(count) + (manyKeys ? "-keys" : "-sections") + ".ini";
    std::string text;
    if (manyKeys) {
        text = "[Keys]\r\n";
        for (int64_t i = 0; i < count; ++i) text += "Key" + std::to_string(i) + "=" + std::to_string(i) + "\r\n";
    } else {
        for (int64_t i = 0; i < count; ++i) text += "[Section" + std::to_string(i) + "]\r\na=1\r\nb=2\r\n";
    }
    FILE* out = std::fopen(file.c_str(), "wb");
    if (!out || std::fwrite(text.data(), 1, text.size(), out) != text.size()) std::abort();
    std::fclose(out);
    return file;
}

void removeSettings(const std::string& file) { std::remove(file.c_str()); }

void BM_SectionNames(benchmark::State& state) {
    zephbench::MarkRunOrder(state);
    const std::string file = writeSettings(state.range(0), false);
    for (auto _ : state) benchmark::DoNotOptimize(platform::profileSectionNames(file));
    state.SetComplexityN(state.range(0));
    removeSettings(file);
}
BENCHMARK(BM_SectionNames)->RangeMultiplier(4)->Range(1250, 80000)->Complexity()->Unit(benchmark::kMillisecond);

void BM_KeyNames(benchmark::State& state) {
    zephbench::MarkRunOrder(state);
    const std::string file = writeSettings(state.range(0), true);
    for (auto _ : state) benchmark::DoNotOptimize(platform::profileKeyNames("keys", file));
    state.SetComplexityN(state.range(0));
    removeSettings(file);
}
BENCHMARK(BM_KeyNames)->RangeMultiplier(4)->Range(1250, 80000)->Complexity()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
