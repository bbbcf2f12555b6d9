#pragma once
// Which vector instructions the fast paths may use: the best the processor has, lowered by tests
// so that every path is compared with the element-by-element rules on the same machine. Each level
// includes the ones below it: a routine without a kernel of its own at a level uses the next lower.
namespace imaging {

// Avx512: AVX-512 F, BW and VBMI (byte permutes across the whole register), besides AVX2.
enum class SimdLevel { Scalar = 0, Sse2 = 1, Avx2 = 2, Avx512 = 3 };

// The level the routines use now.
SimdLevel simdLevel();

// Caps the level (tests only); returns the previous cap.
SimdLevel limitSimdLevel(SimdLevel cap);

// The best level this processor supports.
SimdLevel supportedSimdLevel();

}  // namespace imaging
