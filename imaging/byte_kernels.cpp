/*
 * Combines a row of bytes into another in place, by saturating add, saturating subtract or rounded
 * average. Each operation is a struct that states its rule for one byte and, on x86-64, for 16 and
 * 32 bytes; the row templates take it as Op, so the same loops serve all three. The row template
 * picks a loop by simdLevel(), and the vector loops hand their remainder to scalarRow. The forms
 * of one operation must agree exactly, or a result would depend on the processor and on the byte's
 * place in the row.
 */
#include "imaging/internal/byte_kernels.h"

#include "imaging/internal/element_rules.h"
#include "imaging/cpu/simd_level.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace imaging {
namespace {

struct AddSat {
    static uint8_t one(uint8_t d, uint8_t s) { return addSaturate8(d, s); }
#if defined(__x86_64__)
    static __m128i v128(__m128i d, __m128i s) { return _mm_adds_epu8(d, s); }
    __attribute__((target("avx2"))) static __m256i v256(__m256i d, __m256i s) {
        return _mm256_adds_epu8(d, s);
    }
#endif
};

struct SubSat {
    static uint8_t one(uint8_t d, uint8_t s) { return subtractSaturate8(d, s); }
#if defined(__x86_64__)
    static __m128i v128(__m128i d, __m128i s) { return _mm_subs_epu8(d, s); }
    __attribute__((target("avx2"))) static __m256i v256(__m256i d, __m256i s) {
        return _mm256_subs_epu8(d, s);
    }
#endif
};

struct Avg {
    static uint8_t one(uint8_t d, uint8_t s) {
        // A half rounds up, as in the packed averages: 4 and 7 give (4 + 7 + 1) >> 1 = 6. The sum
        // is taken as unsigned because it can need a ninth bit.
        return static_cast<uint8_t>((static_cast<unsigned>(d) + s + 1) >> 1);
    }
#if defined(__x86_64__)
    static __m128i v128(__m128i d, __m128i s) { return _mm_avg_epu8(d, s); }
    __attribute__((target("avx2"))) static __m256i v256(__m256i d, __m256i s) {
        return _mm256_avg_epu8(d, s);
    }
#endif
};

template <class Op>
void scalarRow(uint8_t* dst, const uint8_t* src, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        dst[i] = Op::one(dst[i], src[i]);
    }
}

#if defined(__x86_64__)
// Only whole 16-byte blocks are loaded, so nothing past count is touched. With 37 bytes the loop
// stops at 32 and scalarRow does the last 5; a row shorter than 16 goes there whole.
template <class Op>
void sse2Row(uint8_t* dst, const uint8_t* src, size_t count) {
    size_t i = 0;
    for (; i + 16 <= count; i += 16) {
        const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dst + i));
        const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), Op::v128(d, s));
    }
    scalarRow<Op>(dst + i, src + i, count - i);
}

template <class Op>
__attribute__((target("avx2"))) void avx2Row(uint8_t* dst, const uint8_t* src, size_t count) {
    size_t i = 0;
    for (; i + 32 <= count; i += 32) {
        const __m256i d = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(dst + i));
        const __m256i s = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + i));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i), Op::v256(d, s));
    }
    scalarRow<Op>(dst + i, src + i, count - i);
}
#endif

template <class Op>
void row(uint8_t* dst, const uint8_t* src, size_t count) {
#if defined(__x86_64__)
    switch (simdLevel()) {
    case SimdLevel::Avx512:  // the 256-bit rows serve this level too
    case SimdLevel::Avx2:
        avx2Row<Op>(dst, src, count);
        return;
    case SimdLevel::Sse2:
        sse2Row<Op>(dst, src, count);
        return;
    case SimdLevel::Scalar:
        break;
    }
#endif
    scalarRow<Op>(dst, src, count);
}

}  // namespace

void addSaturateBytes(uint8_t* dst, const uint8_t* src, size_t count) { row<AddSat>(dst, src, count); }
void subtractSaturateBytes(uint8_t* dst, const uint8_t* src, size_t count) {
    row<SubSat>(dst, src, count);
}
void averageBytes(uint8_t* dst, const uint8_t* src, size_t count) { row<Avg>(dst, src, count); }

}  // namespace imaging
