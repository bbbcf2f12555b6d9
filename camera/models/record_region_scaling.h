#pragma once
// Measuring regions while a recording runs at another live width than the application chose:
// a region is scaled between the two widths (both axes by the width ratio) and held inside the
// target frame, so that any ratio, not only whole multiples, gives a region the parts accept.
#include <cstdint>

#include "camera/core/cam_types.h"

// Scales an inclusive region from a frame `fromWidth` wide to one `toWidth` wide and clamps it
// to the target frame (width toWidth, height toHeight). Left and top scale down (floor), right
// and bottom keep their pixel's far edge: (value + 1) * to / from - 1. Whole ratios give the
// same result as multiplying or dividing by the factor. Unchanged when a width is not positive.
tagCAM_RECTANGLE_EX ScaleRecordRegion(const tagCAM_RECTANGLE_EX& region, int32_t fromWidth, int32_t toWidth,
                                      int32_t toHeight);
