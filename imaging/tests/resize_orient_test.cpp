// Oriented copies into buffers of any size, the same-size oriented copies and the samplers.
#include <gtest/gtest.h>

#include "imaging/resize.h"
#include "imaging/tests/imaging_test_support.h"

using namespace imagingtest;

namespace {

// Pixel value that names its position.
template <class T>
std::vector<T> positions(int32_t w, int32_t h) {
    // Row and column can be read back from the value as long as w is at most 100: 103 is row 1,
    // column 2. The + 1 keeps zero free, so a cleared or unwritten pixel is never mistaken for a
    // source pixel.
    std::vector<T> v(static_cast<size_t>(w) * static_cast<size_t>(h));
    for (int32_t y = 0; y < h; ++y) {
        for (int32_t x = 0; x < w; ++x) {
            v[static_cast<size_t>(y * w + x)] = static_cast<T>(y * 100 + x + 1);
        }
    }
    return v;
}

// Lets the typed tests call the 32-bit and 16-bit routines by one name. Buffer sizes come from the
// vectors, so tests that need a false size call the routine directly.
template <class T>
int resizeOrient(std::vector<T>& dst, int32_t dw, int32_t dh, const std::vector<T>& src, int32_t sw, int32_t sh,
                 int32_t code) {
    if constexpr (sizeof(T) == 4) {
        return ResizeOrient32(dst.data(), byteSize(dst), dw, dh, src.data(), byteSize(src), sw, sh, code);
    } else {
        return ResizeOrient16(dst.data(), byteSize(dst), dw, dh, src.data(), byteSize(src), sw, sh, code);
    }
}

template <class T>
class ResizeOrientTest : public ::testing::Test {};

using PixelTypes = ::testing::Types<uint32_t, uint16_t>;
// Every TYPED_TEST below runs once for each pixel type, so both routines must agree on codes and
// rounding.
TYPED_TEST_SUITE(ResizeOrientTest, PixelTypes);

}  // namespace

// Codes 0 and 1 both copy unchanged, 10 reverses the columns, 11 reverses the rows, and 12
// reverses both, which is a turn by 180 degrees.
TYPED_TEST(ResizeOrientTest, SameSizeCodesCopyMirrorFlipAndRotate) {
    using T = TypeParam;
    const auto src = positions<T>(3, 2);  // rows {1 2 3} {101 102 103}
    struct Case {
        int32_t code;
        std::vector<T> expected;
    };
    const std::vector<Case> cases{
        {0, {1, 2, 3, 101, 102, 103}},  {1, {1, 2, 3, 101, 102, 103}},  {10, {3, 2, 1, 103, 102, 101}},
        {11, {101, 102, 103, 1, 2, 3}}, {12, {103, 102, 101, 3, 2, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        std::vector<T> dst(6, 0);
        ASSERT_EQ(1, resizeOrient(dst, 3, 2, src, 3, 2, c.code));
        EXPECT_EQ(c.expected, dst);
    }
}

TYPED_TEST(ResizeOrientTest, UnknownCodesAreRefused) {
    using T = TypeParam;
    const auto src = positions<T>(3, 2);
    // The values lie between, above and below the accepted codes. Each is tried at equal size and
    // at double width, so that neither kind of request lets an unknown code through.
    for (const int32_t code : {2, 5, 9, 13, -1}) {
        SCOPED_TRACE(code);
        std::vector<T> same(6, 7), other(12, 7);
        EXPECT_EQ(0, resizeOrient(same, 3, 2, src, 3, 2, code));
        EXPECT_EQ(0, resizeOrient(other, 6, 2, src, 3, 2, code));
        EXPECT_EQ(std::vector<T>(6, 7), same);
        EXPECT_EQ(std::vector<T>(12, 7), other);
    }
}

TYPED_TEST(ResizeOrientTest, UpscaledMirrorTurnsAboutTheLastDestinationPixel) {
    using T = TypeParam;
    const std::vector<T> src{1, 2};
    std::vector<T> dst(4, 0);
    // k = 2: start trunc(65536 x 3 / 2) = 98304, step -32768 -> source columns 1, 1, 0, 0.
    ASSERT_EQ(1, resizeOrient(dst, 4, 1, src, 2, 1, 10));
    EXPECT_EQ((std::vector<T>{2, 2, 1, 1}), dst);
    // Flip upscaled: rows reversed the same way.
    const std::vector<T> column{1, 2};
    std::vector<T> tall(4, 0);
    ASSERT_EQ(1, resizeOrient(tall, 1, 4, column, 1, 2, 11));
    EXPECT_EQ((std::vector<T>{2, 2, 1, 1}), tall);
}

// The start column is 679 x 2 = 1358 and not 1359: the position is that of the last destination
// pixel scaled up, so the last source column is never read.
TEST(ResizeOrient32, HalvingWithMirrorStartsAtSourceColumn1358) {
    const int32_t sw = 1360, sh = 1024, dw = 680, dh = 512;
    std::vector<uint32_t> src(static_cast<size_t>(sw) * sh);
    for (int32_t y = 0; y < sh; ++y) {
        for (int32_t x = 0; x < sw; ++x) {
            // Row in the upper 16 bits, column in the lower; both stay below 65536, so each pixel
            // tells exactly where it came from. The fill value 0xFFFFFFFF would mean row 65535 and
            // cannot be a source pixel.
            src[static_cast<size_t>(y) * sw + x] = static_cast<uint32_t>(y) << 16 | static_cast<uint32_t>(x);
        }
    }
    std::vector<uint32_t> dst(static_cast<size_t>(dw) * dh, 0xFFFFFFFF);
    ASSERT_EQ(1, ResizeOrient32(dst.data(), byteSize(dst), dw, dh, src.data(), byteSize(src), sw, sh, 10));
    EXPECT_EQ(1358u, dst[0]);                    // S = trunc(65536 x 679 / 0.5), step -131072
    EXPECT_EQ(1356u, dst[1]);
    EXPECT_EQ(0u, dst[679]);                     // the last column reaches source column 0
    EXPECT_EQ(2u << 16 | 1358u, dst[680]);       // rows are not reversed: row 1 reads row 2
    // Destination row 511 reads source row 1022, again one short of the last.
    EXPECT_EQ(1022u << 16 | 0u, dst[dst.size() - 1]);
}

TEST(ResizeOrient32, WideFramesDoNotOverflowTheFixedPointPositions) {
    // 65536 x 40000 passes 2^31: positions must be kept in 64 bits.
    const int32_t sw = 40000;
    std::vector<uint32_t> src(static_cast<size_t>(sw));
    for (size_t i = 0; i < src.size(); ++i) {
        src[i] = static_cast<uint32_t>(i);
    }
    for (const int32_t code : {0, 10}) {
        SCOPED_TRACE(code);
        std::vector<uint32_t> dst(static_cast<size_t>(sw / 2), 0xFFFFFFFF);
        ASSERT_EQ(1, ResizeOrient32(dst.data(), byteSize(dst), sw / 2, 1, src.data(), byteSize(src), sw, 1, code));
        for (size_t j = 0; j < dst.size(); ++j) {
            // Mirrored, the first pixel comes from column 39998, whose position 39998 x 65536 is
            // already beyond 2^31, and the last one from 39998 - 2 x 19999 = 0. Unmirrored, the
            // large positions come at the end of the row instead.
            const size_t want = code == 0 ? 2 * j : static_cast<size_t>(sw - 2) - 2 * j;
            ASSERT_EQ(want, dst[j]) << j;
        }
    }
}

TEST(ResizeOrient32, RefusesBuffersSmallerThanTheirImages) {
    const auto src = positions<uint32_t>(4, 4);
    // 8 x 8 pixels of four bytes fill this vector exactly, so a claim of one byte less is already
    // too small. In the same way the 4 x 4 source has 64 bytes, and a height of 5 would need 80.
    std::vector<uint32_t> dst(8 * 8, 7);
    EXPECT_EQ(0, ResizeOrient32(dst.data(), byteSize(dst) - 1, 8, 8, src.data(), byteSize(src), 4, 4, 0));
    EXPECT_EQ(0, ResizeOrient32(dst.data(), byteSize(dst), 8, 8, src.data(), byteSize(src) - 1, 4, 4, 0));
    EXPECT_EQ(0, ResizeOrient32(dst.data(), byteSize(dst), 8, 8, src.data(), byteSize(src), 4, 5, 0));
    EXPECT_EQ(0, ResizeOrient32(dst.data(), byteSize(dst), -8, 8, src.data(), byteSize(src), 4, 4, 0));
    EXPECT_EQ(0, ResizeOrient32(nullptr, byteSize(dst), 8, 8, src.data(), byteSize(src), 4, 4, 0));
    EXPECT_EQ(std::vector<uint32_t>(8 * 8, 7), dst);
    // Same size too: the copies check both buffers.
    EXPECT_EQ(0, ResizeOrient32(dst.data(), 4 * 4 * 4 - 1, 4, 4, src.data(), byteSize(src), 4, 4, 12));
}

// Reversing pixels between overlapping buffers would overwrite source pixels before they are read.
// A 3 x 2 image takes 24 bytes at 32 bits and 12 bytes at 16 bits. The offset of 5 pixels shares
// just one pixel with the source, and the flip onto the same address shares them all; both are
// refused.
TEST(OrientedCopies, RefuseOverlappingBuffers) {
    std::vector<uint32_t> buffer(12, 1);
    EXPECT_EQ(0, MirrorCopy32(3, buffer.data() + 2, 24, buffer.data(), 24, 2));
    EXPECT_EQ(0, FlipCopy32(3, buffer.data(), 24, buffer.data(), 24, 2));
    EXPECT_EQ(0, Rotate180Copy32(3, buffer.data() + 5, 24, buffer.data(), 24, 2));
    std::vector<uint16_t> words(12, 1);
    EXPECT_EQ(0, MirrorCopy16(3, words.data() + 1, 12, words.data(), 12, 2));
    EXPECT_EQ(1, MirrorCopy16(3, words.data() + 6, 12, words.data(), 12, 2));  // adjacent, not overlapping
}

TEST(Transform32, ZeroWhereTheSourcePositionFallsOutside) {
    const auto src = positions<uint32_t>(3, 2);
    std::vector<uint32_t> dst(3 * 2, 7);
    // Moved one pixel right: destination column 0 has no source.
    const IMAGE_TRANSFORM t{{1, 0, 0, 1}, {1, 0}};
    ASSERT_EQ(1, Transform32(dst.data(), byteSize(dst), 3, src.data(), byteSize(src), 3, 2, &t, 2));
    EXPECT_EQ((std::vector<uint32_t>{0, 1, 2, 0, 101, 102}), dst);
}

TEST(Transform16, GeneralMatrixIsInvertedOnce) {
    // Transposition: destination (x, y) = source (y, x).
    const auto src = positions<uint16_t>(3, 2);
    // Transposing swaps the sides, so the 3 x 2 source needs a destination 2 wide and 3 high.
    // Destination (1, 0) takes source (0, 1), which is 101.
    std::vector<uint16_t> dst(2 * 3, 7);
    const IMAGE_TRANSFORM t{{0, 1, 1, 0}, {0, 0}};
    ASSERT_EQ(1, Transform16(dst.data(), byteSize(dst), 2, src.data(), byteSize(src), 3, 2, &t, 3));
    EXPECT_EQ((std::vector<uint16_t>{1, 101, 2, 102, 3, 103}), dst);
}

TEST(Transform32, RefusesSingularAndRunawayPlacements) {
    const auto src = positions<uint32_t>(3, 2);
    std::vector<uint32_t> dst(3 * 2, 7);
    // The determinant is 1 x 4 - 2 x 2 = 0, so there is no inverse to lead from a destination
    // pixel back to the source. The flat matrix has determinant 0 as well. The tiny one does have
    // an inverse, but its factor of 1e300 throws positions far beyond any integer type.
    const IMAGE_TRANSFORM singular{{1, 2, 2, 4}, {0, 0}};
    const IMAGE_TRANSFORM flat{{0, 0, 0, 1}, {0, 0}};
    const IMAGE_TRANSFORM tiny{{1e-300, 0, 0, 1}, {0, 0}};
    EXPECT_EQ(0, Transform32(dst.data(), byteSize(dst), 3, src.data(), byteSize(src), 3, 2, &singular, 2));
    EXPECT_EQ(0, Transform32(dst.data(), byteSize(dst), 3, src.data(), byteSize(src), 3, 2, &flat, 2));
    EXPECT_EQ(0, Transform32(dst.data(), byteSize(dst), 3, src.data(), byteSize(src), 3, 2, &tiny, 2));
    EXPECT_EQ(0, Transform32(dst.data(), byteSize(dst), 3, src.data(), byteSize(src), 3, 2, nullptr, 2));
    EXPECT_EQ(std::vector<uint32_t>(6, 7), dst);
}
