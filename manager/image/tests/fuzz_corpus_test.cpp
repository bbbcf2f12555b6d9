// The image readers' fuzz targets over their corpus kept in the tree and fixed mutations of it.
#include "media/fuzz/fuzz_corpus_check.h"

namespace {

class ImageFuzzCorpus : public ::testing::TestWithParam<const char*> {};

TEST_P(ImageFuzzCorpus, ReadsEveryInputWithinTheAllocationLimit) {
    zephfuzz::ExpectCorpusReadWithinLimits(GetParam(), ZEPH_FUZZ_CORPUS, 40);
}

INSTANTIATE_TEST_SUITE_P(Readers, ImageFuzzCorpus,
                         ::testing::Values("bmp", "jpeg", "png", "pict", "tiff", "tiff16", "multipage", "exif"),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace
