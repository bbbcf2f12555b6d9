// What a reader accepts as the image in the data area: the header comes from another process.
#include <gtest/gtest.h>

#include <climits>

#include "transfer/image_layout.h"
#include "transfer/tests/support/transfer_fixture.h"

using namespace transfer;

namespace {

struct LayoutCase {
    const char* name;
    int32_t width;
    int32_t height;
    uint16_t bitCount;
    size_t dataSize;
    bool accepted;
    size_t bytes;
};

class ImageLayoutCases : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(ImageLayoutCases, BoundedByTheDataArea) {
    const LayoutCase& c = GetParam();
    const auto layout = ValidateImageLayout(transfertest::bitmapHeader(c.width, c.height, c.bitCount), c.dataSize);
    ASSERT_EQ(layout.has_value(), c.accepted);
    if (layout) {
        EXPECT_EQ(layout->byteCount, c.bytes);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Headers, ImageLayoutCases,
    ::testing::Values(LayoutCase{"grey8", 640, 480, 8, 307200, true, 307200},
                      LayoutCase{"topDown24", 3, -2, 24, 100, true, 18},
                      LayoutCase{"largestStill48", 4080, 3072, 48, kDefaultDataSize, true, kDefaultDataSize},
                      LayoutCase{"oneByteTooMany", 4080, 3072, 48, kDefaultDataSize - 1, false, 0},
                      LayoutCase{"grey16", 2, 2, 16, 8, true, 8},
                      LayoutCase{"depth32", 2, 2, 32, 1000, false, 0},
                      LayoutCase{"depth0", 2, 2, 0, 1000, false, 0},
                      LayoutCase{"zeroWidth", 0, 2, 8, 1000, false, 0},
                      LayoutCase{"negativeWidth", -5, 2, 8, 1000, false, 0},
                      LayoutCase{"zeroHeight", 2, 0, 8, 1000, false, 0},
                      LayoutCase{"hugeWouldWrap", INT_MAX, INT_MIN, 48, kDefaultDataSize, false, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ImageWrite, RefusesAnImageLargerThanTheBlock) {
    CZephSharedMemory memory;
    ASSERT_EQ(memory.Create(1024), 1);
    std::vector<uint8_t> pixels(2048, 1);
    EXPECT_EQ(WriteImage(memory, transfertest::bitmapHeader(32, 32, 16), pixels.data()), 0);
    EXPECT_EQ(WriteImage(memory, transfertest::bitmapHeader(32, 32, 8), pixels.data()), 1);
    const auto layout = ReadImageLayout(memory);
    ASSERT_TRUE(layout.has_value());
    EXPECT_EQ(layout->byteCount, 1024u);
}

}  // namespace
