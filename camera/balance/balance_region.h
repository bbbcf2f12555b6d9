#pragma once
// A measuring region in live coordinates with the live condition it was set in, as the
// balancers and the focus indicator keep it.
#include <cstdint>

#include "camera/core/cam_types.h"

class CCoordinatesConverterZeph;

class CBalanceRegion {
public:
    // The rectangle (null: the whole live field) in sensor coordinates as the camera takes it:
    // x, y, width and height. False when it reaches outside the sensor.
    static bool ToSensorWords(const CCoordinatesConverterZeph* converter, const tagCAM_RECTANGLE_EX* rectangle,
                              tagCAM_RECTANGLE_EX* live, uint16_t words[4]);
    // Keeps the rectangle with the converter's present live condition.
    void Store(const CCoordinatesConverterZeph* converter, const tagCAM_RECTANGLE_EX& rectangle);
    // The kept rectangle in the present live condition.
    bool Current(const CCoordinatesConverterZeph* converter, tagCAM_RECTANGLE_EX* out) const;

private:
    tagCAM_RECTANGLE_EX m_rectangle{0, 0, 679, 511};
    tagCAM_LV_CONDITION m_condition{680, 512, 0, 0, 0, 0, 0, 0};
};
