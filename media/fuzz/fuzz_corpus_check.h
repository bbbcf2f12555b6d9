#pragma once
// The check every folder's test program runs on its fuzz targets: each over its corpus and fixed
// mutations of it, with no crash and (under the address checker) no allocation of more than the
// limit, one at a time or all together. The figures go into the test's properties.
#include <gtest/gtest.h>

#include "media/fuzz/fuzz_target.h"

namespace zephfuzz {

inline void ExpectCorpusReadWithinLimits(const char* name, const char* corpusFolder, size_t mutations) {
    ReplayResult result;
    std::string error;
    ASSERT_TRUE(ReplayCorpus(name, corpusFolder, mutations, result, error)) << error;
    EXPECT_GT(result.inputs, mutations);
    EXPECT_LE(result.largestAllocation, kFuzzAllocationLimit) << result.worstInput;
    EXPECT_LE(result.largestInUse, kFuzzAllocationLimit) << result.worstInput;
    ::testing::Test::RecordProperty("largest_allocation", std::to_string(result.largestAllocation));
    ::testing::Test::RecordProperty("largest_in_use", std::to_string(result.largestInUse));
    ::testing::Test::RecordProperty("slowest_seconds", std::to_string(result.slowestSeconds));
}

}  // namespace zephfuzz
