// The movie readers' fuzz targets over their corpus kept in the tree and fixed mutations of it.
#include "media/fuzz/fuzz_corpus_check.h"

namespace {

class MovieFuzzCorpus : public ::testing::TestWithParam<const char*> {};

TEST_P(MovieFuzzCorpus, ReadsEveryInputWithinTheAllocationLimit) {
    zephfuzz::ExpectCorpusReadWithinLimits(GetParam(), ZEPH_FUZZ_CORPUS, 15);
}

INSTANTIATE_TEST_SUITE_P(Readers, MovieFuzzCorpus, ::testing::Values("avi", "mpeg"),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace
