#include "platform/copy_past_caches.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cstring>

namespace platform {

void copyPastCaches(uint8_t* to, const uint8_t* from, size_t bytes) {
#if defined(__SSE2__)
    constexpr size_t kVector = sizeof(__m128i);
    size_t head = (kVector - (reinterpret_cast<uintptr_t>(to) & (kVector - 1))) & (kVector - 1);
    head = std::min(head, bytes);
    std::memcpy(to, from, head);
    size_t at = head;
    for (; at + 4 * kVector <= bytes; at += 4 * kVector) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + at));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + at + kVector));
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + at + 2 * kVector));
        const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + at + 3 * kVector));
        _mm_stream_si128(reinterpret_cast<__m128i*>(to + at), a);
        _mm_stream_si128(reinterpret_cast<__m128i*>(to + at + kVector), b);
        _mm_stream_si128(reinterpret_cast<__m128i*>(to + at + 2 * kVector), c);
        _mm_stream_si128(reinterpret_cast<__m128i*>(to + at + 3 * kVector), d);
    }
    for (; at + kVector <= bytes; at += kVector) {
        _mm_stream_si128(reinterpret_cast<__m128i*>(to + at),
                         _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + at)));
    }
    std::memcpy(to + at, from + at, bytes - at);
#else
    std::memcpy(to, from, bytes);
#endif
}

void storesDone() {
#if defined(__SSE2__)
    _mm_sfence();
#endif
}

}  // namespace platform
