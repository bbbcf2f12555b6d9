// Shading gains four pixels at a time at AVX2: the surface evaluated as the plain loop does, its
// reciprocal from a single-precision division refined by a Newton step in double precision (a
// division per pixel would cost more than the rest of the row together), and the samples of four
// pixels multiplied in double precision against their pixel's gain. A row along which the surface
// crosses zero or leaves single precision's range takes the plain way.
#include "manager/image/shading_kernels.h"

#include <algorithm>
#include <cmath>

#include "imaging/cpu/simd_level.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace manager::shading {
namespace {

void SurfaceGainsPlain(double* gains, const double* xs, size_t count, double a, double b, double c4, double centre) {
    for (size_t k = 0; k < count; ++k) {
        const double x = xs[k];
        const double value = a + b * x + c4 * x * x;
        gains[k] = (value == 0 ? 1.0 : centre / value) * kGainHair;
    }
}

template <typename T>
void ApplyGainsPlain(T* d, const T* s, const double* gains, size_t pixels, int channels) {
    constexpr double kMaximum = sizeof(T) == 1 ? 255 : 65535;
    for (size_t k = 0; k < pixels; ++k) {
        const double g = gains[k];
        for (int c = 0; c < channels; ++c, ++s, ++d) {
            const double v = *s * g;  // truncated toward zero by the conversion
            *d = v <= 0 ? T(0) : v >= kMaximum ? T(kMaximum) : T(v);
        }
    }
}

#if defined(__x86_64__)

// Whether the surface keeps one sign along the row's columns, at a size whose reciprocal single
// precision holds: its extremes lie at the ends or at the vertex of the parabola.
bool TameAlong(const double* xs, size_t count, double a, double b, double c4) {
    if (count == 0) return false;
    double lowest = INFINITY, highest = -INFINITY;
    const auto at = [&](double x) {
        const double value = a + b * x + c4 * x * x;
        lowest = std::min(lowest, value);
        highest = std::max(highest, value);
    };
    const double first = xs[0], last = xs[count - 1];
    at(first);
    at(last);
    if (c4 != 0) {
        const double vertex = -b / (2 * c4);
        if (vertex > first && vertex < last) at(vertex);
    }
    // A margin of ten for the last bits in which the vector evaluation may differ.
    constexpr double kSmall = 1e-29, kLarge = 1e29;
    return (lowest >= kSmall && highest <= kLarge) || (highest <= -kSmall && lowest >= -kLarge);
}

// The reciprocal from a single-precision division and one Newton step, r (2 - value r): within a
// few parts in 1e14 of the quotient, far inside the gain's hair.
__attribute__((target("avx2"))) size_t SurfaceGainsAvx2(double* gains, const double* xs, size_t count, double a,
                                                         double b, double c4, double centre) {
    if (!TameAlong(xs, count, a, b, c4)) return 0;
    const __m256d va = _mm256_set1_pd(a), vb = _mm256_set1_pd(b), vc4 = _mm256_set1_pd(c4);
    const __m256d scale = _mm256_set1_pd(centre * kGainHair), two = _mm256_set1_pd(2.0);
    size_t k = 0;
    for (; k + 4 <= count; k += 4) {
        const __m256d x = _mm256_loadu_pd(xs + k);
        const __m256d value = _mm256_add_pd(_mm256_add_pd(va, _mm256_mul_pd(vb, x)), _mm256_mul_pd(_mm256_mul_pd(vc4, x), x));
        __m256d r = _mm256_cvtps_pd(_mm_div_ps(_mm_set1_ps(1.0f), _mm256_cvtpd_ps(value)));
        r = _mm256_mul_pd(r, _mm256_sub_pd(two, _mm256_mul_pd(value, r)));
        _mm256_storeu_pd(gains + k, _mm256_mul_pd(scale, r));
    }
    return k;
}

// Four samples as doubles, from the low four bytes or 16-bit words of v.
template <typename T>
__attribute__((target("avx2"))) inline __m256d Samples(__m128i v) {
    return _mm256_cvtepi32_pd(sizeof(T) == 1 ? _mm_cvtepu8_epi32(v) : _mm_cvtepu16_epi32(v));
}

// Four products truncated to 32-bit integers, limited by the packing: below the range they come
// out negative and go to 0, above it they saturate. 16-bit products are limited to the range
// first; 8-bit ones need not be, as their gains are limited to 256 (no 8-bit product changes).
template <typename T>
__attribute__((target("avx2"))) inline __m128i Products(__m256d samples, __m256d gains) {
    const __m256d product = _mm256_mul_pd(samples, gains);
    if constexpr (sizeof(T) == 1) return _mm256_cvttpd_epi32(product);
    return _mm256_cvttpd_epi32(_mm256_min_pd(product, _mm256_set1_pd(65535.0)));
}

template <typename T>
__attribute__((target("avx2"))) inline __m256d Gains(const double* at) {
    const __m256d g = _mm256_loadu_pd(at);
    if constexpr (sizeof(T) == 1) return _mm256_min_pd(g, _mm256_set1_pd(256.0));
    return g;
}

template <typename T>
__attribute__((target("avx2"))) inline void Store(T* d, __m128i a, __m128i b, __m128i c) {
    if constexpr (sizeof(T) == 1) {
        const __m128i words = _mm_packs_epi32(a, b), rest = _mm_packs_epi32(c, c);
        const __m128i bytes = _mm_packus_epi16(words, rest);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(d), bytes);
        const int32_t last = _mm_extract_epi32(bytes, 2);
        __builtin_memcpy(d + 8, &last, 4);
    } else {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d), _mm_packus_epi32(a, b));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(d + 8), _mm_packus_epi32(c, c));
    }
}

// Twelve samples as three groups of four in the low lanes; nothing beyond them is read.
template <typename T>
__attribute__((target("avx2"))) inline void LoadTwelve(const T* s, __m128i& first, __m128i& second, __m128i& third) {
    if constexpr (sizeof(T) == 1) {
        first = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(s));
        second = _mm_srli_si128(first, 4);
        int32_t last;
        __builtin_memcpy(&last, s + 8, 4);
        third = _mm_cvtsi32_si128(last);
    } else {
        first = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
        second = _mm_srli_si128(first, 8);
        third = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(s + 8));
    }
}

// Four pixels of three samples a round: twelve samples against gains spread as g0 g0 g0 g1,
// g1 g1 g2 g2, g2 g3 g3 g3. Loads stay within the twelve samples.
template <typename T>
__attribute__((target("avx2"))) size_t ApplyColourAvx2(T* d, const T* s, const double* gains, size_t pixels) {
    size_t k = 0;
    for (; k + 4 <= pixels; k += 4, s += 12, d += 12) {
        __m128i first, second, third;
        LoadTwelve(s, first, second, third);
        const __m256d g = Gains<T>(gains + k);
        Store(d, Products<T>(Samples<T>(first), _mm256_permute4x64_pd(g, 0x40)),
              Products<T>(Samples<T>(second), _mm256_permute4x64_pd(g, 0xA5)),
              Products<T>(Samples<T>(third), _mm256_permute4x64_pd(g, 0xFE)));
    }
    return k;
}

template <typename T>
__attribute__((target("avx2"))) size_t ApplyGreyAvx2(T* d, const T* s, const double* gains, size_t pixels) {
    size_t k = 0;
    for (; k + 12 <= pixels; k += 12, s += 12, d += 12) {
        __m128i first, second, third;
        LoadTwelve(s, first, second, third);
        Store(d, Products<T>(Samples<T>(first), Gains<T>(gains + k)), Products<T>(Samples<T>(second), Gains<T>(gains + k + 4)),
              Products<T>(Samples<T>(third), Gains<T>(gains + k + 8)));
    }
    return k;
}

bool Vector() { return imaging::simdLevel() >= imaging::SimdLevel::Avx2; }

#endif

template <typename T>
void ApplyGains(T* d, const T* s, const double* gains, size_t pixels, int channels) {
    size_t done = 0;
#if defined(__x86_64__)
    if (Vector()) done = channels == 3 ? ApplyColourAvx2(d, s, gains, pixels) : ApplyGreyAvx2(d, s, gains, pixels);
#endif
    const size_t offset = done * size_t(channels);
    ApplyGainsPlain(d + offset, s + offset, gains + done, pixels - done, channels);
}

}  // namespace

void SurfaceGains(double* gains, const double* xs, size_t count, double a, double b, double c4, double centre) {
    size_t done = 0;
#if defined(__x86_64__)
    if (Vector()) done = SurfaceGainsAvx2(gains, xs, count, a, b, c4, centre);
#endif
    SurfaceGainsPlain(gains + done, xs + done, count - done, a, b, c4, centre);
}

void ApplyGains8(uint8_t* d, const uint8_t* s, const double* gains, size_t pixels, int channels) {
    ApplyGains(d, s, gains, pixels, channels);
}

void ApplyGains16(uint16_t* d, const uint16_t* s, const double* gains, size_t pixels, int channels) {
    ApplyGains(d, s, gains, pixels, channels);
}

}  // namespace manager::shading
