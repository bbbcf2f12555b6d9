#pragma once
// Which vector instructions the fast paths may use: the best the processor has, lowered by the
// ZEPH_SIMD environment variable (so that a user or a benchmark can compare levels) and by tests
// (so that every path is compared with the element-by-element rules on the same machine). Each
// level includes the ones below it: a routine without a kernel of its own at a level uses the next
// lower.
#include <optional>
#include <string_view>

namespace imaging {

// Avx512: AVX-512 F, BW and VBMI (byte permutes across the whole register), besides AVX2.
enum class SimdLevel { Scalar = 0, Sse2 = 1, Avx2 = 2, Avx512 = 3 };

// The level the routines use now.
SimdLevel simdLevel();

// Caps the level (tests only); returns the previous cap. Never raises it above startSimdLevel().
SimdLevel limitSimdLevel(SimdLevel cap);

// The best level this processor supports.
SimdLevel supportedSimdLevel();

// The processor's level lowered by ZEPH_SIMD (scalar, sse2, avx2 or avx512, any case), read once
// on first use; a value above the processor's level, or one not understood, lowers nothing.
SimdLevel startSimdLevel();

// The level a ZEPH_SIMD value names; nothing when it names none.
std::optional<SimdLevel> parseSimdLevel(std::string_view text);

// "scalar", "sse2", "avx2" or "avx512".
const char* simdLevelName(SimdLevel level);

}  // namespace imaging
