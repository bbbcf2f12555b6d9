// JPEG files: the header probe and the whole decode.
#include "manager/image/file_formats.h"
#include "media/fuzz/fuzz_target.h"

namespace manager {
bool ProbeJpeg(const uint8_t* data, size_t size, ImageFileInfo& info, std::string& error);
}

ZEPH_FUZZ_TARGET(jpeg) {
    manager::ImageFileInfo info;
    manager::Bitmap bitmap;
    std::string error;
    manager::ProbeJpeg(data, size, info, error);
    manager::DecodeJpeg(data, size, bitmap, error);
    return 0;
}
