#ifndef ZEPH_IMAGING_ORIENT_IN_PLACE_H
#define ZEPH_IMAGING_ORIENT_IN_PLACE_H
/* Mirror, flip and 180-degree rotation of an image inside its own buffer of `bytes` bytes.
 * Layouts: 8-bit and 32-bit pixels in rows of exactly width pixels; 24-bit pixels in rows padded to a
 * multiple of 4 bytes (the padding is never moved); 48-bit pixels (three 16-bit words) in rows of
 * exactly width pixels. The dispatchers accept codes 0 (nothing to do), 10 mirror, 11 flip and
 * 12 rotate 180; any other code, 1 included, answers 0. Every routine answers 0, changing
 * nothing, for a null pointer, a negative size or an image larger than its buffer. */
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

int OrientInPlace8(uint8_t* pixels, size_t bytes, int32_t width, int32_t height, int32_t code);
int OrientInPlace32(uint32_t* pixels, size_t bytes, int32_t width, int32_t height, int32_t code);
int OrientInPlace24(uint8_t* pixels, size_t bytes, int32_t width, int32_t height, int32_t code);
int OrientInPlace48(uint16_t* pixels, size_t bytes, int32_t width, int32_t height, int32_t code);

int MirrorInPlace8(uint8_t* pixels, size_t bytes, int32_t width, int32_t height);
int FlipInPlace8(uint8_t* pixels, size_t bytes, int32_t width, int32_t height);
int Rotate180InPlace8(uint8_t* pixels, size_t bytes, int32_t width, int32_t height);
int MirrorInPlace32(uint32_t* pixels, size_t bytes, int32_t width, int32_t height);
int FlipInPlace32(uint32_t* pixels, size_t bytes, int32_t width, int32_t height);
int Rotate180InPlace32(uint32_t* pixels, size_t bytes, int32_t width, int32_t height);
int MirrorInPlace24(uint8_t* pixels, size_t bytes, int32_t width, int32_t height);
int FlipInPlace24(uint8_t* pixels, size_t bytes, int32_t width, int32_t height);
int Rotate180InPlace24(uint8_t* pixels, size_t bytes, int32_t width, int32_t height);
int MirrorInPlace48(uint16_t* pixels, size_t bytes, int32_t width, int32_t height);
int FlipInPlace48(uint16_t* pixels, size_t bytes, int32_t width, int32_t height);
int Rotate180InPlace48(uint16_t* pixels, size_t bytes, int32_t width, int32_t height);

#ifdef __cplusplus
}
#endif

#endif
