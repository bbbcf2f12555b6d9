// Vector paths of the tone tables: AVX-512 for every layout, AVX2 for 32-bit colour.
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

// A 256-entry byte table as sixteen 16-entry steps for the byte shuffle, each step holding the
// difference (XOR) to the step before it within its half of the table. Shuffling step k with the
// index lowered by 16k and XOR-ing the results gives the entry: a shuffle answers zero wherever
// its index has the top bit set, which the saturating lowering keeps for every step past the
// index's own, and the top half works on the index with its top bit flipped.
struct ByteTableSteps {
    __m256i step[16];
};

__attribute__((target("avx2"))) ByteTableSteps byteTableSteps(const uint8_t* table) {
    ByteTableSteps t;
    for (int k = 0; k < 16; ++k) {
        alignas(16) uint8_t d[16];
        for (int j = 0; j < 16; ++j) {
            const uint8_t before = k % 8 == 0 ? 0 : table[16 * (k - 1) + j];
            d[j] = static_cast<uint8_t>(table[16 * k + j] ^ before);
        }
        t.step[k] = _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(d)));
    }
    return t;
}

__attribute__((target("avx2"))) inline __m256i lookupBytes(const ByteTableSteps& t, __m256i index) {
    const __m256i sixteen = _mm256_set1_epi8(16);
    __m256i low = index;
    __m256i high = _mm256_xor_si256(index, _mm256_set1_epi8(static_cast<char>(0x80)));
    __m256i out = _mm256_setzero_si256();
    for (int k = 0; k < 8; ++k) {
        out = _mm256_xor_si256(out, _mm256_shuffle_epi8(t.step[k], low));
        out = _mm256_xor_si256(out, _mm256_shuffle_epi8(t.step[8 + k], high));
        low = _mm256_subs_epi8(low, sixteen);
        high = _mm256_subs_epi8(high, sixteen);
    }
    return out;
}

// Thirty-two pixels per step: their blue, green and red bytes gathered into one register each
// (a byte transpose within each pixel group, then a 4 x 4 transpose of 32-bit words), looked up,
// and put back by the same transposes in reverse. The fourth bytes pass through untouched.
__attribute__((target("avx2"))) size_t rgb32Avx2(uint32_t* pixels, size_t count, const uint8_t* lutR,
                                                 const uint8_t* lutG, const uint8_t* lutB) {
    const ByteTableSteps tb = byteTableSteps(lutB);
    const ByteTableSteps tg = byteTableSteps(lutG);
    const ByteTableSteps tr = byteTableSteps(lutR);
    const __m256i transpose = _mm256_setr_epi8(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15,  //
                                               0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15);
    size_t i = 0;
    for (; i + 32 <= count; i += 32) {
        auto* at = reinterpret_cast<__m256i*>(pixels + i);
        const __m256i a0 = _mm256_shuffle_epi8(_mm256_loadu_si256(at), transpose);
        const __m256i a1 = _mm256_shuffle_epi8(_mm256_loadu_si256(at + 1), transpose);
        const __m256i a2 = _mm256_shuffle_epi8(_mm256_loadu_si256(at + 2), transpose);
        const __m256i a3 = _mm256_shuffle_epi8(_mm256_loadu_si256(at + 3), transpose);
        const __m256i t0 = _mm256_unpacklo_epi32(a0, a1);
        const __m256i t1 = _mm256_unpackhi_epi32(a0, a1);
        const __m256i t2 = _mm256_unpacklo_epi32(a2, a3);
        const __m256i t3 = _mm256_unpackhi_epi32(a2, a3);
        const __m256i blue = lookupBytes(tb, _mm256_unpacklo_epi64(t0, t2));
        const __m256i green = lookupBytes(tg, _mm256_unpackhi_epi64(t0, t2));
        const __m256i red = lookupBytes(tr, _mm256_unpacklo_epi64(t1, t3));
        const __m256i fourth = _mm256_unpackhi_epi64(t1, t3);
        const __m256i u0 = _mm256_unpacklo_epi32(blue, green);
        const __m256i u1 = _mm256_unpackhi_epi32(blue, green);
        const __m256i u2 = _mm256_unpacklo_epi32(red, fourth);
        const __m256i u3 = _mm256_unpackhi_epi32(red, fourth);
        _mm256_storeu_si256(at, _mm256_shuffle_epi8(_mm256_unpacklo_epi64(u0, u2), transpose));
        _mm256_storeu_si256(at + 1, _mm256_shuffle_epi8(_mm256_unpackhi_epi64(u0, u2), transpose));
        _mm256_storeu_si256(at + 2, _mm256_shuffle_epi8(_mm256_unpacklo_epi64(u1, u3), transpose));
        _mm256_storeu_si256(at + 3, _mm256_shuffle_epi8(_mm256_unpackhi_epi64(u1, u3), transpose));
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
    if (simdLevel() >= SimdLevel::Avx2 && count >= 32) {
        return rgb32Avx2(pixels, count, lutR, lutG, lutB);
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
