#pragma once
// The row kernels of the shading correction: the gains of one destination row, and the gains
// applied to the samples of the row's source pixels.
#include <cstddef>
#include <cstdint>

namespace manager::shading {

// A relative hair above each gain keeps exact products exact where the gain's rounding leaves it
// a trace under its value (a flat picture must come back unchanged).
inline constexpr double kGainHair = 1 + 1e-9;

// gains[k] = (centre / s(xs[k]) or 1 where s is 0) * kGainHair, with s(x) = a + b x + c4 x^2 the
// surface along the row. The quotient may differ from a division in its last few bits.
void SurfaceGains(double* gains, const double* xs, size_t count, double a, double b, double c4, double centre);

// destination[k] = source[k] * gain of its pixel, truncated toward zero and limited to the
// sample's range, for `pixels` pixels of `channels` samples each (1 or 3).
void ApplyGains8(uint8_t* destination, const uint8_t* source, const double* gains, size_t pixels, int channels);
void ApplyGains16(uint16_t* destination, const uint16_t* source, const double* gains, size_t pixels, int channels);

}  // namespace manager::shading
