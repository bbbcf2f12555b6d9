// Measuring regions scaled between the application's live width and a recording's.
#include <gtest/gtest.h>

#include "camera/models/record_region_scaling.h"

namespace {

TEST(RecordRegionScalingTest, WholeAndPartRatios) {
    struct Case {
        tagCAM_RECTANGLE_EX region;
        int32_t from, to, toHeight;
        tagCAM_RECTANGLE_EX expected;
    };
    const Case cases[] = {
        {{0, 0, 339, 255}, 680, 1360, 1024, {0, 0, 679, 511}},      // twice as wide
        {{0, 0, 679, 511}, 1360, 680, 512, {0, 0, 339, 255}},       // and back
        {{10, 20, 29, 39}, 680, 1360, 1024, {20, 40, 59, 79}},
        {{11, 21, 30, 40}, 1360, 680, 512, {5, 10, 14, 19}},
        {{0, 0, 679, 511}, 680, 1434, 1080, {0, 0, 1433, 1078}},    // not a whole ratio
        {{340, 256, 679, 511}, 680, 1434, 1080, {717, 539, 1433, 1078}},
        {{0, 0, 1433, 1079}, 1434, 680, 512, {0, 0, 679, 511}},
        {{-5, 0, 2000, 2000}, 680, 1360, 1024, {0, 0, 1359, 1023}}, // held inside the frame
        {{1, 2, 3, 4}, 680, 680, 512, {1, 2, 3, 4}},                // same width: unchanged
        {{1, 2, 3, 4}, 0, 680, 512, {1, 2, 3, 4}},                  // unknown width: unchanged
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.region.left << "," << c.region.top << "," << c.region.right << ","
                                        << c.region.bottom << " " << c.from << "->" << c.to);
        const tagCAM_RECTANGLE_EX scaled = ScaleRecordRegion(c.region, c.from, c.to, c.toHeight);
        EXPECT_EQ(scaled.left, c.expected.left);
        EXPECT_EQ(scaled.top, c.expected.top);
        EXPECT_EQ(scaled.right, c.expected.right);
        EXPECT_EQ(scaled.bottom, c.expected.bottom);
    }
}

}  // namespace
