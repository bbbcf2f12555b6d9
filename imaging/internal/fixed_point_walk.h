#pragma once
// The 16.16 walk of the affine samplers: where destination pixel (0, 0) reads the source, and how
// that position moves per destination column and per destination row.
#include <cstdint>

#include "imaging/resize.h"

namespace imaging {

struct FixedPointWalk {
    int64_t startX = 0;
    int64_t startY = 0;
    int64_t columnX = 0;  // per destination column
    int64_t columnY = 0;
    int64_t rowX = 0;     // per destination row
    int64_t rowY = 0;
};

// Inverts the placement once; false for a singular or non-finite one.
bool invertPlacement(const IMAGE_TRANSFORM& placement, FixedPointWalk* walk);

}  // namespace imaging
