// The vector paths of the 32-bit colour tone table: AVX-512 byte permutes with the three tables
// held in registers, and at AVX2 sixteen 16-byte shuffles and a tree of blends a table, on pixels
// split into vectors of blue, green and red bytes. Below AVX2 (no byte shuffle in SSE2) the plain
// loops of tone_plain.cpp do the work.
#include "imaging/internal/tone_kernels.h"

#include "imaging/cpu/simd_level.h"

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

// A 256-entry byte table as sixteen 16-byte rows, each in both lanes, for byte shuffles: a shuffle
// looks up the low four bits of an index in one row, and gives 0 where the index's top bit is set.
struct ShuffleTable {
    __m256i row[16];
};

__attribute__((target("avx2"))) void makeShuffleTable(ShuffleTable& t, const uint8_t* table) {
    for (int k = 0; k < 16; ++k) {
        t.row[k] = _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(table + 16 * k)));
    }
}

// Where `bit` of each byte of v is set: the whole byte set, else clear.
__attribute__((target("avx2"))) inline __m256i bitSet(__m256i v, char bit) {
    const __m256i b = _mm256_set1_epi8(bit);
    return _mm256_cmpeq_epi8(_mm256_and_si256(v, b), b);
}

// Rows k and k + 1 shuffled with the same index, each byte taken from the one bit 4 names.
__attribute__((target("avx2"))) inline __m256i lookupPair(const __m256i* row, __m256i index, __m256i bit4) {
    return _mm256_blendv_epi8(_mm256_shuffle_epi8(row[0], index), _mm256_shuffle_epi8(row[1], index), bit4);
}

// The eight rows of one half of the table narrowed to the one that bits 4, 5 and 6 of each byte
// name, by a tree of blends.
__attribute__((target("avx2"))) inline __m256i lookupHalf(const __m256i* row, __m256i index, __m256i bit4,
                                                          __m256i bit5, __m256i bit6) {
    const __m256i low = _mm256_blendv_epi8(lookupPair(row, index, bit4), lookupPair(row + 2, index, bit4), bit5);
    const __m256i high = _mm256_blendv_epi8(lookupPair(row + 4, index, bit4), lookupPair(row + 6, index, bit4), bit5);
    return _mm256_blendv_epi8(low, high, bit6);
}

// Looks each byte of v up. The shuffles' own zeroing picks the half: indices of the upper half
// have the top bit set and look up nothing in the lower rows, and with that bit flipped the lower
// half's look up nothing in the upper rows. Blends run on the same units as shuffles here, so their
// masks are made by compares, which run on any.
__attribute__((target("avx2"))) inline __m256i lookupBytes(const ShuffleTable& t, __m256i v) {
    const __m256i bit4 = bitSet(v, 0x10), bit5 = bitSet(v, 0x20), bit6 = bitSet(v, 0x40);
    const __m256i flipped = _mm256_xor_si256(v, _mm256_set1_epi8(static_cast<char>(0x80)));
    return _mm256_or_si256(lookupHalf(t.row, v, bit4, bit5, bit6), lookupHalf(t.row + 8, flipped, bit4, bit5, bit6));
}

// Eight pixels with the four bytes of each group of four pixels transposed: blue bytes first, then
// green, red and the fourth. Applied twice it gives the pixels back.
__attribute__((target("avx2"))) inline __m256i transposeGroups(__m256i v) {
    const __m256i order = _mm256_setr_epi8(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15, 0, 4, 8, 12, 1, 5,
                                           9, 13, 2, 6, 10, 14, 3, 7, 11, 15);
    return _mm256_shuffle_epi8(v, order);
}

__attribute__((target("avx2"))) inline __m256i load(const uint32_t* at) {
    return transposeGroups(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(at)));
}

__attribute__((target("avx2"))) inline void store(uint32_t* at, __m256i v) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(at), transposeGroups(v));
}

// Thirty-two pixels a step: a 4 x 4 byte transpose in each 16-byte lane and two rounds of unpacks
// turn four vectors of pixels into one of blue, green, red and fourth bytes each; the way back
// undoes it.
__attribute__((target("avx2"))) size_t rgb32Avx2(uint32_t* pixels, size_t count, const uint8_t* lutR,
                                                 const uint8_t* lutG, const uint8_t* lutB) {
    if (count < 32) {
        return 0;
    }
    ShuffleTable tb, tg, tr;
    makeShuffleTable(tb, lutB);
    makeShuffleTable(tg, lutG);
    makeShuffleTable(tr, lutR);
    size_t i = 0;
    for (; i + 32 <= count; i += 32) {
        uint32_t* p = pixels + i;
        // Each lane of v0..v3: four 4-byte groups, the blue, green, red and fourth bytes of four pixels.
        const __m256i v0 = load(p), v1 = load(p + 8), v2 = load(p + 16), v3 = load(p + 24);
        const __m256i bg01 = _mm256_unpacklo_epi32(v0, v1), ra01 = _mm256_unpackhi_epi32(v0, v1);
        const __m256i bg23 = _mm256_unpacklo_epi32(v2, v3), ra23 = _mm256_unpackhi_epi32(v2, v3);
        const __m256i blue = lookupBytes(tb, _mm256_unpacklo_epi64(bg01, bg23));
        const __m256i green = lookupBytes(tg, _mm256_unpackhi_epi64(bg01, bg23));
        const __m256i red = lookupBytes(tr, _mm256_unpacklo_epi64(ra01, ra23));
        const __m256i fourth = _mm256_unpackhi_epi64(ra01, ra23);
        // Back to one 4-byte group of each kind per pixel group, in v0..v3's order.
        const __m256i bg0 = _mm256_shuffle_epi32(_mm256_unpacklo_epi64(blue, green), 0xD8);
        const __m256i bg1 = _mm256_shuffle_epi32(_mm256_unpackhi_epi64(blue, green), 0xD8);
        const __m256i ra0 = _mm256_shuffle_epi32(_mm256_unpacklo_epi64(red, fourth), 0xD8);
        const __m256i ra1 = _mm256_shuffle_epi32(_mm256_unpackhi_epi64(red, fourth), 0xD8);
        store(p, _mm256_unpacklo_epi64(bg0, ra0));
        store(p + 8, _mm256_unpackhi_epi64(bg0, ra0));
        store(p + 16, _mm256_unpacklo_epi64(bg1, ra1));
        store(p + 24, _mm256_unpackhi_epi64(bg1, ra1));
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
    if (simdLevel() >= SimdLevel::Avx2) {
        return rgb32Avx2(pixels, count, lutR, lutG, lutB);
    }
#endif
    return 0;
}

int64_t toneRGB32LeastPerBand(int64_t plainLeast) {
    // The register kernel maps a frame in little more than a copy of it takes: sharing a live frame
    // out gains nothing measurable, so only frames of several million pixels are shared (bands of
    // at least 1M pixels: a 1360 x 1024 frame in two bands took longer after an idle pause).
    return simdLevel() >= SimdLevel::Avx512 ? 16 * plainLeast : plainLeast;
}

}  // namespace imaging
