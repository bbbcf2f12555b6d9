#ifndef ZEPH_IMAGING_CHANNEL_LEVELS_H
#define ZEPH_IMAGING_CHANNEL_LEVELS_H
/* Per-channel range measurement and linear level mapping, used to stretch live frames and
 * captures to their measured range.
 *
 * Channel order of a range record: for 8-bit pixels of 3 or 4 channels pair 0 is the byte at
 * offset 2 of the pixel (red in blue-green-red order), pair 1 offset 1, pair 2 offset 0, pair 3
 * offset 3; for 16-bit pixels the pairs follow the samples in memory order. */
#include <stdint.h>

#include "imaging/image_buffer.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct tagCHANNEL_RANGE {
    int32_t low;
    int32_t high;
} CHANNEL_RANGE;

typedef struct tagCHANNEL_REGION {
    int32_t x;
    int32_t y;
    int32_t width;
    int32_t height;
} CHANNEL_REGION;

/* Minimum and maximum of each channel over the region, visiting columns x, x + columnStep, ...
 * and rows y, y + rowStep, ... IMAGE_OK after filling `range` (one pair per channel);
 * IMAGE_FAILED for an unsupported format (16-bit with 4 channels among them), a region that is
 * empty or not inside the image, a step below 1 or an image larger than its buffer. */
int GetChannelMinMax(CHANNEL_RANGE* range, const IMAGE_BUFFER* image, const CHANNEL_REGION* region,
                     int32_t columnStep, int32_t rowStep);

/* Maps each channel linearly from the input range to the output range, row by row with each
 * image's own stride. Samples outside the input range map to the ends of the output range.
 * IMAGE_FAILED for an unsupported format, images of different formats or sizes, or an image
 * larger than its buffer; source and destination may be the same image. */
int MapLevels(IMAGE_BUFFER* destination, const CHANNEL_RANGE* outputRange, const IMAGE_BUFFER* source,
              const CHANNEL_RANGE* inputRange);

#ifdef __cplusplus
}
#endif

#endif
