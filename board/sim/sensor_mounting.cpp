// Pictures of the simulated heads turned in place.
#include "board/sim/sensor_mounting.h"

#include "imaging/image_buffer.h"
#include "imaging/orient_in_place.h"

bool OrientPixelsInPlace(uint8_t* pixels, size_t bytes, int32_t width, int32_t height, int32_t pixelBytes,
                         int32_t orientation) {
    static constexpr int32_t kCodes[4] = {IMAGE_ORIENT_NONE, IMAGE_ORIENT_FLIP, IMAGE_ORIENT_MIRROR,
                                          IMAGE_ORIENT_ROTATE180};
    // Only the low two bits count, so 5 flips just as 1 does. The table is indexed by the camera's
    // orientation value, so its order must stay none, flip, mirror, half turn.
    const int32_t code = kCodes[orientation & 3];
    if (pixelBytes == 1) return OrientInPlace8(pixels, bytes, width, height, code) == 1;
    if (pixelBytes == 4) return OrientInPlace32(reinterpret_cast<uint32_t*>(pixels), bytes, width, height, code) == 1;
    return false;
}
