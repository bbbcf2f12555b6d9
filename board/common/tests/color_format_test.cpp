/*
 * Checks the pixel conversions and their lookup tables against values worked out by hand. The
 * cases share one read-only converter and go from the tables through packing to 4:2:2 and back to
 * 32-bit pixels. Small frames with odd widths, prefilled outputs and decoding within one buffer
 * cover the layout rules: which bytes a row owns, which bytes stay untouched, and whether input is
 * read before it is overwritten.
 */
#include "board/common/color_format.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <vector>

namespace {

// The object holds about 260 KB of tables; keep it off the test thread's stack.
const CColorFormat& converter() {
    // Built on the first call and kept until the process ends; sharing is possible because the
    // methods the cases call are const.
    static const auto instance = std::make_unique<CColorFormat>();
    return *instance;
}

struct Bgr {
    uint8_t b, g, r;
};

// Lays the pixels out in memory order, blue first. The fourth byte gets a nonzero filler, so a
// conversion that mixed it into luma or chroma would miss the expected values.
std::vector<uint8_t> frame32(const std::vector<Bgr>& pixels, uint8_t fourth = 0xA5) {
    std::vector<uint8_t> out;
    for (const Bgr& p : pixels) out.insert(out.end(), {p.b, p.g, p.r, fourth});
    return out;
}

TEST(ColorFormatTables, ClampCoversTheDocumentedRangeAndSaturatesBeyond) {
    const CColorFormat& cf = converter();
    EXPECT_EQ(cf.Clamp(-127), 0);
    EXPECT_EQ(cf.Clamp(-1), 0);
    EXPECT_EQ(cf.Clamp(0), 0);
    EXPECT_EQ(cf.Clamp(77), 77);
    EXPECT_EQ(cf.Clamp(255), 255);
    EXPECT_EQ(cf.Clamp(384), 255);
    // The last two values lie outside the table's range of -127 to 384, so they need the
    // saturation that does not index the table.
    EXPECT_EQ(cf.Clamp(-300), 0);
    EXPECT_EQ(cf.Clamp(600), 255);
}

TEST(ColorFormatTables, ChromaTablesRoundTowardMinusInfinity) {
    const CColorFormat& cf = converter();
    // Halves and fractions of negative products tell flooring from plain integer division, which
    // would give -179 here.
    EXPECT_EQ(cf.RedTable(0x80), -180);   // -128 × 359 / 256 = -179.5
    EXPECT_EQ(cf.RedTable(0x7F), 178);    // 127 × 359 / 256 = 178.1
    EXPECT_EQ(cf.BlueTable(0xFF), -2);    // -1 × 227 / 128 = -1.77
    EXPECT_EQ(cf.BlueTable(0x10), 28);
    EXPECT_EQ(cf.GreenTable(0xFF, 0x00), -1);  // -1463 / 2048
    EXPECT_EQ(cf.GreenTable(0xF0, 0x10), -6);  // (-16 × 1463 + 16 × 705) / 2048 = -5.9
    EXPECT_EQ(cf.GreenTable(0, 0), 0);
}

TEST(ColorFormatToYuv, EachRuleOnOneColouredPair) {
    // Pixel 0 (B 200, G 100, R 50), pixel 1 (B 100, G 50, R 0).
    const std::vector<uint8_t> in = frame32({{200, 100, 50}, {100, 50, 0}});
    // The member pointer lets one loop run the three rules on the same input, so the expected
    // bytes differ only by rule.
    struct Case {
        const char* name;
        void (CColorFormat::*convert)(const uint8_t*, int32_t, int32_t, uint8_t*) const;
        std::array<uint8_t, 4> expected;
    } cases[] = {
        // Y = (B+G+R)/3: 116 and 50; A = 83; U = 150 - 83 + 128, V = 25 - 83 + 128.
        {"average", &CColorFormat::RGB32ToYUV422Average, {116, 195, 50, 70}},
        // Chroma from pixel 0: U = 200 - 116 + 128, V = 50 - 116 + 128.
        {"first pixel", &CColorFormat::RGB32ToYUV422FirstPixel, {116, 212, 50, 62}},
        // Y = 96 and 40; A = 68; U = 82 × 9 >> 4 = 46; V = -43 × 91 >> 7 = -31 (0xE1).
        {"weighted", &CColorFormat::RGB32ToYUV422Weighted, {96, 46, 40, 0xE1}},
    };
    for (const Case& c : cases) {
        std::array<uint8_t, 4> out{};
        (converter().*c.convert)(in.data(), 2, 1, out.data());
        EXPECT_EQ(out, c.expected) << c.name;
    }
}

TEST(ColorFormatToYuv, WeightedWhiteIsFullLumaAndZeroChroma) {
    const std::vector<uint8_t> in = frame32({{255, 255, 255}, {255, 255, 255}});
    std::array<uint8_t, 4> out{};
    converter().RGB32ToYUV422Weighted(in.data(), 2, 1, out.data());
    // Grey and white have no colour difference. In the signed form that is stored as 0, where the
    // offset form would hold 128.
    EXPECT_EQ(out, (std::array<uint8_t, 4>{255, 0, 255, 0}));
}

TEST(ColorFormatToYuv, AverageChromaSaturates) {
    // Blue-only pixels: Y = 85, U = 255 - 85 + 128 = 298 → 255, V = 0 - 85 + 128 = 43.
    const std::vector<uint8_t> in = frame32({{255, 0, 0}, {255, 0, 0}});
    std::array<uint8_t, 4> out{};
    converter().RGB32ToYUV422Average(in.data(), 2, 1, out.data());
    EXPECT_EQ(out, (std::array<uint8_t, 4>{85, 255, 85, 43}));
}

TEST(ColorFormatToYuv, OddWidthPairsTheLastPixelWithItselfAndStaysInItsRow) {
    // 3 × 2 frame: rows are distinct so that reading across a row boundary would show.
    const std::vector<uint8_t> in = frame32({{30, 30, 30}, {60, 60, 60}, {90, 90, 90},
                                             {200, 200, 200}, {10, 10, 10}, {20, 20, 20}});
    using Convert = void (CColorFormat::*)(const uint8_t*, int32_t, int32_t, uint8_t*) const;
    for (Convert convert : {&CColorFormat::RGB32ToYUV422Average,
                            &CColorFormat::RGB32ToYUV422FirstPixel,
                            &CColorFormat::RGB32ToYUV422Weighted}) {
        // Three pixels need two pairs, so a row takes 8 bytes and row 1 starts at out[8]. Sizing
        // the buffer exactly lets a memory checker catch a write past the last pair.
        std::vector<uint8_t> out(2 * 2 * 4);  // exactly two pairs per row
        (converter().*convert)(in.data(), 3, 2, out.data());
        // Row 0: second pair is pixel 2 with itself; grey gives the same luma twice and no chroma.
        EXPECT_EQ(out[4], 90);
        EXPECT_EQ(out[6], 90);
        // Row 1 starts with its own first pixel, not with a shifted one.
        EXPECT_EQ(out[8], 200);
        EXPECT_EQ(out[10], 10);
        EXPECT_EQ(out[12], 20);
        EXPECT_EQ(out[14], 20);
    }
}

TEST(ColorFormatToRgb, FastGivesGreyForNeutralChromaAndKeepsFourthBytes) {
    const std::array<uint8_t, 4> in{16, 128, 235, 128};
    // The prefilled 0x5A must survive at bytes 3 and 7, since the conversion leaves fourth bytes
    // alone.
    std::vector<uint8_t> out(8, 0x5A);
    converter().YUV422ToRGB32Fast(in.data(), 2, 1, out.data());
    EXPECT_EQ(out, (std::vector<uint8_t>{16, 16, 16, 0x5A, 235, 235, 235, 0x5A}));
}

TEST(ColorFormatToRgb, FastSaturatesBothWays) {
    // Two pairs in the order Y0, U, Y1, V. With 128 taken off the chroma, the first has U +127 and
    // V -128, so green is 255 - 127 + 128 = 256; the second has +127 for both, so green is 0 - 127
    // - 127.
    const std::array<uint8_t, 8> in{255, 255, 255, 0, 0, 255, 0, 255};
    std::vector<uint8_t> out(16, 0);
    converter().YUV422ToRGB32Fast(in.data(), 4, 1, out.data());
    // Y 255, U 255, V 0: B 382 → 255, G 256 → 255, R 127.
    EXPECT_EQ(out[0], 255);
    EXPECT_EQ(out[1], 255);
    EXPECT_EQ(out[2], 127);
    // Y 0, U 255, V 255: G = -254 → 0, B and R 127.
    EXPECT_EQ(out[8], 127);
    EXPECT_EQ(out[9], 0);
    EXPECT_EQ(out[10], 127);
}

// Decoding over its own source gives what decoding into another buffer gives, odd widths too.
TEST(ColorFormatToRgb, FastDecodesOverItsOwnSource) {
    // Both widths need three pairs, 12 bytes a row, but the output row is 24 bytes for width 6 and
    // 20 for width 5, so reading and writing positions drift apart differently.
    for (const int32_t width : {6, 5}) {
        const int32_t height = 3;
        const size_t pairBytes = size_t((width + 1) / 2) * 4 * height;
        std::vector<uint8_t> buffer(size_t(width) * height * 4, 0);
        for (size_t i = 0; i < pairBytes; ++i) buffer[i] = static_cast<uint8_t>(i * 37 + 11);
        std::vector<uint8_t> apart(buffer.size(), 0);
        // The separate decode has to run first, because the next call destroys the packed source.
        converter().YUV422ToRGB32Fast(buffer.data(), width, height, apart.data());
        converter().YUV422ToRGB32Fast(buffer.data(), width, height, buffer.data());
        for (size_t i = 0; i < buffer.size(); i += 4) {
            // Only three bytes are compared: the fourth is never written, so it is 0 in one buffer
            // and may be leftover packed input in the other.
            ASSERT_EQ(std::vector<uint8_t>(buffer.begin() + i, buffer.begin() + i + 3),
                      std::vector<uint8_t>(apart.begin() + i, apart.begin() + i + 3))
                << "width " << width << " pixel " << i / 4;
        }
    }
}

TEST(ColorFormatToRgb, FloatRulesUseSignedAndOffsetChroma) {
    // Y 100, chroma -20 and +10: B 64.53, G 99.74, R 114.02, truncated.
    const std::array<uint8_t, 4> signedIn{100, 0xEC, 100, 10};
    const std::array<uint8_t, 4> offsetIn{100, 108, 100, 138};
    std::vector<uint8_t> a(8, 0), b(8, 0);
    converter().YUV422ToRGB32Float(signedIn.data(), 2, 1, a.data());
    converter().YUV422ToRGB32FloatOffset(offsetIn.data(), 2, 1, b.data());
    const std::vector<uint8_t> expected{64, 99, 114, 0, 64, 99, 114, 0};
    EXPECT_EQ(a, expected);
    EXPECT_EQ(b, expected);
}

TEST(ColorFormatToRgb, InPlaceWithZeroChromaGivesGreyEqualToLuma) {
    // The packed pair fills the first four of eight bytes. Writing pixel 0 covers bytes 0 to 2,
    // where the second luma of 220 sits, so that luma must be read beforehand.
    std::vector<uint8_t> buffer(2 * 4, 0);
    buffer[0] = 40;
    buffer[2] = 220;
    converter().YUV422ToRGB32InPlace(buffer.data(), 2, 1);
    EXPECT_EQ(buffer[0], 40);
    EXPECT_EQ(buffer[1], 40);
    EXPECT_EQ(buffer[2], 40);
    EXPECT_EQ(buffer[4], 220);
    EXPECT_EQ(buffer[5], 220);
    EXPECT_EQ(buffer[6], 220);
}

TEST(ColorFormatToRgb, InPlaceUsesTheTablesOverAWholeFrame) {
    // 4 × 2 frame, every pair Y 100/150, U +16, V -16: blue +28, red -23, green -6.
    const int32_t width = 4, height = 2;
    std::vector<uint8_t> buffer(width * height * 4, 0);
    // Eight pixels make four pairs, which fill the first 16 of the 32 bytes.
    for (int p = 0; p < width * height / 2; ++p) {
        buffer[p * 4 + 0] = 100;
        buffer[p * 4 + 1] = 0x10;
        buffer[p * 4 + 2] = 150;
        buffer[p * 4 + 3] = 0xF0;
    }
    converter().YUV422ToRGB32InPlace(buffer.data(), width, height);
    for (int px = 0; px < width * height; ++px) {
        // The width is even, so the pixel's parity over the whole frame tells which luma of its
        // pair it uses.
        const int y = px % 2 == 0 ? 100 : 150;
        EXPECT_EQ(buffer[px * 4 + 0], y + 28) << px;
        // The green table value is subtracted, so -6 raises green. For luma 100 the pixel becomes
        // 128, 106, 77.
        EXPECT_EQ(buffer[px * 4 + 1], y + 6) << px;
        EXPECT_EQ(buffer[px * 4 + 2], y - 23) << px;
    }
}

TEST(ColorFormatToRgb, OddWidthWritesOnlyTheRowsPixels) {
    // 3 × 2: two pairs per row; the last pair of a row gives one pixel only.
    const std::vector<uint8_t> in{10, 128, 20, 128, 30, 128, 99, 128,
                                  40, 128, 50, 128, 60, 128, 99, 128};
    using Convert = void (CColorFormat::*)(const uint8_t*, int32_t, int32_t, uint8_t*) const;
    for (Convert convert : {&CColorFormat::YUV422ToRGB32Fast,
                            &CColorFormat::YUV422ToRGB32FloatOffset}) {
        std::vector<uint8_t> out(3 * 2 * 4, 0);  // exactly the frame: an overrun shows under ASan
        (converter().*convert)(in.data(), 3, 2, out.data());
        const uint8_t expected[] = {10, 20, 30, 40, 50, 60};
        // Neutral chroma makes green equal to luma, so one channel shows which luma each pixel
        // took. The 99 in each row's last pair belongs to no pixel and must not appear.
        for (int px = 0; px < 6; ++px) EXPECT_EQ(out[px * 4 + 1], expected[px]) << px;
    }

    // The in-place conversion takes signed chroma, where neutral is 0, so it has its own input.
    // The 16 packed bytes sit at the front of the 24-byte frame.
    std::vector<uint8_t> buffer(3 * 2 * 4, 0);
    const uint8_t packed[] = {10, 0, 20, 0, 30, 0, 99, 0, 40, 0, 50, 0, 60, 0, 99, 0};
    std::copy(std::begin(packed), std::end(packed), buffer.begin());
    converter().YUV422ToRGB32InPlace(buffer.data(), 3, 2);
    const uint8_t expected[] = {10, 20, 30, 40, 50, 60};
    for (int px = 0; px < 6; ++px) EXPECT_EQ(buffer[px * 4 + 1], expected[px]) << px;
}

}  // namespace
