// PICT files through our reader.
#include "manager/image/file_formats.h"
#include "media/fuzz/fuzz_target.h"

ZEPH_FUZZ_TARGET(pict) {
    manager::Bitmap bitmap;
    std::string error;
    manager::DecodePict(data, size, bitmap, error);
    return 0;
}
