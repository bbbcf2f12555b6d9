#pragma once
// Helpers of the image routine tests: random images, and running a check once per vector level
// the processor has, so each fast path meets the element-by-element rules.
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "imaging/cpu/simd_level.h"

namespace imagingtest {

template <class T>
std::vector<T> randomValues(size_t count, uint32_t seed, uint64_t maxValue = ~uint64_t{0}) {
    std::mt19937_64 rng(seed);
    std::vector<T> v(count);
    for (auto& x : v) {
        x = static_cast<T>(rng() % (maxValue == ~uint64_t{0} ? maxValue : maxValue + 1));
    }
    return v;
}

// The levels this run can reach: the processor's, as far as ZEPH_SIMD lets.
inline std::vector<imaging::SimdLevel> availableLevels() {
    std::vector<imaging::SimdLevel> levels;
    for (const auto level : {imaging::SimdLevel::Scalar, imaging::SimdLevel::Sse2, imaging::SimdLevel::Avx2,
                             imaging::SimdLevel::Avx512}) {
        if (level <= imaging::startSimdLevel()) {
            levels.push_back(level);
        }
    }
    return levels;
}

inline const char* levelName(imaging::SimdLevel level) { return imaging::simdLevelName(level); }

// Caps the vector level for one scope.
class LevelCap {
public:
    explicit LevelCap(imaging::SimdLevel level) : previous_(imaging::limitSimdLevel(level)) {}
    ~LevelCap() { imaging::limitSimdLevel(previous_); }
    LevelCap(const LevelCap&) = delete;
    LevelCap& operator=(const LevelCap&) = delete;

private:
    imaging::SimdLevel previous_;
};

// Runs fn once per vector level, each under its own trace.
template <class Fn>
void forEachLevel(Fn&& fn) {
    for (const auto level : availableLevels()) {
        SCOPED_TRACE(levelName(level));
        LevelCap cap(level);
        fn();
    }
}

// The 32-bit colour tone table's rule for one pixel: blue, green and red each through its own
// table, the fourth byte kept.
inline uint32_t toneRgb32Pixel(uint32_t px, const uint8_t* lutR, const uint8_t* lutG, const uint8_t* lutB) {
    return (px & 0xFF000000u) | static_cast<uint32_t>(lutR[(px >> 16) & 0xFF]) << 16 |
           static_cast<uint32_t>(lutG[(px >> 8) & 0xFF]) << 8 | lutB[px & 0xFF];
}

// Image sizes with odd widths and heights, below, at and past the vector widths.
inline const std::vector<std::pair<int32_t, int32_t>>& oddSizes() {
    static const std::vector<std::pair<int32_t, int32_t>> sizes{
        {1, 1}, {3, 1}, {5, 3}, {7, 2}, {9, 5}, {15, 4}, {17, 3}, {31, 7}, {33, 5}, {63, 3}, {65, 9}, {101, 7}};
    return sizes;
}

template <class T>
size_t byteSize(const std::vector<T>& v) {
    return v.size() * sizeof(T);
}

}  // namespace imagingtest
