#include <gtest/gtest.h>

#include <vector>

#include "camera/exposure/sfl_measure.h"

namespace {

struct Histogram {
    uint32_t bins[256] = {};
};

TEST(SflMeasure, FewSaturatedPixelsDoNotMakeTheTop) {
    struct Case {
        uint32_t at255;
        uint32_t at254;
        int32_t expectedTop;
    };
    const Case cases[] = {
        {20, 0, 200},   // fewer than 21 at 255 with 254 empty: ignored
        {21, 0, 255},   // 21 count
        {1, 1, 255},    // 254 holds pixels: 255 counts
        {0, 0, 200},
    };
    for (const Case& c : cases) {
        Histogram h;
        h.bins[100] = 1000;
        h.bins[200] = 1000;
        h.bins[254] = c.at254;
        h.bins[255] = c.at255;
        EXPECT_EQ(BrightBandMean(h.bins, 0).top, c.expectedTop) << c.at255 << "/" << c.at254;
    }
    Histogram onlySaturated;
    onlySaturated.bins[255] = 5;
    EXPECT_EQ(BrightBandMean(onlySaturated.bins, 0).top, 255);
    EXPECT_EQ(BrightBandMean(onlySaturated.bins, 0).value, 255);
}

TEST(SflMeasure, BandMeanOfTheBrightestFifthAfterTheCut) {
    Histogram h;
    h.bins[0] = 5000;   // lo 0, top 200: the band starts at 160
    h.bins[150] = 400;  // below the band
    h.bins[170] = 100;
    h.bins[200] = 100;
    // Shift 0: mean of the band, (170 x 100 + 200 x 100) / 200.
    EXPECT_EQ(BrightBandMean(h.bins, 0).value, 185);
    // 500 per mille cuts 100 pixels from the top: only the 170s remain.
    EXPECT_EQ(BrightBandMean(h.bins, 500).value, 170);
    // 250 per mille cuts 50: (170 x 100 + 200 x 50) / 150 = 180.
    EXPECT_EQ(BrightBandMean(h.bins, 250).value, 180);
    // Everything cut leaves no value.
    EXPECT_EQ(BrightBandMean(h.bins, 1000).value, 0);
    Histogram empty;
    EXPECT_EQ(BrightBandMean(empty.bins, 5).value, 0);
}

TEST(SflMeasure, ChannelPick) {
    EXPECT_EQ(PickSflChannel(100, 100, 50), 0);   // red wins a tie with green
    EXPECT_EQ(PickSflChannel(90, 100, 50), 1);
    EXPECT_EQ(PickSflChannel(100, 90, 100), 2);   // blue when at least as large
    EXPECT_EQ(PickSflChannel(100, 90, 99), 0);
}

TEST(SflMeasure, MonochromeHistogramCountsHighBytes) {
    const int width = 4, height = 3;
    std::vector<uint16_t> pixels(width * height, 0x1000);
    pixels[5] = 0xFF00;
    pixels[6] = 0x80FF;
    Histogram h;
    int32_t low = 0, high = 0, peak = 0;
    ASSERT_EQ(MakeHistogram48Mono(h.bins, &low, &high, &peak, width, height,
                                  reinterpret_cast<const uint8_t*>(pixels.data()), 1, 1, 2, 2, 1, 1),
              1);
    EXPECT_EQ(h.bins[0x10], 2u);
    EXPECT_EQ(h.bins[0xFF], 1u);
    EXPECT_EQ(h.bins[0x80], 1u);
    EXPECT_EQ(low, 0x10);
    EXPECT_EQ(high, 0xFF);
    EXPECT_EQ(peak, 0x10);

    // Outside the image, or a zero step: refused and untouched.
    Histogram untouched;
    EXPECT_EQ(MakeHistogram48Mono(untouched.bins, &low, &high, &peak, width, height,
                                  reinterpret_cast<const uint8_t*>(pixels.data()), 3, 0, 2, 1, 1, 1),
              0);
    EXPECT_EQ(MakeHistogram48Mono(untouched.bins, &low, &high, &peak, width, height,
                                  reinterpret_cast<const uint8_t*>(pixels.data()), 0, 0, 1, 1, 0, 1),
              0);
    for (uint32_t bin : untouched.bins) EXPECT_EQ(bin, 0u);
}

TEST(SflMeasure, MonochromeHistogramScalesSampledCounts) {
    const int width = 4, height = 4;
    std::vector<uint16_t> pixels(width * height, 0x4000);
    Histogram h;
    ASSERT_EQ(MakeHistogram48Mono(h.bins, nullptr, nullptr, nullptr, width, height,
                                  reinterpret_cast<const uint8_t*>(pixels.data()), 0, 0, 4, 4, 2, 2),
              1);
    // Four samples stand for the sixteen pixels.
    EXPECT_EQ(h.bins[0x40], 16u);
}

}  // namespace
