#ifndef ZEPH_MANAGER_IMAGE_LEVEL_LUT_H
#define ZEPH_MANAGER_IMAGE_LEVEL_LUT_H
/* Level tables made from black point, white point and gamma, applied while an image rectangle is
 * copied and scaled into another buffer; the descriptor check and row flip that the composition
 * and shading routines share. Results: 1 success, 0 failure. No global state. */
#include <stdint.h>

#include "imaging/image_buffer.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct tagIMAGE_RECT {
    int32_t x;
    int32_t y;
    int32_t width;
    int32_t height; /* negative: rows are walked upward from y */
} IMAGE_RECT;

typedef struct tagLEVEL_PARAM {
    int32_t black;
    int32_t white;
    double gamma;
    int32_t outLow;
    int32_t outHigh;
} LEVEL_PARAM;

/* Table 0 serves one-channel images, tables 1, 2, 3 the red, green and blue samples. */
typedef struct tagLEVEL_LUT {
    int32_t channels;
    int32_t bytesPerSample;
    void* tables[4]; /* 256 bytes or 65,536 16-bit entries each */
} LEVEL_LUT;

int IsValidImageBuffer(const IMAGE_BUFFER* buffer);
int FlipRowsCopy(int32_t bytesPerRow, int32_t rows, void* destination, const void* source);
LEVEL_LUT* CreateLevelLut(int32_t channels, int32_t bytesPerSample);
int FreeLevelLut(LEVEL_LUT* lut);
/* params: 0 all channels, 1 red, 2 green, 3 blue. A white point equal to the black point gives
 * a step: inputs from the black point up map to the high output. */
int BuildLevelLut(LEVEL_LUT* lut, const LEVEL_PARAM params[4]);
/* Refuses rectangles that do not lie inside their buffers. */
int ApplyLutScaled(const IMAGE_BUFFER* destination, const IMAGE_RECT* destinationRect, const IMAGE_BUFFER* source,
                   const IMAGE_RECT* sourceRect, const LEVEL_LUT* lut);

#ifdef __cplusplus
}
#endif

#endif
