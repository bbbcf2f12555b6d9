/*
 * Checks the three built-in patterns that CTestPattern draws into a caller's buffer, at one and at
 * four bytes per pixel. referencePattern restates the drawing rule in plain column order and
 * returns the phase for the next frame, so a test feeds its result into the next call just as the
 * object carries its own phase along. Fixed checksums pin the output without that helper. The
 * phase makes the order of calls matter: a frame depends on what the same object drew before, and
 * the expected frames start from phase 0 on a new object.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "board/sim/test_pattern.h"
#include "imaging/tests/imaging_test_support.h"

namespace {

// The patterns as defined: column by column, the phase moving on with every byte.
uint8_t referencePattern(int kind, std::vector<uint8_t>& frame, int width, int height,
                         int bytesPerPixel, uint8_t phase) {
    // The last byte of a row stays undrawn, hence i + 1 < rowBytes in both loops. A row of one
    // byte draws nothing, and the phase then moves on by 4 alone.
    const int rowBytes = width * bytesPerPixel;
    if (kind == 0 || kind == 1) {
        uint8_t b = phase;
        for (int i = 0; i + 1 < rowBytes; ++i) {
            for (int j = 0; j < height; ++j) {
                // The product i * j is halved, not j: i = 3, j = 3 adds 9 / 2 = 4. The sum is
                // formed in int and cut to its low eight bits when stored.
                const int value = kind == 0 ? b + i * j / 2 : i / 2 + b + j;
                frame[j * rowBytes + i] = static_cast<uint8_t>(value);
                ++b;
            }
        }
        // One step per drawn byte plus 4: a 7x5 frame at one byte per pixel moves the phase by 6 *
        // 5 + 4 = 34.
        return static_cast<uint8_t>(b + 4);
    }
    uint8_t p = phase;
    for (int i = 0; i + 1 < rowBytes; ++i) {
        const int c = i % 4;
        // d keeps the phase the column began with, while e follows it down the rows in steps of 3.
        // Drawn values therefore rise by 4 a row either way: through 4 * j where c is 1, through j
        // + e where c is 0 or 2.
        const uint8_t d = p;
        for (int j = 0; j < height; ++j) {
            const uint8_t e = p;
            p = static_cast<uint8_t>(p + 3);
            // Columns with c == 3 store 0 but still advance p; leaving them out would shift the
            // phase of the columns after them.
            int value = 0;
            if (c == 0) value = i / 2 + j + e;
            if (c == 1) value = d + i + 4 * j;
            if (c == 2) value = i / 3 + j + e;
            frame[j * rowBytes + i] = static_cast<uint8_t>(value);
        }
    }
    return static_cast<uint8_t>(p + 4);
}

uint32_t fnv1a(const std::vector<uint8_t>& data) {
    uint32_t hash = 2166136261u;
    for (uint8_t byte : data) {
        // 32-bit FNV-1a: exclusive-or first, then multiply modulo 2^32. Swapping the two steps
        // would change the sums in the table below.
        hash ^= byte;
        hash *= 16777619u;
    }
    return hash;
}

TEST(BuiltinPatterns, GoldenChecksumsOfTwoSuccessiveFrames) {
    struct Case {
        int width, height, bytesPerPixel, kind;
        uint32_t first, second;
    } cases[] = {
        {7, 5, 1, 0, 0xCC22ADDE, 0x950E9D5A},   {7, 5, 1, 1, 0x90DCB0E6, 0x3C84E32A},
        {7, 5, 1, 2, 0xCE652687, 0x352AE209},   {5, 3, 4, 0, 0x8696DA39, 0x4A1CC98E},
        {5, 3, 4, 1, 0xBA4B916D, 0x183AF8F2},   {5, 3, 4, 2, 0x0EF71BCA, 0xF7D0D599},
        {64, 48, 1, 0, 0x34FC93C5, 0xCCEA6805}, {64, 48, 1, 1, 0xA8DAA925, 0x69237A25},
        {64, 48, 1, 2, 0xBF59F785, 0x704F6E85}, {33, 17, 4, 0, 0x96DBB848, 0xA06DD5CB},
        {33, 17, 4, 1, 0xCDF11011, 0x7F9AEF20}, {33, 17, 4, 2, 0x7EDBF94A, 0xB984638B},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "kind " << c.kind << ", " << c.width << "x" << c.height
                                        << "x" << c.bytesPerPixel);
        CTestPattern pattern(c.bytesPerPixel == 1);
        // The zero fill counts: the undrawn last byte of each row goes into the checksum too.
        std::vector<uint8_t> frame(static_cast<size_t>(c.width * c.height * c.bytesPerPixel), 0);
        ASSERT_EQ(pattern.Generate(c.kind, frame.data(), frame.size(), c.width, c.height),
                  TestPatternResult::Drawn);
        EXPECT_EQ(fnv1a(frame), c.first);
        // Drawn over the first frame with no reset, so the second checksum also depends on the
        // phase the first call left behind.
        pattern.Generate(c.kind, frame.data(), frame.size(), c.width, c.height);
        EXPECT_EQ(fnv1a(frame), c.second);
    }
}

TEST(BuiltinPatterns, RowOrderDrawingEqualsTheColumnRule) {
    // The sizes reach from 1x1, where one byte per pixel draws nothing, to 300x260, where column
    // and row indexes both pass 255.
    const int sizes[][2] = {{1, 1}, {1, 6}, {2, 1}, {2, 3}, {7, 5}, {33, 17}, {130, 9}, {300, 260}};
    // Once per vector level: the loops have a build for each.
    imagingtest::forEachLevel([&] {
        for (int bytesPerPixel : {1, 4}) {
            for (int kind = 0; kind <= 2; ++kind) {
                for (const auto& size : sizes) {
                    const int width = size[0], height = size[1];
                    SCOPED_TRACE(testing::Message() << "kind " << kind << ", " << width << "x" << height
                                                    << "x" << bytesPerPixel);
                    CTestPattern pattern(bytesPerPixel == 1);
                    const size_t bytes = static_cast<size_t>(width * height * bytesPerPixel);
                    // Equal fills allow whole buffers to be compared, undrawn last bytes included.
                    std::vector<uint8_t> drawn(bytes, 0xEE), expected(bytes, 0xEE);
                    uint8_t phase = 0;
                    // Several frames, so that the phase carried between them is checked too.
                    for (int n = 0; n < 3; ++n) {
                        pattern.Generate(kind, drawn.data(), bytes, width, height);
                        phase = referencePattern(kind, expected, width, height, bytesPerPixel, phase);
                        ASSERT_EQ(drawn, expected) << "frame " << n;
                    }
                }
            }
        }
    });
}

TEST(BuiltinPatterns, FourByteGeneratorSharesThePhaseWithTheObjectsOwn) {
    CTestPattern pattern(1);
    std::vector<uint8_t> mono(6 * 4), four(6 * 4 * 4), expectedMono(mono.size()),
        expectedFour(four.size());
    uint8_t phase = 0;
    pattern.Generate(2, mono.data(), mono.size(), 6, 4);
    // The one-byte frame moves the phase by 3 * 5 * 4 + 4 = 64, so the four-byte frame must begin
    // at 64; with a phase of its own it would begin at 0.
    phase = referencePattern(2, expectedMono, 6, 4, 1, phase);
    pattern.GenerateFourBytes(2, four.data(), four.size(), 6, 4);
    phase = referencePattern(2, expectedFour, 6, 4, 4, phase);
    EXPECT_EQ(mono, expectedMono);
    EXPECT_EQ(four, expectedFour);
}

TEST(BuiltinPatterns, SuccessiveKindOneFramesDifferByAConstant) {
    const int width = 9, height = 7;
    for (int bytesPerPixel : {1, 4}) {
        CTestPattern pattern(bytesPerPixel == 1);
        const int rowBytes = width * bytesPerPixel;
        std::vector<uint8_t> first(static_cast<size_t>(rowBytes * height), 0xA5);
        std::vector<uint8_t> second = first;
        pattern.Generate(1, first.data(), first.size(), width, height);
        pattern.Generate(1, second.data(), second.size(), width, height);
        // Kind 1 adds the phase to each drawn byte, so two frames differ by what one frame adds to
        // it: 8 * 7 + 4 = 60 at one byte per pixel, 35 * 7 + 4 = 249 at four.
        const auto step = static_cast<uint8_t>((rowBytes - 1) * height + 4);
        for (int j = 0; j < height; ++j) {
            for (int i = 0; i + 1 < rowBytes; ++i) {
                const size_t at = static_cast<size_t>(j * rowBytes + i);
                ASSERT_EQ(second[at], static_cast<uint8_t>(first[at] + step)) << i << "," << j;
            }
            // The last byte of every row is left as it was.
            EXPECT_EQ(second[static_cast<size_t>(j * rowBytes + rowBytes - 1)], 0xA5);
        }
    }
}

TEST(BuiltinPatterns, EachObjectKeepsItsOwnPhase) {
    CTestPattern a(1), b(1);
    std::vector<uint8_t> fromA(40), fromB(40), scratch(40);
    // Frames drawn by another object must not move this one's pattern on.
    a.Generate(0, scratch.data(), scratch.size(), 8, 5);
    a.Generate(0, scratch.data(), scratch.size(), 8, 5);
    b.Generate(0, fromB.data(), fromB.size(), 8, 5);
    CTestPattern fresh(1);
    // A third, unused object draws fromA, giving the picture that belongs to phase 0; b must match
    // it although a has drawn twice.
    fresh.Generate(0, fromA.data(), fromA.size(), 8, 5);
    EXPECT_EQ(fromA, fromB);
}

TEST(BuiltinPatterns, RefusalsLeaveTheFrameAlone) {
    CTestPattern pattern(0);
    std::vector<uint8_t> frame(4 * 3 * 4, 0x5A);
    const std::vector<uint8_t> untouched = frame;
    EXPECT_EQ(pattern.Generate(0, nullptr, 100, 4, 3), TestPatternResult::NothingDrawn);
    EXPECT_EQ(static_cast<int32_t>(pattern.Generate(0, nullptr, 100, 4, 3)), 0);
    EXPECT_EQ(pattern.Generate(3, frame.data(), frame.size(), 4, 3), TestPatternResult::NothingDrawn);
    EXPECT_EQ(pattern.Generate(-1, frame.data(), frame.size(), 4, 3), TestPatternResult::NothingDrawn);
    EXPECT_EQ(pattern.Generate(0, frame.data(), frame.size(), 0, 3), TestPatternResult::NothingDrawn);
    // A buffer one byte short of the frame is refused, not overrun.
    EXPECT_EQ(pattern.Generate(0, frame.data(), frame.size() - 1, 4, 3),
              TestPatternResult::FrameTooSmall);
    EXPECT_EQ(pattern.GenerateFourBytes(1, frame.data(), frame.size(), 4, 4),
              TestPatternResult::FrameTooSmall);
    // Reckoned in 32 bits, this size would wrap round to 4 bytes and seem to fit the buffer.
    EXPECT_EQ(pattern.Generate(0, frame.data(), frame.size(), INT32_MAX, INT32_MAX),
              TestPatternResult::FrameTooSmall);
    EXPECT_EQ(frame, untouched);
}

}  // namespace
