// Mirror, flip and rotation inside the image's own buffer.
#include <gtest/gtest.h>

#include "imaging/image_buffer.h"
#include "imaging/orient_in_place.h"
#include "imaging/tests/imaging_test_support.h"

using namespace imagingtest;

namespace {

// A padded 24-bit image whose pixel (x, y) holds bytes {y, x, 0xC0 + x} and whose padding holds 0xEE.
std::vector<uint8_t> image24(int32_t w, int32_t h) {
    // Rounds the row up to a multiple of four bytes: a width of 5 needs 15 pixel bytes and gets a
    // 16-byte row, while a width of 3 fills its 12-byte row exactly.
    const size_t stride = static_cast<size_t>((w * 3 + 3) / 4 * 4);
    // The fill covers the whole buffer and the loops then overwrite three bytes per pixel, so what
    // is left of 0xEE marks the padding.
    std::vector<uint8_t> v(stride * static_cast<size_t>(h), 0xEE);
    for (int32_t y = 0; y < h; ++y) {
        for (int32_t x = 0; x < w; ++x) {
            uint8_t* p = v.data() + static_cast<size_t>(y) * stride + static_cast<size_t>(x) * 3;
            p[0] = static_cast<uint8_t>(y);
            p[1] = static_cast<uint8_t>(x);
            // Repeats x with an offset, so that at24 can tell when the bytes of one pixel have
            // been separated or reordered.
            p[2] = static_cast<uint8_t>(0xC0 + x);
        }
    }
    return v;
}

// Position (x, y) of the pixel that the 24-bit image holds at column x, row y.
std::pair<int, int> at24(const std::vector<uint8_t>& v, int32_t w, int32_t x, int32_t y) {
    // Must stay the same formula as in image24, or the rows would be read from the wrong offsets.
    const size_t stride = static_cast<size_t>((w * 3 + 3) / 4 * 4);
    const uint8_t* p = v.data() + static_cast<size_t>(y) * stride + static_cast<size_t>(x) * 3;
    EXPECT_EQ(static_cast<uint8_t>(0xC0 + p[1]), p[2]) << "channels of a pixel moved apart";
    // The bytes are stored as y, then x, so they are swapped here to give (x, y). After a move
    // this is the place the pixel came from, not the place it was read from.
    return {p[1], p[0]};
}

}  // namespace

// Half a turn reverses both axes, so (x, y) must hold the pixel from (4 - x, 3 - y): the corner
// (0, 0) gets the one that began at (4, 3). Reversing the buffer as one run of pixels would drag
// the padding along, which the first loop detects.
TEST(OrientInPlace24, RotationKeepsEveryPaddingByte) {
    auto image = image24(5, 4);  // 16-byte rows, one padding byte each
    ASSERT_EQ(1, OrientInPlace24(image.data(), image.size(), 5, 4, IMAGE_ORIENT_ROTATE180));
    for (size_t row = 0; row < 4; ++row) {
        // Pixels take bytes 0 to 14 of each row, so byte 15 is the padding.
        EXPECT_EQ(0xEE, image[row * 16 + 15]) << "row " << row;
    }
    for (int32_t y = 0; y < 4; ++y) {
        for (int32_t x = 0; x < 5; ++x) {
            EXPECT_EQ(std::make_pair(4 - x, 3 - y), at24(image, 5, x, y));
        }
    }
}

// With an odd number of rows the middle one has no partner to swap with and has to be reversed
// within itself. Pixel (0, 1) must therefore come from (2, 1), while (0, 0) comes from (2, 2).
TEST(OrientInPlace24, RotatingThreeRowsSwapsOuterRowsReversedAndMirrorsTheMiddle) {
    auto image = image24(3, 3);  // 12-byte rows, no padding
    ASSERT_EQ(1, OrientInPlace24(image.data(), image.size(), 3, 3, IMAGE_ORIENT_ROTATE180));
    for (int32_t x = 0; x < 3; ++x) {
        EXPECT_EQ(std::make_pair(2 - x, 2), at24(image, 3, x, 0));
        EXPECT_EQ(std::make_pair(2 - x, 1), at24(image, 3, x, 1));
        EXPECT_EQ(std::make_pair(2 - x, 0), at24(image, 3, x, 2));
    }
}

// The image is 5 x 3, so a mirror has a middle column and a flip a middle row that stay where they
// are.
TEST(OrientInPlace24, MirrorAndFlipLeaveThePadding) {
    for (const int32_t code : {IMAGE_ORIENT_MIRROR, IMAGE_ORIENT_FLIP}) {
        SCOPED_TRACE(code);
        auto image = image24(5, 3);
        ASSERT_EQ(1, OrientInPlace24(image.data(), image.size(), 5, 3, code));
        for (int32_t y = 0; y < 3; ++y) {
            EXPECT_EQ(0xEE, image[static_cast<size_t>(y) * 16 + 15]);
            for (int32_t x = 0; x < 5; ++x) {
                // A mirror reverses x and keeps y; a flip keeps x and reverses y.
                const auto want = code == IMAGE_ORIENT_MIRROR ? std::make_pair(4 - x, y) : std::make_pair(x, 2 - y);
                EXPECT_EQ(want, at24(image, 5, x, y));
            }
        }
    }
}

// The pixels are numbered 1 to 6 in two rows of three. Code 10 reverses each row, 11 swaps the
// rows and 12 does both, which reads the six numbers backwards. Code 0 succeeds and leaves the
// order alone.
TEST(OrientInPlace32, EachCodeOnAnOddImage) {
    struct Case {
        int32_t code;
        std::vector<uint32_t> expected;
    };
    const std::vector<Case> cases{
        {0, {1, 2, 3, 4, 5, 6}},
        {10, {3, 2, 1, 6, 5, 4}},
        {11, {4, 5, 6, 1, 2, 3}},
        {12, {6, 5, 4, 3, 2, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        std::vector<uint32_t> image{1, 2, 3, 4, 5, 6};
        ASSERT_EQ(1, OrientInPlace32(image.data(), byteSize(image), 3, 2, c.code));
        EXPECT_EQ(c.expected, image);
    }
}

TEST(OrientInPlace48, EachCodeMovesWholePixels) {
    // 3 x 2 pixels of three words {p, p + 10, p + 20}.
    std::vector<uint16_t> base;
    // The three words of a pixel come from separate ranges, 1 to 6, 11 to 16 and 21 to 26, so a
    // word that lands in another channel or pixel shows up in the comparison.
    for (uint16_t p = 1; p <= 6; ++p) {
        base.insert(base.end(), {p, static_cast<uint16_t>(p + 10), static_cast<uint16_t>(p + 20)});
    }
    // Builds the expected words from the pixel order alone: 3 becomes {3, 13, 23}, as in the base
    // image.
    const auto expand = [](std::initializer_list<uint16_t> order) {
        std::vector<uint16_t> v;
        for (uint16_t p : order) {
            v.insert(v.end(), {p, static_cast<uint16_t>(p + 10), static_cast<uint16_t>(p + 20)});
        }
        return v;
    };
    struct Case {
        int32_t code;
        std::vector<uint16_t> expected;
    };
    const std::vector<Case> cases{
        {10, expand({3, 2, 1, 6, 5, 4})},
        {11, expand({4, 5, 6, 1, 2, 3})},
        {12, expand({6, 5, 4, 3, 2, 1})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        // The call works in place, so each code starts from a fresh copy of the base.
        auto image = base;
        ASSERT_EQ(1, OrientInPlace48(image.data(), byteSize(image), 3, 2, c.code));
        EXPECT_EQ(c.expected, image);
    }
}

// The buffers fit the sizes passed, so the code is the sole ground for refusal. OrientToneCopy32
// accepts code 1 as an unchanged orientation; these routines return 0 for it.
TEST(OrientInPlace, CodeOneAndUnknownCodesAreRefusedByEveryDispatcher) {
    for (const int32_t code : {1, 2, 13, -10}) {
        SCOPED_TRACE(code);
        std::vector<uint32_t> image32{1, 2, 3, 4};
        // This local hides the image24 helper inside the loop. Its 8 bytes are two padded rows of
        // one pixel.
        std::vector<uint8_t> image24(8, 5);
        std::vector<uint16_t> image48{1, 2, 3, 4, 5, 6};
        std::vector<uint8_t> image8{1, 2, 3, 4};
        EXPECT_EQ(0, OrientInPlace8(image8.data(), image8.size(), 2, 2, code));
        EXPECT_EQ((std::vector<uint8_t>{1, 2, 3, 4}), image8);
        EXPECT_EQ(0, OrientInPlace32(image32.data(), byteSize(image32), 2, 2, code));
        EXPECT_EQ(0, OrientInPlace24(image24.data(), image24.size(), 1, 2, code));
        EXPECT_EQ(0, OrientInPlace48(image48.data(), byteSize(image48), 2, 1, code));
        EXPECT_EQ((std::vector<uint32_t>{1, 2, 3, 4}), image32);
        EXPECT_EQ((std::vector<uint16_t>{1, 2, 3, 4, 5, 6}), image48);
    }
}

// A row of one pixel is its own mirror image, so the call must report success and change nothing.
// The 24-bit rows are 4 bytes long, and comparing whole buffers covers their padding byte too.
TEST(OrientInPlace, MirroringOnePixelWideChangesNothing) {
    std::vector<uint32_t> image32{1, 2, 3};
    EXPECT_EQ(1, OrientInPlace32(image32.data(), byteSize(image32), 1, 3, IMAGE_ORIENT_MIRROR));
    EXPECT_EQ((std::vector<uint32_t>{1, 2, 3}), image32);
    auto image = image24(1, 3);
    const auto before = image;
    EXPECT_EQ(1, OrientInPlace24(image.data(), image.size(), 1, 3, IMAGE_ORIENT_MIRROR));
    EXPECT_EQ(before, image);
}

TEST(OrientInPlace, RefusesImagesLargerThanTheirBuffers) {
    std::vector<uint32_t> image32{1, 2, 3, 4, 5, 6};
    auto image = image24(5, 3);  // 48 bytes: the last row needs only 15
    // 18 words are 36 bytes, exactly 3 x 2 pixels of 6 bytes, so one byte less is already too
    // small.
    std::vector<uint16_t> image48(18, 9);
    // Code 0 moves nothing but checks its image like the others.
    for (const int32_t code : {0, 10, 11, 12}) {
        SCOPED_TRACE(code);
        std::vector<uint8_t> image8(6, 1);
        EXPECT_EQ(0, OrientInPlace8(image8.data(), image8.size() - 1, 3, 2, code));
        EXPECT_EQ(0, OrientInPlace8(nullptr, 6, 3, 2, code));
        EXPECT_EQ(0, OrientInPlace32(image32.data(), byteSize(image32) - 1, 3, 2, code));
        // Three rows of three need 36 bytes and the buffer has 24.
        EXPECT_EQ(0, OrientInPlace32(image32.data(), byteSize(image32), 3, 3, code));
        // One byte short of the smallest size accepted: two full rows of 16 and the 15 pixel bytes
        // of the last.
        EXPECT_EQ(0, OrientInPlace24(image.data(), 2 * 16 + 14, 5, 3, code));
        // Four bytes do not hold even the first row.
        EXPECT_EQ(0, OrientInPlace24(image.data(), 4, 5, 3, code));
        EXPECT_EQ(0, OrientInPlace48(image48.data(), byteSize(image48) - 1, 3, 2, code));
        // The sizes passed with the null pointers would be large enough, so the pointer alone is
        // what gets refused.
        EXPECT_EQ(0, OrientInPlace32(nullptr, 24, 3, 2, code));
        EXPECT_EQ(0, OrientInPlace24(nullptr, 48, 5, 3, code));
        EXPECT_EQ(0, OrientInPlace48(nullptr, 36, 3, 2, code));
        EXPECT_EQ(0, OrientInPlace32(image32.data(), byteSize(image32), -3, 2, code));
        EXPECT_EQ(0, OrientInPlace24(image.data(), image.size(), -5, 3, code));
        EXPECT_EQ(0, OrientInPlace24(image.data(), image.size(), 5, -3, code));
        EXPECT_EQ(0, OrientInPlace48(image48.data(), byteSize(image48), 3, -2, code));
    }
    // Code 0 moves nothing, so the comparisons after it still show whether one of the refused
    // calls wrote to the images.
    EXPECT_EQ(1, OrientInPlace24(image.data(), image.size(), 5, 3, 0));
    EXPECT_EQ((std::vector<uint32_t>{1, 2, 3, 4, 5, 6}), image32);
    EXPECT_EQ(image24(5, 3), image);
    // The last padded row need not carry its padding.
    EXPECT_EQ(1, OrientInPlace24(image.data(), 2 * 16 + 15, 5, 3, 12));
}
