// The converter's coefficient tables, its geometry setters and the axis variants.
#include <numeric>

#include "camera/core/coordinates_converter.h"

namespace {

// Live image size coefficient as 1 / divisor: 0.5, 1.0, 0.125, 0.25.
constexpr uint32_t kSizeDivisor[4] = {2, 1, 8, 4};
// Indexed by zoom id. The Id checks in the header allow 0 to 3, so these tables and those limits
// have to change together.
constexpr uint32_t kZoomRate[4] = {1, 2, 4, 8};
// Ids 0 to 5 are 1360 times the scale in kStillPerSensor. Ids 6 and 7 are wider, 4140 instead of
// 4080 and 2070 instead of 2040, which ConvertTrimmingRegion makes up for with its shift.
constexpr int32_t kStillWidth[8] = {340, 680, 1360, 2040, 4080, 170, 4140, 2070};
constexpr int32_t kStillHeight[8] = {256, 512, 1024, 1536, 3072, 128, 3072, 1536};
// Still pixels per sensor pixel.
constexpr double kStillPerSensor[8] = {0.25, 0.5, 1.0, 1.5, 3.0, 0.125, 3.0, 1.5};

// Brings a fraction to lowest terms in place, 8/4 to 2/1. The test also avoids dividing by a
// divisor of 0, which gcd gives for two zeros.
void Reduce(uint32_t& numerator, uint32_t& denominator) {
    const uint32_t divisor = std::gcd(numerator, denominator);
    if (divisor > 1) {
        numerator /= divisor;
        denominator /= divisor;
    }
}

}  // namespace

int CCoordinatesConverterZeph::GetCCDCoordinatesConv(int32_t sizeId, int32_t zoomId, int32_t binning,
                                                     tagCAM_COORDINATESCONVERTCOEF* out) const {
    if (!out || !IsValidSizeId(sizeId) || !IsValidZoomId(zoomId) || !IsValidBinning(binning)) return 0;
    // R = 1 / (size coefficient x zoom rate) = divisor / rate.
    uint32_t xNum = kSizeDivisor[sizeId];
    uint32_t xDen = kZoomRate[zoomId];
    uint32_t yNum = xNum;
    uint32_t yDen = xDen;
    if (zoomId == 0) {
        // Unzoomed, binning merges lines only, so just the vertical ratio shrinks: size id 0 with
        // binning 1 gives x 2/1 and y 2/2, reduced to 1/1.
        yDen <<= binning;
    } else if (binning > 0) {
        // Zoomed and binned together, one live pixel counts as one sensor pixel on both axes,
        // whatever the size id.
        xNum = xDen = yNum = yDen = 1;
    }
    Reduce(xNum, xDen);
    Reduce(yNum, yDen);
    *out = {xNum, xDen, yNum, yDen};
    return 1;
}

int CCoordinatesConverterZeph::GetTrimmingRegionConv(int32_t zoomId, int32_t sizeId, int32_t stillSizeId,
                                                     tagCAM_TRIMMINGREGION_CONVERTCOEF* out) const {
    if (!out || !IsValidZoomId(zoomId) || !IsValidSizeId(sizeId) || !IsValidStillSizeId(stillSizeId)) return 0;
    const double g = kStillPerSensor[stillSizeId];
    out->g = g;
    // The id checks above keep this divisor from being 0. Still size 4 with size id 0 and zoom id
    // 0 gives 3.0 / 0.5 = 6 still pixels per live pixel.
    out->f = g / (GetLVImageSizeCoef(sizeId) * GetLVZoomRateCoef(zoomId));
    return 1;
}

int32_t CCoordinatesConverterZeph::GetSIAWidth(int32_t stillSizeId) const {
    return IsValidStillSizeId(stillSizeId) ? kStillWidth[stillSizeId] : 0;
}

int32_t CCoordinatesConverterZeph::GetSIAHeight(int32_t stillSizeId) const {
    return IsValidStillSizeId(stillSizeId) ? kStillHeight[stillSizeId] : 0;
}

double CCoordinatesConverterZeph::GetLVImageSizeCoef(int32_t sizeId) const {
    return IsValidSizeId(sizeId) ? 1.0 / kSizeDivisor[sizeId] : 0.0;
}

double CCoordinatesConverterZeph::GetLVZoomRateCoef(int32_t zoomId) const {
    return IsValidZoomId(zoomId) ? static_cast<double>(kZoomRate[zoomId]) : 0.0;
}

// Everything is checked before anything is stored, so a refused call keeps the earlier geometry
// whole. Width and height are not compared with the size id; the caller must supply a matching
// set.
int CCoordinatesConverterZeph::SetLVImageSize(int32_t width, int32_t height, int32_t sizeId) {
    if (!IsValidSizeId(sizeId) || width <= 0 || height <= 0) return 0;
    m_lvWidth = width;
    m_lvHeight = height;
    m_sizeId = sizeId;
    return 1;
}

// Null pointers are skipped, so a caller can ask for just one of the values.
int CCoordinatesConverterZeph::GetLVImageSize(int32_t* width, int32_t* height, int32_t* sizeId) const {
    if (width) *width = m_lvWidth;
    if (height) *height = m_lvHeight;
    if (sizeId) *sizeId = m_sizeId;
    return 1;
}

int CCoordinatesConverterZeph::SetLVBinningMode(int32_t binning) {
    if (!IsValidBinning(binning)) return 0;
    m_binning = binning;
    return 1;
}

int CCoordinatesConverterZeph::GetLVBinningMode(int32_t* binning) const {
    if (binning) *binning = m_binning;
    return 1;
}

// The origin is in sensor pixels and is stored unchecked; a position off the sensor shows up only
// later, when ConvertToCCDCoordinates tests its result.
int CCoordinatesConverterZeph::SetLVZoom(int32_t originX, int32_t originY, int32_t zoomId) {
    if (!IsValidZoomId(zoomId)) return 0;
    m_zoomX = originX;
    m_zoomY = originY;
    m_zoomId = zoomId;
    return 1;
}

int CCoordinatesConverterZeph::GetLVZoom(int32_t* originX, int32_t* originY, int32_t* zoomId) const {
    if (originX) *originX = m_zoomX;
    if (originY) *originY = m_zoomY;
    if (zoomId) *zoomId = m_zoomId;
    return 1;
}

// 0 leaves the image as it is, 1 flips it vertically, 2 mirrors it horizontally and 3 does both.
int CCoordinatesConverterZeph::SetLVOrientation(int32_t orientation) {
    if (orientation < 0 || orientation > 3) return 0;
    m_orientation = orientation;
    return 1;
}

int CCoordinatesConverterZeph::GetLVOrientation(int32_t* orientation) const {
    if (orientation) *orientation = m_orientation;
    return 1;
}

int CCoordinatesConverterZeph::SetSIAImageSize(int32_t stillSizeId) {
    if (!IsValidStillSizeId(stillSizeId)) return 0;
    m_stillSizeId = stillSizeId;
    return 1;
}

// Measures the origin of the zoom window from the opposite corner. The window's own size is taken
// off so that the result is again its near edge: x 100 at rate 2 gives 1360 - 100 - 680 = 580.
// Applying it twice restores the input.
int CCoordinatesConverterKelo::ConvertCCDAxis(int32_t* x, int32_t* y, int32_t zoomId) const {
    if (!x || !y || !IsValidZoomId(zoomId)) return 0;
    const int32_t rate = static_cast<int32_t>(kZoomRate[zoomId]);
    *x = (kSensorWidth - *x) - kSensorWidth / rate;
    *y = (kSensorLines - *y) - kSensorLines / rate;
    return 1;
}

// Changes nothing, but refuses the same arguments as the other variant.
int CCoordinatesConverterVorn::ConvertCCDAxis(int32_t* x, int32_t* y, int32_t zoomId) const {
    if (!x || !y || !IsValidZoomId(zoomId)) return 0;
    return 1;
}
