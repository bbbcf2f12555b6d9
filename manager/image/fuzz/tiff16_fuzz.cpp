// 16-bit TIFF files through the 16-bit image.
#include "manager/image/tiff16_image.h"
#include "media/fuzz/fuzz_target.h"

ZEPH_FUZZ_TARGET(tiff16) {
    manager::CTiff16Image image;
    image.Load(zephfuzz::InputFile(data, size, ".tif"));
    return 0;
}
