// Tone tables on 32-bit and 10:10:10 packed pixels.
#include "imaging/tone_tables.h"

#include "imaging/internal/pixel_plane.h"

using namespace imaging;

extern "C" {

int ApplyLUTRGB32(uint32_t* pixels, size_t bytes, int32_t width, int32_t height,
                  const uint8_t* lutR, const uint8_t* lutG, const uint8_t* lutB) {
    if (lutR == nullptr || lutG == nullptr || lutB == nullptr ||
        !packedImageFits(pixels, bytes, width, height, 4)) {
        return 0;
    }
    // One table of 32-bit words per channel, already in place, so each pixel costs three loads
    // and two ORs.
    uint32_t blue[256];
    uint32_t green[256];
    uint32_t red[256];
    for (int v = 0; v < 256; ++v) {
        blue[v] = lutB[v];
        green[v] = static_cast<uint32_t>(lutG[v]) << 8;
        red[v] = static_cast<uint32_t>(lutR[v]) << 16;
    }
    const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
    for (size_t i = 0; i < count; ++i) {
        const uint32_t px = pixels[i];
        pixels[i] = (px & 0xFF000000u) | red[(px >> 16) & 0xFF] | green[(px >> 8) & 0xFF] |
                    blue[px & 0xFF];
    }
    return 1;
}

int ApplyLUT30(uint32_t* pixels, size_t bytes, int32_t width, int32_t height, const uint16_t* lut0,
               const uint16_t* lut1, const uint16_t* lut2) {
    if (lut0 == nullptr || lut1 == nullptr || lut2 == nullptr ||
        !packedImageFits(pixels, bytes, width, height, 4)) {
        return 0;
    }
    // Tables pre-shifted into their fields, each value masked to its ten bits.
    uint32_t field0[1024];
    uint32_t field1[1024];
    uint32_t field2[1024];
    for (int v = 0; v < 1024; ++v) {
        field0[v] = lut0[v] & 0x3FFu;
        field1[v] = static_cast<uint32_t>(lut1[v] & 0x3FFu) << 10;
        field2[v] = static_cast<uint32_t>(lut2[v] & 0x3FFu) << 20;
    }
    const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
    for (size_t i = 0; i < count; ++i) {
        const uint32_t px = pixels[i];
        pixels[i] = field0[px & 0x3FF] | field1[(px >> 10) & 0x3FF] | field2[(px >> 20) & 0x3FF];
    }
    return 1;
}

}  // extern "C"
