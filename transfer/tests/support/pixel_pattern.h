#pragma once
// Test images: a bitmap header, a pattern that differs per seed and a hash to compare what
// arrived. Free of the test framework, so the child program and the benchmark use it too.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "transfer/bitmap_header.h"

namespace transfertest {

inline transfer::SharedBitmapInfoHeader bitmapHeader(int32_t width, int32_t height, uint16_t bitCount) {
    transfer::SharedBitmapInfoHeader header{};
    header.biSize = sizeof header;
    header.biWidth = width;
    header.biHeight = height;
    header.biPlanes = 1;
    header.biBitCount = bitCount;
    return header;
}

inline std::vector<uint8_t> makePattern(size_t bytes, uint32_t seed) {
    std::vector<uint8_t> pixels(bytes);
    uint32_t x = seed * 2654435761u + 1;
    for (auto& byte : pixels) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        byte = static_cast<uint8_t>(x);
    }
    return pixels;
}

inline uint64_t hashBytes(const uint8_t* data, size_t bytes) {
    uint64_t hash = 1469598103934665603ull;
    for (size_t i = 0; i < bytes; ++i) {
        hash ^= data[i];
        hash *= 1099511628211ull;
    }
    return hash;
}

}  // namespace transfertest
