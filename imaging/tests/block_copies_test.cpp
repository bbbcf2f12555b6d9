// Block copies, grey expansion and 12-bit unpacking.
#include <cstring>
#include <numeric>

#include <gtest/gtest.h>

#include "imaging/block_copies.h"
#include "imaging/tests/imaging_test_support.h"

using namespace imagingtest;

// Runs the byte copy, the 32-bit block placement, the grey expansion and the 12-bit unpacking on
// small buffers with known contents. The routines get raw pointers with byte counts and answer 1
// when the work was done and 0 when it was refused. Destinations start out with a marker value, so
// a write outside the wanted bytes or rectangle shows in the comparison. The refusal tests for
// rectangles share one destination across their calls and compare it once after the refused ones.
TEST(CopyBytes64, CopiesWholeBlocksAndTheRest) {
    // Sizes sit around a step of 64: 63 is rest only, 64 has no rest, 130 is two steps and 2
    // bytes, 1000 is fifteen steps and 40 bytes.
    for (size_t count : {size_t{0}, size_t{1}, size_t{63}, size_t{64}, size_t{130}, size_t{1000}}) {
        SCOPED_TRACE(count);
        // Eight extra bytes keep data() usable for a count of 0 and leave room for the overrun
        // check below.
        const auto src = randomValues<uint8_t>(count + 8, static_cast<uint32_t>(count));
        std::vector<uint8_t> dst(count + 8, 0xEE);
        ASSERT_EQ(1, CopyBytes64(dst.data(), src.data(), count));
        EXPECT_TRUE(std::equal(src.begin(), src.begin() + static_cast<ptrdiff_t>(count), dst.begin()));
        // The last 8 bytes start exactly at index count, so a copy that rounds its length up
        // destroys the marker.
        EXPECT_EQ(std::vector<uint8_t>(8, 0xEE), std::vector<uint8_t>(dst.end() - 8, dst.end()));
    }
}

TEST(CopyBytes64, RefusesNullPointers) {
    uint8_t buffer[4] = {1, 2, 3, 4};
    EXPECT_EQ(0, CopyBytes64(nullptr, buffer, 4));
    EXPECT_EQ(0, CopyBytes64(buffer, nullptr, 4));
}

TEST(PutBlock32, PlacesContiguousPixelsIntoTheRectangle) {
    for (const int32_t width : {2, 3}) {  // even and odd widths
        SCOPED_TRACE(width);
        std::vector<uint32_t> block(static_cast<size_t>(width) * 2);
        // Consecutive values tell the pixels apart, so a swapped row or column cannot pass.
        std::iota(block.begin(), block.end(), 100u);
        std::vector<uint32_t> dst(6 * 4, 7);  // 6 pixels per row, 4 rows
        ASSERT_EQ(1, PutBlock32(dst.data(), byteSize(dst), 1, 2, 6, block.data(), byteSize(block), width, 2));
        for (int32_t y = 0; y < 4; ++y) {
            for (int32_t x = 0; x < 6; ++x) {
                const bool inside = y >= 2 && x >= 1 && x < 1 + width;
                // With width 3, the pixel at x 2, y 3 expects 100 + (3 - 2) * 3 + (2 - 1) = 104.
                const uint32_t want = inside ? 100u + static_cast<uint32_t>((y - 2) * width + (x - 1)) : 7u;
                EXPECT_EQ(want, dst[static_cast<size_t>(y * 6 + x)]) << x << "," << y;
            }
        }
    }
}

TEST(PutBlock32, RefusesBlocksOutsideEitherBuffer) {
    std::vector<uint32_t> block(3 * 2, 1);
    std::vector<uint32_t> dst(6 * 4, 7);
    const size_t db = byteSize(dst), sb = byteSize(block);
    EXPECT_EQ(0, PutBlock32(dst.data(), db, 4, 0, 6, block.data(), sb, 3, 2));      // past the row
    // No destination height is passed, so the limit comes from the byte count: rows 3 and 4 would
    // need more than the 96 bytes.
    EXPECT_EQ(0, PutBlock32(dst.data(), db, 0, 3, 6, block.data(), sb, 3, 2));      // past the last row
    EXPECT_EQ(0, PutBlock32(dst.data(), db, -1, 0, 6, block.data(), sb, 3, 2));     // left of the image
    EXPECT_EQ(0, PutBlock32(dst.data(), db, 0, 0, 6, block.data(), sb - 1, 3, 2));  // source too short
    // A 3 x 2 block at (3, 2) ends at pixel 24, the very last one, so one byte less is too few.
    EXPECT_EQ(0, PutBlock32(dst.data(), db - 1, 3, 2, 6, block.data(), sb, 3, 2));  // destination too short
    EXPECT_EQ(0, PutBlock32(nullptr, db, 0, 0, 6, block.data(), sb, 3, 2));
    // A refusal must come before the first write.
    EXPECT_EQ(std::vector<uint32_t>(6 * 4, 7), dst);
    EXPECT_EQ(1, PutBlock32(dst.data(), db, 3, 2, 6, block.data(), sb, 3, 2));  // the corner fits exactly
}

TEST(ExpandGray8ToRGB32, ExpandsIntoASeparateBuffer) {
    const std::vector<uint8_t> grey{0, 1, 80, 254, 255};
    std::vector<uint32_t> dst(5, 0xDEADBEEF);
    ASSERT_EQ(1, ExpandGray8ToRGB32(dst.data(), byteSize(dst), grey.data(), grey.size(), 5, 1));
    // The grey byte is repeated in the three low bytes and the top byte becomes 0: 80 is 0x50 and
    // gives 0x505050.
    EXPECT_EQ((std::vector<uint32_t>{0x000000, 0x010101, 0x505050, 0xFEFEFE, 0xFFFFFF}), dst);
}

TEST(ExpandGray8ToRGB32, ExpandsInPlaceFromTheStartOfTheBuffer) {
    forEachLevel([] {
        for (const auto& [w, h] : oddSizes()) {
            SCOPED_TRACE(testing::Message() << w << "x" << h);
            const size_t count = static_cast<size_t>(w) * static_cast<size_t>(h);
            const auto grey = randomValues<uint8_t>(count, static_cast<uint32_t>(count));
            std::vector<uint32_t> buffer(count, 0xDEADBEEF);
            // The samples fill the first quarter of the buffer. Pixel 1 is written over samples 4
            // to 7, so a plain walk from the front would destroy samples before reading them.
            std::memcpy(buffer.data(), grey.data(), count);
            ASSERT_EQ(1, ExpandGray8ToRGB32(buffer.data(), byteSize(buffer),
                                            reinterpret_cast<const uint8_t*>(buffer.data()), count, w, h));
            for (size_t i = 0; i < count; ++i) {
                ASSERT_EQ(grey[i] * 0x010101u, buffer[i]) << "pixel " << i;
            }
        }
    });
}

TEST(ExpandGray8ToRGB32, RefusesShortBuffersAndASourceInsideTheDestinationPastItsStart) {
    std::vector<uint32_t> buffer(8, 0);
    auto* bytes = reinterpret_cast<uint8_t*>(buffer.data());
    EXPECT_EQ(0, ExpandGray8ToRGB32(buffer.data(), byteSize(buffer) - 1, bytes, 8, 8, 1));
    EXPECT_EQ(0, ExpandGray8ToRGB32(buffer.data(), byteSize(buffer), bytes, 7, 8, 1));
    // Both sizes are sufficient here, which leaves the overlap from byte 4 as the reason to
    // refuse.
    EXPECT_EQ(0, ExpandGray8ToRGB32(buffer.data(), byteSize(buffer), bytes + 4, 8, 4, 2));
    EXPECT_EQ(0, ExpandGray8ToRGB32(buffer.data(), byteSize(buffer), nullptr, 8, 8, 1));
    // The product of -8 and -1 is 8, so checking the area alone would let this through.
    EXPECT_EQ(0, ExpandGray8ToRGB32(buffer.data(), byteSize(buffer), bytes, 8, -8, -1));
}

TEST(Unpack12To16, TakesTheLow12BitsOfEachWord) {
    const std::vector<uint32_t> src{0xFFFFFFFF, 0x00001234, 0x00000ABC, 0x80000001};
    std::vector<uint16_t> dst(5 * 3, 0x7777);  // stride 5, 3 rows
    // The 2 x 2 rectangle at (3, 1) touches the last column and the last row of the 5 x 3
    // destination.
    ASSERT_EQ(1, Unpack12To16(dst.data(), byteSize(dst), 3, 1, 5, src.data(), byteSize(src), 2, 2));
    const std::vector<uint16_t> expected{
        0x7777, 0x7777, 0x7777, 0x7777, 0x7777,  //
        0x7777, 0x7777, 0x7777, 0x0FFF, 0x0234,  //
        0x7777, 0x7777, 0x7777, 0x0ABC, 0x0001,
    };
    EXPECT_EQ(expected, dst);
}

TEST(Unpack12To16, RefusesRectanglesOutsideEitherBuffer) {
    const std::vector<uint32_t> src(4, 0xFFF);
    std::vector<uint16_t> dst(5 * 3, 0x7777);
    const size_t db = byteSize(dst), sb = byteSize(src);
    EXPECT_EQ(0, Unpack12To16(dst.data(), db, 4, 1, 5, src.data(), sb, 2, 2));
    EXPECT_EQ(0, Unpack12To16(dst.data(), db, 3, 2, 5, src.data(), sb, 2, 2));
    EXPECT_EQ(0, Unpack12To16(dst.data(), db, 3, 1, 5, src.data(), sb - 1, 2, 2));
    // The rectangle ends at the last sample, so it needs all 30 bytes.
    EXPECT_EQ(0, Unpack12To16(dst.data(), db - 1, 3, 1, 5, src.data(), sb, 2, 2));
    EXPECT_EQ(0, Unpack12To16(dst.data(), db, 0, -1, 5, src.data(), sb, 2, 2));
    EXPECT_EQ(std::vector<uint16_t>(5 * 3, 0x7777), dst);
}
