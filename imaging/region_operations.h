#ifndef ZEPH_IMAGING_REGION_OPERATIONS_H
#define ZEPH_IMAGING_REGION_OPERATIONS_H
/* Rectangle copy and combination of two images, element by element, for each pixel layout the
 * cameras deliver.
 *
 * Each image is given as a base pointer, the number of bytes the caller owns there, a stride (row
 * length in elements of the layout) and the top-left corner of the rectangle. A rectangle that
 * does not lie inside both images (negative corner, running past the row length, or past the end
 * of the buffer) is refused with 0 and nothing is written. Every routine answers 1 on success and
 * 0 for an operation code it does not handle or arguments it refuses. Destination and source must
 * not overlap unless they are the same rectangle of the same buffer. */
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Operation codes of the dispatchers. */
enum {
    REGION_OP_COPY = 1,
    REGION_OP_DOUBLE = 2,
    REGION_OP_ADD = 3,
    REGION_OP_SUBTRACT = 4,
    REGION_OP_AVERAGE = 5,
    REGION_OP_AVERAGE_ALT = 6,
    REGION_OP_RUNNING_MEAN = 7,
    REGION_OP_RUNNING_MEAN_SHIFT = 8,
    REGION_OP_GAIN = 9
};

/* ---- 8-bit: one byte per element; strides, x and width in bytes. Codes 1, 3, 7. ---- */
int RegionOperation8(uint8_t* dst, size_t dstBytes, int32_t dstStride, int32_t dstX, int32_t dstY,
                     const uint8_t* src, size_t srcBytes, int32_t srcStride, int32_t srcX,
                     int32_t srcY, int32_t width, int32_t height, int32_t op, int32_t n);

int RegionCopy8(uint8_t* dst, size_t dstBytes, int32_t dstStride, int32_t dstX, int32_t dstY,
                const uint8_t* src, size_t srcBytes, int32_t srcStride, int32_t srcX, int32_t srcY,
                int32_t width, int32_t height);
int RegionAddSaturate8(uint8_t* dst, size_t dstBytes, int32_t dstStride, int32_t dstX, int32_t dstY,
                       const uint8_t* src, size_t srcBytes, int32_t srcStride, int32_t srcX,
                       int32_t srcY, int32_t width, int32_t height);
/* n >= 1: the number of exposures the destination holds after this one. */
int RegionRunningMean8(uint8_t* dst, size_t dstBytes, int32_t dstStride, int32_t dstX, int32_t dstY,
                       const uint8_t* src, size_t srcBytes, int32_t srcStride, int32_t srcX,
                       int32_t srcY, int32_t width, int32_t height, int32_t n);

/* ---- 12-in-16: 16-bit words holding 12 significant bits; strides, x and width in words.
 * Codes 1, 3, 8. shift must lie in 0..31 (copy and add use at most 16). ---- */
int RegionOperation12To16(uint16_t* dst, size_t dstBytes, int32_t dstStride, int32_t dstX,
                          int32_t dstY, const uint16_t* src, size_t srcBytes, int32_t srcStride,
                          int32_t srcX, int32_t srcY, int32_t width, int32_t height, int32_t op,
                          int32_t shift, int32_t n);

int RegionCopyShift12(uint16_t* dst, size_t dstBytes, int32_t dstStride, int32_t dstX, int32_t dstY,
                      const uint16_t* src, size_t srcBytes, int32_t srcStride, int32_t srcX,
                      int32_t srcY, int32_t width, int32_t height, int32_t shift);
int RegionAddShift12(uint16_t* dst, size_t dstBytes, int32_t dstStride, int32_t dstX, int32_t dstY,
                     const uint16_t* src, size_t srcBytes, int32_t srcStride, int32_t srcX,
                     int32_t srcY, int32_t width, int32_t height, int32_t shift);
int RegionRunningMean12(uint16_t* dst, size_t dstBytes, int32_t dstStride, int32_t dstX,
                        int32_t dstY, const uint16_t* src, size_t srcBytes, int32_t srcStride,
                        int32_t srcX, int32_t srcY, int32_t width, int32_t height, int32_t shift,
                        int32_t n);

/* ---- 32-bit pixels (blue, green, red, fourth byte); strides, x and width in pixels.
 * Codes 1, 2, 3, 4, 5, 7. ---- */
int RegionOperation32(uint32_t* dst, size_t dstBytes, int32_t dstStride, int32_t dstX, int32_t dstY,
                      const uint32_t* src, size_t srcBytes, int32_t srcStride, int32_t srcX,
                      int32_t srcY, int32_t width, int32_t height, int32_t op, int32_t n);

int RegionCopy32(uint32_t* dst, size_t dstBytes, int32_t dstStride, int32_t dstX, int32_t dstY,
                 const uint32_t* src, size_t srcBytes, int32_t srcStride, int32_t srcX, int32_t srcY,
                 int32_t width, int32_t height);
/* Each source pixel fills a 2 x 2 block: the destination rectangle is 2 width x 2 height. */
int RegionDouble32(uint32_t* dst, size_t dstBytes, int32_t dstStride, int32_t dstX, int32_t dstY,
                   const uint32_t* src, size_t srcBytes, int32_t srcStride, int32_t srcX,
                   int32_t srcY, int32_t width, int32_t height);
int RegionAddSaturate32(uint32_t* dst, size_t dstBytes, int32_t dstStride, int32_t dstX,
                        int32_t dstY, const uint32_t* src, size_t srcBytes, int32_t srcStride,
                        int32_t srcX, int32_t srcY, int32_t width, int32_t height);
int RegionSubtractSaturate32(uint32_t* dst, size_t dstBytes, int32_t dstStride, int32_t dstX,
                             int32_t dstY, const uint32_t* src, size_t srcBytes, int32_t srcStride,
                             int32_t srcX, int32_t srcY, int32_t width, int32_t height);
int RegionAverage32(uint32_t* dst, size_t dstBytes, int32_t dstStride, int32_t dstX, int32_t dstY,
                    const uint32_t* src, size_t srcBytes, int32_t srcStride, int32_t srcX,
                    int32_t srcY, int32_t width, int32_t height);
/* Blue, green and red only; the fourth byte is left. n >= 1. */
int RegionRunningMean32(uint32_t* dst, size_t dstBytes, int32_t dstStride, int32_t dstX,
                        int32_t dstY, const uint32_t* src, size_t srcBytes, int32_t srcStride,
                        int32_t srcX, int32_t srcY, int32_t width, int32_t height, int32_t n);

/* ---- 30-in-32 to 48: source 32-bit words with three 10-bit fields (bits 0-9, 10-19, 20-29),
 * destination three 16-bit words per pixel in the same order; strides, x and width in pixels.
 * Codes 1, 3, 4, 5, 6, 7 (shift must be 0), 8, 9 (n is the gain). shift in -31..31: the
 * fields move up by a positive shift and down by a negative one. ---- */
int RegionOperation30To48(uint16_t* dst, size_t dstBytes, int32_t dstStride, int32_t dstX,
                          int32_t dstY, const uint32_t* src, size_t srcBytes, int32_t srcStride,
                          int32_t srcX, int32_t srcY, int32_t width, int32_t height, int32_t op,
                          int32_t shift, int32_t n);

int RegionCopyShift30(uint16_t* dst, size_t dstBytes, int32_t dstStride, int32_t dstX, int32_t dstY,
                      const uint32_t* src, size_t srcBytes, int32_t srcStride, int32_t srcX,
                      int32_t srcY, int32_t width, int32_t height, int32_t shift);
int RegionAddShift30(uint16_t* dst, size_t dstBytes, int32_t dstStride, int32_t dstX, int32_t dstY,
                     const uint32_t* src, size_t srcBytes, int32_t srcStride, int32_t srcX,
                     int32_t srcY, int32_t width, int32_t height, int32_t shift);
int RegionSubtractShift30(uint16_t* dst, size_t dstBytes, int32_t dstStride, int32_t dstX,
                          int32_t dstY, const uint32_t* src, size_t srcBytes, int32_t srcStride,
                          int32_t srcX, int32_t srcY, int32_t width, int32_t height, int32_t shift);
int RegionRunningMean30(uint16_t* dst, size_t dstBytes, int32_t dstStride, int32_t dstX,
                        int32_t dstY, const uint32_t* src, size_t srcBytes, int32_t srcStride,
                        int32_t srcX, int32_t srcY, int32_t width, int32_t height, int32_t shift,
                        int32_t n);
/* Integer running mean without shift; n from 1 up to the count whose n x 1023 still fits in
 * 31 bits. */
int RegionRunningMeanInt30(uint16_t* dst, size_t dstBytes, int32_t dstStride, int32_t dstX,
                           int32_t dstY, const uint32_t* src, size_t srcBytes, int32_t srcStride,
                           int32_t srcX, int32_t srcY, int32_t width, int32_t height, int32_t n);
int RegionGain30(uint16_t* dst, size_t dstBytes, int32_t dstStride, int32_t dstX, int32_t dstY,
                 const uint32_t* src, size_t srcBytes, int32_t srcStride, int32_t srcX, int32_t srcY,
                 int32_t width, int32_t height, int32_t shift, int32_t gain);

/* ---- 32 to 24: source 32-bit pixels (stride in pixels); destination three bytes per pixel in
 * rows of (dstWidth x 3 + 3) / 4 x 4 bytes, located by its width in pixels.
 * Codes 1, 3, 4, 5, 7, 9 (n is the gain). ---- */
int RegionOperation32To24(uint8_t* dst, size_t dstBytes, int32_t dstWidth, int32_t dstX,
                          int32_t dstY, const uint32_t* src, size_t srcBytes, int32_t srcStride,
                          int32_t srcX, int32_t srcY, int32_t width, int32_t height, int32_t op,
                          int32_t n);

int RegionCopy32To24(uint8_t* dst, size_t dstBytes, int32_t dstWidth, int32_t dstX, int32_t dstY,
                     const uint32_t* src, size_t srcBytes, int32_t srcStride, int32_t srcX,
                     int32_t srcY, int32_t width, int32_t height);
int RegionAddSaturate32To24(uint8_t* dst, size_t dstBytes, int32_t dstWidth, int32_t dstX,
                            int32_t dstY, const uint32_t* src, size_t srcBytes, int32_t srcStride,
                            int32_t srcX, int32_t srcY, int32_t width, int32_t height);
int RegionSubtractSaturate32To24(uint8_t* dst, size_t dstBytes, int32_t dstWidth, int32_t dstX,
                                 int32_t dstY, const uint32_t* src, size_t srcBytes,
                                 int32_t srcStride, int32_t srcX, int32_t srcY, int32_t width,
                                 int32_t height);
int RegionRunningMean32To24(uint8_t* dst, size_t dstBytes, int32_t dstWidth, int32_t dstX,
                            int32_t dstY, const uint32_t* src, size_t srcBytes, int32_t srcStride,
                            int32_t srcX, int32_t srcY, int32_t width, int32_t height, int32_t n);
/* Per byte: the low 16 bits of s x gain read as a signed number, clamped to 0..255. */
int RegionGain32To24(uint8_t* dst, size_t dstBytes, int32_t dstWidth, int32_t dstX, int32_t dstY,
                     const uint32_t* src, size_t srcBytes, int32_t srcStride, int32_t srcX,
                     int32_t srcY, int32_t width, int32_t height, int32_t gain);

/* Bytes per row of the padded 24-bit layout. */
int64_t Rgb24RowBytes(int32_t width); /* 0 for a negative width */

#ifdef __cplusplus
}
#endif

#endif
