#ifndef ZEPH_IMAGING_IMAGE_BUFFER_H
#define ZEPH_IMAGING_IMAGE_BUFFER_H
/* Image descriptor shared by the camera driver, the controller and the image manager, and the
 * codes every image routine understands. Usable from C and C++; it never leaves the process. */
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Pixel layouts: channels 1, 3 or 4 (4 = blue, green, red and a fourth byte), each channel 1 or 2
 * bytes. The last field is ours: the number of bytes the caller owns at `pixels`, so that every
 * routine can refuse an image that does not fit in its buffer instead of running past it. */
typedef struct tagIMAGE_BUFFER {
    void* pixels;            /* first byte of the top row; not owned */
    int32_t width;           /* pixels per row */
    int32_t height;          /* rows */
    int32_t channels;        /* 1, 3 or 4 */
    int32_t bytesPerChannel; /* 1 or 2 */
    int32_t bytesPerLine;    /* distance between rows in bytes */
    uint64_t bufferBytes;    /* bytes available at pixels */
} IMAGE_BUFFER;

#ifdef __cplusplus
static_assert(sizeof(IMAGE_BUFFER) == 40, "descriptor layout");
#else
_Static_assert(sizeof(IMAGE_BUFFER) == 40, "descriptor layout");
#endif

/* Results of every image routine. */
enum {
    IMAGE_FAILED = 0,
    IMAGE_OK = 1
};

/* Orientation codes of the image routines. */
enum {
    IMAGE_ORIENT_NONE = 0,
    IMAGE_ORIENT_NONE_ALT = 1, /* accepted as "none" by the resizing copies only */
    IMAGE_ORIENT_MIRROR = 10,  /* left-right */
    IMAGE_ORIENT_FLIP = 11,    /* top-bottom */
    IMAGE_ORIENT_ROTATE180 = 12
};

#ifdef __cplusplus
}
#endif

#endif
