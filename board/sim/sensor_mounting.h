#pragma once
// Where a simulated head's picture is turned before it leaves the head. The monochrome head's
// sensor is mounted upside down, so it sees the scene turned by 180 degrees; it turns its stills
// itself by the orientation the camera wrote (camera parameter 65: 0 none, 1 flipped top to
// bottom, 2 mirrored left to right, 3 turned by 180 degrees), while live frames are turned by the
// camera.
#include <cstddef>
#include <cstdint>

// The orientation of a picture the sensor sees turned, after the head applies `orientation`.
inline int32_t AfterUpsideDownSensor(int32_t orientation) { return (orientation & 3) ^ 3; }

// Mirrors, flips or turns `height` rows of `width` pixels of `pixelBytes` (1 or 4) bytes in place
// by an orientation 0 to 3 as above; false, changing nothing, for other pixels or a picture larger
// than its `bytes`.
bool OrientPixelsInPlace(uint8_t* pixels, size_t bytes, int32_t width, int32_t height, int32_t pixelBytes,
                         int32_t orientation);
