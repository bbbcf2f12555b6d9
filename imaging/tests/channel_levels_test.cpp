// Channel range measurement and level mapping against hand-computed values.
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "imaging/channel_levels.h"

namespace {

// Measures channel ranges and maps levels on tiny images whose results can be worked out by hand.
// The helper here wraps a vector in an image record without copying it, so the vector must outlive
// the record and must not be resized meanwhile; the sample size comes from the element type.
// Eight-bit colour pixels are stored blue first while the range records start with red, and the
// tests pin down that exchange. Row padding holds values that would change a result if it were
// read, or that must survive if it could be written.
template <class T>
IMAGE_BUFFER describe(std::vector<T>& pixels, int32_t width, int32_t height, int32_t channels, int32_t strideBytes) {
    return IMAGE_BUFFER{pixels.data(), width, height, channels, int32_t(sizeof(T)), strideBytes,
                        uint64_t(pixels.size() * sizeof(T))};
}

TEST(ChannelMinMax, EightBitChannelsComeInRedGreenBlueOrderOverTheSteppedRegion) {
    // 4 x 3 image of blue-green-red-x pixels; the stride carries 8 bytes of padding.
    const int32_t stride = 4 * 4 + 8;
    // The padding value 238 is above the true highs of red, blue and the fourth byte, so reading
    // it would show.
    std::vector<uint8_t> pixels(size_t(stride) * 3, 0xEE);
    auto put = [&](int x, int y, uint8_t b, uint8_t g, uint8_t r, uint8_t a) {
        uint8_t* p = &pixels[size_t(y) * stride + size_t(x) * 4];
        p[0] = b, p[1] = g, p[2] = r, p[3] = a;
    };
    for (int y = 0; y < 3; ++y) {
        for (int x = 0; x < 4; ++x) {
            // Before the exception below, blue runs from 10 to 13, green from 20 to 22 and red
            // from 30 to 35.
            put(x, y, uint8_t(10 + x), uint8_t(20 + y), uint8_t(30 + x + y), uint8_t(40));
        }
    }
    // This single pixel sets the low of blue and of the fourth byte, and the high of green and
    // red, for the whole region.
    put(1, 1, 0, 255, 99, 7);  // skipped by a column step of 2 from x = 0
    const IMAGE_BUFFER image = describe(pixels, 4, 3, 4, stride);

    CHANNEL_RANGE all[4];
    const CHANNEL_REGION whole{0, 0, 4, 3};
    ASSERT_EQ(IMAGE_OK, GetChannelMinMax(all, &image, &whole, 1, 1));
    EXPECT_EQ(30, all[0].low);  // red
    EXPECT_EQ(99, all[0].high);
    EXPECT_EQ(20, all[1].low);  // green
    EXPECT_EQ(255, all[1].high);
    EXPECT_EQ(0, all[2].low);   // blue
    EXPECT_EQ(13, all[2].high);
    EXPECT_EQ(7, all[3].low);
    EXPECT_EQ(40, all[3].high);

    CHANNEL_RANGE stepped[4];
    ASSERT_EQ(IMAGE_OK, GetChannelMinMax(stepped, &image, &whole, 2, 1));
    // Green depends on the row alone, so 20 to 22 shows that the row step of 1 still visits all
    // three rows.
    EXPECT_EQ(20, stepped[1].low);
    EXPECT_EQ(22, stepped[1].high);
    EXPECT_EQ(12, stepped[2].high);  // columns 0 and 2 only

    CHANNEL_RANGE one[4];
    const CHANNEL_REGION pixel{3, 2, 1, 1};
    ASSERT_EQ(IMAGE_OK, GetChannelMinMax(one, &image, &pixel, 1, 1));
    // Red at (3, 2) is 30 + 3 + 2 = 35; a region of one pixel has equal low and high.
    EXPECT_EQ(35, one[0].low);
    EXPECT_EQ(35, one[0].high);
}

TEST(ChannelMinMax, SixteenBitRowsFollowTheStride) {
    // 2 x 2, three samples per pixel, one padding pixel per row holding extreme values.
    std::vector<uint16_t> pixels = {100, 200, 300, 400, 500, 600, 0, 65535, 0,
                                    150, 250, 350, 450, 550, 650, 0, 65535, 0};
    // A stride of 18 bytes is nine samples, six of them pixels. Treating the padding as a pixel
    // would give a low of 0 in the first channel and a high of 65535 in the second.
    const IMAGE_BUFFER image = describe(pixels, 2, 2, 3, 9 * 2);
    CHANNEL_RANGE range[3];
    const CHANNEL_REGION whole{0, 0, 2, 2};
    ASSERT_EQ(IMAGE_OK, GetChannelMinMax(range, &image, &whole, 1, 1));
    // Sixteen-bit records follow the storage order: the first samples are 100, 400, 150 and 450.
    EXPECT_EQ(100, range[0].low);
    EXPECT_EQ(450, range[0].high);
    EXPECT_EQ(200, range[1].low);
    EXPECT_EQ(550, range[1].high);
    EXPECT_EQ(650, range[2].high);
}

TEST(ChannelMinMax, RefusesWhatItCannotMeasure) {
    std::vector<uint16_t> words(64);
    std::vector<uint8_t> bytes(64);
    CHANNEL_RANGE range[4];
    const CHANNEL_REGION whole{0, 0, 2, 2};
    const IMAGE_BUFFER sixteenByFour = describe(words, 2, 2, 4, 16);
    // Buffer, stride and region all fit, so the four 16-bit channels are what gets refused.
    EXPECT_EQ(IMAGE_FAILED, GetChannelMinMax(range, &sixteenByFour, &whole, 1, 1));
    const IMAGE_BUFFER gray = describe(bytes, 4, 4, 1, 4);
    const CHANNEL_REGION outside{3, 3, 2, 1};
    EXPECT_EQ(IMAGE_FAILED, GetChannelMinMax(range, &gray, &outside, 1, 1));
    // A column step of 0 would never move on.
    EXPECT_EQ(IMAGE_FAILED, GetChannelMinMax(range, &gray, &whole, 0, 1));
    IMAGE_BUFFER tooSmall = gray;
    // The 2 x 2 region lies well within 15 bytes, but the record must cover its whole 4 x 4 image.
    tooSmall.bufferBytes = 15;
    EXPECT_EQ(IMAGE_FAILED, GetChannelMinMax(range, &tooSmall, &whole, 1, 1));
}

TEST(MapLevels, EightBitFollowsTheFixedPointRulesAndClampsOutsideTheRange) {
    // For 10..110 to 0..255 the gain is 65280 / 100 = 652, so sample 60 gives (50 * 652) >> 8 =
    // 127. The truncated gain is why the top sample reaches 254 and not 255. An input range of
    // zero span acts as a threshold: 50 maps to the low output and 51 to the high one.
    struct Case {
        CHANNEL_RANGE in, out;
        uint8_t sample, expected;
    };
    // gain = (h - l) * 256 / span truncated; result = (d * gain) >> 8 + l.
    const Case cases[] = {
        {{10, 110}, {0, 255}, 10, 0},    {{10, 110}, {0, 255}, 60, 127},  {{10, 110}, {0, 255}, 110, 254},
        {{10, 110}, {0, 255}, 5, 0},     {{10, 110}, {0, 255}, 200, 254},  // would wrap to 227 unclamped
        {{0, 100}, {20, 200}, 50, 109},  {{0, 100}, {20, 200}, 100, 199}, {{50, 50}, {0, 255}, 51, 255},
        {{50, 50}, {0, 255}, 50, 0},     {{50, 50}, {0, 255}, 90, 255},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "in " << c.in.low << ".." << c.in.high << " out " << c.out.low << ".."
                                        << c.out.high << " sample " << int(c.sample));
        std::vector<uint8_t> pixel = {c.sample};
        IMAGE_BUFFER image = describe(pixel, 1, 1, 1, 1);
        // Source and destination are the same image, so this also covers mapping in place.
        ASSERT_EQ(IMAGE_OK, MapLevels(&image, &c.out, &image, &c.in));
        EXPECT_EQ(c.expected, pixel[0]);
    }
}

TEST(MapLevels, EightBitColourUsesEachImagesStrideAndTheRecordsChannelOrder) {
    // 3 x 2 pixels of three bytes; source rows padded to 12 bytes, destination rows to 16.
    std::vector<uint8_t> source(24, 0);
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 3; ++x) {
            uint8_t* p = &source[size_t(y) * 12 + size_t(x) * 3];
            p[0] = 100, p[1] = 50, p[2] = 0;  // blue, green, red
        }
    }
    std::vector<uint8_t> destination(32, 0xAB);
    const IMAGE_BUFFER src = describe(source, 3, 2, 3, 12);
    IMAGE_BUFFER dst = describe(destination, 3, 2, 3, 16);
    // Pair 0 red: 0..100 to 100..200; pair 1 green: 0..100 to 0..0; pair 2 blue: 0..100 to 0..255.
    const CHANNEL_RANGE in[3] = {{0, 100}, {0, 100}, {0, 100}};
    const CHANNEL_RANGE out[3] = {{100, 200}, {0, 0}, {0, 255}};
    ASSERT_EQ(IMAGE_OK, MapLevels(&dst, out, &src, in));
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 3; ++x) {
            const uint8_t* p = &destination[size_t(y) * 16 + size_t(x) * 3];
            EXPECT_EQ(254, p[0]) << x << "," << y;  // blue at the top of its range: (100 * 652) >> 8
            EXPECT_EQ(0, p[1]);
            // Red is 0 in the source, the low end of pair 0, and so becomes that pair's low output
            // of 100.
            EXPECT_EQ(100, p[2]);
        }
        // Three pixels use bytes 0 to 8 of each 16-byte destination row.
        for (int pad = 9; pad < 16; ++pad) {
            EXPECT_EQ(0xAB, destination[size_t(y) * 16 + pad]) << "padding of row " << y;
        }
    }
}

TEST(MapLevels, SixteenBitRoundsClampsAndLeavesPaddingAlone) {
    // One row of four samples and two padding samples, mapped onto a separate destination.
    std::vector<uint16_t> source = {1000, 2000, 3000, 500, 0xDEAD, 0xDEAD, 4000, 1000, 1000, 1000, 0xDEAD, 0xDEAD};
    std::vector<uint16_t> destination(12, 0x1111);
    // Twelve bytes are six samples, so the second row starts at index 6.
    const IMAGE_BUFFER src = describe(source, 4, 2, 1, 12);
    IMAGE_BUFFER dst = describe(destination, 4, 2, 1, 12);
    const CHANNEL_RANGE in{1000, 3000};
    const CHANNEL_RANGE out{0, 65535};
    ASSERT_EQ(IMAGE_OK, MapLevels(&dst, &out, &src, &in));
    // gain = 65535 * 65536 / 2000 = 2147450; result = (d * gain + 32768) >> 16.
    EXPECT_EQ(0, destination[0]);
    // 1000 * 2147450 + 32768 = 2147482768, and shifting right by 16 gives 32767.
    EXPECT_EQ(32767, destination[1]);
    // The rounding term matters here: 2000 * 2147450 alone shifts down to 65534.
    EXPECT_EQ(65535, destination[2]);
    EXPECT_EQ(0, destination[3]);       // below the range: clamped, no wrap
    EXPECT_EQ(65535, destination[6]);   // above the range: clamped
    EXPECT_EQ(0x1111, destination[4]);
    EXPECT_EQ(0x1111, destination[11]);
}

TEST(MapLevels, DifferentFormatsAreAFailureAndTouchNothing) {
    std::vector<uint8_t> gray(4, 7);
    std::vector<uint8_t> colour(12, 9);
    IMAGE_BUFFER dst = describe(gray, 2, 2, 1, 2);
    const IMAGE_BUFFER src = describe(colour, 2, 2, 3, 6);
    const CHANNEL_RANGE range[3] = {{0, 255}, {0, 255}, {0, 255}};
    EXPECT_EQ(IMAGE_FAILED, MapLevels(&dst, range, &src, range));
    // The formats must be compared before the first pixel is written.
    EXPECT_EQ(std::vector<uint8_t>(4, 7), gray);

    std::vector<uint16_t> words(16);
    IMAGE_BUFFER four = describe(words, 2, 2, 4, 16);
    EXPECT_EQ(IMAGE_FAILED, MapLevels(&four, range, &four, range));
}

}  // namespace
