#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "camera/exposure/movement_detector.h"

namespace {

std::vector<uint8_t> Frame32(int width, int height, uint8_t level) { return std::vector<uint8_t>(width * height * 4, level); }

TEST(MovementDetector, ChangeIsTheSumOverBlocksAndFirstFramesReportNone) {
    const int width = 680, height = 512;  // blocks of 32: 22 x 16
    CMovementDetector detector;
    CMovementDetector::Result result;
    auto frame = Frame32(width, height, 100);
    ASSERT_TRUE(detector.Detect(false, frame.data(), width, height, 32, 32, 2, 230, &result));
    EXPECT_EQ(result.change, 0);  // the first call has nothing to compare with
    // (100 + 100 + 100) x 0.333 = 99.9 -> 99 a pixel; 49 a block.
    frame = Frame32(width, height, 110);  // 109 -> 54 a block
    ASSERT_TRUE(detector.Detect(false, frame.data(), width, height, 32, 32, 2, 230, &result));
    EXPECT_EQ(result.change, 22 * 16 * (49 - 54));
    EXPECT_EQ(result.brightBlocks, 0);

    frame = Frame32(width, height, 250);
    ASSERT_TRUE(detector.Detect(true, frame.data(), width, height, 32, 32, 2, 230, &result));
    EXPECT_EQ(result.change, 0);  // asked to treat it as first
    EXPECT_EQ(result.brightBlocks, 22 * 16);
}

TEST(MovementDetector, EdgeBlocksStayInsideTheFrame) {
    // Width 70 gives blocks of 3 and a last block one pixel wide; the last block row starts on
    // the frame's last line. The frame sits in a buffer of exactly its size.
    const int width = 70, height = 52;
    auto pixels = std::make_unique<uint8_t[]>(width * height * 4);
    std::fill_n(pixels.get(), width * height * 4, 0);
    for (int y = 0; y < height; ++y) {
        uint8_t* last = pixels.get() + (y * width + width - 1) * 4;
        last[0] = last[1] = last[2] = 255;
    }
    CMovementDetector detector;
    CMovementDetector::Result result;
    ASSERT_TRUE(detector.Detect(false, pixels.get(), width, height, 32, 32, 1, 230, &result));
    // The one-pixel edge block of each of the 18 block rows holds only the bright pixel.
    EXPECT_EQ(result.brightBlocks, 18);
}

TEST(MovementDetector, MonochromeUsesTheHighByte) {
    const int width = 680, height = 64;
    std::vector<uint16_t> samples(width * height, 0xF0FF);  // high byte 240
    CMovementDetector detector;
    CMovementDetector::Result result;
    ASSERT_TRUE(detector.Detect(false, reinterpret_cast<const uint8_t*>(samples.data()), width, height, 16, 32, 2,
                                230, &result));
    EXPECT_EQ(result.brightBlocks, 22 * 2);
}

TEST(MovementDetector, RefusesWhatItCannotMeasure) {
    CMovementDetector detector;
    CMovementDetector::Result result;
    auto frame = Frame32(680, 64, 1);
    EXPECT_FALSE(detector.Detect(false, frame.data(), 680, 64, 32, 0, 2, 230, &result));   // block 0
    EXPECT_FALSE(detector.Detect(false, frame.data(), 680, 64, 32, 32, 0, 230, &result));  // divisor 0
    EXPECT_FALSE(detector.Detect(false, frame.data(), 10, 64, 32, 32, 2, 230, &result));   // block side 0
    EXPECT_FALSE(detector.Detect(false, frame.data(), 680, 64, 24, 32, 2, 230, &result));  // depth
    EXPECT_EQ(result.change, 0);
}

TEST(MovementDetector, SizeChangeStartsAgain) {
    CMovementDetector detector;
    CMovementDetector::Result result;
    auto small = Frame32(340, 256, 10);
    auto large = Frame32(680, 512, 200);
    ASSERT_TRUE(detector.Detect(false, small.data(), 340, 256, 32, 32, 2, 230, &result));
    ASSERT_TRUE(detector.Detect(false, large.data(), 680, 512, 32, 32, 2, 230, &result));
    EXPECT_EQ(result.change, 0);
}

}  // namespace
