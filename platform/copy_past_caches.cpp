/*
 * Splits a copy into a cached head up to a 16-byte boundary of the destination, streamed 64-byte
 * and 16-byte steps, and a cached tail; without SSE2 it is one plain memcpy and the fence does
 * nothing. The threshold that decides whether this pays is read from sysfs once, on first use, and
 * then kept for the life of the process.
 */
#include "platform/copy_past_caches.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

namespace platform {

void copyPastCaches(uint8_t* to, const uint8_t* from, size_t bytes) {
#if defined(__SSE2__)
    constexpr size_t kVector = sizeof(__m128i);
    // Bytes up to the next 16-byte boundary of the destination: an address ending in 0x5 gives 11,
    // and the outer mask turns the 16 of an aligned address into 0.
    size_t head = (kVector - (reinterpret_cast<uintptr_t>(to) & (kVector - 1))) & (kVector - 1);
    head = std::min(head, bytes);
    std::memcpy(to, from, head);
    size_t at = head;
    for (; at + 4 * kVector <= bytes; at += 4 * kVector) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + at));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + at + kVector));
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + at + 2 * kVector));
        const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + at + 3 * kVector));
        // Streaming stores fault on an unaligned address, which is why the head was aligned to the
        // destination; the source may have any alignment, hence the unaligned loads.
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

namespace {

// Size of the processor's largest cache as the system describes it ("32768K"); 0 when unknown.
uint64_t largestCacheBytes() {
    uint64_t largest = 0;
    for (int index = 0; index < 8; ++index) {
        const std::string path = "/sys/devices/system/cpu/cpu0/cache/index" + std::to_string(index) + "/size";
        std::FILE* file = std::fopen(path.c_str(), "re");
        if (!file) continue;
        unsigned long long value = 0;
        char unit = 0;
        const int fields = std::fscanf(file, "%llu%c", &value, &unit);
        std::fclose(file);
        if (fields < 1) continue;
        // "32768K" becomes 33554432 bytes; a number without a unit is taken as bytes.
        if (fields == 2 && (unit == 'K' || unit == 'k')) value <<= 10;
        if (fields == 2 && (unit == 'M' || unit == 'm')) value <<= 20;
        largest = std::max<uint64_t>(largest, value);
    }
    return largest;
}

}  // namespace

uint64_t copyPastCachesFromBytes() {
    static const uint64_t bytes = [] {
        constexpr uint64_t kLeast = uint64_t{4} << 20;
        constexpr uint64_t kMost = uint64_t{64} << 20;
        const uint64_t cache = largestCacheBytes();
        // A 32 MB cache gives 8 MB, while a 12 MB one gives 3 MB and is raised to 4 MB.
        return cache == 0 ? uint64_t{8} << 20 : std::clamp(cache / 4, kLeast, kMost);
    }();
    return bytes;
}

}  // namespace platform
