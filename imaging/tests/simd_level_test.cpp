// The vector level: the best the processor has, lowered by ZEPH_SIMD or a test, never raised.
#include <cstdio>
#include <cstdlib>

#include <gtest/gtest.h>

#include "imaging/tests/imaging_test_support.h"
#include "platform/tests/support/child_process.h"

using namespace imaging;
using namespace imagingtest;

// Holds only while no LevelCap is alive, since a cap changes what simdLevel() returns.
TEST(SimdLevel, RoutinesUseTheStartLevelByDefault) {
    EXPECT_EQ(startSimdLevel(), simdLevel());
    EXPECT_LE(startSimdLevel(), supportedSimdLevel());
}

TEST(SimdLevel, ACapLowersTheLevelButNeverRaisesIt) {
    for (const SimdLevel cap : {SimdLevel::Scalar, SimdLevel::Sse2, SimdLevel::Avx2, SimdLevel::Avx512}) {
        SCOPED_TRACE(levelName(cap));
        // The cap lasts for one pass of the loop. If the start level is Avx2, a cap of Sse2 gives
        // Sse2 and a cap of Avx512 still gives Avx2. The comparison relies on the enumerators
        // rising from Scalar to Avx512.
        LevelCap scope(cap);
        EXPECT_EQ(cap < startSimdLevel() ? cap : startSimdLevel(), simdLevel());
    }
    EXPECT_EQ(startSimdLevel(), simdLevel());  // each cap restored on leaving its scope
}

// Letter case is ignored, but the whole text must match: a trailing space or an extra digit gives
// no level.
TEST(SimdLevel, EnvironmentValuesNameTheLevels) {
    EXPECT_EQ(SimdLevel::Scalar, parseSimdLevel("scalar"));
    EXPECT_EQ(SimdLevel::Sse2, parseSimdLevel("SSE2"));
    EXPECT_EQ(SimdLevel::Avx2, parseSimdLevel("avx2"));
    EXPECT_EQ(SimdLevel::Avx512, parseSimdLevel("Avx512"));
    for (const char* wrong : {"", "avx", "avx2 ", "sse4", "avx5120"}) {
        EXPECT_FALSE(parseSimdLevel(wrong).has_value()) << '"' << wrong << '"';
    }
}

// Run by the next test in a child process with ZEPH_SIMD set: prints the level it starts at.
TEST(SimdLevel, PrintsTheStartLevel) {
    // In an ordinary run the variable is unset and the test passes without printing.
    if (std::getenv("ZEPH_SIMD_PRINT") != nullptr) {
        std::printf("start level: %s\n", simdLevelName(simdLevel()));
        std::fflush(stdout);
    }
}

TEST(SimdLevel, TheEnvironmentLowersTheLevelButNeverRaisesIt) {
    struct Case {
        const char* value;
        SimdLevel wanted;
    };
    // Taken from the processor and not from startSimdLevel(), which the parent's own ZEPH_SIMD may
    // have lowered. An unknown value such as bogus leaves the child at this level.
    const SimdLevel best = supportedSimdLevel();
    const auto capped = [best](SimdLevel l) { return l < best ? l : best; };
    for (const Case c : {Case{"sse2", capped(SimdLevel::Sse2)}, Case{"AVX2", capped(SimdLevel::Avx2)},
                         Case{"scalar", SimdLevel::Scalar}, Case{"avx512", best}, Case{"bogus", best}}) {
        SCOPED_TRACE(c.value);
        testenv::ChildProcess::Options options;
        options.pipeStdout = true;
        options.environment = {std::string("ZEPH_SIMD=") + c.value, "ZEPH_SIMD_PRINT=1"};
        auto child = testenv::ChildProcess::start("imaging_tests", {"--gtest_filter=SimdLevel.PrintsTheStartLevel"},
                                                  options);
        ASSERT_NE(nullptr, child);
        const auto line = child->readLineStartingWith("start level: ", 10000);
        // ASSERT ends the test here, because the line is dereferenced next.
        ASSERT_TRUE(line.has_value());
        EXPECT_EQ(std::string("start level: ") + simdLevelName(c.wanted), *line);
        EXPECT_EQ(0, child->wait());
    }
}
