/*
 * Answers which SIMD level to use: the lower of what the processor supports, detected once, and a
 * process-wide cap that can be changed at any time.
 */
#include "imaging/internal/simd_level.h"

#include <atomic>

namespace imaging {
namespace {

SimdLevel detect() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_cpu_init();
    // The compiler's checks include the operating system's consent to save the wide registers.
    if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("avx512f") &&
        __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vbmi")) {
        return SimdLevel::Avx512;
    }
    if (__builtin_cpu_supports("avx2")) {
        return SimdLevel::Avx2;
    }
    if (__builtin_cpu_supports("sse2")) {
        return SimdLevel::Sse2;
    }
#endif
    return SimdLevel::Scalar;
}

// Starts at the highest level detect can return, so it limits nothing until limitSimdLevel is
// called.
std::atomic<int> g_cap{static_cast<int>(SimdLevel::Avx512)};

}  // namespace

SimdLevel supportedSimdLevel() {
    // Initialised on the first call only, even when several threads arrive together.
    static const SimdLevel level = detect();
    return level;
}

SimdLevel simdLevel() {
    const int cap = g_cap.load(std::memory_order_relaxed);
    const int best = static_cast<int>(supportedSimdLevel());
    return static_cast<SimdLevel>(cap < best ? cap : best);
}

SimdLevel limitSimdLevel(SimdLevel cap) {
    // Hands back the previous cap, so a caller can restore it later.
    return static_cast<SimdLevel>(g_cap.exchange(static_cast<int>(cap)));
}

}  // namespace imaging
