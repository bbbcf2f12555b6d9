#pragma once
// Each benchmark run's place in the program's run order, as the counter "run_order". The library
// reports a benchmark's repetitions together once its last one has run, so with interleaved
// repetitions the output's order says nothing of when a run ran; bench/ratios.py pairs the runs of
// two benchmarks by this counter, so that each pair is two runs close in time. Call it once at the
// start of every benchmark function.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdint>

namespace zephbench {

inline void MarkRunOrder(benchmark::State& state) {
    static std::atomic<int64_t> next{0};
    state.counters["run_order"] = benchmark::Counter(static_cast<double>(next++));
}

}  // namespace zephbench
