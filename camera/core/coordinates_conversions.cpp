// The converter's rectangle conversions. Arithmetic runs in 64-bit integers or doubles and every
// result is checked to fit 32 bits, since the rectangles come from applications.
#include <cmath>
#include <cstdlib>

#include "camera/core/coordinates_converter.h"

namespace {

// Truncates toward zero, so 12.9 gives 12 and -0.5 gives 0. The test is written in the negative so
// that NaN, which fails both comparisons, is refused as well. On failure *out is left alone.
bool ToInt32(double value, int32_t* out) {
    if (!(value >= -2147483648.0 && value < 2147483648.0)) return false;
    *out = static_cast<int32_t>(value);
    return true;
}

// Callers pass an int64_t or a double exactly; a plain int32_t would be ambiguous between the two
// overloads.
bool ToInt32(int64_t value, int32_t* out) {
    if (value < INT32_MIN || value > INT32_MAX) return false;
    *out = static_cast<int32_t>(value);
    return true;
}

// Counts pixels with both edges included: 10 to 19 gives 10. Swapped edges give the same count and
// the smallest result is 1. Widening before the subtraction keeps extreme edges from overflowing.
int64_t Extent(int32_t from, int32_t to) { return std::llabs(static_cast<int64_t>(to) - from) + 1; }

// The cast comes before the division; in whole numbers a ratio such as 1/4 would become 0.
double Ratio(uint32_t numerator, uint32_t denominator) { return static_cast<double>(numerator) / denominator; }

}  // namespace

// Inclusive edges become exclusive ones: 0 to 9 turns into 0 to 10. INT32_MAX is refused because
// adding 1 would overflow.
int CCoordinatesConverterZeph::ConvertPixelRegionToLineRegion(const tagCAM_RECTANGLE_EX& rectangle,
                                                              tagLINE_REGION* out) {
    if (!out || rectangle.right == INT32_MAX || rectangle.bottom == INT32_MAX) return 0;
    *out = {rectangle.left, rectangle.top, rectangle.right + 1, rectangle.bottom + 1};
    return 1;
}

// The reverse step, where INT32_MIN is the edge that cannot be moved by 1.
int CCoordinatesConverterZeph::ConvertLineRegionToPixelRegion(const tagLINE_REGION& region,
                                                              tagCAM_RECTANGLE_EX* out) {
    if (!out || region.right == INT32_MIN || region.bottom == INT32_MIN) return 0;
    *out = {region.left, region.top, region.right - 1, region.bottom - 1};
    return 1;
}

// Binning shortens only the line count: modes 0 to 3 give 1024, 512, 256 and 128 lines, each 1360
// pixels wide. This matches the vertical ratio that GetCCDCoordinatesConv gives at zoom id 0.
int CCoordinatesConverterZeph::GetCCDFullRegion(tagCAM_CCD_REGION* out) const {
    if (!out || !IsValidBinning(m_binning)) return 0;
    *out = {0, 0, kSensorWidth, kSensorLines >> m_binning};
    return 1;
}

// Places the whole unzoomed picture in the coordinates of the current live image, so left and top
// are usually negative while zoomed. With a 680 pixel wide image, size id 0, zoom id 1 and zoom
// origin 340, left is -340 * 0.5 * 2 = -340 and right is 680 * 2 - 340 - 1 = 1019.
int CCoordinatesConverterZeph::GetMovieFullRegion(tagCAM_RECTANGLE_EX* out) const {
    if (!out) return 0;
    const double size = GetLVImageSizeCoef(m_sizeId);
    const double rate = GetLVZoomRateCoef(m_zoomId);
    // Copies, because ConvertCCDAxis rewrites its arguments in place and the stored zoom origin
    // must not change.
    int32_t x = m_zoomX;
    int32_t y = m_zoomY;
    if (size == 0.0 || rate == 0.0 || !ConvertCCDAxis(&x, &y, m_zoomId)) return 0;
    tagCAM_RECTANGLE_EX result{};
    // Right and bottom build on the left and top already rounded here, so these tests have to run
    // in this order.
    if (!ToInt32(-x * size * rate, &result.left) || !ToInt32(-y * size * rate, &result.top) ||
        !ToInt32(m_lvWidth * rate + result.left - 1, &result.right) ||
        !ToInt32(m_lvHeight * rate + result.top - 1, &result.bottom)) {
        return 0;
    }
    *out = result;
    return 1;
}

// Undoes the live orientation and turns inclusive edges into origin and size. Orientations 2 and 3
// mirror x, 1 and 3 flip y. With width 680 and orientation 2, columns 10 to 19 become x = 680 - 19
// - 1 = 660 and width 10.
int CCoordinatesConverterZeph::CalcNonOrientedRegion(int32_t orientation, int32_t width, int32_t height,
                                                     const tagCAM_RECTANGLE_EX& rectangle, tagCAM_CCD_REGION* out) {
    if (!out) return 0;
    int64_t x = rectangle.left;
    int64_t y = rectangle.top;
    if (orientation == 2 || orientation == 3) x = static_cast<int64_t>(width) - rectangle.right - 1;
    if (orientation == 1 || orientation == 3) y = static_cast<int64_t>(height) - rectangle.bottom - 1;
    tagCAM_CCD_REGION result{};
    if (!ToInt32(x, &result.x) || !ToInt32(y, &result.y) ||
        !ToInt32(Extent(rectangle.left, rectangle.right), &result.width) ||
        !ToInt32(Extent(rectangle.top, rectangle.bottom), &result.height)) {
        return 0;
    }
    *out = result;
    return 1;
}

// Reverses CalcNonOrientedRegion: x 660 and width 10 in a 680 wide image with orientation 2 give
// left = 680 - 10 - 660 = 10 and right = 19. A width of 0 yields a right edge one below left.
int CCoordinatesConverterZeph::CalcOrientedRegion(int32_t orientation, int32_t width, int32_t height,
                                                  const tagCAM_CCD_REGION& region, tagCAM_RECTANGLE_EX* out) {
    if (!out) return 0;
    int64_t left = region.x;
    int64_t top = region.y;
    if (orientation == 2 || orientation == 3) left = static_cast<int64_t>(width) - region.width - region.x;
    if (orientation == 1 || orientation == 3) top = static_cast<int64_t>(height) - region.y - region.height;
    tagCAM_RECTANGLE_EX result{};
    if (!ToInt32(left, &result.left) || !ToInt32(top, &result.top) ||
        !ToInt32(left + region.width - 1, &result.right) || !ToInt32(top + region.height - 1, &result.bottom)) {
        return 0;
    }
    *out = result;
    return 1;
}

// Removes the orientation first, then scales by sensor pixels per live pixel and adds the zoom
// origin, which is already in sensor pixels. With size id 0, zoom id 0 and no binning the ratio is
// 2, so live columns 10 to 19 become x 20 and width 20.
int CCoordinatesConverterZeph::ConvertToCCDCoordinates(const tagCAM_RECTANGLE_EX& rectangle,
                                                       tagCAM_CCD_REGION* out) const {
    if (!out) return 0;
    tagCAM_CCD_REGION live{};
    tagCAM_COORDINATESCONVERTCOEF coef{};
    tagCAM_CCD_REGION full{};
    if (!CalcNonOrientedRegion(m_orientation, m_lvWidth, m_lvHeight, rectangle, &live) ||
        !GetCCDCoordinatesConv(m_sizeId, m_zoomId, m_binning, &coef) || !GetCCDFullRegion(&full)) {
        return 0;
    }
    const double cx = Ratio(coef.xNumerator, coef.xDenominator);
    const double cy = Ratio(coef.yNumerator, coef.yDenominator);
    const double left = m_zoomX + live.x * cx;
    const double top = m_zoomY + live.y * cy;
    const double right = left + live.width * cx;
    const double bottom = top + live.height * cy;
    // The limit itself passes because right and bottom are exclusive edges here: a rectangle
    // ending at live column 679 with ratio 2 reaches exactly 1360.
    const auto inside = [](double value, double limit) { return value >= 0.0 && value <= limit; };
    // The check uses the unrounded values. Afterwards the origin is rounded down and the size up,
    // so a region half a sensor pixel wide still gets width 1.
    if (!inside(left, full.width) || !inside(right, full.width) || !inside(top, full.height) ||
        !inside(bottom, full.height)) {
        return 0;
    }
    *out = {static_cast<int32_t>(std::floor(left)), static_cast<int32_t>(std::floor(top)),
            static_cast<int32_t>(std::ceil(live.width * cx)), static_cast<int32_t>(std::ceil(live.height * cy))};
    return 1;
}

// Scales with the inverted fraction, then applies the live orientation. Nothing is checked against
// the live image, so a region left of the zoom origin gives negative coordinates. Values are
// truncated, not rounded outward: with ratio 1/2, a width of 21 becomes 10.
int CCoordinatesConverterZeph::ConvertToMovieCoordinates(const tagCAM_CCD_REGION& region,
                                                         tagCAM_RECTANGLE_EX* out) const {
    if (!out) return 0;
    tagCAM_COORDINATESCONVERTCOEF coef{};
    if (!GetCCDCoordinatesConv(m_sizeId, m_zoomId, m_binning, &coef)) return 0;
    const double rx = Ratio(coef.xDenominator, coef.xNumerator);
    const double ry = Ratio(coef.yDenominator, coef.yNumerator);
    tagCAM_CCD_REGION live{};
    // The zoom origin is subtracted before scaling, as it is in sensor pixels; the cast to double
    // keeps the difference from overflowing.
    if (!ToInt32((static_cast<double>(region.x) - m_zoomX) * rx, &live.x) ||
        !ToInt32((static_cast<double>(region.y) - m_zoomY) * ry, &live.y) ||
        !ToInt32(region.width * rx, &live.width) || !ToInt32(region.height * ry, &live.height)) {
        return 0;
    }
    return CalcOrientedRegion(m_orientation, m_lvWidth, m_lvHeight, live, out);
}

// Moves a rectangle drawn under another live condition into the current one: that condition's
// orientation is removed, the region is rescaled and shifted, and the current orientation is
// applied last.
int CCoordinatesConverterZeph::ConvertRegionInCurrentLVCondition(const tagCAM_LV_CONDITION& condition,
                                                                 const tagCAM_RECTANGLE_EX& rectangle,
                                                                 tagCAM_RECTANGLE_EX* out) const {
    if (!out) return 0;
    const double conditionScale = GetLVImageSizeCoef(condition.sizeId) * GetLVZoomRateCoef(condition.zoomId);
    const double currentScale = GetLVImageSizeCoef(m_sizeId) * GetLVZoomRateCoef(m_zoomId);
    // An unknown id gives a coefficient of 0, which must be caught before the division below.
    if (conditionScale == 0.0 || currentScale == 0.0) return 0;
    tagCAM_CCD_REGION region{};
    if (!CalcNonOrientedRegion(condition.orientation, condition.width, condition.height, rectangle, &region)) {
        return 0;
    }
    // e leads from old to new live pixels, g from sensor to new live pixels, since both zoom
    // origins are in sensor pixels. Going from scale 0.5 at origin 0 to scale 1.0 at origin 340, x
    // 200 becomes 200 * 2 - 340 * 1 = 60.
    const double e = currentScale / conditionScale;
    const double g = currentScale;
    tagCAM_CCD_REGION moved{};
    if (!ToInt32(std::floor(region.x * e - (static_cast<double>(m_zoomX) - condition.zoomX) * g), &moved.x) ||
        !ToInt32(std::floor(region.y * e - (static_cast<double>(m_zoomY) - condition.zoomY) * g), &moved.y) ||
        !ToInt32(std::ceil(region.width * e), &moved.width) || !ToInt32(std::ceil(region.height * e), &moved.height)) {
        return 0;
    }
    return CalcOrientedRegion(m_orientation, m_lvWidth, m_lvHeight, moved, out);
}

// Maps a live rectangle to inclusive still-image edges. The result keeps the live orientation, so
// the mirrored cases are worked out from the far edge of the still image instead of being turned
// back.
int CCoordinatesConverterZeph::ConvertTrimmingRegion(const tagCAM_RECTANGLE_EX& rectangle, tagCAM_RECTANGLE_EX* out,
                                                     int preCapture) const {
    if (!out) return 0;
    // Size id 2 is 1360 x 1024, one still pixel per sensor pixel; a pre-capture conversion uses it
    // whatever still size is set.
    const int32_t stillSizeId = preCapture ? 2 : m_stillSizeId;
    tagCAM_TRIMMINGREGION_CONVERTCOEF coef{};
    if (!GetTrimmingRegionConv(m_zoomId, m_sizeId, stillSizeId, &coef)) return 0;
    const double f = coef.f;
    const double g = coef.g;
    const int32_t stillWidth = GetSIAWidth(stillSizeId);
    const int32_t stillHeight = GetSIAHeight(stillSizeId);
    const bool mirrored = m_orientation == 2 || m_orientation == 3;
    const bool flipped = m_orientation == 1 || m_orientation == 3;

    // Without mirroring, live left 10 at f = 2 and zoom origin 0 gives 20. Mirrored in a 1360 wide
    // still image and a 680 wide live image it is 1360 - (680 - 10) * 2 = 20 again; only a zoom
    // origin or extra still width makes the two differ.
    const double left = mirrored
                            ? stillWidth - (static_cast<double>(m_lvWidth) - rectangle.left) * f - m_zoomX * g
                            : m_zoomX * g + rectangle.left * f;
    const double top = flipped
                           ? stillHeight - (static_cast<double>(m_lvHeight) - rectangle.top) * f - m_zoomY * g
                           : m_zoomY * g + rectangle.top * f;
    // Sizes 6 and 7 are 60 and 30 pixels wider than 1360 times their scale, and the shift is half
    // of that. For size 6 with f = 6, live column 0 lands at 0 + 30 unmirrored, and at 4140 - 680
    // * 6 - 30 = 30 mirrored, hence the changed sign.
    int32_t shift = 0;
    if (stillSizeId == 6) shift = 30;
    if (stillSizeId == 7) shift = 15;
    if (mirrored) shift = -shift;

    tagCAM_RECTANGLE_EX result{};
    int32_t right = 0;
    int32_t bottom = 0;
    if (!ToInt32(left, &result.left) || !ToInt32(top, &result.top) ||
        !ToInt32(std::floor(Extent(rectangle.left, rectangle.right) * f), &right) ||
        !ToInt32(std::floor(Extent(rectangle.top, rectangle.bottom) * f), &bottom)) {
        return 0;
    }
    // Added in 64 bits, as the left edge may lie close to the 32-bit limits.
    const int64_t shiftedLeft = static_cast<int64_t>(result.left) + shift;
    // Edges are inclusive, so an extent that rounded down to 0 ends before it starts and is
    // refused below. Three live pixels at f = 0.25 give 0.75, which becomes 0.
    const int64_t resultRight = shiftedLeft + right - 1;
    const int64_t resultBottom = static_cast<int64_t>(result.top) + bottom - 1;
    // The still image bounds every crop made from this rectangle.
    if (shiftedLeft < 0 || result.top < 0 || resultRight < shiftedLeft || resultBottom < result.top ||
        resultRight >= stillWidth || resultBottom >= stillHeight) {
        return 0;
    }
    *out = {static_cast<int32_t>(shiftedLeft), result.top, static_cast<int32_t>(resultRight),
            static_cast<int32_t>(resultBottom)};
    return 1;
}

int CCoordinatesConverterZeph::ConvertTrimmingRegionForPreCaptureImage(const tagCAM_RECTANGLE_EX& rectangle,
                                                                       tagCAM_RECTANGLE_EX* out) const {
    return ConvertTrimmingRegion(rectangle, out, 1);
}
