// The colour-keeping composition kernel on 8-bit pixels, 32 at a time at AVX2: each 16-pixel half
// of a register takes its 48 bytes, the pixel sums come out of byte shuffles, the brightness step
// of each sum out of one multiply and shift (exact for the intensities a user sets), and the step
// is added to every sample of its pixel with saturation before the larger of old and new is kept.
#include "manager/image/composition_kernels.h"

#include <algorithm>
#include <cstring>

#include "imaging/cpu/simd_level.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace manager::compose {
namespace {

// floor(a * s / 300) as (s * A) >> 18 with A = ceil(a * 2^18 / 300): for sums s up to 765 the
// product exceeds a s / 300 by less than 1/300, so the floor is exact; |a| up to 3200 keeps
// s * A within 32 bits.
constexpr int kStepShift = 18;
constexpr int32_t kMaxVectorSlope = 3200;

int32_t StepMultiplier(int32_t slope) {
    const int64_t scaled = int64_t(slope) << kStepShift;
    return int32_t(scaled >= 0 ? (scaled + 299) / 300 : -((-scaled) / 300));
}

template <typename T>
void KeepHuePlain(T* d, const T* s, size_t pixels, int32_t intensity) {
    constexpr int64_t kMaximum = sizeof(T) == 1 ? 255 : 65535;
    for (size_t i = 0; i < pixels; ++i, s += 3, d += 3) {
        const int64_t step = BrightnessStep(intensity, int64_t(s[0]) + s[1] + s[2]);
        for (int c = 0; c < 3; ++c) {
            const T value = T(std::clamp<int64_t>(s[c] + step, 0, kMaximum));
            if (value > d[c]) d[c] = value;
        }
    }
}

#if defined(__x86_64__)

// Shuffle masks of one 16-pixel half: for each sample c of a pixel, its byte of pixels 0-7 as
// 16-bit values from the first and second 16 bytes (sum8[c][0], [c][1]), of pixels 8-15 from the
// second and third (sum8[c][2], [c][3]); and each pixel's step (16-bit) spread over its three
// samples, for the 24 samples of pixels 0-7 (spread[0..2]).
struct Masks {
    alignas(32) int8_t sum8[3][4][32];
    alignas(32) int8_t spread[3][32];
    Masks() {
        for (int c = 0; c < 3; ++c) {
            for (int part = 0; part < 4; ++part) {
                for (int lane = 0; lane < 32; ++lane) {
                    const int byte = lane % 16, pixel = (part / 2) * 8 + byte / 2;
                    const int sample = 3 * pixel + c;                       // 0..47
                    const int reg = (part / 2) + (part % 2);               // 0, 1 then 1, 2
                    const bool low = byte % 2 == 0 && sample / 16 == reg;
                    sum8[c][part][lane] = low ? int8_t(sample % 16) : int8_t(-128);
                }
            }
        }
        for (int k = 0; k < 3; ++k) {
            for (int lane = 0; lane < 32; ++lane) {
                const int byte = lane % 16, sample = 8 * k + byte / 2, pixel = sample / 3;
                spread[k][lane] = int8_t(2 * pixel + byte % 2);
            }
        }
    }
};

__attribute__((target("avx2"))) inline __m256i LoadHalves(const uint8_t* p) {
    return _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))),
                                   _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 48)), 1);
}

__attribute__((target("avx2"))) inline void StoreHalves(uint8_t* p, __m256i v) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm256_castsi256_si128(v));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p + 48), _mm256_extracti128_si256(v, 1));
}

__attribute__((target("avx2"))) inline __m256i Mask(const int8_t* m) {
    return _mm256_load_si256(reinterpret_cast<const __m256i*>(m));
}

// The steps of eight pixel sums per half (16-bit), saturated to 16 bits: a step beyond the sample
// range saturates the sample.
__attribute__((target("avx2"))) inline __m256i Steps(__m256i sums, __m256i multiplier) {
    const __m256i zero = _mm256_setzero_si256();
    const __m256i a = _mm256_srai_epi32(_mm256_mullo_epi32(_mm256_unpacklo_epi16(sums, zero), multiplier), kStepShift);
    const __m256i b = _mm256_srai_epi32(_mm256_mullo_epi32(_mm256_unpackhi_epi16(sums, zero), multiplier), kStepShift);
    return _mm256_packs_epi32(a, b);
}

// Sixteen samples per half plus their pixels' steps, back to bytes with saturation, merged by
// maximum with the destination's.
__attribute__((target("avx2"))) inline __m256i Merged(__m256i x, __m256i low, __m256i high, const uint8_t* at) {
    const __m256i zero = _mm256_setzero_si256();
    const __m256i lo = _mm256_adds_epi16(_mm256_unpacklo_epi8(x, zero), low);
    const __m256i hi = _mm256_adds_epi16(_mm256_unpackhi_epi8(x, zero), high);
    return _mm256_max_epu8(_mm256_packus_epi16(lo, hi), LoadHalves(at));
}

__attribute__((target("avx2"))) size_t KeepHue8Avx2(uint8_t* d, const uint8_t* s, size_t pixels, int32_t intensity) {
    static const Masks masks;
    const __m256i multiplier = _mm256_set1_epi32(StepMultiplier(intensity - 100));
    size_t i = 0;
    for (; i + 32 <= pixels; i += 32, s += 96, d += 96) {
        const __m256i x0 = LoadHalves(s), x1 = LoadHalves(s + 16), x2 = LoadHalves(s + 32);
        // Pixel sums as 16-bit values: pixels 0-7 and 8-15 of each half.
        __m256i sumLow = _mm256_setzero_si256(), sumHigh = _mm256_setzero_si256();
        for (int c = 0; c < 3; ++c) {
            sumLow = _mm256_add_epi16(sumLow, _mm256_or_si256(_mm256_shuffle_epi8(x0, Mask(masks.sum8[c][0])),
                                                              _mm256_shuffle_epi8(x1, Mask(masks.sum8[c][1]))));
            sumHigh = _mm256_add_epi16(sumHigh, _mm256_or_si256(_mm256_shuffle_epi8(x1, Mask(masks.sum8[c][2])),
                                                                _mm256_shuffle_epi8(x2, Mask(masks.sum8[c][3]))));
        }
        const __m256i stepLow = Steps(sumLow, multiplier), stepHigh = Steps(sumHigh, multiplier);
        // Samples 0-23 of a half belong to pixels 0-7, samples 24-47 to pixels 8-15.
        const __m256i y0 = Merged(x0, _mm256_shuffle_epi8(stepLow, Mask(masks.spread[0])),
                                  _mm256_shuffle_epi8(stepLow, Mask(masks.spread[1])), d);
        const __m256i y1 = Merged(x1, _mm256_shuffle_epi8(stepLow, Mask(masks.spread[2])),
                                  _mm256_shuffle_epi8(stepHigh, Mask(masks.spread[0])), d + 16);
        const __m256i y2 = Merged(x2, _mm256_shuffle_epi8(stepHigh, Mask(masks.spread[1])),
                                  _mm256_shuffle_epi8(stepHigh, Mask(masks.spread[2])), d + 32);
        StoreHalves(d, y0);
        StoreHalves(d + 16, y1);
        StoreHalves(d + 32, y2);
    }
    return i;
}

#endif

}  // namespace

void KeepHue8(uint8_t* destination, const uint8_t* source, size_t pixels, int32_t intensity) {
    size_t done = 0;
    if (intensity == 100) {
        // The pixel itself: the larger of each pair of samples.
        for (size_t i = 0; i < 3 * pixels; ++i) destination[i] = std::max(destination[i], source[i]);
        return;
    }
#if defined(__x86_64__)
    const int32_t slope = intensity - 100;
    if (imaging::simdLevel() >= imaging::SimdLevel::Avx2 && slope >= -kMaxVectorSlope && slope <= kMaxVectorSlope) {
        done = KeepHue8Avx2(destination, source, pixels, intensity);
    }
#endif
    KeepHuePlain(destination + 3 * done, source + 3 * done, pixels - done, intensity);
}

void KeepHue16(uint16_t* destination, const uint16_t* source, size_t pixels, int32_t intensity) {
    KeepHuePlain(destination, source, pixels, intensity);
}

}  // namespace manager::compose
