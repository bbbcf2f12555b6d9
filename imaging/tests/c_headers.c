/* The headers compile as C: the camera driver's C callers include them as they are. */
#include "imaging/block_copies.h"
#include "imaging/histogram.h"
#include "imaging/image_buffer.h"
#include "imaging/orient_in_place.h"
#include "imaging/region_operations.h"
#include "imaging/resize.h"
#include "imaging/tone_tables.h"

int imagingCopyFromC(void);

/* Called from the tests to prove that a C caller links against the routines. */
int imagingCopyFromC(void) {
    uint8_t src[4] = {1, 2, 3, 4};
    uint8_t dst[4] = {0, 0, 0, 0};
    IMAGE_BUFFER in = {src, 4, 1, 1, 1, 4, sizeof src};
    IMAGE_BUFFER out = {dst, 4, 1, 1, 1, 4, sizeof dst};
    return ResizeNearest(&out, &in) == IMAGE_OK && dst[3] == 4;
}
