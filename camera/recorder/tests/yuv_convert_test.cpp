/*
 * Checks the conversion from 24-bit pixels to planar YUV 4:2:0 against worked values, first
 * through ConvertBgr24ToYuv420 and then through the recorder's YuvConvert. Plain builds one-colour
 * images, so all pixels share one luma and chroma differs only where an odd edge cuts a block
 * short. The expectations index the output as all luma bytes, then the blue-difference plane, then
 * the red-difference plane.
 */
#include "camera/recorder/yuv_convert.h"

#include <gtest/gtest.h>

#include <vector>

#include "camera/recorder/video_recorder.h"

namespace {

struct Pixel {
    uint8_t b, g, r;
};

// A width x height image of one colour in padded 24-bit rows; the padding holds garbage.
std::vector<uint8_t> Plain(int32_t width, int32_t height, Pixel colour) {
    // Rounds the row up to a multiple of 4 bytes: 3 pixels take 9 bytes in a 12-byte row, 2 pixels
    // take 6 in an 8-byte row.
    const size_t row = (3 * static_cast<size_t>(width) + 3) / 4 * 4;
    std::vector<uint8_t> image(row * static_cast<size_t>(height), 0x5A);
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            uint8_t* p = &image[static_cast<size_t>(y) * row + static_cast<size_t>(x) * 3];
            p[0] = colour.b;
            p[1] = colour.g;
            p[2] = colour.r;
        }
    }
    return image;
}

TEST(YuvConvertTest, PlainColoursGiveTheirLumaAndChroma) {
    struct Case {
        const char* name;
        Pixel colour;
        uint8_t y, cb, cr;
    };
    const Case cases[] = {
        {"black", {0, 0, 0}, 0, 128, 128},
        {"white", {255, 255, 255}, 255, 128, 128},
        {"blue", {255, 0, 0}, 29, 255, 107},  // cr: (-21 x 1020 + 511) >> 10 = -21
        {"red", {0, 0, 255}, 77, 85, 255},    // cb: (-43 x 1020 + 511) >> 10 = -43
        {"green", {0, 255, 0}, 149, 43, 21},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<uint8_t> image = Plain(4, 2, c.colour);
        std::vector<uint8_t> yuv(4 * 2 + 2 * 2 * 1, 0);
        ConvertBgr24ToYuv420(image.data(), 4, 2, yuv.data());
        for (int i = 0; i < 8; ++i) EXPECT_EQ(yuv[i], c.y) << i;
        EXPECT_EQ(yuv[8], c.cb);
        EXPECT_EQ(yuv[9], c.cb);
        EXPECT_EQ(yuv[10], c.cr);
        EXPECT_EQ(yuv[11], c.cr);
    }
}

// At an odd edge a block holds fewer pixels but the sums are still divided by 1024.
TEST(YuvConvertTest, PartialBlocksAtOddEdgesKeepTheDivisor) {
    const std::vector<uint8_t> image = Plain(3, 3, {0, 0, 255});
    std::vector<uint8_t> yuv(9 + 2 * 4, 0);
    ConvertBgr24ToYuv420(image.data(), 3, 3, yuv.data());
    // The red-difference plane follows 9 luma and 4 blue-difference bytes. The expected values
    // work out to 255, 192, 192 and 160.
    const uint8_t* cr = &yuv[9 + 4];
    EXPECT_EQ(cr[0], 255);  // four pixels
    EXPECT_EQ(cr[1], 128 + ((128 * 510 + 511) >> 10));  // two pixels
    EXPECT_EQ(cr[2], 128 + ((128 * 510 + 511) >> 10));
    EXPECT_EQ(cr[3], 128 + ((128 * 255 + 511) >> 10));  // the corner pixel alone
}

TEST(YuvConvertTest, RecorderConvertsThroughItsRectangleAndRefusesNullPointers) {
    CVideoRecoder recorder;
    ASSERT_EQ(recorder.SetImageSize(6, 4), 1);
    const std::vector<uint8_t> image = Plain(2, 2, {255, 255, 255});
    std::vector<uint8_t> yuv(6, 0);
    // Right and bottom are exclusive, so 3 - 1 gives 2. Only the size is used: the source is read
    // from its own first pixel, and the 6 x 4 image size plays no part.
    const tagCAM_RECTANGLE_EX rectangle{1, 1, 3, 3};  // two by two
    EXPECT_EQ(recorder.YuvConvert(&rectangle, image.data(), yuv.data()), 1);
    EXPECT_EQ(yuv, (std::vector<uint8_t>{255, 255, 255, 255, 128, 128}));
    EXPECT_EQ(recorder.YuvConvert(&rectangle, nullptr, yuv.data()), 0);
    EXPECT_EQ(recorder.YuvConvert(&rectangle, image.data(), nullptr), 0);
}

}  // namespace
