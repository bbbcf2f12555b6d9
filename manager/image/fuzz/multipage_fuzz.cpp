// Multi-page TIFF files: the page count, every page with its composite tags, and all pages at once
// (as a page rewrite reads them).
#include "manager/image/composite_tiff.h"
#include "manager/image/multi_tiff_image.h"
#include "media/fuzz/fuzz_target.h"

ZEPH_FUZZ_TARGET(multipage) {
    const std::string path = zephfuzz::InputFile(data, size, ".tif");
    const int pages = std::min(manager::CountTiffPages(path), 8);
    for (int page = 0; page <= pages; ++page) {
        manager::CMultiTiffImage image;
        image.LoadPage(path, page);
        image.ReadCompositeTags(path, page);
    }
    std::vector<manager::TiffPage> all;
    std::string error;
    manager::ReadAllTiffPages(path, all, error);
    return 0;
}
