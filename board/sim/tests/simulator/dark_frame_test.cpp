// Dark frames of the simulated sensor: black level and noise by exposure and temperature, and
// the planted defects.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "board/sim/dark_frame.h"

namespace {

// Checks the sensor frames drawn for a given set of settings, exposure, temperature and frame
// number. The helpers draw a whole frame, pick one pixel or find the lowest and highest value.
// Noise is judged by bounds, while repeatability and drawing in parts are judged by exact
// comparison. The test of planted defects draws from parsed text, so it covers the parser and the
// drawing together.
std::vector<uint32_t> Frame(const DarkFrameSettings& s, double seconds, int32_t temperature, uint32_t frame) {
    std::vector<uint32_t> out(size_t(kDarkFrameWidth) * kDarkFrameHeight);
    DrawDarkRows(s, {seconds, temperature, frame}, 0, kDarkFrameHeight, out.data());
    return out;
}

uint32_t At(const std::vector<uint32_t>& f, int32_t x, int32_t y) { return f[size_t(y) * kDarkFrameWidth + x]; }

// The spread of the pixels that are not planted.
std::pair<uint32_t, uint32_t> Range(const std::vector<uint32_t>& f) {
    const auto [lo, hi] = std::minmax_element(f.begin(), f.end());
    return {*lo, *hi};
}

TEST(DarkFrame, NoiseGrowsWithExposureAndTemperatureAndFollowsTheSeed) {
    DarkFrameSettings s;
    const auto [lo1, hi1] = Range(Frame(s, 0.01, 20, 1));
    const auto [lo4, hi4] = Range(Frame(s, 4, 20, 1));
    const auto [loHot, hiHot] = Range(Frame(s, 4, 39, 1));
    EXPECT_LT(hi1 - lo1, hi4 - lo4);
    EXPECT_LT(hi4 - lo4, hiHot - loHot);
    EXPECT_GE(lo4, 50u);
    EXPECT_LE(hi4, 90u);
    // The dark current lifts the level with temperature too.
    EXPECT_GT(loHot + hiHot, lo4 + hi4);
    // Equal inputs must give equal pixels, and changing the frame number or the seed alone must
    // change the frame.
    EXPECT_EQ(Frame(s, 4, 20, 1), Frame(s, 4, 20, 1));
    EXPECT_NE(Frame(s, 4, 20, 1), Frame(s, 4, 20, 2));
    DarkFrameSettings other;
    other.seed = 7;
    EXPECT_NE(Frame(s, 4, 20, 1), Frame(other, 4, 20, 1));
}

TEST(DarkFrame, PlantedDefectsShowByKindAndAPartEqualsItsRows) {
    std::string problem;
    const DarkFrameSettings s = ParseDarkFrameSettings(
        "3", "100", "dark:100,200,2000; long:300,400,250 ;bright:500,600,0;cluster:700,800,1000", problem);
    EXPECT_EQ(problem, "");
    ASSERT_EQ(s.defects.size(), 4u);
    const auto short1 = Frame(s, 0.5, 23, 1);
    const auto long4 = Frame(s, 4, 23, 1);
    // Black level 100 plus 2000 makes 2100, and the bound leaves 10 for noise. The long defect
    // adds 250 x 4 = 1000 here, but only 125 at half a second, about 225 with the black level.
    EXPECT_GE(At(long4, 100, 200), 2090u);
    EXPECT_GE(At(short1, 100, 200), 2090u);  // the same at any exposure
    EXPECT_GE(At(long4, 300, 400), 1000u);   // 250 a second
    EXPECT_LT(At(short1, 300, 400), 240u);
    EXPECT_EQ(At(long4, 500, 600), 0u);
    for (auto [x, y] : {std::pair{700, 800}, {701, 800}, {700, 801}, {701, 801}}) EXPECT_GE(At(long4, x, y), 1090u);
    EXPECT_LT(At(long4, 702, 800), 150u);

    // The buffer holds only rows 525 to 1049, starting at its first element. A pixel's noise must
    // therefore depend on its place in the frame, not on where drawing began.
    std::vector<uint32_t> part(size_t(kDarkFrameWidth) * 525);
    DrawDarkRows(s, {4, 23, 1}, 525, 525, part.data());
    EXPECT_TRUE(std::equal(part.begin(), part.end(), long4.begin() + 525 * kDarkFrameWidth));
}

TEST(DarkFrame, BadDefectItemsAreNamedAndLeftOut) {
    std::string problem;
    const DarkFrameSettings s =
        ParseDarkFrameSettings("x", "-5", "hot:1,2,3;dark:1434,2,3;cluster:1433,0,9;dark:1,2;dark:5,6,7", problem);
    // Only dark:5,6,7 survives. Column 1434 is past the last one, 1433, and a cluster at 1433
    // would need a second column there. The unusable seed and black level give 1 and 64.
    ASSERT_EQ(s.defects.size(), 1u);
    EXPECT_EQ(s.defects[0].x, 5);
    EXPECT_EQ(s.seed, 1u);
    EXPECT_EQ(s.black, 64);
    EXPECT_NE(problem.find("hot:1,2,3"), std::string::npos);
    EXPECT_NE(problem.find("cluster:1433,0,9"), std::string::npos);
    // The closing quote is part of the search, so the short item must be named whole.
    EXPECT_NE(problem.find("dark:1,2\""), std::string::npos);
}

}  // namespace
