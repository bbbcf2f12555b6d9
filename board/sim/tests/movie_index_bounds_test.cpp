// The test-pattern source plays movies from any file a user names: a movie whose extended index
// lists one part over and over must play its real frames, never many times as many.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "board/sim/test_pattern.h"
#include "media/tests/avi_test_builder.h"
#include "platform/tests/support/test_env.h"

namespace {

TEST(MoviePatternBounds, RepeatedIndexPartPlaysEachFrameOnce) {
    avitest::Movie m;
    m.width = 4;
    m.height = 2;
    m.bits = 8;
    for (int i = 0; i < 256; ++i) {
        const auto v = static_cast<uint8_t>(i);
        m.palette.push_back({v, v, v, 0});
    }
    for (uint32_t n = 0; n < 40; ++n) m.frames.emplace_back(avitest::frameSize(m), static_cast<uint8_t>(n * 3 + 1));
    m.index = avitest::IndexKind::Extended;
    m.superIndexRepeats = 8192;
    m.framesInFirstRiff = 30;  // no idx1 to fall back on: the movie data is walked
    const std::vector<uint8_t> bytes = avitest::build(m);
    const std::string path = testenv::makeTempFolder("bounds") + "/repeated.avi";
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));

    CTestPattern pattern(1);
    std::vector<uint8_t> frame(4 * 2);
    std::vector<int> shown;
    for (int call = 0; call < 42; ++call) {
        ASSERT_EQ(pattern.RenderFile(path.c_str(), frame.data(), frame.size(), 4, 2, 0, 0, 1, 1),
                  TestPatternResult::Drawn)
            << pattern.LastFileError();
        shown.push_back((frame[0] - 1) / 3);
    }
    EXPECT_EQ(shown[39], 39);
    EXPECT_EQ(shown[40], 0);  // the movie ends after its 40 frames and starts again
    EXPECT_EQ(shown[41], 1);
}

}  // namespace
