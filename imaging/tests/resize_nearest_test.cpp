// Nearest-neighbour scaling between described images.
#include <gtest/gtest.h>

#include "imaging/resize.h"
#include "imaging/tests/imaging_test_support.h"

using namespace imagingtest;

namespace {

// The descriptor only points into the vector, so the vector must outlive it and must not be
// resized meanwhile. The buffer size comes from the vector and not from w and h, which lets a test
// describe an image that is larger than its memory. Bytes per channel follow from the element
// type.
template <class T>
IMAGE_BUFFER describe(std::vector<T>& pixels, int32_t w, int32_t h, int32_t channels, int32_t bytesPerLine) {
    return IMAGE_BUFFER{pixels.data(), w, h, channels, static_cast<int32_t>(sizeof(T)), bytesPerLine, byteSize(pixels)};
}

}  // namespace

// The tests fill descriptors by position, so a reordered field would silently change their
// meaning. The offsets are those of a build with 8-byte pointers: five 4-byte fields end at 28,
// and four bytes of padding bring bufferBytes to 32.
TEST(ImageBuffer, KeepsItsFieldOrder) {
    EXPECT_EQ(0u, offsetof(IMAGE_BUFFER, pixels));
    EXPECT_EQ(8u, offsetof(IMAGE_BUFFER, width));
    EXPECT_EQ(12u, offsetof(IMAGE_BUFFER, height));
    EXPECT_EQ(16u, offsetof(IMAGE_BUFFER, channels));
    EXPECT_EQ(20u, offsetof(IMAGE_BUFFER, bytesPerChannel));
    EXPECT_EQ(24u, offsetof(IMAGE_BUFFER, bytesPerLine));
    EXPECT_EQ(32u, offsetof(IMAGE_BUFFER, bufferBytes));
}

// The step is 4 x 65536 / 8 = 32768, half a source pixel, so destination columns 0 and 1 both
// shift down to source column 0, columns 2 and 3 to column 1, and so on.
TEST(ResizeNearest, GreyFourToEightRepeatsEachPixelTwice) {
    std::vector<uint8_t> src{1, 2, 3, 4};
    std::vector<uint8_t> dst(8, 0);
    const IMAGE_BUFFER s = describe(src, 4, 1, 1, 4), d = describe(dst, 8, 1, 1, 8);
    ASSERT_EQ(1, ResizeNearest(&d, &s));
    EXPECT_EQ((std::vector<uint8_t>{1, 1, 2, 2, 3, 3, 4, 4}), dst);
}

TEST(ResizeNearest, EightBitRowsFollowEachDescriptorsBytesPerLine) {
    // 3 x 3 RGB source with 12-byte rows (3 padding bytes) halved... to 2 x 2 with 8-byte rows.
    std::vector<uint8_t> src(12 * 3, 0xEE);
    for (int y = 0; y < 3; ++y) {
        for (int x = 0; x < 3; ++x) {
            for (int c = 0; c < 3; ++c) {
                // Each channel value is unique and at most 60 + 20 + 2 = 82, so a wrong row,
                // column or channel cannot pass unnoticed. The padding keeps 0xEE, which would
                // show if rows were taken as 9 bytes long.
                src[static_cast<size_t>(y * 12 + x * 3 + c)] = static_cast<uint8_t>(y * 30 + x * 10 + c);
            }
        }
    }
    // The last two bytes of each 8-byte row are padding and must still hold 0xAA afterwards.
    std::vector<uint8_t> dst(8 * 2, 0xAA);
    const IMAGE_BUFFER s = describe(src, 3, 3, 3, 12), d = describe(dst, 2, 2, 3, 8);
    ASSERT_EQ(1, ResizeNearest(&d, &s));
    // Steps 3 x 65536 / 2 = 98304: columns and rows 0 and 1 (98304 >> 16).
    const std::vector<uint8_t> expected{0, 1, 2, 10, 11, 12, 0xAA, 0xAA, 30, 31, 32, 40, 41, 42, 0xAA, 0xAA};
    EXPECT_EQ(expected, dst);
}

TEST(ResizeNearest, EachLayoutTakesTheSourcePixelAtTheFixedPointStep) {
    // 5 x 3 to 3 x 2: column step 5 x 65536 / 3 = 109226 -> columns 0, 1, 3; row step 98304 -> rows 0, 1.
    struct Case {
        const char* name;
        int32_t channels, bytesPerChannel;
    };
    for (const Case c : {Case{"grey8", 1, 1}, Case{"rgb8", 3, 1}, Case{"rgbx8", 4, 1}, Case{"grey16", 1, 2},
                         Case{"rgb16", 3, 2}}) {
        SCOPED_TRACE(c.name);
        const size_t elems = static_cast<size_t>(c.channels);
        std::vector<uint16_t> src16(5 * 3 * elems), dst16(3 * 2 * elems, 0);
        for (size_t i = 0; i < src16.size(); ++i) {
            // Values start at 1 so that an unwritten zero in the destination is never a right
            // answer. The largest is 5 x 3 x 4 = 60, so the same numbers survive the narrowing to
            // 8 bits below.
            src16[i] = static_cast<uint16_t>(i + 1);
        }
        std::vector<uint8_t> src8(src16.begin(), src16.end()), dst8(dst16.size(), 0);
        IMAGE_BUFFER s{}, d{};
        if (c.bytesPerChannel == 1) {
            s = describe(src8, 5, 3, c.channels, 5 * c.channels);
            d = describe(dst8, 3, 2, c.channels, 3 * c.channels);
        } else {
            s = describe(src16, 5, 3, c.channels, 0);  // not read for 16-bit images
            d = describe(dst16, 3, 2, c.channels, 0);
        }
        ASSERT_EQ(1, ResizeNearest(&d, &s));
        const int columns[3] = {0, 1, 3};
        for (int y = 0; y < 2; ++y) {
            for (int x = 0; x < 3; ++x) {
                for (size_t k = 0; k < elems; ++k) {
                    // The source holds index + 1, so the expected value follows from the position.
                    // For rgb8 at x 2, y 1, channel 0 this is (5 + 3) x 3 = 24, so 25 is expected
                    // at destination index (3 + 2) x 3 = 15.
                    const size_t from = (static_cast<size_t>(y * 5 + columns[x])) * elems + k;
                    const size_t to = (static_cast<size_t>(y * 3 + x)) * elems + k;
                    const uint32_t got = c.bytesPerChannel == 1 ? dst8[to] : dst16[to];
                    EXPECT_EQ(from + 1, got) << x << "," << y << " channel " << k;
                }
            }
        }
    }
}

// Both images are 4 x 4 and fit their buffers, so only the difference in bytes per channel, and
// then in channel count, can cause the refusal.
TEST(ResizeNearest, DifferentLayoutsAreRefusedAndNothingIsWritten) {
    std::vector<uint8_t> src8(16, 1);
    std::vector<uint16_t> dst16(16, 7);
    const IMAGE_BUFFER s = describe(src8, 4, 4, 1, 4), d = describe(dst16, 4, 4, 1, 8);
    EXPECT_EQ(0, ResizeNearest(&d, &s));
    EXPECT_EQ(std::vector<uint16_t>(16, 7), dst16);

    std::vector<uint8_t> dst8(48, 7);
    const IMAGE_BUFFER d3 = describe(dst8, 4, 4, 3, 12);
    EXPECT_EQ(0, ResizeNearest(&d3, &s));
    EXPECT_EQ(std::vector<uint8_t>(48, 7), dst8);
}

TEST(ResizeNearest, UnhandledLayoutsAndBadDescriptorsAreRefused) {
    std::vector<uint8_t> a(64, 1), b(64, 7);
    struct Case {
        const char* name;
        IMAGE_BUFFER dst, src;
    };
    // The cases share the vectors a and b, each 64 bytes long. The first two describe 32 bytes, so
    // their layout is the reason for refusal and not their size, whereas 9 x 8 and 8 x 9 need 72
    // bytes. Rows of 8 bytes cannot hold four 3-byte pixels. An empty source has no pixel to
    // repeat, so a destination with pixels cannot be filled.
    const std::vector<Case> cases{
        {"two 8-bit channels", describe(b, 4, 4, 2, 8), describe(a, 4, 4, 2, 8)},
        {"four 16-bit channels", IMAGE_BUFFER{b.data(), 2, 2, 4, 2, 16, 64}, IMAGE_BUFFER{a.data(), 2, 2, 4, 2, 16, 64}},
        {"destination larger than its buffer", describe(b, 9, 8, 1, 9), describe(a, 4, 4, 1, 4)},
        {"source larger than its buffer", describe(b, 4, 4, 1, 4), describe(a, 8, 9, 1, 8)},
        {"rows shorter than the pixels", describe(b, 4, 4, 3, 8), describe(a, 4, 4, 3, 12)},
        {"negative bytes per line", describe(b, 4, 4, 1, -4), describe(a, 4, 4, 1, 4)},
        {"negative height", describe(b, 4, -4, 1, 4), describe(a, 4, 4, 1, 4)},
        {"empty source, non-empty destination", describe(b, 4, 4, 1, 4), describe(a, 0, 0, 1, 4)},
        {"null pixels", IMAGE_BUFFER{nullptr, 4, 4, 1, 1, 4, 64}, describe(a, 4, 4, 1, 4)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(0, ResizeNearest(&c.dst, &c.src));
        // b is never reset, so every case depends on the earlier ones having left it untouched.
        EXPECT_EQ(std::vector<uint8_t>(64, 7), b);
    }
    const IMAGE_BUFFER good = describe(a, 4, 4, 1, 4);
    EXPECT_EQ(0, ResizeNearest(nullptr, &good));
    EXPECT_EQ(0, ResizeNearest(&good, nullptr));
    // A member called with the other layout refuses too.
    const IMAGE_BUFFER rgb = describe(b, 4, 4, 3, 12);
    // Each descriptor is valid by itself, but the destination has three channels and the source
    // one.
    EXPECT_EQ(0, ResizeNearestGray8(&rgb, &good));
}

TEST(ResizeNearest, FourChannelStepsStayRightPast32768Pixels) {
    // A 40000-pixel row halved: 32-bit step arithmetic would overflow here.
    const int32_t wide = 40000;
    std::vector<uint32_t> src(static_cast<size_t>(wide));
    for (size_t i = 0; i < src.size(); ++i) {
        src[i] = static_cast<uint32_t>(i);
    }
    std::vector<uint32_t> dst(static_cast<size_t>(wide / 2), 0);
    // The descriptors are written out by hand because describe would report one 4-byte channel for
    // uint32_t, where four 1-byte channels are wanted. Holding the pixel's index in all four bytes
    // lets values above 255 be checked.
    const IMAGE_BUFFER s{src.data(), wide, 1, 4, 1, wide * 4, byteSize(src)};
    const IMAGE_BUFFER d{dst.data(), wide / 2, 1, 4, 1, wide * 2, byteSize(dst)};
    ASSERT_EQ(1, ResizeNearest(&d, &s));
    for (size_t j = 0; j < dst.size(); ++j) {
        // The step is 2 x 65536 = 131072, so destination column 16384 reaches position 2^31, which
        // is source column 32768. ASSERT stops at the first wrong pixel instead of reporting
        // thousands.
        ASSERT_EQ(2 * j, dst[j]) << j;
    }
}
