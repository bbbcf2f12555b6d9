/*
 * Turns a live-view rectangle into the four words the camera takes, and remembers a rectangle
 * together with the live condition it was drawn in. Store takes a snapshot of size, binning, zoom
 * and orientation; Current later hands that snapshot to the converter, so the region can be
 * expressed in whatever condition holds by then.
 */
#include "camera/balance/balance_region.h"

#include "camera/core/coordinates_converter.h"

bool CBalanceRegion::ToSensorWords(const CCoordinatesConverterZeph* converter, const tagCAM_RECTANGLE_EX* rectangle,
                                   tagCAM_RECTANGLE_EX* live, uint16_t words[4]) {
    if (!converter) return false;
    if (rectangle) {
        *live = *rectangle;
    } else if (!converter->GetMovieFullRegion(live)) {
        return false;
    }
    tagCAM_CCD_REGION sensor{};
    // The live rectangle is already written here, so a caller must not take it as accepted when
    // the result is false.
    if (!converter->ConvertToCCDCoordinates(*live, &sensor)) return false;
    words[0] = static_cast<uint16_t>(sensor.x);
    words[1] = static_cast<uint16_t>(sensor.y);
    words[2] = static_cast<uint16_t>(sensor.width);
    words[3] = static_cast<uint16_t>(sensor.height);
    return true;
}

void CBalanceRegion::Store(const CCoordinatesConverterZeph* converter, const tagCAM_RECTANGLE_EX& rectangle) {
    m_rectangle = rectangle;
    // Without a converter the earlier condition stays, and Current then returns the rectangle
    // unconverted.
    if (!converter) return;
    tagCAM_LV_CONDITION& c = m_condition;
    converter->GetLVImageSize(&c.width, &c.height, &c.sizeId);
    converter->GetLVBinningMode(&c.binning);
    converter->GetLVZoom(&c.zoomX, &c.zoomY, &c.zoomId);
    converter->GetLVOrientation(&c.orientation);
}

bool CBalanceRegion::Current(const CCoordinatesConverterZeph* converter, tagCAM_RECTANGLE_EX* out) const {
    if (!converter) {
        *out = m_rectangle;
        return true;
    }
    return converter->ConvertRegionInCurrentLVCondition(m_condition, m_rectangle, out) != 0;
}
