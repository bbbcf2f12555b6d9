#pragma once
// The main of the benchmark programs that time image routines: the vector level the routines ran
// at goes into the output's context (set it with ZEPH_SIMD=sse2|avx2|avx512), next to the
// processor and the library's own notes.
//
// Figures are only comparable within one run. For ratios, run with repetitions in random
// interleaved order (--benchmark_repetitions=N --benchmark_enable_random_interleaving=true) and
// pair each routine with the yardstick of the same size registered beside it.
#include <benchmark/benchmark.h>

#include "imaging/cpu/simd_level.h"

namespace zephbench {

inline int runBenchmarks(int argc, char** argv) {
    benchmark::AddCustomContext("zeph_simd_level", imaging::simdLevelName(imaging::simdLevel()));
    benchmark::AddCustomContext("zeph_simd_supported", imaging::simdLevelName(imaging::supportedSimdLevel()));
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

}  // namespace zephbench
