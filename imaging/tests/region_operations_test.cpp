// Hand-computed results of every region operation, one table per pixel layout, each case run on a
// rectangle inside padded rows with every element around it checked untouched.
#include <gtest/gtest.h>

#include "imaging/region_operations.h"
#include "imaging/tests/imaging_test_support.h"
#include "imaging/tests/region_case_runner.h"

using namespace imagingtest;

namespace {

// 3 x 2 rectangle at (2, 1) of a 7-wide image with stride 9, from (1, 0) of a stride-6 source.
RegionGeometry geometry(size_t dstPixelElems, size_t srcPixelElems) {
    // The runner counts strides in elements but x, y and width in pixels, so just the strides are
    // multiplied here. With three elements per pixel a destination row has 27 elements and the
    // rectangle covers elements 6 to 14 of it.
    return RegionGeometry{9 * dstPixelElems, 4, dstPixelElems, 2, 1, 6 * srcPixelElems, 3, srcPixelElems, 1, 0, 3, 2};
}

}  // namespace

// Code 7 is a running mean, (old * (n - 1) + source) / n, rounded to nearest with halves up. For n
// = 3, old 100 and source 40 give 240 / 3 = 80; for n = 4, old 255 and source 0 give 765 / 4 =
// 191.25, so 191.
TEST(RegionOperation8, TableOfCases) {
    using C = RegionCase<uint8_t, uint8_t>;
    // The columns are name, code, shift, n, destination before, source, destination after and
    // result. This routine takes no shift, so that column stays 0. A refused case repeats the old
    // destination as its expected value.
    const std::vector<C> cases{
        {"copy", 1, 0, 0, {10}, {200}, {200}, 1},
        {"add", 3, 0, 0, {100}, {100}, {200}, 1},
        {"add saturates at 255", 3, 0, 0, {200}, {100}, {255}, 1},
        {"add of zeros", 3, 0, 0, {0}, {0}, {0}, 1},
        {"mean n=1 takes the source", 7, 0, 1, {77}, {200}, {200}, 1},
        {"mean n=2 rounds half up", 7, 0, 2, {10}, {21}, {16}, 1},
        {"mean n=3", 7, 0, 3, {100}, {40}, {80}, 1},
        {"mean n=3 rounds 2/3 up", 7, 0, 3, {1}, {0}, {1}, 1},
        {"mean n=4 of 255,255,255,0", 7, 0, 4, {255}, {0}, {191}, 1},
        {"mean n=0 refused", 7, 0, 0, {10}, {20}, {10}, 0},
        {"mean n<0 refused", 7, 0, -3, {10}, {20}, {10}, 0},
        {"code 2 unknown", 2, 0, 0, {10}, {20}, {10}, 0},
        {"code 4 unknown", 4, 0, 0, {10}, {20}, {10}, 0},
    };
    const RegionGeometry g = geometry(1, 1);
    for (const auto& c : cases) {
        // The strides 9 and 6 are repeated from geometry() and must change together with it.
        runRegionCase(g, c, [&](uint8_t* d, size_t db, uint8_t* s, size_t sb, const C& k) {
            return RegionOperation8(d, db, 9, g.dstX, g.dstY, s, sb, 6, g.srcX, g.srcY, g.width, g.height, k.op, k.n);
        });
    }
}

// The source is cut to its low 12 bits and shifted before it is combined. The mean has code 8
// here, not 7: for n = 2 and shift 4, 0x010 becomes 256 and (100 + 256) / 2 = 178.
TEST(RegionOperation12To16, TableOfCases) {
    using C = RegionCase<uint16_t, uint16_t>;
    // Copy and mean treat overflow differently. A copy drops the bits pushed past bit 15, so shift
    // 16 gives 0, while the mean clamps: 0xFFF shifted by 5 is 131040 and becomes 65535.
    const std::vector<C> cases{
        {"copy keeps the low 12 bits", 1, 0, 0, {999}, {0xF123}, {0x123}, 1},
        {"copy shift 4 of 0xFFF", 1, 4, 0, {999}, {0xFFF}, {0xFFF0}, 1},
        {"copy shift 16 writes zero", 1, 16, 0, {999}, {0xFFF}, {0}, 1},
        {"copy shift above 16 acts as 16", 1, 20, 0, {999}, {0xFFF}, {0}, 1},
        {"copy negative shift refused", 1, -1, 0, {999}, {0xFFF}, {999}, 0},
        {"add shift 4", 3, 4, 0, {0x1000}, {0x0FF}, {0x1FF0}, 1},
        {"add saturates at 65535", 3, 4, 0, {0xF000}, {0xFFF}, {0xFFFF}, 1},
        {"add ignores the high nibble", 3, 0, 0, {1}, {0xF001}, {2}, 1},
        {"mean n=1 is a shifted copy", 8, 2, 1, {999}, {0x123}, {0x48C}, 1},
        {"mean n=2 shift 4", 8, 4, 2, {100}, {0x010}, {178}, 1},
        {"mean n=2 rounds half up", 8, 0, 2, {3}, {0}, {2}, 1},
        {"mean n=3", 8, 0, 3, {10}, {1}, {7}, 1},
        {"mean clamps at 65535", 8, 5, 1, {0}, {0xFFF}, {0xFFFF}, 1},
        {"mean n=0 refused", 8, 0, 0, {10}, {1}, {10}, 0},
        {"mean shift 32 refused", 8, 32, 2, {10}, {1}, {10}, 0},
        {"code 7 unknown", 7, 0, 2, {10}, {1}, {10}, 0},
    };
    const RegionGeometry g = geometry(1, 1);
    for (const auto& c : cases) {
        runRegionCase(g, c, [&](uint16_t* d, size_t db, uint16_t* s, size_t sb, const C& k) {
            return RegionOperation12To16(d, db, 9, g.dstX, g.dstY, s, sb, 6, g.srcX, g.srcY, g.width, g.height, k.op,
                                         k.shift, k.n);
        });
    }
}

// Each byte is worked out on its own, with no carry or borrow into its neighbour: in the subtract
// case the low byte 0x01 - 0x02 gives 0 and the next byte is still 0x05 - 0x03 = 0x02. Codes 1, 3,
// 4 and 5 treat the fourth byte like the others, whereas the mean, code 7, keeps the
// destination's.
TEST(RegionOperation32, TableOfCases) {
    using C = RegionCase<uint32_t, uint32_t>;
    // In the mean case with n = 2 the byte 0x10 meets 0xFF: 271 / 2 = 135.5 rounds up to 136,
    // which is 0x88. Code 2 is tested separately below, because the runner assumes source and
    // destination rectangles of the same size.
    const std::vector<C> cases{
        {"copy", 1, 0, 0, {0x01020304}, {0xA0B0C0D0}, {0xA0B0C0D0}, 1},
        {"add saturates per byte", 3, 0, 0, {0x80FF1001}, {0x80020F01}, {0xFFFF1F02}, 1},
        {"subtract floors per byte", 4, 0, 0, {0x10FF0501}, {0x20010302}, {0x00FE0200}, 1},
        {"average rounds half up", 5, 0, 0, {0x00FF0301}, {0x01000200}, {0x01800301}, 1},
        {"mean n=1 keeps the fourth byte", 7, 0, 1, {0xAA102030}, {0x55FF0001}, {0xAAFF0001}, 1},
        {"mean n=2 keeps the fourth byte", 7, 0, 2, {0xAA102030}, {0x55FF0001}, {0xAA881019}, 1},
        {"mean n=0 refused", 7, 0, 0, {0xAA102030}, {0x55FF0001}, {0xAA102030}, 0},
        {"code 6 unknown", 6, 0, 0, {0x01020304}, {0xA0B0C0D0}, {0x01020304}, 0},
        {"code 8 unknown", 8, 0, 2, {0x01020304}, {0xA0B0C0D0}, {0x01020304}, 0},
    };
    const RegionGeometry g = geometry(1, 1);
    for (const auto& c : cases) {
        runRegionCase(g, c, [&](uint32_t* d, size_t db, uint32_t* s, size_t sb, const C& k) {
            return RegionOperation32(d, db, 9, g.dstX, g.dstY, s, sb, 6, g.srcX, g.srcY, g.width, g.height, k.op, k.n);
        });
    }
}

TEST(RegionOperation32, DoubleFillsTwoByTwoBlocks) {
    // 2 x 2 source pixels at (1, 1) of a 4 x 3 source into (1, 0) of a 6 x 5 destination, stride 7.
    std::vector<uint32_t> src{0, 0, 0, 0, 0, 11, 12, 0, 0, 21, 22, 0};
    std::vector<uint32_t> dst(7 * 5, 9);
    // The size passed, 2 x 2, counts source pixels; the area written is 4 x 4, columns 1 to 4 of
    // rows 0 to 3. Code 2 succeeds with n = 0, which the mean refuses.
    ASSERT_EQ(1, RegionOperation32(dst.data(), byteSize(dst), 7, 1, 0, src.data(), byteSize(src), 4, 1, 1, 2, 2, 2, 0));
    const std::vector<uint32_t> expected{
        9, 11, 11, 12, 12, 9, 9,  //
        9, 11, 11, 12, 12, 9, 9,  //
        9, 21, 21, 22, 22, 9, 9,  //
        9, 21, 21, 22, 22, 9, 9,  //
        9, 9,  9,  9,  9,  9, 9,
    };
    // Comparing the whole buffer also covers column 0, columns 5 and 6 and the last row, which
    // must keep their 9.
    EXPECT_EQ(expected, dst);
}

// Both rectangles would fit at their plain size and lie inside the source, so the calls fail just
// because the bounds are checked against the doubled size.
TEST(RegionOperation32, DoubleRefusesADestinationTooSmallForTwiceTheRectangle) {
    std::vector<uint32_t> src(4 * 3, 1);
    std::vector<uint32_t> dst(5 * 4, 9);
    // 3 x 2 doubled is 6 x 4: wider than the 5-pixel rows.
    EXPECT_EQ(0, RegionOperation32(dst.data(), byteSize(dst), 5, 0, 0, src.data(), byteSize(src), 4, 0, 0, 3, 2, 2, 0));
    // 2 x 2 doubled at row 1 needs rows 1 to 4 of a 4-row image.
    EXPECT_EQ(0, RegionOperation32(dst.data(), byteSize(dst), 5, 0, 1, src.data(), byteSize(src), 4, 0, 0, 2, 2, 2, 0));
    // A refusal must come before the first write, so no part of the blocks may appear.
    EXPECT_EQ(std::vector<uint32_t>(5 * 4, 9), dst);
}

namespace {

// Puts f0 in bits 0 to 9, f1 in bits 10 to 19 and f2 in bits 20 to 29: packed30(1, 2, 3) is
// 0x00300801. The fields are not masked, so a value above 0x3FF would run into the next one.
uint32_t packed30(uint32_t f0, uint32_t f1, uint32_t f2) { return f0 | (f1 << 10) | (f2 << 20); }

}  // namespace

// Each 10-bit field becomes one 16-bit word, the lowest field first. A positive shift moves the
// field up, a negative one down, before the operation: a gain of 3 with shift -2 turns 3 into 0,
// where multiplying first would give 9 >> 2 = 2.
TEST(RegionOperation30To48, TableOfCases) {
    using C = RegionCase<uint16_t, uint32_t>;
    // Code 7 is the mean that accepts no shift, and code 8 the one that does: with n = 4 and shift
    // 2, 0x3FF becomes 4092 and (3 * 1000 + 4092) / 4 = 1773. Code 6 averages two values after the
    // shift: 10 and 20 << 1 give 25. Code 9 multiplies by n, so 100 << 1 times 3 is 600.
    const std::vector<C> cases{
        {"copy shift 0 ignores bits 30-31", 1, 0, 0, {9, 9, 9}, {packed30(1, 2, 3) | 0xC0000000u}, {1, 2, 3}, 1},
        {"copy shift 6", 1, 6, 0, {9, 9, 9}, {packed30(0x3FF, 1, 0)}, {0xFFC0, 0x40, 0}, 1},
        {"copy shift 16 writes zero", 1, 16, 0, {9, 9, 9}, {packed30(0x3FF, 1, 7)}, {0, 0, 0}, 1},
        {"copy shift -2 moves down", 1, -2, 0, {9, 9, 9}, {packed30(0x3FF, 3, 4)}, {0xFF, 0, 1}, 1},
        {"copy shift -10 writes zero", 1, -10, 0, {9, 9, 9}, {packed30(0x3FF, 1, 7)}, {0, 0, 0}, 1},
        {"copy shift -32 refused", 1, -32, 0, {9, 9, 9}, {packed30(1, 2, 3)}, {9, 9, 9}, 0},
        {"add shift -1", 3, -1, 0, {0xFFFF, 1, 2}, {packed30(0x3FF, 5, 0)}, {0xFFFF, 3, 2}, 1},
        {"subtract shift -3 floors", 4, -3, 0, {0x100, 5, 7}, {packed30(0x3F, 0x3FF, 8)}, {0xF9, 0, 6}, 1},
        {"add shift 6 saturates", 3, 6, 0, {0x100, 1, 0xFFFF}, {packed30(0x3FF, 1, 0)}, {0xFFFF, 0x41, 0xFFFF}, 1},
        {"subtract shift 2 floors", 4, 2, 0, {0x100, 5, 7}, {packed30(0x3F, 0x3FF, 0)}, {4, 0, 7}, 1},
        {"mean of two, code 5", 5, 0, 0, {3, 10, 0}, {packed30(0, 20, 1023)}, {2, 15, 512}, 1},
        {"mean of two, code 6", 6, 1, 0, {3, 10, 0}, {packed30(0, 20, 1)}, {2, 25, 1}, 1},
        {"integer mean n=1 copies", 7, 0, 1, {500, 600, 700}, {packed30(1, 2, 1023)}, {1, 2, 1023}, 1},
        {"integer mean n=2 rounds half up", 7, 0, 2, {4, 0, 1023}, {packed30(7, 1, 1023)}, {6, 1, 1023}, 1},
        {"integer mean n=3", 7, 0, 3, {100, 0, 1023}, {packed30(40, 2, 1023)}, {80, 1, 1023}, 1},
        {"integer mean with a shift refused", 7, 1, 2, {4, 0, 0}, {packed30(7, 1, 0)}, {4, 0, 0}, 0},
        {"integer mean n=0 refused", 7, 0, 0, {4, 0, 0}, {packed30(7, 1, 0)}, {4, 0, 0}, 0},
        {"mean with shift, n=4", 8, 2, 4, {1000, 0, 0}, {packed30(0x3FF, 1, 0)}, {1773, 1, 0}, 1},
        {"mean with shift, n=0 refused", 8, 2, 0, {1000, 0, 0}, {packed30(0x3FF, 1, 0)}, {1000, 0, 0}, 0},
        {"gain", 9, 1, 3, {9, 9, 9}, {packed30(100, 0, 1)}, {600, 0, 6}, 1},
        {"gain saturates", 9, 6, 2, {9, 9, 9}, {packed30(0x3FF, 0, 1)}, {0xFFFF, 0, 128}, 1},
        {"mean with shift -1, n=2", 8, -1, 2, {100, 0, 0}, {packed30(300, 1, 0)}, {125, 0, 0}, 1},
        {"gain with shift -2", 9, -2, 3, {9, 9, 9}, {packed30(100, 3, 4)}, {75, 0, 3}, 1},
        {"code 2 unknown", 2, 0, 0, {9, 9, 9}, {packed30(1, 2, 3)}, {9, 9, 9}, 0},
    };
    // Three destination words and one source word per pixel.
    const RegionGeometry g = geometry(3, 1);
    for (const auto& c : cases) {
        runRegionCase(g, c, [&](uint16_t* d, size_t db, uint32_t* s, size_t sb, const C& k) {
            // The routine takes its strides in pixels, so it gets 9 although a destination row is
            // 27 words long.
            return RegionOperation30To48(d, db, 9, g.dstX, g.dstY, s, sb, 6, g.srcX, g.srcY, g.width, g.height, k.op,
                                         k.shift, k.n);
        });
    }
}

// The lowest source byte goes to the first destination byte and the fourth is dropped. Means round
// as in the other layouts: old 1 and source 0 with n = 3 give 2 / 3, so 1.
TEST(RegionOperation32To24, TableOfCases) {
    using C = RegionCase<uint8_t, uint32_t>;
    // The gain product is cut to 16 bits, read as signed and then clamped to 0..255. So 1 * 0x8000
    // is -32768 and gives 0, while 255 * 300 = 76500 leaves 10964 and gives 255.
    const std::vector<C> cases{
        {"copy drops the fourth byte", 1, 0, 0, {9, 9, 9}, {0xEE332211}, {0x11, 0x22, 0x33}, 1},
        {"add saturates", 3, 0, 0, {0xF0, 0x10, 0x00}, {0x99203010}, {0xFF, 0x40, 0x20}, 1},
        {"subtract floors", 4, 0, 0, {0x10, 0x50, 0x00}, {0x99011020}, {0x00, 0x40, 0x00}, 1},
        {"mean of two rounds half up", 5, 0, 0, {1, 255, 0}, {0x00000002}, {2, 128, 0}, 1},
        {"running mean n=3", 7, 0, 3, {100, 1, 255}, {0x00000028}, {80, 1, 170}, 1},
        {"running mean n=0 refused", 7, 0, 0, {100, 1, 255}, {0x00000028}, {100, 1, 255}, 0},
        {"gain 2 clamps high", 9, 0, 2, {9, 9, 9}, {0x00C86401}, {2, 200, 255}, 1},
        {"gain 0x8000 wraps to negative and clamps to 0", 9, 0, 0x8000, {9, 9, 9}, {0x00000201}, {0, 0, 0}, 1},
        {"gain 300 keeps the low 16 bits", 9, 0, 300, {9, 9, 9}, {0x000000FF}, {255, 0, 0}, 1},
        {"gain -1 is 0xFFFF", 9, 0, -1, {9, 9, 9}, {0x00000001}, {0, 0, 0}, 1},
        {"code 2 unknown", 2, 0, 0, {9, 9, 9}, {0xEE332211}, {9, 9, 9}, 0},
        {"code 8 unknown", 8, 0, 2, {9, 9, 9}, {0xEE332211}, {9, 9, 9}, 0},
    };
    // Destination 5 pixels wide: 16-byte rows, one padding byte each.
    const RegionGeometry g{16, 4, 3, 2, 1, 6, 3, 1, 1, 0, 3, 2};
    for (const auto& c : cases) {
        runRegionCase(g, c, [&](uint8_t* d, size_t db, uint32_t* s, size_t sb, const C& k) {
            // Passes the width of 5 pixels, not a stride; the 16-byte row follows from it. The
            // rectangle ends at the last pixel, bytes 12 to 14, so the runner checks the padding
            // byte right beside it.
            return RegionOperation32To24(d, db, 5, g.dstX, g.dstY, s, sb, 6, g.srcX, g.srcY, g.width, g.height, k.op,
                                         k.n);
        });
    }
}

// Three bytes per pixel rounded up to a multiple of four: 4 pixels fill 12 bytes exactly, 5 need
// 15 and get 16. A negative width gives 0.
TEST(RegionOperation32To24, RowLengthIsPaddedToFourBytes) {
    EXPECT_EQ(4, Rgb24RowBytes(1));
    EXPECT_EQ(12, Rgb24RowBytes(3));
    EXPECT_EQ(12, Rgb24RowBytes(4));
    EXPECT_EQ(16, Rgb24RowBytes(5));
    EXPECT_EQ(0, Rgb24RowBytes(-1));
}

// The last source pixel has 0xFF as its fourth byte, so a four-byte store there would replace the
// 0xAB at byte 15.
TEST(RegionOperation32To24, CopyFillsTheLastPixelOfARowWithoutTouchingThePadding) {
    // Full-width copy of a 5-pixel row: the store of the last pixel must stop at its third byte.
    std::vector<uint32_t> src{0x00030201, 0x00060504, 0x00090807, 0x000C0B0A, 0xFF0F0E0D};
    std::vector<uint8_t> dst(16, 0xAB);
    ASSERT_EQ(1, RegionOperation32To24(dst.data(), byteSize(dst), 5, 0, 0, src.data(), byteSize(src), 5, 0, 0, 5, 1, 1, 0));
    const std::vector<uint8_t> expected{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 0xAB};
    EXPECT_EQ(expected, dst);
}
