// Sampled RGB histograms: counts, rescaling, first, last and peak bins, and refusals.
#include <array>
#include <cmath>

#include <gtest/gtest.h>

#include "imaging/histogram.h"
#include "imaging/tests/imaging_test_support.h"

using namespace imagingtest;

namespace {

// Blue goes in the lowest byte, green in the next and red in the third, as a little-endian pixel
// lies in memory. The values are not masked, so each must be at most 255. The top byte is set to
// 0xEE so that a routine reading it as a channel would put counts in bin 238.
uint32_t bgr(uint32_t b, uint32_t g, uint32_t r) { return b | (g << 8) | (r << 16) | 0xEE000000u; }

// Holds the outputs of one call. Counts start at zero, while the scalars start at 77, so a value
// left unwritten can be told from a real 0 or from the -1 that marks an empty histogram.
struct Histograms {
    std::array<uint32_t, 256> r{}, g{}, b{};
    int32_t peakR = 77, peakG = 77, peakB = 77, first = 77, last = 77;

    // Takes the column step before the row step, the opposite of the region helpers below. Nothing
    // is cleared here, so each call needs a fresh object.
    int run(const std::vector<uint32_t>& image, int32_t width, int32_t height, int32_t xStep, int32_t yStep,
            int32_t bits = 32) {
        return HistogramRGB32(r.data(), &peakR, g.data(), &peakG, b.data(), &peakB, &first, &last, width, height,
                              bits, reinterpret_cast<const uint8_t*>(image.data()), byteSize(image), xStep, yStep);
    }
};

// Index 0 is red, 1 green and 2 blue. Unlike the whole-image routine, which shares one first and
// one last among the channels, each channel here has its own.
struct RegionHistograms {
    std::array<uint32_t, 256> hist[3]{};
    int32_t first[3] = {77, 77, 77}, last[3] = {77, 77, 77}, peak[3] = {77, 77, 77};

    // The row step comes before the column step. SIZE_MAX means the true byte size of the vector;
    // a test passes a smaller number to claim a short buffer.
    int run(const std::vector<uint32_t>& image, int32_t imageWidth, int32_t imageHeight, int32_t x, int32_t y,
            int32_t w, int32_t h, int32_t yStep, int32_t xStep, size_t bytes = SIZE_MAX) {
        return HistogramRGB32InRegion(hist[0].data(), &first[0], &last[0], &peak[0], hist[1].data(), &first[1],
                                      &last[1], &peak[1], hist[2].data(), &first[2], &last[2], &peak[2], imageWidth,
                                      imageHeight, 32, reinterpret_cast<const uint8_t*>(image.data()),
                                      bytes == SIZE_MAX ? byteSize(image) : bytes, x, y, w, h, yStep, xStep);
    }
};

}  // namespace

TEST(HistogramRGB32, UniformGreyGivesOneBinForEveryChannel) {
    const std::vector<uint32_t> image(5 * 3, bgr(80, 80, 80));
    Histograms h;
    ASSERT_EQ(1, h.run(image, 5, 3, 1, 1));
    EXPECT_EQ(15u, h.r[80]);
    EXPECT_EQ(15u, h.g[80]);
    EXPECT_EQ(15u, h.b[80]);
    EXPECT_EQ(80, h.first);
    EXPECT_EQ(80, h.last);
    EXPECT_EQ(80, h.peakR);
    EXPECT_EQ(80, h.peakG);
    EXPECT_EQ(80, h.peakB);
}

TEST(HistogramRGB32, SampledUniformGreyIsRescaledToTheWholeImage) {
    const std::vector<uint32_t> image(4 * 4, bgr(80, 80, 80));
    Histograms h;
    ASSERT_EQ(1, h.run(image, 4, 4, 2, 2));  // 4 samples, 16 / (16 / 4) = 4 times each
    EXPECT_EQ(16u, h.r[80]);
    EXPECT_EQ(80, h.first);
    EXPECT_EQ(80, h.peakG);
}

TEST(HistogramRGB32, CountsEachChannelAndFindsTheLowestFullestBin) {
    // Red 30 and red 40 occur three times each, which sets up the tie for the peak. In the other
    // two channels one value leads clearly.
    const std::vector<uint32_t> image{
        bgr(10, 20, 30), bgr(10, 20, 40), bgr(200, 5, 40),  //
        bgr(200, 5, 30), bgr(10, 250, 30), bgr(0, 20, 40),
    };
    Histograms h;
    ASSERT_EQ(1, h.run(image, 3, 2, 1, 1));
    EXPECT_EQ(3u, h.r[30]);
    EXPECT_EQ(3u, h.r[40]);
    EXPECT_EQ(3u, h.g[20]);
    EXPECT_EQ(2u, h.g[5]);
    EXPECT_EQ(1u, h.g[250]);
    EXPECT_EQ(3u, h.b[10]);
    EXPECT_EQ(2u, h.b[200]);
    EXPECT_EQ(1u, h.b[0]);
    EXPECT_EQ(30, h.peakR);  // a tie: the lower bin wins
    EXPECT_EQ(20, h.peakG);
    EXPECT_EQ(10, h.peakB);
    // First and last span all three channels: the lowest values are red 30, green 5 and blue 0,
    // and the highest are red 40, green 250 and blue 200.
    EXPECT_EQ(0, h.first);    // blue's 0
    EXPECT_EQ(250, h.last);   // green's 250
}

TEST(HistogramRGB32, RescalingTruncatesTheEstimate) {
    // 5 x 3, every second column: 9 samples, factor 15 / (15 / 2) = 15 / 7.
    std::vector<uint32_t> image(5 * 3, bgr(0, 0, 50));  // unsampled columns hold red 50
    // Columns 0, 2 and 4 are sampled, three to a row, so the first three placements fill row 0
    // with red 200 and the six in rows 1 and 2 get red 100.
    int placed200 = 0;
    for (int y = 0; y < 3; ++y) {
        for (int x = 0; x < 5; x += 2) {
            image[static_cast<size_t>(y * 5 + x)] = bgr(0, 0, placed200++ < 3 ? 200 : 100);
        }
    }
    Histograms h;
    ASSERT_EQ(1, h.run(image, 5, 3, 2, 1));
    // The six pixels in columns 1 and 3 must not be counted at all.
    EXPECT_EQ(0u, h.r[50]);
    // Each bin is truncated by itself, so the red counts add up to 12 + 6 = 18 while green's
    // single bin holds 19. Neither equals the 15 pixels of the image, because 9 samples are scaled
    // by a factor based on 15 / 2 = 7.
    EXPECT_EQ(12u, h.r[100]);  // 6 x 15/7 = 12.86
    EXPECT_EQ(6u, h.r[200]);   // 3 x 15/7 = 6.43
    EXPECT_EQ(19u, h.g[0]);    // 9 x 15/7 = 19.29
    EXPECT_EQ(100, h.peakR);
    // The 0 comes from green and blue, which are 0 in all pixels; red starts at 100.
    EXPECT_EQ(0, h.first);
    EXPECT_EQ(200, h.last);
}

TEST(HistogramRGB32, EmptyImageLeavesPeaksAndSetsFirstAndLastToMinusOne) {
    // One pixel is allocated although the image is 0 x 0, so the data pointer is a real one and
    // the size is what makes the image empty.
    const std::vector<uint32_t> image(1, bgr(1, 2, 3));
    Histograms h;
    // An empty image is a success, not a refusal: first and last are written, but with no fullest
    // bin the peaks keep their 77.
    ASSERT_EQ(1, h.run(image, 0, 0, 1, 1));
    EXPECT_EQ(-1, h.first);
    EXPECT_EQ(-1, h.last);
    EXPECT_EQ(77, h.peakR);
    EXPECT_EQ(77, h.peakB);
}

TEST(HistogramRGB32, NegativeHeightCountsItsRows) {
    const std::vector<uint32_t> image(3 * 2, bgr(9, 9, 9));
    Histograms h;
    // The height's sign does not reduce the count: 3 x 2 gives 6. The image is uniform, so this
    // checks the number of pixels and not the order of rows.
    ASSERT_EQ(1, h.run(image, 3, -2, 1, 1));
    EXPECT_EQ(6u, h.b[9]);
}

TEST(HistogramRGB32, RefusalsChangeNothing) {
    const std::vector<uint32_t> image(4 * 2, bgr(1, 2, 3));
    struct Case {
        const char* name;
        int32_t width, height, bits, xStep, yStep;
        // Bytes taken off the buffer size that is passed, while the vector itself stays whole.
        size_t trim;
    };
    // Each case breaks one condition. With steps of 3 and 3 the divisor of the rescaling factor
    // would be 8 / 9 = 0 in whole numbers. With a trim of 1 the call offers 31 bytes for an image
    // that needs 32.
    const std::vector<Case> cases{
        {"24 bits per pixel", 4, 2, 24, 1, 1, 0},
        {"x step 0", 4, 2, 32, 0, 1, 0},
        {"y step 0", 4, 2, 32, 1, 0, 0},
        {"negative step", 4, 2, 32, -1, 1, 0},
        {"steps leave no whole sample", 4, 2, 32, 3, 3, 0},
        {"image larger than its buffer", 4, 2, 32, 1, 1, 1},
        {"negative width", -4, 2, 32, 1, 1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Histograms h;
        h.r[5] = 3;  // the caller's arrays stay as they were
        // Called directly because run() passes the full byte size and could not express the trim.
        EXPECT_EQ(0, HistogramRGB32(h.r.data(), &h.peakR, h.g.data(), &h.peakG, h.b.data(), &h.peakB, &h.first,
                                    &h.last, c.width, c.height, c.bits,
                                    reinterpret_cast<const uint8_t*>(image.data()), byteSize(image) - c.trim,
                                    c.xStep, c.yStep));
        EXPECT_EQ(3u, h.r[5]);
        // Red is 3 in all the pixels, so counting even one before refusing would show in this bin.
        EXPECT_EQ(0u, h.r[3]);
        EXPECT_EQ(77, h.first);
        EXPECT_EQ(77, h.last);
        EXPECT_EQ(77, h.peakR);
    }
    Histograms h;
    // A null output pointer is refused even though the other arguments are valid.
    EXPECT_EQ(0, HistogramRGB32(h.r.data(), nullptr, h.g.data(), &h.peakG, h.b.data(), &h.peakB, &h.first, &h.last,
                                4, 2, 32, reinterpret_cast<const uint8_t*>(image.data()), byteSize(image), 1, 1));
}

TEST(HistogramRGB32InRegion, CountsOnlyTheRectangleWithPerChannelBounds) {
    // 4 x 3 image; the 2 x 2 rectangle at (1, 1) holds red 10/20, green 5, blue 0/255.
    std::vector<uint32_t> image(4 * 3, bgr(99, 99, 99));
    // Index is row * 4 + column: 5 and 6 are columns 1 and 2 of row 1, and 9 and 10 are the same
    // columns of row 2.
    image[5] = bgr(0, 5, 10);
    image[6] = bgr(255, 5, 20);
    image[9] = bgr(0, 5, 20);
    image[10] = bgr(0, 5, 20);
    RegionHistograms h;
    ASSERT_EQ(1, h.run(image, 4, 3, 1, 1, 2, 2, 1, 1));
    EXPECT_EQ(0u, h.hist[0][99]);
    EXPECT_EQ(1u, h.hist[0][10]);
    EXPECT_EQ(3u, h.hist[0][20]);
    EXPECT_EQ(4u, h.hist[1][5]);
    EXPECT_EQ(3u, h.hist[2][0]);
    EXPECT_EQ(1u, h.hist[2][255]);
    EXPECT_EQ(10, h.first[0]);
    EXPECT_EQ(20, h.last[0]);
    EXPECT_EQ(20, h.peak[0]);
    EXPECT_EQ(5, h.first[1]);
    EXPECT_EQ(5, h.last[1]);
    EXPECT_EQ(5, h.peak[1]);
    EXPECT_EQ(0, h.first[2]);
    EXPECT_EQ(255, h.last[2]);
    // Bin 0 can be the peak: blue 0 has three counts against one for 255. The starting 77 keeps
    // this from passing when nothing is written.
    EXPECT_EQ(0, h.peak[2]);
}

TEST(HistogramRGB32InRegion, StepsComeYThenXAndRescaleByTheWholeImage) {
    // 4 x 2 image: columns 0 and 2 hold red 1, columns 1 and 3 red 2.
    std::vector<uint32_t> image(4 * 2);
    for (size_t i = 0; i < image.size(); ++i) {
        image[i] = bgr(0, 0, i % 2 == 0 ? 1 : 2);
    }
    RegionHistograms h;
    // yStep 1, xStep 2: columns 0 and 2 of both rows, 4 samples; factor 8 / (8 / 2) = 2.
    ASSERT_EQ(1, h.run(image, 4, 2, 0, 0, 4, 2, 1, 2));
    // Swapped steps would be noticed: row 0 alone with all four columns gives two samples of each
    // red, or 4 and 4 after rescaling, instead of 8 and 0.
    EXPECT_EQ(8u, h.hist[0][1]);
    EXPECT_EQ(0u, h.hist[0][2]);
}

TEST(HistogramRGB32InRegion, EmptyRectangleLeavesPeaks) {
    const std::vector<uint32_t> image(4 * 2, bgr(1, 2, 3));
    RegionHistograms h;
    // A width of 0 inside the image is accepted, whereas the negative width in the next test is
    // refused.
    ASSERT_EQ(1, h.run(image, 4, 2, 1, 1, 0, 1, 1, 1));
    for (int c = 0; c < 3; ++c) {
        EXPECT_EQ(-1, h.first[c]);
        EXPECT_EQ(-1, h.last[c]);
        EXPECT_EQ(77, h.peak[c]);
    }
}

TEST(HistogramRGB32InRegion, RefusesRectanglesOutsideTheImage) {
    const std::vector<uint32_t> image(4 * 3, bgr(1, 2, 3));
    struct Case {
        const char* name;
        int32_t x, y, w, h, yStep, xStep;
    };
    // Rectangles are refused, not clipped, even when they partly overlap the image: x 3 with width
    // 2 ends at 5 of 4 columns, and x -1 with width 2 still covers column 0.
    const std::vector<Case> cases{
        {"past the right edge", 3, 0, 2, 1, 1, 1}, {"past the bottom", 0, 2, 1, 2, 1, 1},
        {"left of the image", -1, 0, 2, 1, 1, 1},  {"above the image", 0, -1, 1, 2, 1, 1},
        {"negative width", 0, 0, -1, 1, 1, 1},     {"x step 0", 0, 0, 1, 1, 1, 0},
        {"y step 0", 0, 0, 1, 1, 0, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RegionHistograms h;
        EXPECT_EQ(0, h.run(image, 4, 3, c.x, c.y, c.w, c.h, c.yStep, c.xStep));
        EXPECT_EQ(77, h.first[0]);
        EXPECT_EQ(0u, h.hist[0][3]);
    }
    RegionHistograms h;
    // The image needs 48 bytes and 47 are offered. The second call repeats the same arguments with
    // the full size, which shows that the size alone caused the refusal.
    EXPECT_EQ(0, h.run(image, 4, 3, 0, 0, 4, 3, 1, 1, byteSize(image) - 1));
    EXPECT_EQ(1, h.run(image, 4, 3, 0, 0, 4, 3, 1, 1));
}

TEST(HistogramRGB32InRegion, LargeRegionsCountedInBandsMatchOnePass) {
    // Big enough to be split into bands of rows; an odd height and row steps so that bands do not
    // fall evenly, and a sampled row count the band split must not lose or repeat.
    constexpr int32_t kWidth = 1031, kHeight = 1027;
    const auto image = randomValues<uint32_t>(static_cast<size_t>(kWidth) * kHeight, 31);
    struct Case {
        int32_t x, y, w, h, yStep, xStep;
    };
    // The third case samples rows 1 to 1025, 513 of them; the fourth takes 514 rows and 343
    // columns. A band that restarted the row step at its own first row could pick the wrong rows.
    for (const Case c : {Case{0, 0, kWidth, kHeight, 1, 1}, Case{3, 5, 1001, 1013, 1, 1}, Case{0, 1, kWidth, 1026, 2, 1},
                         Case{1, 0, 1029, kHeight, 2, 3}}) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " at " << c.x << "," << c.y << " steps " << c.yStep << ","
                                        << c.xStep);
        // A plain single pass in the order red, green, blue, matching the indices of
        // RegionHistograms.
        std::array<std::array<uint32_t, 256>, 3> want{};
        for (int32_t row = c.y; row < c.y + c.h; row += c.yStep) {
            for (int32_t col = c.x; col < c.x + c.w; col += c.xStep) {
                const uint32_t px = image[static_cast<size_t>(row) * kWidth + static_cast<size_t>(col)];
                ++want[0][(px >> 16) & 0xFF];
                ++want[1][(px >> 8) & 0xFF];
                ++want[2][px & 0xFF];
            }
        }
        // With both steps 1 the factor is exactly 1, so the counts stand as they are.
        if (c.yStep * c.xStep != 1) {
            const int64_t n = static_cast<int64_t>(kWidth) * kHeight;
            // The inner division is in whole numbers and only the outer one is floating point. The
            // factor uses the size of the whole image, not of the rectangle.
            const long double factor = static_cast<long double>(n) / static_cast<long double>(n / (c.yStep * c.xStep));
            for (auto& channel : want) {
                for (auto& count : channel) {
                    // The factor is formed first and then multiplied, in long double. Another
                    // order or precision could land just below a whole number and truncate to one
                    // less.
                    count = static_cast<uint32_t>(std::truncl(count * factor));
                }
            }
        }
        RegionHistograms h;
        ASSERT_EQ(1, h.run(image, kWidth, kHeight, c.x, c.y, c.w, c.h, c.yStep, c.xStep));
        for (int channel = 0; channel < 3; ++channel) {
            EXPECT_EQ(want[static_cast<size_t>(channel)], h.hist[channel]) << "channel " << channel;
        }
    }
}

namespace {

// The per-pixel reference of the packed region histogram: each field's top eight bits, lowest
// field first, rescaled by the whole image as the 32-bit routines are.
struct Packed30Reference {
    std::array<std::array<uint32_t, 256>, 3> hist{};
    // Bounds begin at -1, the result for a field with no counts, and the peak at the 77 that
    // Packed30Histograms also starts with.
    int32_t first[3] = {-1, -1, -1}, last[3] = {-1, -1, -1}, peak[3] = {77, 77, 77};

    // Counts first, then walks the bins once to rescale them and find bounds and peak. Nothing is
    // checked: the rectangle must lie inside the image, the steps must be at least 1, and their
    // product must not exceed the pixel count, or the factor divides by zero.
    Packed30Reference(const std::vector<uint32_t>& image, int32_t imageWidth, int32_t imageHeight, int32_t x,
                      int32_t y, int32_t w, int32_t h, int32_t yStep, int32_t xStep) {
        for (int32_t row = y; row < y + h; row += yStep) {
            for (int32_t col = x; col < x + w; col += xStep) {
                const uint32_t word = image[static_cast<size_t>(row) * imageWidth + static_cast<size_t>(col)];
                // Dropping the two low bits puts four neighbouring levels in one bin: 4 to 7 go to
                // bin 1, and 1023 goes to 255. The mask keeps higher fields and the two spare bits
                // out.
                for (int field = 0; field < 3; ++field) ++hist[field][((word >> (10 * field)) & 0x3FF) >> 2];
            }
        }
        const int64_t n = static_cast<int64_t>(imageWidth) * imageHeight;
        for (int field = 0; field < 3; ++field) {
            uint32_t largest = 0;
            for (int bin = 0; bin < 256; ++bin) {
                uint32_t& count = hist[field][bin];
                if (yStep * xStep != 1) {
                    count = static_cast<uint32_t>(std::truncl(
                        count * (static_cast<long double>(n) / static_cast<long double>(n / (yStep * xStep)))));
                }
                // Rescaling cannot empty a bin, since the factor is at least 1, so the bounds are
                // the same before and after it.
                if (count == 0) continue;
                if (first[field] == -1) first[field] = bin;
                last[field] = bin;
                // The strict comparison keeps the lowest bin on a tie. The comma joins both
                // assignments under the one condition.
                if (count > largest) largest = count, peak[field] = bin;
            }
        }
    }
};

// The first group of outputs receives the lowest ten bits of the word. RegionHistograms differs:
// its first group is red, the highest of the three colour bytes.
struct Packed30Histograms {
    std::array<uint32_t, 256> hist[3]{};
    int32_t first[3] = {77, 77, 77}, last[3] = {77, 77, 77}, peak[3] = {77, 77, 77};

    int run(const std::vector<uint32_t>& image, int32_t imageWidth, int32_t imageHeight, int32_t x, int32_t y,
            int32_t w, int32_t h, int32_t yStep, int32_t xStep, size_t bytes = SIZE_MAX) {
        return HistogramPacked30InRegion(hist[0].data(), &first[0], &last[0], &peak[0], hist[1].data(), &first[1],
                                         &last[1], &peak[1], hist[2].data(), &first[2], &last[2], &peak[2],
                                         imageWidth, imageHeight, reinterpret_cast<const uint8_t*>(image.data()),
                                         bytes == SIZE_MAX ? byteSize(image) : bytes, x, y, w, h, yStep, xStep);
    }
};

// Every 10-bit level in each field, the fields running apart, and the two spare bits set.
std::vector<uint32_t> EveryLevel(int32_t rows) {
    // Each row is 1024 pixels wide, so callers must pass 1024 as the image width and the same
    // number of rows as the height.
    std::vector<uint32_t> image;
    for (int32_t row = 0; row < rows; ++row) {
        for (uint32_t v = 0; v < 1024; ++v) {
            // Shifts bind tighter than the bitwise or. The third field also meets each level once
            // per row, because 7 and 1024 share no factor. For v = 200 in row 2 the fields are
            // 200, 823 and 1402 % 1024 = 378.
            image.push_back(v | (1023 - v) << 10 | ((v * 7 + static_cast<uint32_t>(row)) % 1024) << 20 | 0xC0000000u);
        }
    }
    return image;
}

}  // namespace

TEST(HistogramPacked30InRegion, CountsEachFieldsTopEightBitsAsThePerPixelReference) {
    struct Case {
        const char* name;
        // Each case owns its pixels, so the large image is copied into three of them; the loop
        // below takes cases by reference to avoid copying again.
        std::vector<uint32_t> image;
        int32_t imageWidth, imageHeight, x, y, w, h, yStep, xStep;
    };
    // Small frames counted in one pass, and frames large enough to be counted in bands of rows.
    const auto large = randomValues<uint32_t>(static_cast<size_t>(1031) * 1027, 47);
    const Case cases[] = {
        {"every level, whole", EveryLevel(3), 1024, 3, 0, 0, 1024, 3, 1, 1},
        {"every level, region", EveryLevel(5), 1024, 5, 3, 1, 1001, 3, 1, 1},
        {"every level, steps", EveryLevel(6), 1024, 6, 1, 0, 1020, 6, 2, 3},
        {"banded, whole", large, 1031, 1027, 0, 0, 1031, 1027, 1, 1},
        {"banded, region", large, 1031, 1027, 3, 5, 1001, 1013, 1, 1},
        {"banded, steps", large, 1031, 1027, 1, 0, 1029, 1027, 2, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Packed30Reference want(c.image, c.imageWidth, c.imageHeight, c.x, c.y, c.w, c.h, c.yStep, c.xStep);
        Packed30Histograms got;
        ASSERT_EQ(1, got.run(c.image, c.imageWidth, c.imageHeight, c.x, c.y, c.w, c.h, c.yStep, c.xStep));
        for (int field = 0; field < 3; ++field) {
            SCOPED_TRACE(testing::Message() << "field " << field);
            // Compares all 256 bins at once, so a row lost or repeated where bands meet shows up
            // as a wrong count.
            EXPECT_EQ(want.hist[field], got.hist[field]);
            EXPECT_EQ(want.first[field], got.first[field]);
            EXPECT_EQ(want.last[field], got.last[field]);
            EXPECT_EQ(want.peak[field], got.peak[field]);
        }
    }
}

TEST(HistogramPacked30InRegion, RefusalsChangeNothing) {
    const auto image = EveryLevel(2);
    struct Case {
        const char* name;
        int32_t x, y, w, h, yStep, xStep;
        size_t bytes;
    };
    // The first rectangle ends at column 1025 of 1024 and the second at row 3 of 2. The last case
    // offers 8191 bytes for an image of 8192.
    const Case cases[] = {
        {"rectangle past the right edge", 1, 0, 1024, 2, 1, 1, SIZE_MAX},
        {"rectangle below the image", 0, 1, 1024, 2, 1, 1, SIZE_MAX},
        {"step below one", 0, 0, 1024, 2, 0, 1, SIZE_MAX},
        {"buffer smaller than the image", 0, 0, 1024, 2, 1, 1, byteSize(image) - 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Packed30Histograms h;
        EXPECT_EQ(0, h.run(image, 1024, 2, c.x, c.y, c.w, c.h, c.yStep, c.xStep, c.bytes));
        EXPECT_EQ(77, h.first[0]);
        // Both bins would fill if the image were counted: the third field reaches level 0 and the
        // second reaches 1023, which falls in bin 255.
        EXPECT_EQ(0u, h.hist[2][0] + h.hist[1][255]);
    }
}
