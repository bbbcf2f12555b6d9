#ifndef ZEPH_IMAGING_TONE_TABLES_H
#define ZEPH_IMAGING_TONE_TABLES_H
/* Tone tables applied in place to images of width x height pixels without row padding in `bytes`
 * bytes. Each answers 1 on success and 0, changing nothing, for a null pointer, a negative size
 * or an image larger than its buffer. */
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* 32-bit pixels, three tables of 256 bytes: blue = lutB[blue], green = lutG[green],
 * red = lutR[red]; the fourth byte is kept. */
int ApplyLUTRGB32(uint32_t* pixels, size_t bytes, int32_t width, int32_t height,
                  const uint8_t* lutR, const uint8_t* lutG, const uint8_t* lutB);

/* 10:10:10 packed pixels, three tables of 1024 values: each word becomes lut0[bits 0-9] |
 * lut1[bits 10-19] << 10 | lut2[bits 20-29] << 20. Table values are taken modulo 1024 so that no
 * field spills into its neighbour. */
int ApplyLUT30(uint32_t* pixels, size_t bytes, int32_t width, int32_t height, const uint16_t* lut0,
               const uint16_t* lut1, const uint16_t* lut2);

/* 16-bit pixels, one table of 4096 values for their top twelve bits: each pixel v becomes
 * lut[v >> 4] << 4 | (v & 0xF), the low four bits kept. Table values are taken modulo 4096 so that
 * none runs past the top of the word. */
int ApplyLUT16(uint16_t* pixels, size_t bytes, int32_t width, int32_t height, const uint16_t* lut);

#ifdef __cplusplus
}
#endif

#endif
