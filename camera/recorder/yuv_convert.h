#pragma once
// Conversion of recorded frames to the coders' inputs.
#include <cstdint>

// Luma of one pixel (blue, green, red): the MPEG-1 Y plane and the 8-bit AVI grey alike.
inline uint8_t RecordedLuma(const uint8_t* pixel) {
    return static_cast<uint8_t>((150 * pixel[1] + 77 * pixel[2] + 29 * pixel[0] + 128) >> 8);
}

// 24-bit pixels (blue, green, red) in rows of 3 x width bytes rounded up to 4, top row first, to
// planar YUV 4:2:0: the Y plane (width x height), then Cb and Cr (ceil(width/2) x ceil(height/2)
// each), rows without padding. Blocks at an odd right or bottom edge hold only the pixels there.
void ConvertBgr24ToYuv420(const uint8_t* source, int32_t width, int32_t height, uint8_t* destination);
