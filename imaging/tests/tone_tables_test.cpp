// Tone tables on 32-bit and 10:10:10 packed images.
#include <array>

#include <gtest/gtest.h>

#include "imaging/tone_tables.h"
#include "imaging/tests/imaging_test_support.h"

using namespace imagingtest;

namespace {

// Entry v holds v + add modulo 256, so the highest inputs wrap to zero: with add 3, 0xFD gives
// 0x00. Tables made with different offsets show by the result which of them a byte went through.
std::array<uint8_t, 256> table8(int add) {
    std::array<uint8_t, 256> t{};
    for (int v = 0; v < 256; ++v) {
        t[static_cast<size_t>(v)] = static_cast<uint8_t>((v + add) & 0xFF);
    }
    return t;
}

// Puts f0 in bits 0-9, f1 in bits 10-19 and f2 in bits 20-29. Nothing is masked, so a value above
// 1023 would run into the next field.
uint32_t packed30(uint32_t f0, uint32_t f1, uint32_t f2) { return f0 | (f1 << 10) | (f2 << 20); }

}  // namespace

TEST(ApplyLUTRGB32, MapsEachChannelThroughItsTableAndKeepsTheFourthByte) {
    const auto lutR = table8(1), lutG = table8(2), lutB = table8(3);
    // With offsets 1, 2 and 3 for red, green and blue, 0x10, 0x20 and 0x30 become 0x11, 0x22 and
    // 0x33, so swapped tables would show. The second pixel wraps to zero in its three colour
    // bytes.
    std::vector<uint32_t> image{0xAB102030, 0x00FFFEFD, 0xFF000000};
    ASSERT_EQ(1, ApplyLUTRGB32(image.data(), byteSize(image), 3, 1, lutR.data(), lutG.data(), lutB.data()));
    EXPECT_EQ((std::vector<uint32_t>{0xAB112233, 0x00000000, 0xFF010203}), image);
}

TEST(ApplyLUTRGB32, RefusesShortBuffersAndMissingTables) {
    const auto lut = table8(1);
    std::vector<uint32_t> image(6, 0x01020304);
    // Six pixels of four bytes need 24 bytes; 23 must be refused.
    EXPECT_EQ(0, ApplyLUTRGB32(image.data(), byteSize(image) - 1, 3, 2, lut.data(), lut.data(), lut.data()));
    EXPECT_EQ(0, ApplyLUTRGB32(image.data(), byteSize(image), 3, 2, nullptr, lut.data(), lut.data()));
    EXPECT_EQ(0, ApplyLUTRGB32(image.data(), byteSize(image), -3, 2, lut.data(), lut.data(), lut.data()));
    EXPECT_EQ(0, ApplyLUTRGB32(nullptr, byteSize(image), 3, 2, lut.data(), lut.data(), lut.data()));
    // The arguments are checked before any pixel is written, so a refused call leaves the image as
    // it was.
    EXPECT_EQ(std::vector<uint32_t>(6, 0x01020304), image);
}

TEST(ApplyLUT30, MapsEachFieldThroughItsTable) {
    std::vector<uint16_t> lut0(1024), lut1(1024), lut2(1024);
    for (uint16_t v = 0; v < 1024; ++v) {
        lut0[v] = static_cast<uint16_t>(1023 - v);
        lut1[v] = static_cast<uint16_t>(v / 2);
        lut2[v] = static_cast<uint16_t>(v);
    }
    // The first pixel becomes 1023 - 0, 1023 / 2 = 511 and 512. The second also sets bits 30-31,
    // which come out clear because the result is built from the three looked-up fields alone.
    std::vector<uint32_t> image{packed30(0, 1023, 512), packed30(1023, 0, 1) | 0xC0000000u};
    ASSERT_EQ(1, ApplyLUT30(image.data(), byteSize(image), 2, 1, lut0.data(), lut1.data(), lut2.data()));
    EXPECT_EQ(packed30(1023, 511, 512), image[0]);
    EXPECT_EQ(packed30(0, 0, 1), image[1]);  // bits 30-31 are not part of any field
}

TEST(ApplyLUT30, TableValuesAboveTenBitsStayInTheirField) {
    // A table value of 0xFFFF must not spill into the neighbouring fields.
    std::vector<uint16_t> big(1024, 0xFFFF), zero(1024, 0);
    // The oversized table serves the middle field and its neighbours map to zero, so a stray bit
    // on either side would show.
    std::vector<uint32_t> image{packed30(5, 6, 7)};
    ASSERT_EQ(1, ApplyLUT30(image.data(), byteSize(image), 1, 1, zero.data(), big.data(), zero.data()));
    EXPECT_EQ(packed30(0, 0x3FF, 0), image[0]);
}

TEST(ApplyLUT30, RefusesShortBuffersAndMissingTables) {
    std::vector<uint16_t> lut(1024, 1);
    std::vector<uint32_t> image(4, 7);
    EXPECT_EQ(0, ApplyLUT30(image.data(), byteSize(image) - 4, 2, 2, lut.data(), lut.data(), lut.data()));
    EXPECT_EQ(0, ApplyLUT30(image.data(), byteSize(image), 2, 2, lut.data(), nullptr, lut.data()));
    EXPECT_EQ(0, ApplyLUT30(image.data(), byteSize(image), 2, -2, lut.data(), lut.data(), lut.data()));
    EXPECT_EQ(std::vector<uint32_t>(4, 7), image);
}

TEST(ApplyLUT16, MapsTheTopTwelveBitsAndKeepsTheLowFour) {
    std::vector<uint16_t> lut(4096);
    for (uint16_t v = 0; v < 4096; ++v) {
        lut[v] = static_cast<uint16_t>(4095 - v);
    }
    // For 0x1234 the index is 0x123 (291); 4095 - 291 is 0xEDC, and the low 4 is put back to give
    // 0xEDC4.
    std::vector<uint16_t> image{0x0005, 0x1234, 0xFFF0, 0x800F};
    ASSERT_EQ(1, ApplyLUT16(image.data(), byteSize(image), 2, 2, lut.data()));
    EXPECT_EQ((std::vector<uint16_t>{0xFFF5, 0xEDC4, 0x0000, 0x7FFF}), image);
}

TEST(ApplyLUT16, TableValuesAboveTwelveBitsAreTakenModulo4096) {
    // 0xF123 keeps 0x123: the top bits would otherwise spill past the word.
    std::vector<uint16_t> lut(4096, 0xF123);
    std::vector<uint16_t> image{0xABC7};
    ASSERT_EQ(1, ApplyLUT16(image.data(), byteSize(image), 1, 1, lut.data()));
    EXPECT_EQ(0x1237, image[0]);
}

TEST(ApplyLUT16, RefusesShortBuffersAndMissingTables) {
    std::vector<uint16_t> lut(4096, 1);
    std::vector<uint16_t> image(6, 0x1234);
    EXPECT_EQ(0, ApplyLUT16(image.data(), byteSize(image) - 1, 3, 2, lut.data()));
    EXPECT_EQ(0, ApplyLUT16(image.data(), byteSize(image), 3, 2, nullptr));
    EXPECT_EQ(0, ApplyLUT16(image.data(), byteSize(image), 3, -2, lut.data()));
    // The pixel count has to be worked out in more than 32 bits: INT32_MAX squared wraps to 1
    // there, and one pixel would seem to fit this buffer.
    EXPECT_EQ(0, ApplyLUT16(image.data(), byteSize(image), INT32_MAX, INT32_MAX, lut.data()));
    EXPECT_EQ(0, ApplyLUT16(nullptr, byteSize(image), 3, 2, lut.data()));
    EXPECT_EQ(std::vector<uint16_t>(6, 0x1234), image);
    // An empty image changes nothing and succeeds.
    EXPECT_EQ(1, ApplyLUT16(image.data(), 0, 0, 5, lut.data()));
}
