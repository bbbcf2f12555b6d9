// EXIF data and the maker note of JPEG and TIFF files, and the file information of any picture.
#include "manager/image/exif_io.h"
#include "manager/image/file_formats.h"
#include "media/fuzz/fuzz_target.h"

ZEPH_FUZZ_TARGET(exif) {
    const std::string path = zephfuzz::InputFile(data, size, ".jpg");
    transfer::tagEXIFINFO record{};
    bool captured = false;
    std::string error;
    manager::ReadExif(path, record, captured, error);
    manager::ImageFileInfo info;
    manager::ProbeImageFile(path, info, error);
    return 0;
}
