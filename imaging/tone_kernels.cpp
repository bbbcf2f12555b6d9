// AVX-512 paths of the tone tables.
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

// Every lane taken, written as the masked forms: the unmasked ones start from an undefined
// register, which the compiler warns about.
__attribute__((target("avx512f,avx512bw"))) inline __m512i gather(__m512i index, const uint32_t* table) {
    return _mm512_mask_i32gather_epi32(_mm512_setzero_si512(), 0xFFFF, index, table, 4);
}

__attribute__((target("avx512f,avx512bw"))) inline __m512i shiftRight(__m512i v, unsigned bits) {
    return _mm512_maskz_srli_epi32(0xFFFF, v, bits);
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

// Gathers and plain loads are served by different parts of the processor, so the first half of
// the frame goes through gathers while the second half goes through plain loads in the same loop.
__attribute__((target("avx512f,avx512bw"))) size_t packed30Avx512(uint32_t* pixels, size_t count,
                                                                  const Packed30Fields& t) {
    const __m512i mask = _mm512_set1_epi32(0x3FF);
    const size_t half = count / 32 * 16;
    uint32_t* second = pixels + half;
    for (size_t i = 0; i < half; i += 16) {
        const __m512i v = _mm512_loadu_si512(pixels + i);
        const __m512i a = gather(_mm512_and_si512(v, mask), t.field0);
        const __m512i b = gather(_mm512_and_si512(shiftRight(v, 10), mask), t.field1);
        const __m512i c = gather(_mm512_and_si512(shiftRight(v, 20), mask), t.field2);
        _mm512_storeu_si512(pixels + i, _mm512_or_si512(_mm512_or_si512(a, b), c));
        for (size_t k = i; k < i + 16; ++k) second[k] = packed30Pixel(second[k], t);
    }
    return 2 * half;
}

// Sixteen pixels widened to 32-bit lanes per gather, four gathers in flight.
__attribute__((target("avx512f,avx512bw"))) size_t mono16Avx512(uint16_t* pixels, size_t count,
                                                                const uint32_t* shifted) {
    constexpr size_t kStep = 64;
    const __m512i low4 = _mm512_set1_epi32(0xF);
    size_t i = 0;
    for (; i + kStep <= count; i += kStep) {
        __m512i v[4];
        __m512i mapped[4];
        for (int u = 0; u < 4; ++u) {
            const auto* at = reinterpret_cast<const __m256i*>(pixels + i + 16 * u);
            v[u] = _mm512_maskz_cvtepu16_epi32(0xFFFF, _mm256_loadu_si256(at));
        }
        for (int u = 0; u < 4; ++u) mapped[u] = gather(shiftRight(v[u], 4), shifted);
        for (int u = 0; u < 4; ++u) {
            const __m512i out = _mm512_or_si512(mapped[u], _mm512_and_si512(v[u], low4));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(pixels + i + 16 * u),
                                _mm512_maskz_cvtepi32_epi16(0xFFFF, out));
        }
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

size_t tonePacked30Vector(uint32_t* pixels, size_t count, const Packed30Fields& fields) {
#if defined(__x86_64__)
    if (simdLevel() >= SimdLevel::Avx512) {
        return packed30Avx512(pixels, count, fields);
    }
#endif
    return 0;
}

size_t toneMono16Vector(uint16_t* pixels, size_t count, const uint32_t* shifted) {
#if defined(__x86_64__)
    if (simdLevel() >= SimdLevel::Avx512) {
        return mono16Avx512(pixels, count, shifted);
    }
#endif
    return 0;
}

}  // namespace imaging
