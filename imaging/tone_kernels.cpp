// The vector path of the 32-bit colour tone table: AVX-512 byte permutes, the three tables held in
// registers. Below that level byte shuffles and gathers lose to the plain loops of tone_plain.cpp.
#include "imaging/internal/tone_kernels.h"

#include "imaging/internal/simd_level.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace imaging {
namespace {

#if defined(__x86_64__)

// 256-entry byte look-up of 64 bytes: two 128-entry permutes, chosen by the index's top bit.
__attribute__((target("avx512f,avx512bw,avx512vbmi"))) inline __m512i lookup256(const __m512i t[4], __m512i index,
                                                                                   __mmask64 high) {
    const __m512i low = _mm512_permutex2var_epi8(t[0], index, t[1]);
    const __m512i top = _mm512_permutex2var_epi8(t[2], index, t[3]);
    return _mm512_mask_blend_epi8(high, low, top);
}

// The three tables live in registers; each byte of sixteen pixels is looked up at once.
__attribute__((target("avx512f,avx512bw,avx512vbmi"))) size_t rgb32Avx512(uint32_t* pixels, size_t count,
                                                                           const uint8_t* lutR, const uint8_t* lutG,
                                                                           const uint8_t* lutB) {
    __m512i tb[4], tg[4], tr[4];
    for (int k = 0; k < 4; ++k) {
        tb[k] = _mm512_loadu_si512(lutB + 64 * k);
        tg[k] = _mm512_loadu_si512(lutG + 64 * k);
        tr[k] = _mm512_loadu_si512(lutR + 64 * k);
    }
    constexpr __mmask64 kBlue = 0x1111111111111111ull;
    constexpr __mmask64 kGreen = kBlue << 1;
    constexpr __mmask64 kRed = kBlue << 2;
    size_t i = 0;
    for (; i + 16 <= count; i += 16) {
        const __m512i v = _mm512_loadu_si512(pixels + i);
        const __mmask64 high = _mm512_movepi8_mask(v);
        __m512i out = _mm512_mask_blend_epi8(kBlue, v, lookup256(tb, v, high));
        out = _mm512_mask_blend_epi8(kGreen, out, lookup256(tg, v, high));
        out = _mm512_mask_blend_epi8(kRed, out, lookup256(tr, v, high));
        _mm512_storeu_si512(pixels + i, out);
    }
    return i;
}

#endif  // __x86_64__

}  // namespace

size_t toneRGB32Vector(uint32_t* pixels, size_t count, const uint8_t* lutR, const uint8_t* lutG,
                       const uint8_t* lutB) {
#if defined(__x86_64__)
    if (simdLevel() >= SimdLevel::Avx512) {
        return rgb32Avx512(pixels, count, lutR, lutG, lutB);
    }
#endif
    return 0;
}

int64_t toneRGB32LeastPerBand(int64_t plainLeast) {
    // The register kernel maps a frame in little more than a copy of it takes: sharing a live frame
    // out gains nothing measurable, so only frames of several million pixels are shared.
    return simdLevel() >= SimdLevel::Avx512 ? 8 * plainLeast : plainLeast;
}

}  // namespace imaging
