// TIFF files of up to 8 bits a sample: the probe (every page) and the decode, from memory and as a
// file.
#include "manager/image/file_formats.h"
#include "media/fuzz/fuzz_target.h"

namespace manager {
bool ProbeTiff(const uint8_t* data, size_t size, ImageFileInfo& info, std::string& error);
}

ZEPH_FUZZ_TARGET(tiff) {
    manager::ImageFileInfo info;
    manager::Bitmap bitmap;
    std::string error;
    manager::ProbeTiff(data, size, info, error);
    manager::DecodeTiff(data, size, bitmap, error);
    manager::DecodeTiffFile(zephfuzz::InputFile(data, size, ".tif"), bitmap, error);
    return 0;
}
