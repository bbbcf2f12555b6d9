#ifndef ZEPH_MANAGER_IMAGE_COMPOSITION_H
#define ZEPH_MANAGER_IMAGE_COMPOSITION_H
/* Composition of several pictures of one specimen: each source (or a rectangle of it) is scaled
 * over the whole destination, weighted by its intensity, optionally coloured, and merged by
 * taking the brighter value per sample. Rows count from the bottom: in a buffer of positive
 * height picture row y is stored row y, in one of negative height stored row |height| - 1 - y. */
#include <stdint.h>

#include "manager/image/level_lut.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef uint32_t COLOR_REF; /* red | green << 8 | blue << 16 */

enum { COMPOSE_KEEP_COLORS = 0, COMPOSE_ASSIGN_COLORS = 1 };

int ComposeImages(const IMAGE_BUFFER* destination, const COLOR_REF* colors, const int32_t* intensities,
                  const IMAGE_BUFFER* const* sources, const IMAGE_RECT* sourceRects, int32_t count, int32_t mode);
void ClipSourceRect(IMAGE_RECT* destinationRect, IMAGE_RECT* sourceRect, int32_t sourceWidth, int32_t sourceHeight);
/* An empty intersection comes back with width and height 0. */
void IntersectImageRect(IMAGE_RECT* out, const IMAGE_RECT* a, const IMAGE_RECT* b);
int ComposeDispatch(const IMAGE_BUFFER* destination, const IMAGE_RECT* destinationRects, const COLOR_REF* colors,
                    const int32_t* intensities, const IMAGE_BUFFER* sources, const IMAGE_RECT* sourceRects,
                    int32_t count, int32_t mode);

#ifdef __cplusplus
}
#endif

#endif
