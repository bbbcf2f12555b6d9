// The vector level: the best the processor has unless a test lowers it, never above it.
#include <gtest/gtest.h>

#include "imaging/tests/imaging_test_support.h"

using namespace imaging;
using namespace imagingtest;

TEST(SimdLevel, RoutinesUseTheBestLevelOfTheProcessorByDefault) {
    EXPECT_EQ(supportedSimdLevel(), simdLevel());
}

TEST(SimdLevel, ACapLowersTheLevelButNeverRaisesIt) {
    for (const SimdLevel cap : {SimdLevel::Scalar, SimdLevel::Sse2, SimdLevel::Avx2, SimdLevel::Avx512}) {
        SCOPED_TRACE(levelName(cap));
        LevelCap scope(cap);
        EXPECT_EQ(cap < supportedSimdLevel() ? cap : supportedSimdLevel(), simdLevel());
    }
    EXPECT_EQ(supportedSimdLevel(), simdLevel());  // each cap restored on leaving its scope
}
