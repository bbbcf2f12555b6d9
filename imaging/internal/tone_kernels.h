#pragma once
// Vector paths of the tone tables. Each maps the leading pixels that its vector steps cover and
// returns how many; the caller maps the rest with the plain loop. Below the level of a kernel they
// map nothing. The tables are the ones the plain loops use, built once per call by the caller.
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

// The 16-bit layout's table: the twelve-bit value already masked and shifted to the top. Entries
// are 32 bits wide so the vector path can gather them.
inline uint16_t mono16Pixel(uint16_t v, const uint32_t* shifted) {
    return static_cast<uint16_t>(shifted[v >> 4] | (v & 0xFu));
}

size_t toneRGB32Vector(uint32_t* pixels, size_t count, const uint8_t* lutR, const uint8_t* lutG,
                       const uint8_t* lutB);
size_t tonePacked30Vector(uint32_t* pixels, size_t count, const Packed30Fields& fields);
size_t toneMono16Vector(uint16_t* pixels, size_t count, const uint32_t* shifted);

}  // namespace imaging
