/*
 * Reverses, and swaps in reverse, runs of pixels of 1 to 6 bytes, and exchanges two byte runs
 * unreversed. The functions after the anonymous namespace ask simdLevel() which vector helper to
 * run; the helper works in whole blocks and returns how many elements it finished, and a scalar
 * loop carries on from that index. A helper may therefore stop early, or return 0, without
 * changing the result. Nothing here checks pointers or sizes, so callers must pass valid runs with
 * pairs no larger than count.
 */
#include "imaging/internal/orient_kernels.h"

#include <cstring>

#include "imaging/cpu/simd_level.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace imaging {
namespace {

// memcpy through a local buffer puts no alignment demand on p or q, which 3-byte and 6-byte pixels
// could not meet.
template <size_t Bytes>
inline void swapPixel(uint8_t* p, uint8_t* q) {
    uint8_t t[Bytes];
    std::memcpy(t, p, Bytes);
    std::memcpy(p, q, Bytes);
    std::memcpy(q, t, Bytes);
}

// Pixel-by-pixel swap of a[k] and b[count - 1 - k] for k in [from, pairs).
template <size_t Bytes>
void swapReversedScalar(uint8_t* a, uint8_t* b, size_t count, size_t from, size_t pairs) {
    // With a == b, pairs must not exceed count / 2. For count 4 and pairs 4, k = 0 would swap
    // pixels 0 and 3 and k = 3 would swap them back.
    for (size_t k = from; k < pairs; ++k) {
        swapPixel<Bytes>(a + k * Bytes, b + (count - 1 - k) * Bytes);
    }
}

#if defined(__x86_64__)

// 0x1B is 00 01 10 11 in binary, which selects elements 3, 2, 1, 0.
__m128i reverse32x4(__m128i v) { return _mm_shuffle_epi32(v, 0x1B); }

// Words 0..7 become 3 2 1 0 4 5 6 7, then 3 2 1 0 7 6 5 4; swapping the 64-bit halves (0x4E) gives
// 7 6 5 4 3 2 1 0.
__m128i reverse16x8(__m128i v) {
    v = _mm_shufflelo_epi16(v, 0x1B);
    v = _mm_shufflehi_epi16(v, 0x1B);
    return _mm_shuffle_epi32(v, 0x4E);
}

// This permute moves elements across the two 128-bit lanes, so one step does the whole reversal.
__attribute__((target("avx2"))) __m256i reverse32x8(__m256i v) {
    return _mm256_permutevar8x32_epi32(v, _mm256_setr_epi32(7, 6, 5, 4, 3, 2, 1, 0));
}

// The byte shuffle cannot cross 128-bit lanes: it reverses the words inside each lane, and 0x4E
// then exchanges the lanes. Each pair of indices (14, 15) keeps the two bytes of a word in order.
__attribute__((target("avx2"))) __m256i reverse16x16(__m256i v) {
    const __m256i wordsInLane = _mm256_setr_epi8(14, 15, 12, 13, 10, 11, 8, 9, 6, 7, 4, 5, 2, 3, 0, 1,
                                                 14, 15, 12, 13, 10, 11, 8, 9, 6, 7, 4, 5, 2, 3, 0, 1);
    return _mm256_permute4x64_epi64(_mm256_shuffle_epi8(v, wordsInLane), 0x4E);
}

// Unaligned loads and stores, because a block can start at any pixel of a row.
template <class T>
inline __m128i load128(const T* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
template <class T>
inline void store128(T* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }
template <class T>
__attribute__((target("avx2"))) inline __m256i load256(const T* p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}
template <class T>
__attribute__((target("avx2"))) inline void store256(T* p, __m256i v) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v);
}

// ---- reversing copies ----

__attribute__((target("avx2"))) size_t reverseCopy32Avx2(uint32_t* dst, const uint32_t* src, size_t count) {
    // Fills dst forwards from blocks taken off the end of src. For count 20, the first block reads
    // src[12..19], the second src[4..11], and 16 is returned, leaving 4 elements to the caller.
    // The loop condition also keeps count - 8 - i from wrapping below zero.
    size_t i = 0;
    for (; i + 8 <= count; i += 8) {
        store256(dst + i, reverse32x8(load256(src + count - 8 - i)));
    }
    return i;
}

size_t reverseCopy32Sse2(uint32_t* dst, const uint32_t* src, size_t count) {
    size_t i = 0;
    for (; i + 4 <= count; i += 4) {
        store128(dst + i, reverse32x4(load128(src + count - 4 - i)));
    }
    return i;
}

__attribute__((target("avx2"))) size_t reverseCopy16Avx2(uint16_t* dst, const uint16_t* src, size_t count) {
    size_t i = 0;
    for (; i + 16 <= count; i += 16) {
        store256(dst + i, reverse16x16(load256(src + count - 16 - i)));
    }
    return i;
}

size_t reverseCopy16Sse2(uint16_t* dst, const uint16_t* src, size_t count) {
    size_t i = 0;
    for (; i + 8 <= count; i += 8) {
        store128(dst + i, reverse16x8(load128(src + count - 8 - i)));
    }
    return i;
}

// ---- reversed swaps; each returns how many pairs it did ----

__m128i reverse8x16(__m128i v) {
    // Swapping the two bytes of each word and then reversing the words reverses all 16 bytes,
    // using SSE2 instructions only.
    v = _mm_or_si128(_mm_slli_epi16(v, 8), _mm_srli_epi16(v, 8));
    return reverse16x8(v);
}

__attribute__((target("avx2"))) __m256i reverse8x32(__m256i v) {
    // Reverses the bytes inside each lane; the permute below exchanges the lanes to finish the
    // job.
    const __m256i bytesInLane = _mm256_setr_epi8(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0,
                                                 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
    return _mm256_permute4x64_epi64(_mm256_shuffle_epi8(v, bytesInLane), 0x4E);
}

// In one row (a == b) with pairs <= count / 2, the left block ends at k + 32 <= pairs, and the
// right one starts at count - 32 - k >= count - pairs, so the two cannot overlap.
__attribute__((target("avx2"))) size_t swapReversed8Avx2(uint8_t* a, uint8_t* b, size_t count, size_t pairs) {
    size_t k = 0;
    for (; k + 32 <= pairs; k += 32) {
        uint8_t* right = b + count - 32 - k;
        // The left block is held in a register because the next store overwrites it in memory.
        const __m256i left = load256(a + k);
        store256(a + k, reverse8x32(load256(right)));
        store256(right, reverse8x32(left));
    }
    return k;
}

size_t swapReversed8Sse2(uint8_t* a, uint8_t* b, size_t count, size_t pairs) {
    size_t k = 0;
    for (; k + 16 <= pairs; k += 16) {
        uint8_t* right = b + count - 16 - k;
        const __m128i left = load128(a + k);
        store128(a + k, reverse8x16(load128(right)));
        store128(right, reverse8x16(left));
    }
    return k;
}

__attribute__((target("avx2"))) size_t reverseCopy8Avx2(uint8_t* dst, const uint8_t* src, size_t count) {
    size_t i = 0;
    for (; i + 32 <= count; i += 32) {
        store256(dst + i, reverse8x32(load256(src + count - 32 - i)));
    }
    return i;
}

size_t reverseCopy8Sse2(uint8_t* dst, const uint8_t* src, size_t count) {
    size_t i = 0;
    for (; i + 16 <= count; i += 16) {
        store128(dst + i, reverse8x16(load128(src + count - 16 - i)));
    }
    return i;
}

__attribute__((target("avx2"))) size_t swapReversed32Avx2(uint32_t* a, uint32_t* b, size_t count,
                                                          size_t pairs) {
    size_t k = 0;
    // With a == b, pairs <= count / 2 keeps the two blocks apart.
    for (; k + 8 <= pairs; k += 8) {
        uint32_t* right = b + count - 8 - k;
        const __m256i left = load256(a + k);
        store256(a + k, reverse32x8(load256(right)));
        store256(right, reverse32x8(left));
    }
    return k;
}

size_t swapReversed32Sse2(uint32_t* a, uint32_t* b, size_t count, size_t pairs) {
    size_t k = 0;
    for (; k + 4 <= pairs; k += 4) {
        uint32_t* right = b + count - 4 - k;
        const __m128i left = load128(a + k);
        store128(a + k, reverse32x4(load128(right)));
        store128(right, reverse32x4(left));
    }
    return k;
}

// Swaps blocks of pixels from both ends with one 16-byte load per side: the left load carries
// spare bytes past its pixels and the right load spare bytes before them, written back as they were
// read. The next blocks are loaded before this block is stored, so no load waits on the store that
// rewrote its spare bytes, and the loop stops before the two sides could meet or leave the row.
template <size_t PixelBytes, size_t Pixels, class Shuffle>
__attribute__((target("avx2"))) inline size_t swapReversedBlocks(uint8_t* a, uint8_t* b, size_t count,
                                                                 size_t pairs, Shuffle shuffle) {
    // Bytes of a 16-byte load that are not part of the block: 1 for five 3-byte pixels, 4 for two
    // 6-byte pixels.
    constexpr size_t kSpare = 16 - PixelBytes * Pixels;
    const auto fits = [&](size_t k) {
        if (k + Pixels > pairs) {
            return false;
        }
        // Cannot wrap below zero, since k + Pixels <= pairs <= count.
        const size_t m = count - k - Pixels;  // first pixel of the right block
        // In order: the right load must not begin before b, the left load must not run past the
        // end of a, and within one row the left load must end before the right one begins. For
        // 3-byte pixels in one row at k = 0, count 11 passes (16 <= 18 - 1), while count 10 fails
        // (16 <= 15 - 1) and is left to the scalar loop.
        return m * PixelBytes >= kSpare && PixelBytes * k + 16 <= PixelBytes * count &&
               (a != b || PixelBytes * k + 16 <= PixelBytes * m - kSpare);
    };
    const auto leftAt = [&](size_t k) { return a + PixelBytes * k; };
    const auto rightAt = [&](size_t k) { return b + PixelBytes * (count - k - Pixels) - kSpare; };
    size_t k = 0;
    if (!fits(k)) {
        return 0;
    }
    __m128i left = load128(leftAt(k));
    __m128i right = load128(rightAt(k));
    for (;;) {
        __m128i newLeft, newRight;
        shuffle(left, right, &newLeft, &newRight);
        const size_t next = k + Pixels;
        const bool more = fits(next);
        __m128i nextLeft = left, nextRight = right;
        if (more) {
            nextLeft = load128(leftAt(next));
            nextRight = load128(rightAt(next));
        }
        // The spare bytes stored here belong to pixels of the next blocks and still hold their old
        // values. The next round's stores replace them, so blocks must be stored in order of
        // rising k.
        store128(leftAt(k), newLeft);
        store128(rightAt(k), newRight);
        k = next;
        // Pixels from k up to pairs are untouched here, spare bytes included, and remain for the
        // scalar loop.
        if (!more) {
            return k;
        }
        left = nextLeft;
        right = nextRight;
    }
}

// Five 3-byte pixels per side, one spare byte.
__attribute__((target("avx2"))) size_t swapReversed24Ssse3(uint8_t* a, uint8_t* b, size_t count,
                                                           size_t pairs) {
    // The lambda carries its own target attribute because it does not take over that of the
    // enclosing function.
    return swapReversedBlocks<3, 5>(a, b, count, pairs,
                                    [](__m128i left, __m128i right, __m128i* newLeft, __m128i* newRight)
                                        __attribute__((target("avx2"))) {
        // The right load holds its spare byte at 0 and its pixels at 1..15. The last pixel, bytes
        // 13, 14, 15, goes first with its byte order kept. Index -128 yields zero, so the OR can
        // put the left side's own spare byte there.
        const __m128i fromRight = _mm_setr_epi8(13, 14, 15, 10, 11, 12, 7, 8, 9, 4, 5, 6, 1, 2, 3, -128);
        // The mirror case: the left pixels sit at 0..14, and the result leaves byte 0 free for the
        // right side's spare byte.
        const __m128i fromLeft = _mm_setr_epi8(-128, 12, 13, 14, 9, 10, 11, 6, 7, 8, 3, 4, 5, 0, 1, 2);
        const __m128i keepLast = _mm_setr_epi8(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, -1);
        const __m128i keepFirst = _mm_setr_epi8(-1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
        *newLeft = _mm_or_si128(_mm_shuffle_epi8(right, fromRight), _mm_and_si128(left, keepLast));
        *newRight = _mm_or_si128(_mm_shuffle_epi8(left, fromLeft), _mm_and_si128(right, keepFirst));
    });
}

// Two 6-byte pixels per side, four spare bytes.
__attribute__((target("avx2"))) size_t swapReversed48Ssse3(uint16_t* a16, uint16_t* b16, size_t count,
                                                           size_t pairs) {
    return swapReversedBlocks<6, 2>(reinterpret_cast<uint8_t*>(a16), reinterpret_cast<uint8_t*>(b16), count, pairs,
                                    [](__m128i left, __m128i right, __m128i* newLeft, __m128i* newRight)
                                        __attribute__((target("avx2"))) {
        // The right load has spare bytes 0..3, then pixels at 4..9 and 10..15; the pixels trade
        // places while their three words stay in order.
        const __m128i fromRight = _mm_setr_epi8(10, 11, 12, 13, 14, 15, 4, 5, 6, 7, 8, 9, -128, -128, -128, -128);
        const __m128i fromLeft = _mm_setr_epi8(-128, -128, -128, -128, 6, 7, 8, 9, 10, 11, 0, 1, 2, 3, 4, 5);
        const __m128i keepLast4 = _mm_setr_epi8(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, -1, -1, -1, -1);
        const __m128i keepFirst4 = _mm_setr_epi8(-1, -1, -1, -1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
        *newLeft = _mm_or_si128(_mm_shuffle_epi8(right, fromRight), _mm_and_si128(left, keepLast4));
        *newRight = _mm_or_si128(_mm_shuffle_epi8(left, fromLeft), _mm_and_si128(right, keepFirst4));
    });
}

// Exchanges equal offsets without reversing; a and b must not overlap.
__attribute__((target("avx2"))) size_t swapBytesAvx2(uint8_t* a, uint8_t* b, size_t n) {
    size_t i = 0;
    for (; i + 32 <= n; i += 32) {
        const __m256i x = load256(a + i);
        store256(a + i, load256(b + i));
        store256(b + i, x);
    }
    return i;
}

size_t swapBytesSse2(uint8_t* a, uint8_t* b, size_t n) {
    size_t i = 0;
    for (; i + 16 <= n; i += 16) {
        const __m128i x = load128(a + i);
        store128(a + i, load128(b + i));
        store128(b + i, x);
    }
    return i;
}

#endif  // __x86_64__

}  // namespace

// dst and src must not overlap: the first stores would overwrite source elements that are read
// later.
void reverseCopy32(uint32_t* dst, const uint32_t* src, size_t count) {
    size_t i = 0;
#if defined(__x86_64__)
    // A level matching neither test leaves i at 0, and the scalar loop does the whole run.
    const SimdLevel level = simdLevel();
    if (level >= SimdLevel::Avx2) {
        i = reverseCopy32Avx2(dst, src, count);
    } else if (level == SimdLevel::Sse2) {
        i = reverseCopy32Sse2(dst, src, count);
    }
#endif
    // For count 20 after the AVX2 helper, i starts at 16 and copies src[3] down to src[0].
    for (; i < count; ++i) {
        dst[i] = src[count - 1 - i];
    }
}

void reverseCopy8(uint8_t* dst, const uint8_t* src, size_t count) {
    size_t i = 0;
#if defined(__x86_64__)
    const SimdLevel level = simdLevel();
    if (level >= SimdLevel::Avx2) {
        i = reverseCopy8Avx2(dst, src, count);
    } else if (level == SimdLevel::Sse2) {
        i = reverseCopy8Sse2(dst, src, count);
    }
#endif
    for (; i < count; ++i) {
        dst[i] = src[count - 1 - i];
    }
}

void reverseCopy16(uint16_t* dst, const uint16_t* src, size_t count) {
    size_t i = 0;
#if defined(__x86_64__)
    const SimdLevel level = simdLevel();
    if (level >= SimdLevel::Avx2) {
        i = reverseCopy16Avx2(dst, src, count);
    } else if (level == SimdLevel::Sse2) {
        i = reverseCopy16Sse2(dst, src, count);
    }
#endif
    for (; i < count; ++i) {
        dst[i] = src[count - 1 - i];
    }
}

// To reverse one row, pass a == b and pairs = count / 2; the middle pixel of an odd row stays put.
// With two separate rows and pairs = count, each row receives the other one reversed.
void swapReversed8(uint8_t* a, uint8_t* b, size_t count, size_t pairs) {
    size_t k = 0;
#if defined(__x86_64__)
    const SimdLevel level = simdLevel();
    if (level >= SimdLevel::Avx2) {
        k = swapReversed8Avx2(a, b, count, pairs);
    } else if (level == SimdLevel::Sse2) {
        k = swapReversed8Sse2(a, b, count, pairs);
    }
#endif
    swapReversedScalar<1>(a, b, count, k, pairs);
}

void swapReversed32(uint32_t* a, uint32_t* b, size_t count, size_t pairs) {
    size_t k = 0;
#if defined(__x86_64__)
    const SimdLevel level = simdLevel();
    if (level >= SimdLevel::Avx2) {
        k = swapReversed32Avx2(a, b, count, pairs);
    } else if (level == SimdLevel::Sse2) {
        k = swapReversed32Sse2(a, b, count, pairs);
    }
#endif
    // k and pairs count pixels, not bytes, so they stay valid after the cast; the template
    // argument supplies the pixel size.
    swapReversedScalar<4>(reinterpret_cast<uint8_t*>(a), reinterpret_cast<uint8_t*>(b), count, k, pairs);
}

void swapReversed24(uint8_t* a, uint8_t* b, size_t count, size_t pairs) {
    size_t k = 0;
#if defined(__x86_64__)
    // There is no SSE2 variant: the byte shuffle these blocks rely on is not part of SSE2, so
    // lower levels go through the scalar loop.
    if (simdLevel() >= SimdLevel::Avx2) {
        k = swapReversed24Ssse3(a, b, count, pairs);
    }
#endif
    swapReversedScalar<3>(a, b, count, k, pairs);
}

void swapReversed48(uint16_t* a, uint16_t* b, size_t count, size_t pairs) {
    size_t k = 0;
#if defined(__x86_64__)
    // As for 24-bit pixels, levels below Avx2 swap one pixel at a time.
    if (simdLevel() >= SimdLevel::Avx2) {
        k = swapReversed48Ssse3(a, b, count, pairs);
    }
#endif
    swapReversedScalar<6>(reinterpret_cast<uint8_t*>(a), reinterpret_cast<uint8_t*>(b), count, k, pairs);
}

void swapBytes(uint8_t* a, uint8_t* b, size_t n) {
    size_t i = 0;
#if defined(__x86_64__)
    const SimdLevel level = simdLevel();
    if (level >= SimdLevel::Avx2) {
        i = swapBytesAvx2(a, b, n);
    } else if (level == SimdLevel::Sse2) {
        i = swapBytesSse2(a, b, n);
    }
#endif
    // Finishes the bytes that did not fill a vector: at most 31 after AVX2 and 15 after SSE2.
    for (; i < n; ++i) {
        const uint8_t t = a[i];
        a[i] = b[i];
        b[i] = t;
    }
}

}  // namespace imaging
