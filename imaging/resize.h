#ifndef ZEPH_IMAGING_RESIZE_H
#define ZEPH_IMAGING_RESIZE_H
/* Nearest-neighbour scaling in 16.16 fixed point, with and without a change of orientation, and
 * the same-size oriented copies. Every routine answers 1 on success and 0 for input it does not
 * handle: a null pointer, a negative size, an image larger than its buffer, an unknown
 * orientation code; a refused call writes nothing. Buffer sizes are in bytes. */
#include <stddef.h>
#include <stdint.h>

#include "imaging/image_buffer.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Fills the whole destination from the whole source. Both descriptors must have the same
 * channels and bytes per channel (else 0, nothing written); 1 byte per channel with 1, 3 or 4
 * channels (rows by each descriptor's bytesPerLine) and 2 bytes with 1 or 3 channels (rows of
 * exactly width x channels elements) are handled. */
int ResizeNearest(const IMAGE_BUFFER* dst, const IMAGE_BUFFER* src);
int ResizeNearestGray8(const IMAGE_BUFFER* dst, const IMAGE_BUFFER* src);
int ResizeNearestRGB8(const IMAGE_BUFFER* dst, const IMAGE_BUFFER* src);
int ResizeNearestRGBX8(const IMAGE_BUFFER* dst, const IMAGE_BUFFER* src);
int ResizeNearestGray16(const IMAGE_BUFFER* dst, const IMAGE_BUFFER* src);
int ResizeNearestRGB16(const IMAGE_BUFFER* dst, const IMAGE_BUFFER* src);

/* Copies a frame (rows without padding) into a buffer of any size and applies the orientation
 * (0 or 1 none, 10 mirror, 11 flip, 12 rotate 180) in the same pass; destination pixels whose
 * source position falls outside the frame become 0. */
int ResizeOrient32(uint32_t* dst, size_t dstBytes, int32_t dstWidth, int32_t dstHeight,
                   const uint32_t* src, size_t srcBytes, int32_t srcWidth, int32_t srcHeight,
                   int32_t orientation);
int ResizeOrient16(uint16_t* dst, size_t dstBytes, int32_t dstWidth, int32_t dstHeight,
                   const uint16_t* src, size_t srcBytes, int32_t srcWidth, int32_t srcHeight,
                   int32_t orientation);

/* Same-size copies with an orientation; destination and source must not overlap. */
int MirrorCopy32(int32_t width, uint32_t* dst, size_t dstBytes, const uint32_t* src,
                 size_t srcBytes, int32_t height);
int FlipCopy32(int32_t width, uint32_t* dst, size_t dstBytes, const uint32_t* src, size_t srcBytes,
               int32_t height);
int Rotate180Copy32(int32_t width, uint32_t* dst, size_t dstBytes, const uint32_t* src,
                    size_t srcBytes, int32_t height);
int MirrorCopy16(int32_t width, uint16_t* dst, size_t dstBytes, const uint16_t* src,
                 size_t srcBytes, int32_t height);
int FlipCopy16(int32_t width, uint16_t* dst, size_t dstBytes, const uint16_t* src, size_t srcBytes,
               int32_t height);
int Rotate180Copy16(int32_t width, uint16_t* dst, size_t dstBytes, const uint16_t* src,
                    size_t srcBytes, int32_t height);
/* One byte a pixel (grey frames of the simulated monochrome head). */
int Rotate180Copy8(int32_t width, uint8_t* dst, size_t dstBytes, const uint8_t* src, size_t srcBytes,
                   int32_t height);

/* Affine placement of the source in the destination: destination x = m[0] sx + m[1] sy + offset[0],
 * destination y = m[2] sx + m[3] sy + offset[1]. The samplers invert it once and walk the
 * destination in 16.16 steps, taking the source pixel at (X >> 16, Y >> 16) or 0 outside. A
 * singular matrix is refused. */
typedef struct tagIMAGE_TRANSFORM {
    double m[4];
    double offset[2];
} IMAGE_TRANSFORM;

int Transform32(uint32_t* dst, size_t dstBytes, int32_t dstWidth, const uint32_t* src,
                size_t srcBytes, int32_t srcWidth, int32_t srcHeight,
                const IMAGE_TRANSFORM* transform, int32_t dstHeight);
int Transform16(uint16_t* dst, size_t dstBytes, int32_t dstWidth, const uint16_t* src,
                size_t srcBytes, int32_t srcWidth, int32_t srcHeight,
                const IMAGE_TRANSFORM* transform, int32_t dstHeight);

#ifdef __cplusplus
}
#endif

#endif
