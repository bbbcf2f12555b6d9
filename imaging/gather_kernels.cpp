/*
 * Builds a row of 4-byte or 2-byte pixels by copying, for each output position, the source pixel
 * its index names. On x86-64 with AVX2 a vector kernel does the whole blocks and returns how many
 * pixels it wrote; the scalar loop carries on from that count, or from zero when no kernel ran.
 */
#include "imaging/internal/gather_kernels.h"

#include <cstring>

#include "imaging/cpu/simd_level.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace imaging {
namespace {

template <size_t Bytes>
void gatherScalar(uint8_t* dst, const uint8_t* row, const int32_t* index, size_t from, size_t count) {
    for (size_t j = from; j < count; ++j) {
        std::memcpy(dst + j * Bytes, row + static_cast<size_t>(index[j]) * Bytes, Bytes);
    }
}

#if defined(__x86_64__)
// Each lane reads exactly its own pixel's four bytes, so no extra readable bytes are needed. With
// a count of 19 it writes 16 and leaves 3 to the scalar loop.
__attribute__((target("avx2"))) size_t gather4Avx2(uint8_t* dst, const uint8_t* row, const int32_t* index,
                                                   size_t count) {
    const auto* base = reinterpret_cast<const int*>(row);
    size_t j = 0;
    for (; j + 8 <= count; j += 8) {
        const __m256i at = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(index + j));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + 4 * j), _mm256_i32gather_epi32(base, at, 4));
    }
    return j;
}

// Each lane loads four bytes for a two-byte pixel, so the two bytes after every indexed pixel must
// be readable; the caller checks this first.
__attribute__((target("avx2"))) size_t gather2Avx2(uint8_t* dst, const uint8_t* row, const int32_t* index,
                                                   size_t count) {
    const auto* base = reinterpret_cast<const int*>(row);
    // Low two bytes of each 32-bit lane, packed into the low 8 bytes of each 128-bit half.
    const __m256i lowHalves = _mm256_setr_epi8(0, 1, 4, 5, 8, 9, 12, 13, -1, -1, -1, -1, -1, -1, -1, -1,  //
                                               0, 1, 4, 5, 8, 9, 12, 13, -1, -1, -1, -1, -1, -1, -1, -1);
    size_t j = 0;
    for (; j + 16 <= count; j += 16) {
        const __m256i at0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(index + j));
        const __m256i at1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(index + j + 8));
        const __m256i v0 = _mm256_shuffle_epi8(_mm256_i32gather_epi32(base, at0, 2), lowHalves);
        const __m256i v1 = _mm256_shuffle_epi8(_mm256_i32gather_epi32(base, at1, 2), lowHalves);
        // Quadwords 0 and 2 of each hold the pixels in order.
        const __m256i both = _mm256_unpacklo_epi64(v0, v1);  // v0.q0 v1.q0 | v0.q2 v1.q2
        // 0xD8 picks quadwords 0, 2, 1, 3, giving v0.q0 v0.q2 v1.q0 v1.q2, which is index order.
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + 2 * j), _mm256_permute4x64_epi64(both, 0xD8));
    }
    return j;
}
#endif

}  // namespace

void gatherPixels4(uint8_t* dst, const uint8_t* row, const int32_t* index, size_t count) {
    size_t j = 0;
#if defined(__x86_64__)
    if (simdLevel() >= SimdLevel::Avx2) {
        j = gather4Avx2(dst, row, index, count);
    }
#endif
    gatherScalar<4>(dst, row, index, j, count);
}

void gatherPixels2(uint8_t* dst, const uint8_t* row, const int32_t* index, size_t count, int32_t maxIndex,
                   size_t readableBytes) {
    size_t j = 0;
#if defined(__x86_64__)
    // maxIndex must be no less than any index used. With maxIndex 99 the last load ends at byte
    // 202, so a row of exactly 200 readable bytes goes to the scalar loop.
    if (simdLevel() >= SimdLevel::Avx2 && static_cast<size_t>(maxIndex) * 2 + 4 <= readableBytes) {
        j = gather2Avx2(dst, row, index, count);
    }
#endif
    gatherScalar<2>(dst, row, index, j, count);
}

}  // namespace imaging
