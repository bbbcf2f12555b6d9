/*
 * Settles which vector instruction level the fast paths run at. The processor is probed once and
 * the environment variable read once, each result held in a function-local static, so later
 * changes to the variable have no effect. A separate atomic cap can change at any time, and each
 * query combines it with the stored start level, taking the lower of the two.
 */
#include "imaging/cpu/simd_level.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace imaging {
namespace {

// Tests run from the highest level down, and the first match wins. A processor with AVX-512 F and
// BW but no VBMI therefore reports Avx2.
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

// Relies on the enumerators being numbered in ascending order of capability.
SimdLevel lower(SimdLevel a, SimdLevel b) { return a < b ? a : b; }

SimdLevel fromEnvironment() {
    const SimdLevel best = supportedSimdLevel();
    const char* text = std::getenv("ZEPH_SIMD");
    if (text == nullptr || *text == '\0') {
        return best;
    }
    const std::optional<SimdLevel> asked = parseSimdLevel(text);
    if (!asked) {
        std::fprintf(stderr, "ZEPH_SIMD=%s is not one of scalar, sse2, avx2, avx512; using %s\n", text,
                     simdLevelName(best));
        return best;
    }
    return lower(*asked, best);
}

// Starts at the highest level, so it lowers nothing until limitSimdLevel() is called.
std::atomic<int> g_cap{static_cast<int>(SimdLevel::Avx512)};

}  // namespace

SimdLevel supportedSimdLevel() {
    static const SimdLevel level = detect();
    return level;
}

SimdLevel startSimdLevel() {
    static const SimdLevel level = fromEnvironment();
    return level;
}

SimdLevel simdLevel() {
    return lower(static_cast<SimdLevel>(g_cap.load(std::memory_order_relaxed)), startSimdLevel());
}

// Returns the raw cap, not the level in effect: the first call gives Avx512 even on an AVX2
// machine. Passing that value back restores the earlier state.
SimdLevel limitSimdLevel(SimdLevel cap) {
    return static_cast<SimdLevel>(g_cap.exchange(static_cast<int>(cap)));
}

std::optional<SimdLevel> parseSimdLevel(std::string_view text) {
    const auto is = [text](std::string_view name) {
        if (text.size() != name.size()) {
            return false;
        }
        // Folds ASCII capitals only, independent of the locale: "AVX2" matches, while "avx" has
        // already failed on length.
        for (size_t i = 0; i < text.size(); ++i) {
            const char c = text[i] >= 'A' && text[i] <= 'Z' ? static_cast<char>(text[i] - 'A' + 'a') : text[i];
            if (c != name[i]) {
                return false;
            }
        }
        return true;
    };
    for (const SimdLevel level : {SimdLevel::Scalar, SimdLevel::Sse2, SimdLevel::Avx2, SimdLevel::Avx512}) {
        if (is(simdLevelName(level))) {
            return level;
        }
    }
    return std::nullopt;
}

const char* simdLevelName(SimdLevel level) {
    switch (level) {
    case SimdLevel::Scalar:
        return "scalar";
    case SimdLevel::Sse2:
        return "sse2";
    case SimdLevel::Avx2:
        return "avx2";
    case SimdLevel::Avx512:
        return "avx512";
    }
    return "?";
}

}  // namespace imaging
