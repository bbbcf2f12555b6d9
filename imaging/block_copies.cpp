// Block copies, grey expansion and 12-bit unpacking of received frame data.
#include "imaging/block_copies.h"

#include <cstring>

#include "imaging/internal/extent.h"
#include "imaging/internal/rows.h"
#include "imaging/cpu/simd_level.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

using namespace imaging;

namespace {

// Multiplying by 0x010101 repeats v in the three low bytes and leaves the top one 0: 0x7F becomes
// 0x007F7F7F.
inline uint32_t greyPixel(uint8_t v) { return static_cast<uint32_t>(v) * 0x010101u; }

#if defined(__x86_64__)
// Sixteen grey bytes, read before anything is written, give two stores of eight pixels.
__attribute__((target("avx2"))) size_t expandBackwardsAvx2(uint8_t* dst, const uint8_t* src, size_t count) {
    // Each index names the grey byte to copy. An index of -1 has its high bit set, which makes the
    // shuffle write 0 and so clears the fourth byte of the pixel.
    const __m256i low = _mm256_setr_epi8(0, 0, 0, -1, 1, 1, 1, -1, 2, 2, 2, -1, 3, 3, 3, -1,  //
                                         4, 4, 4, -1, 5, 5, 5, -1, 6, 6, 6, -1, 7, 7, 7, -1);
    // Adding 8 moves the indices on to grey bytes 8 to 15, while the added 0 leaves each -1 as it
    // is.
    const __m256i high = _mm256_add_epi8(low, _mm256_setr_epi8(8, 8, 8, 0, 8, 8, 8, 0, 8, 8, 8, 0, 8, 8, 8, 0,  //
                                                                 8, 8, 8, 0, 8, 8, 8, 0, 8, 8, 8, 0, 8, 8, 8, 0));
    size_t i = count;
    while (i >= 16) {
        i -= 16;
        // The shuffle picks bytes only from its own 128-bit lane, so both lanes need a copy of all
        // sixteen grey bytes.
        const __m256i g = _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i)));
        __m256i* out = reinterpret_cast<__m256i*>(dst + 4 * i);
        _mm256_storeu_si256(out + 1, _mm256_shuffle_epi8(g, high));
        _mm256_storeu_si256(out, _mm256_shuffle_epi8(g, low));
    }
    // The leading pixels still to do, fewer than 16, are left to the caller: with 37 pixels the
    // blocks start at 21 and 5, and 5 remain.
    return i;
}
#endif

// Expands pixels [0, count) from the last one backwards; every block is read before it is written,
// which keeps the in-place case right.
void expandBackwards(uint8_t* dst, const uint8_t* src, size_t count) {
    size_t i = count;
#if defined(__x86_64__)
    if (simdLevel() >= SimdLevel::Avx2) {
        i = expandBackwardsAvx2(dst, src, count);
    } else if (simdLevel() == SimdLevel::Sse2) {
        const __m128i zero = _mm_setzero_si128();
        while (i >= 16) {
            i -= 16;
            const __m128i g = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
            // Pairs (v, v) and pairs (v, 0), interleaved as 16-bit units, come out as v, v, v, 0,
            // the same bytes greyPixel gives.
            const __m128i gg0 = _mm_unpacklo_epi8(g, g);
            const __m128i gg1 = _mm_unpackhi_epi8(g, g);
            const __m128i gz0 = _mm_unpacklo_epi8(g, zero);
            const __m128i gz1 = _mm_unpackhi_epi8(g, zero);
            __m128i* out = reinterpret_cast<__m128i*>(dst + 4 * i);
            _mm_storeu_si128(out + 3, _mm_unpackhi_epi16(gg1, gz1));
            _mm_storeu_si128(out + 2, _mm_unpacklo_epi16(gg1, gz1));
            _mm_storeu_si128(out + 1, _mm_unpackhi_epi16(gg0, gz0));
            _mm_storeu_si128(out + 0, _mm_unpacklo_epi16(gg0, gz0));
        }
    }
#endif
    // Pixel i is written from byte 4 * i on, never below i, so in place the unread grey bytes 0 to
    // i - 1 stay intact.
    while (i > 0) {
        --i;
        const uint32_t px = greyPixel(src[i]);
        std::memcpy(dst + 4 * i, &px, 4);
    }
}

}  // namespace

extern "C" {

int CopyBytes64(void* dst, const void* src, size_t count) {
    if (dst == nullptr || src == nullptr) {
        return 0;
    }
    std::memmove(dst, src, count);
    return 1;
}

// The source block is a plane whose rows are the block's width.
int PutBlock32(uint32_t* dst, size_t dstBytes, int32_t dstX, int32_t dstY, int32_t dstStride,
               const uint32_t* src, size_t srcBytes, int32_t width, int32_t height) {
    // The source stride is the block's width and its origin is (0, 0). The row callback counts
    // pixels, hence the factor 4 for memmove.
    return combineRegions(dst, dstBytes, dstStride, dstX, dstY, src, srcBytes, width, 0, 0, width,
                          height, [](uint32_t* d, const uint32_t* s, size_t count) {
                              std::memmove(d, s, count * 4);
                          });
}

int ExpandGray8ToRGB32(uint32_t* dst, size_t dstBytes, const uint8_t* src, size_t srcBytes,
                       int32_t width, int32_t height) {
    if (dst == nullptr || src == nullptr || width < 0 || height < 0) {
        return 0;
    }
    // Negative sizes are already refused, so the casts cannot wrap, and the product of two 31-bit
    // values fits in 64 bits.
    const uint64_t count = static_cast<uint64_t>(width) * static_cast<uint64_t>(height);
    if (!productFits(srcBytes, count, 1) || !productFits(dstBytes, count, 4)) {
        return 0;
    }
    const auto srcAddr = reinterpret_cast<uintptr_t>(src);
    const auto dstAddr = reinterpret_cast<uintptr_t>(dst);
    // With four pixels and src at dst + 4, pixel 1 would land on bytes 4 to 7 and destroy src[0]
    // before pixel 0 reads it. Equal addresses pass.
    if (srcAddr > dstAddr && srcAddr < dstAddr + count * 4) {
        return 0;  // working backwards would overwrite grey bytes before reading them
    }
    expandBackwards(reinterpret_cast<uint8_t*>(dst), src, static_cast<size_t>(count));
    return 1;
}

int Unpack12To16(uint16_t* dst, size_t dstBytes, int32_t dstX, int32_t dstY, int32_t dstStride,
                 const uint32_t* src, size_t srcBytes, int32_t width, int32_t height) {
    return combineRegions(dst, dstBytes, dstStride, dstX, dstY, src, srcBytes, width, 0, 0, width,
                          height, [](uint16_t* d, const uint32_t* s, size_t count) {
                              for (size_t i = 0; i < count; ++i) {
                                  // Bits above the low twelve are dropped: 0x12345ABC gives
                                  // 0x0ABC.
                                  d[i] = static_cast<uint16_t>(s[i] & 0xFFFu);
                              }
                          });
}

}  // extern "C"
