#pragma once
// Vector paths of the tone tables. Each maps the leading pixels that its vector steps cover and
// returns how many; the caller maps the rest with the plain loop. Below the level of a kernel they
// map nothing.
#include <cstddef>
#include <cstdint>

namespace imaging {

// Tables of the packed 10-bit layout: each ten-bit value already masked and shifted into its field.
struct Packed30Fields {
    uint32_t field0[1024];
    uint32_t field1[1024];
    uint32_t field2[1024];
};

inline uint32_t packed30Pixel(uint32_t v, const Packed30Fields& t) {
    return t.field0[v & 0x3FF] | t.field1[(v >> 10) & 0x3FF] | t.field2[(v >> 20) & 0x3FF];
}

// AVX-512 and AVX2: below AVX2 there is no byte shuffle, and gathers are slower here than the plain
// loop's look-ups.
size_t toneRGB32Vector(uint32_t* pixels, size_t count, const uint8_t* lutR, const uint8_t* lutG,
                       const uint8_t* lutB);

// The least pixels of a band of the 32-bit colour table at the current level, when the frame is
// shared out to the band workers (`plainLeast` where the plain loop does the work).
int64_t toneRGB32LeastPerBand(int64_t plainLeast);

}  // namespace imaging
