// Tone tables on 32-bit, 10:10:10 packed and 16-bit pixels.
#include "imaging/tone_tables.h"

#include <cstring>

#include "imaging/internal/pixel_plane.h"
#include "imaging/internal/tone_kernels.h"

using namespace imaging;

extern "C" {

int ApplyLUTRGB32(uint32_t* pixels, size_t bytes, int32_t width, int32_t height,
                  const uint8_t* lutR, const uint8_t* lutG, const uint8_t* lutB) {
    if (lutR == nullptr || lutG == nullptr || lutB == nullptr ||
        !packedImageFits(pixels, bytes, width, height, 4)) {
        return 0;
    }
    const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
    const size_t done = toneRGB32Vector(pixels, count, lutR, lutG, lutB);
    if (done == count) {
        return 1;
    }
    // Byte by byte through the caller's tables: fewer instructions per pixel than assembling each
    // word from tables of shifted words.
    auto* bytes8 = reinterpret_cast<uint8_t*>(pixels);
    for (size_t i = done; i < count; ++i) {
        uint8_t* px = bytes8 + 4 * i;
        px[0] = lutB[px[0]];
        px[1] = lutG[px[1]];
        px[2] = lutR[px[2]];
    }
    return 1;
}

int ApplyLUT30(uint32_t* pixels, size_t bytes, int32_t width, int32_t height, const uint16_t* lut0,
               const uint16_t* lut1, const uint16_t* lut2) {
    if (lut0 == nullptr || lut1 == nullptr || lut2 == nullptr ||
        !packedImageFits(pixels, bytes, width, height, 4)) {
        return 0;
    }
    Packed30Fields fields;
    for (int v = 0; v < 1024; ++v) {
        fields.field0[v] = lut0[v] & 0x3FFu;
        fields.field1[v] = static_cast<uint32_t>(lut1[v] & 0x3FFu) << 10;
        fields.field2[v] = static_cast<uint32_t>(lut2[v] & 0x3FFu) << 20;
    }
    const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
    for (size_t i = tonePacked30Vector(pixels, count, fields); i < count; ++i) {
        pixels[i] = packed30Pixel(pixels[i], fields);
    }
    return 1;
}

int ApplyLUT16(uint16_t* pixels, size_t bytes, int32_t width, int32_t height, const uint16_t* lut) {
    if (lut == nullptr || !packedImageFits(pixels, bytes, width, height, 2)) {
        return 0;
    }
    uint32_t shifted[4096];
    for (int v = 0; v < 4096; ++v) {
        shifted[v] = static_cast<uint32_t>(lut[v] & 0xFFFu) << 4;
    }
    const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
    size_t i = toneMono16Vector(pixels, count, shifted);
    // Four pixels per 64-bit word: one load and one store for four look-ups.
    for (; i + 4 <= count; i += 4) {
        uint64_t v;
        std::memcpy(&v, pixels + i, 8);
        uint64_t out = v & 0x000F000F000F000Full;
        for (unsigned k = 0; k < 4; ++k) {
            out |= static_cast<uint64_t>(shifted[(v >> (16 * k + 4)) & 0xFFF]) << (16 * k);
        }
        std::memcpy(pixels + i, &out, 8);
    }
    for (; i < count; ++i) {
        pixels[i] = mono16Pixel(pixels[i], shifted);
    }
    return 1;
}

}  // extern "C"
