#ifndef ZEPH_IMAGING_ORIENT_TONE_H
#define ZEPH_IMAGING_ORIENT_TONE_H
/* A same-size copy of a 32-bit frame with an orientation and the three 8-bit tone tables of
 * ApplyLUTRGB32 in one pass: the frame is read once and written once, each band of rows mapped
 * while it is still in cache. The result is byte for byte that of the orientation copy followed by
 * ApplyLUTRGB32 on the destination. */
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Orientation: 0 or 1 none, 10 mirror, 11 flip, 12 rotate 180. Images of width x height pixels
 * without row padding; destination and source must not overlap. 1 on success; 0, changing
 * nothing, for a null pointer or table, a negative size, an image larger than its buffer,
 * overlapping images or another orientation code. */
int OrientToneCopy32(uint32_t* dst, size_t dstBytes, const uint32_t* src, size_t srcBytes, int32_t width,
                     int32_t height, int32_t orientation, const uint8_t* lutR, const uint8_t* lutG,
                     const uint8_t* lutB);

/* The same, and the red, green and blue of the destination's rectangle (x, y, countWidth,
 * countHeight) as they were before the tables, counted into the caller's 256-bin histograms (added
 * to them, as HistogramRGB32InRegion adds with steps of 1). 0, changing nothing, also for a null
 * histogram or a rectangle not inside the image. */
int OrientToneCountCopy32(uint32_t* dst, size_t dstBytes, const uint32_t* src, size_t srcBytes, int32_t width,
                          int32_t height, int32_t orientation, const uint8_t* lutR, const uint8_t* lutG,
                          const uint8_t* lutB, int32_t x, int32_t y, int32_t countWidth, int32_t countHeight,
                          uint32_t* histR, uint32_t* histG, uint32_t* histB);

#ifdef __cplusplus
}
#endif

#endif
