#include <gtest/gtest.h>

#include <cstring>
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

// Words of three 10-bit fields are measured as the 8-bit colour frame of each field's top eight
// bits: the same change and bright blocks, whatever the fields' two low bits and the spare bits.
TEST(MovementDetector, TenBitColourCountsAsItsTopEightBits) {
    const int width = 680, height = 96;
    struct Frames {
        std::vector<uint8_t> eight, packed;
    };
    const auto make = [&](uint32_t seed) {
        Frames f{std::vector<uint8_t>(size_t(width) * height * 4), std::vector<uint8_t>(size_t(width) * height * 4)};
        for (size_t i = 0; i < size_t(width) * height; ++i) {
            const uint32_t v = static_cast<uint32_t>(i * 2654435761u) ^ seed;
            uint8_t* px = &f.eight[i * 4];
            px[0] = static_cast<uint8_t>(v), px[1] = static_cast<uint8_t>(v >> 8), px[2] = static_cast<uint8_t>(v >> 16);
            px[2] |= (i / width) % 3 == 0 ? 0xF0 : 0;  // bright rows
            const uint32_t word = (uint32_t{px[0]} << 2 | (v >> 24 & 3)) | (uint32_t{px[1]} << 12 | (v >> 26 & 3) << 10) |
                                  (uint32_t{px[2]} << 22 | (v >> 28 & 3) << 20) | (v & 0xC0000000u);
            std::memcpy(&f.packed[i * 4], &word, 4);
        }
        return f;
    };
    const Frames frames[] = {make(0), make(0x5A5A5A5Au), make(0x00FF00FFu)};
    CMovementDetector eight, packed;
    for (const Frames& f : frames) {
        CMovementDetector::Result want, got;
        ASSERT_TRUE(eight.Detect(false, f.eight.data(), width, height, 32, 32, 2, 150, &want));
        ASSERT_TRUE(packed.Detect(false, f.packed.data(), width, height, 30, 32, 2, 150, &got));
        EXPECT_EQ(got.change, want.change);
        EXPECT_EQ(got.brightBlocks, want.brightBlocks);
    }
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
