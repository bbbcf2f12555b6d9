#pragma once
// The check every folder's test program runs on its fuzz targets: each over its corpus and fixed
// mutations of it, with no crash and (under the address checker) no allocation of more than the
// limit, one at a time or all together. The figures go into the test's properties.
//
// For a longer run, ZEPH_FUZZ_CORPUS_DIR names another corpus folder (one subfolder per target,
// such as a corpus libFuzzer grew) and ZEPH_FUZZ_MUTATIONS another number of mutations.
#include <gtest/gtest.h>

#include <cstdlib>

#include "media/fuzz/fuzz_target.h"

namespace zephfuzz {

inline void ExpectCorpusReadWithinLimits(const char* name, const char* corpusFolder, size_t mutations) {
    if (const char* folder = std::getenv("ZEPH_FUZZ_CORPUS_DIR"); folder && *folder) corpusFolder = folder;
    if (const char* count = std::getenv("ZEPH_FUZZ_MUTATIONS"); count && *count) mutations = std::strtoul(count, nullptr, 10);
    ReplayResult result;
    std::string error;
    ASSERT_TRUE(ReplayCorpus(name, corpusFolder, mutations, result, error)) << error;
    EXPECT_GE(result.inputs, mutations + 1);
    EXPECT_LE(result.largestAllocation, kFuzzAllocationLimit) << result.worstInput;
    EXPECT_LE(result.largestInUse, kFuzzAllocationLimit) << result.worstInput;
    ::testing::Test::RecordProperty("largest_allocation", std::to_string(result.largestAllocation));
    ::testing::Test::RecordProperty("largest_in_use", std::to_string(result.largestInUse));
    ::testing::Test::RecordProperty("slowest_seconds", std::to_string(result.slowestSeconds));
    ::testing::Test::RecordProperty("inputs", std::to_string(result.inputs));
}

}  // namespace zephfuzz
