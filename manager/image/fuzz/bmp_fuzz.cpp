// Windows bitmaps (all depths, bit fields, run-length data) through our reader.
#include "manager/image/file_formats.h"
#include "media/fuzz/fuzz_target.h"

ZEPH_FUZZ_TARGET(bmp) {
    manager::Bitmap bitmap;
    std::string error;
    manager::DecodeBmp(data, size, bitmap, error);
    return 0;
}
