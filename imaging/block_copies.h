#ifndef ZEPH_IMAGING_BLOCK_COPIES_H
#define ZEPH_IMAGING_BLOCK_COPIES_H
/* Moving received frame data into images: whole blocks, 12-bit unpacking and grey expansion.
 * Every routine answers 1 on success and 0 when it refuses its input; a refused call writes
 * nothing. Buffer sizes are in bytes. */
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Copies count bytes in blocks of 64 and then the rest; 0 when either pointer is null. */
int CopyBytes64(void* dst, const void* src, size_t count);

/* Copies width x height 32-bit pixels stored contiguously at src into the rectangle at
 * (dstX, dstY) of the destination, whose rows are dstStride pixels apart. */
int PutBlock32(uint32_t* dst, size_t dstBytes, int32_t dstX, int32_t dstY, int32_t dstStride,
               const uint32_t* src, size_t srcBytes, int32_t width, int32_t height);

/* Each grey byte v becomes the pixel blue = green = red = v with a fourth byte 0. Works from the
 * last pixel backwards, so src may be the start of dst (in-place expansion) or lie anywhere before
 * it; a source that starts inside dst past its first byte is refused. */
int ExpandGray8ToRGB32(uint32_t* dst, size_t dstBytes, const uint8_t* src, size_t srcBytes,
                       int32_t width, int32_t height);

/* Each 32-bit source word gives its low 12 bits as one 16-bit element of the rectangle at
 * (dstX, dstY) of the destination, whose rows are dstStride words apart; the source holds
 * width x height words contiguously. */
int Unpack12To16(uint16_t* dst, size_t dstBytes, int32_t dstX, int32_t dstY, int32_t dstStride,
                 const uint32_t* src, size_t srcBytes, int32_t width, int32_t height);

#ifdef __cplusplus
}
#endif

#endif
