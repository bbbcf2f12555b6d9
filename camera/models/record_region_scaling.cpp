/*
 * Scales an inclusive rectangle by the width ratio on both axes, floors in 64 bits, and clamps
 * each edge into the target frame.
 */
#include "camera/models/record_region_scaling.h"

#include <algorithm>

namespace {

int64_t ScaleStart(int32_t value, int32_t from, int32_t to) {
    const int64_t product = int64_t{value} * to;
    // Division truncates toward zero, so negative products need their own floor: -1 from 1360 to
    // 680 gives -1, not 0.
    return product >= 0 ? product / from : -((-product + from - 1) / from);
}

int64_t ScaleEnd(int32_t value, int32_t from, int32_t to) { return ScaleStart(value + 1, from, to) - 1; }

int32_t Clamp(int64_t value, int32_t limit) { return static_cast<int32_t>(std::clamp<int64_t>(value, 0, limit - 1)); }

}  // namespace

tagCAM_RECTANGLE_EX ScaleRecordRegion(const tagCAM_RECTANGLE_EX& region, int32_t fromWidth, int32_t toWidth,
                                      int32_t toHeight) {
    if (fromWidth <= 0 || toWidth <= 0 || toHeight <= 0 || fromWidth == toWidth) return region;
    tagCAM_RECTANGLE_EX scaled{
        Clamp(ScaleStart(region.left, fromWidth, toWidth), toWidth),
        Clamp(ScaleStart(region.top, fromWidth, toWidth), toHeight),
        Clamp(ScaleEnd(region.right, fromWidth, toWidth), toWidth),
        Clamp(ScaleEnd(region.bottom, fromWidth, toWidth), toHeight),
    };
    // Shrinking can turn a thin region over: column 2 from 1360 to 680 gives left 1, right 0.
    scaled.right = std::max(scaled.right, scaled.left);
    scaled.bottom = std::max(scaled.bottom, scaled.top);
    return scaled;
}
