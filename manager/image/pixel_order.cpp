#include "manager/image/pixel_order.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace manager {

namespace {

void SwapScalar(uint8_t* dst, const uint8_t* src, size_t pixels) {
    for (size_t i = 0; i < pixels; ++i, src += 3, dst += 3) {
        const uint8_t first = src[0], second = src[1], third = src[2];
        dst[0] = third;
        dst[1] = second;
        dst[2] = first;
    }
}

#if defined(__x86_64__)
// Five pixels per 16-byte shuffle; each store's last byte is rewritten by the next step. The
// next block is loaded before the store, so that a row swapped in place never reads back a
// store that is still in flight.
__attribute__((target("ssse3"))) void SwapShuffle(uint8_t* dst, const uint8_t* src, size_t pixels) {
    const __m128i order = _mm_setr_epi8(2, 1, 0, 5, 4, 3, 8, 7, 6, 11, 10, 9, 14, 13, 12, 15);
    size_t done = 0;
    if (pixels >= 6) {  // 16 bytes readable and writable from here
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src));
        for (;;) {
            const bool more = pixels - (done + 5) >= 6;
            __m128i next = v;
            if (more) next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 3 * (done + 5)));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 3 * done), _mm_shuffle_epi8(v, order));
            done += 5;
            if (!more) break;
            v = next;
        }
    }
    SwapScalar(dst + 3 * done, src + 3 * done, pixels - done);
}
#endif

}  // namespace

void SwapRedBlue24(uint8_t* dst, const uint8_t* src, size_t pixels) {
#if defined(__x86_64__)
    static const bool shuffle = __builtin_cpu_supports("ssse3");
    if (shuffle) {
        SwapShuffle(dst, src, pixels);
        return;
    }
#endif
    SwapScalar(dst, src, pixels);
}

}  // namespace manager
