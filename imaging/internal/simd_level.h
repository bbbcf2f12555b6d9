#pragma once
// Which vector instructions the fast paths may use: the best the processor has, lowered by tests
// so that every path is compared with the element-by-element rules on the same machine.
namespace imaging {

enum class SimdLevel { Scalar = 0, Sse2 = 1, Avx2 = 2 };

// The level the routines use now.
SimdLevel simdLevel();

// Caps the level (tests only); returns the previous cap.
SimdLevel limitSimdLevel(SimdLevel cap);

// The best level this processor supports.
SimdLevel supportedSimdLevel();

}  // namespace imaging
