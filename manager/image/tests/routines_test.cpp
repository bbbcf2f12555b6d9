// Level tables, composition and shading routines against hand-computed values.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "manager/image/composition.h"
#include "manager/image/level_lut.h"
#include "manager/image/shading.h"

namespace {

// Small planes with known samples are wrapped in IMAGE_BUFFER views, passed to a routine and
// compared with literal results or, for the wide colour rows, with the table entries. The views
// own nothing, so the arrays must outlive the calls. A level table is created, then built from
// four LEVEL_PARAMs, and only then read or applied. The shading tests take a surface or a
// reference picture, and their progress callback can stop the work by returning 0. Level builds
// one parameter set with its fourth field fixed at 0.
LEVEL_PARAM Level(int black, int white, double gamma, int high = 255) { return LEVEL_PARAM{black, white, gamma, 0, high}; }

// Owns one level table and frees it when the test ends, also when an ASSERT leaves early. Keep a
// single owner: a copy would free the same table twice.
struct Lut {
    LEVEL_LUT* lut;
    Lut(int channels, int bytes) : lut(CreateLevelLut(channels, bytes)) {}
    ~Lut() { FreeLevelLut(lut); }
    // T8 fits tables created with one byte per channel, T16 those with two. Nothing checks this,
    // so the accessor must match the constructor argument.
    const uint8_t* T8(int t) const { return static_cast<const uint8_t*>(lut->tables[t]); }
    const uint16_t* T16(int t) const { return static_cast<const uint16_t*>(lut->tables[t]); }
};

// Both `line` and `size` are in bytes, so callers with 16-bit vectors pass twice the element
// count.
IMAGE_BUFFER Buffer(void* pixels, int w, int h, int channels, int bytes, int line, size_t size) {
    return IMAGE_BUFFER{pixels, w, h, channels, bytes, line, size};
}

}  // namespace

TEST(LevelTables, HandComputedEntries) {
    // Results are cut, not rounded: 150 between 100 and 200 is 0.5 * 255 = 127.5, giving 127. The
    // gamma is an exponent: (128 / 255) squared times 255 is 64.25, giving 64.
    struct Case {
        LEVEL_PARAM p;
        int in;
        int out;
    } cases[] = {
        {Level(0, 255, 1), 0, 0},     {Level(0, 255, 1), 77, 77},    {Level(0, 255, 1), 255, 255},
        {Level(100, 200, 1), 0, 0},   {Level(100, 200, 1), 100, 0},  {Level(100, 200, 1), 150, 127},
        {Level(100, 200, 1), 200, 255}, {Level(100, 200, 1), 250, 255}, {Level(0, 255, 2), 128, 64},
        {Level(80, 80, 1), 79, 0},    {Level(80, 80, 1), 80, 255},   // white = black: a step, no division by zero
    };
    for (const auto& c : cases) {
        Lut lut(1, 1);
        // The same set fills all four slots, so the result does not depend on which of them a
        // one-channel table reads.
        const LEVEL_PARAM params[4] = {c.p, c.p, c.p, c.p};
        ASSERT_EQ(BuildLevelLut(lut.lut, params), 1);
        EXPECT_EQ(lut.T8(0)[c.in], c.out) << c.p.black << "/" << c.p.white << " at " << c.in;
    }
    // With results cut, a quotient a hair too small would lose one level. Running through all 256
    // values shows that the neutral setting changes none.
    Lut identity(1, 1);
    const LEVEL_PARAM same[4] = {Level(0, 255, 1), Level(0, 255, 1), Level(0, 255, 1), Level(0, 255, 1)};
    BuildLevelLut(identity.lut, same);
    for (int v = 0; v < 256; ++v) ASSERT_EQ(identity.T8(0)[v], v);
}

TEST(LevelTables, ColourTablesChainTheirChannelWithChannelZero) {
    Lut lut(3, 1);
    // Channel zero reaches full output at 127, the channels themselves are neutral. Entry 50 stays
    // 50 in its own step and then becomes 50 / 127 * 255 = 100.4, cut to 100.
    const LEVEL_PARAM params[4] = {Level(0, 127, 1), Level(0, 255, 1), Level(0, 255, 1), Level(0, 255, 1)};
    ASSERT_EQ(BuildLevelLut(lut.lut, params), 1);
    EXPECT_EQ(lut.T8(1)[50], 100);
    for (int v = 127; v < 256; ++v) ASSERT_EQ(lut.T8(1)[v], 255);
    Lut wide(1, 2);
    const LEVEL_PARAM sixteen[4] = {Level(0, 65535, 1, 65535), {}, {}, {}};
    ASSERT_EQ(BuildLevelLut(wide.lut, sixteen), 1);
    // 40000 lies above the signed 16-bit range, so an index or entry treated as signed would show
    // here.
    EXPECT_EQ(wide.T16(0)[40000], 40000);
    // Channel counts of 4 and 2 are refused with a null pointer, and freeing null is allowed and
    // returns 0.
    EXPECT_EQ(CreateLevelLut(4, 2), nullptr);
    EXPECT_EQ(CreateLevelLut(2, 1), nullptr);
    EXPECT_EQ(FreeLevelLut(nullptr), 0);
}

TEST(LevelTables, ScaledCopyTakesEveryFifthColumnAndRefusesOutsideRects) {
    std::vector<uint8_t> src(2000), dst(400, 0);
    // The values repeat only after 251 columns, so taking a neighbouring column gives a different
    // value and fails the check.
    for (int i = 0; i < 2000; ++i) src[size_t(i)] = uint8_t(i % 251);
    const IMAGE_BUFFER s = Buffer(src.data(), 2000, 1, 1, 1, 2000, src.size());
    const IMAGE_BUFFER d = Buffer(dst.data(), 400, 1, 1, 1, 400, dst.size());
    Lut lut(1, 1);
    const LEVEL_PARAM params[4] = {Level(0, 255, 1), {}, {}, {}};
    BuildLevelLut(lut.lut, params);
    const IMAGE_RECT sr{0, 0, 2000, 1}, dr{0, 0, 400, 1};
    ASSERT_EQ(ApplyLutScaled(&d, &dr, &s, &sr, lut.lut), 1);
    for (int j = 0; j < 400; ++j) ASSERT_EQ(dst[size_t(j)], src[size_t(5 * j)]);
    // The first rectangle ends at column 2010 of 2000, the second asks for two rows of a one-row
    // destination. Both calls return 0 instead of being clipped.
    const IMAGE_RECT past{10, 0, 2000, 1}, tall{0, 0, 400, 2};
    EXPECT_EQ(ApplyLutScaled(&d, &dr, &s, &past, lut.lut), 0);
    EXPECT_EQ(ApplyLutScaled(&d, &tall, &s, &sr, lut.lut), 0);
}

TEST(LevelTables, ColourPixelsGoThroughTheirOwnTablesBottomRowFirst) {
    // Two rows of one BGR pixel; a negative source height walks upward from row 1.
    uint8_t src[8] = {10, 20, 30, 0, 40, 50, 60, 0};
    uint8_t dst[8] = {};
    const IMAGE_BUFFER s = Buffer(src, 1, 2, 3, 1, 4, 8), d = Buffer(dst, 1, 2, 3, 1, 4, 8);
    Lut lut(3, 1);
    // Slot 0 applies to all channels; slots 1, 2 and 3 belong to red, green and blue, although the
    // pixels are stored blue first.
    const LEVEL_PARAM params[4] = {Level(0, 255, 1), Level(0, 255, 1, 0), Level(0, 255, 1), Level(0, 255, 1, 127)};
    ASSERT_EQ(BuildLevelLut(lut.lut, params), 1);
    // The source starts at row 1 with height -2, so destination row 0 comes from source row 1 and
    // destination row 1 from source row 0.
    const IMAGE_RECT sr{0, 1, 1, -2}, dr{0, 0, 1, 2};
    ASSERT_EQ(ApplyLutScaled(&d, &dr, &s, &sr, lut.lut), 1);
    EXPECT_EQ(dst[0], 19);  // blue 40 through the blue table (output 0..127): 19.9 cut
    EXPECT_EQ(dst[1], 50);  // green as it was
    EXPECT_EQ(dst[2], 0);   // red through a table whose high output is 0
    // Blue 10 of source row 0: 10 * 127 / 255 = 4.98, cut to 4.
    EXPECT_EQ(dst[4], 4);
}

TEST(LevelTables, SixteenBitColourRowsTakeEachSampleThroughItsOwnTable) {
    // Rows of several four-pixel steps and a tail; every sample value reaches a distinct entry.
    constexpr int32_t w = 11, h = 2;
    std::vector<uint16_t> src(size_t(w) * h * 3), dst(src.size(), 0);
    // The product wraps at 65536. As 7919 is odd, the 66 samples are all different and spread over
    // the whole range.
    for (size_t i = 0; i < src.size(); ++i) src[i] = uint16_t(i * 7919 + 13);
    const IMAGE_BUFFER s = Buffer(src.data(), w, h, 3, 2, w * 6, src.size() * 2);
    const IMAGE_BUFFER d = Buffer(dst.data(), w, h, 3, 2, w * 6, dst.size() * 2);
    Lut lut(3, 2);
    // Each channel has its own curve, so a sample sent through the wrong table is likely to give
    // another value.
    const LEVEL_PARAM params[4] = {Level(0, 65535, 1, 65535), Level(1000, 60000, 0.7, 65535), Level(0, 65535, 1.3, 60000),
                                   Level(500, 40000, 1, 65535)};
    ASSERT_EQ(BuildLevelLut(lut.lut, params), 1);
    const IMAGE_RECT whole{0, 0, w, h};
    ASSERT_EQ(ApplyLutScaled(&d, &whole, &s, &whole, lut.lut), 1);
    // The expected values come from the built tables themselves. This checks the lookup and the
    // sample order, not the entries.
    for (size_t i = 0; i < src.size(); ++i) {
        // Red, green, blue samples take tables 1, 2, 3.
        ASSERT_EQ(dst[i], lut.T16(int(i % 3) + 1)[src[i]]) << "sample " << i;
    }
}

// Two grey sources merge to the larger sample at each place, (10, 50) to 50 and (200, 100) to 200.
// The 9s in the output must not take part.
TEST(Composition, GreyMaximumIntensityAndLimits) {
    uint8_t a[4] = {10, 200, 30, 0}, b[4] = {50, 100, 30, 255}, out[4] = {9, 9, 9, 9};
    const IMAGE_BUFFER sa = Buffer(a, 2, 2, 1, 1, 2, 4), sb = Buffer(b, 2, 2, 1, 1, 2, 4), d = Buffer(out, 2, 2, 1, 1, 2, 4);
    const IMAGE_BUFFER* sources[2] = {&sa, &sb};
    const IMAGE_RECT rects[2] = {{0, 0, 2, 2}, {0, 0, 2, 2}};
    const int32_t full[2] = {100, 100};
    ASSERT_EQ(ComposeImages(&d, nullptr, full, sources, rects, 2, COMPOSE_KEEP_COLORS), 1);
    EXPECT_EQ(std::vector<uint8_t>(out, out + 4), (std::vector<uint8_t>{50, 200, 30, 255}));
    // The output still holds 200 from the first call. Getting 100 at 50 % shows that each call
    // clears the destination first; at 150 % the sample would be 300 and is limited to 255, while
    // 10 becomes 15.
    const int32_t half[1] = {50}, more[1] = {150};
    ASSERT_EQ(ComposeImages(&d, nullptr, half, sources, rects, 1, COMPOSE_KEEP_COLORS), 1);
    EXPECT_EQ(out[1], 100);
    ASSERT_EQ(ComposeImages(&d, nullptr, more, sources, rects, 1, COMPOSE_KEEP_COLORS), 1);
    EXPECT_EQ(out[1], 255);
    EXPECT_EQ(out[0], 15);
}

TEST(Composition, TintKeepHueAndDepthMismatch) {
    uint8_t grey[1] = {255}, colour[4] = {};
    const IMAGE_BUFFER g = Buffer(grey, 1, 1, 1, 1, 1, 1), d = Buffer(colour, 1, 1, 3, 1, 4, 4);
    const IMAGE_BUFFER* sources[1] = {&g};
    const IMAGE_RECT rect{0, 0, 1, 1};
    // Red is the low byte of the colour but the third byte of a pixel, so the full value must
    // appear in colour[2].
    const COLOR_REF red = 0x0000FF;
    const int32_t full = 100;
    ASSERT_EQ(ComposeImages(&d, &red, &full, sources, &rect, 1, COMPOSE_ASSIGN_COLORS), 1);
    EXPECT_EQ(colour[2], 255);
    EXPECT_EQ(colour[1], 0);
    EXPECT_EQ(colour[0], 0);

    // At 100 % with its own hue a pixel must come back exactly, although it passes through a sum
    // and two differences on the way.
    uint8_t pixel[4] = {30, 90, 200, 0}, back[4] = {};
    const IMAGE_BUFFER p = Buffer(pixel, 1, 1, 3, 1, 4, 4), out = Buffer(back, 1, 1, 3, 1, 4, 4);
    const IMAGE_BUFFER* one[1] = {&p};
    ASSERT_EQ(ComposeImages(&out, nullptr, &full, one, &rect, 1, COMPOSE_KEEP_COLORS), 1);
    EXPECT_EQ(std::vector<uint8_t>(back, back + 3), (std::vector<uint8_t>{30, 90, 200}));

    uint16_t deep[3] = {1, 2, 3};
    const IMAGE_BUFFER wide = Buffer(deep, 1, 1, 3, 2, 6, 6);
    // The first source fits and only the second has another depth. The call must therefore check
    // all sources before it clears or writes the destination.
    const IMAGE_BUFFER* mixed[2] = {&p, &wide};
    const IMAGE_RECT rects[2] = {rect, rect};
    const int32_t both[2] = {100, 100};
    back[0] = 77;
    EXPECT_EQ(ComposeImages(&out, nullptr, both, mixed, rects, 2, COMPOSE_KEEP_COLORS), 0);
    EXPECT_EQ(back[0], 77);  // untouched
}

TEST(Composition, SourceRectPastTheEdgeIsClippedWithItsDestination) {
    // The source rectangle runs from 50 to 150 in a picture 100 wide, so half of it is lost. The
    // destination loses the same half and the scale stays 1 : 1.
    IMAGE_RECT d{0, 0, 100, 100}, s{50, 0, 100, 100};
    ClipSourceRect(&d, &s, 100, 100);
    EXPECT_EQ(s.x, 50);
    EXPECT_EQ(s.width, 50);
    EXPECT_EQ(d.x, 0);
    EXPECT_EQ(d.width, 50);
    EXPECT_EQ(d.height, 100);
    // Rectangles that do not meet give a width and height of 0, not negative sizes.
    IMAGE_RECT outside{200, 0, 10, 10}, whole{0, 0, 100, 100}, empty;
    IntersectImageRect(&empty, &outside, &whole);
    EXPECT_EQ(empty.width, 0);
    EXPECT_EQ(empty.height, 0);
}

TEST(Shading, FlatImageGivesFlatSurfaceAndStaysUnchanged) {
    std::vector<uint8_t> image(80 * 60, 120), out(80 * 60, 0);
    const IMAGE_BUFFER s = Buffer(image.data(), 80, 60, 1, 1, 80, image.size());
    const IMAGE_BUFFER d = Buffer(out.data(), 80, 60, 1, 1, 80, out.size());
    SHADING_SURFACE surface;
    // Starts at 5 so that the 0 expected below proves the call has written it.
    double second = 5;
    ASSERT_EQ(ComputeShadingSurface(&surface, &second, &s, nullptr, nullptr), 1);
    EXPECT_NEAR(surface.c[0], 120, 1e-6);
    for (int i = 1; i < 6; ++i) EXPECT_NEAR(surface.c[i], 0, 1e-9);
    EXPECT_EQ(second, 0);
    const IMAGE_RECT region{0, 0, 80, 60};
    ASSERT_EQ(CorrectShadingBySurface(&d, &s, &region, &surface, nullptr, nullptr), 1);
    // The gain is 120 / 120. Since results are cut, a gain even slightly under 1 would turn 120
    // into 119.
    EXPECT_EQ(out, image);
}

TEST(Shading, NegativeFitIsLiftedToOneAndZeroSurfaceKeepsPixels) {
    // A bright plateau with dark borders: the concave fit dips below zero in the corners.
    const int w = 74, h = 74;
    std::vector<uint8_t> plane(size_t(w * h), 0);
    for (int y = 10; y < 64; ++y)
        for (int x = 10; x < 64; ++x) plane[size_t(y * w + x)] = 255;
    SHADING_SURFACE surface;
    ASSERT_EQ(FitShadingSurface8(&surface, plane.data(), w, h), 1);
    // The lowest value is searched over all pixels, since the test does not assume where it lies.
    // The fit must be raised so that this minimum is 1, which keeps the later division by the
    // surface positive.
    double minimum = ShadingSurfaceAt(&surface, 0, 0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) minimum = std::min(minimum, ShadingSurfaceAt(&surface, x, y));
    EXPECT_NEAR(minimum, 1.0, 1e-6);

    std::vector<uint8_t> image(16, 90), out(16, 0);
    const IMAGE_BUFFER s = Buffer(image.data(), 4, 4, 1, 1, 4, 16), d = Buffer(out.data(), 4, 4, 1, 1, 4, 16);
    // An all-zero surface would mean 0 / 0; the rule is a gain of 1, so the picture is copied as
    // it is.
    const SHADING_SURFACE zero{};
    const IMAGE_RECT region{0, 0, 4, 4};
    ASSERT_EQ(CorrectShadingBySurface(&d, &s, &region, &zero, nullptr, nullptr), 1);
    EXPECT_EQ(out, image);
}

TEST(Shading, SurfaceGainIsCentreOverLocal) {
    // s = 100 + 10 x on a 4 x 1 picture: centre s(2, 0) = 120; pixel x gets 120 / (100 + 10 x).
    std::vector<uint8_t> image = {100, 100, 100, 100}, out(4, 0);
    const IMAGE_BUFFER s = Buffer(image.data(), 4, 1, 1, 1, 4, 4), d = Buffer(out.data(), 4, 1, 1, 1, 4, 4);
    const SHADING_SURFACE surface{{100, 10, 0, 0, 0, 0}};
    const IMAGE_RECT region{0, 0, 4, 1};
    ASSERT_EQ(CorrectShadingBySurface(&d, &s, &region, &surface, nullptr, nullptr), 1);
    // The local values are 100, 110, 120 and 130, so the results are 120, 109.09, 100 and 92.3,
    // each cut to a whole number.
    EXPECT_EQ(out, (std::vector<uint8_t>{120, 109, 100, 92}));
}

TEST(Shading, MedianAtACornerTakesTheSecondSmallestOfFour) {
    // At a corner the 3 x 3 window holds only the four pixels inside the plane. The filters must
    // use that count for the middle and for the divisor, not nine.
    const uint16_t plane[9] = {9, 1, 7, 5, 3, 8, 2, 6, 4};
    uint16_t out[9] = {};
    ASSERT_EQ(MedianFilterPlane(out, plane, 3, 3, 3, 3), 1);
    EXPECT_EQ(out[0], 3);  // {9, 1, 5, 3} sorted {1, 3, 5, 9}
    EXPECT_EQ(out[4], 5);
    ASSERT_EQ(MeanFilterPlane(out, plane, 3, 3, 3, 3), 1);
    EXPECT_EQ(out[0], 4);  // (9 + 1 + 5 + 3) / 4
    // The value 3 occurs twice and must still be there twice after sorting.
    uint16_t values[5] = {5, 3, 9, 1, 3};
    SortAscending16(values, 5);
    EXPECT_EQ(std::vector<uint16_t>(values, values + 5), (std::vector<uint16_t>{1, 3, 3, 5, 9}));
}

TEST(Shading, ReferenceCorrectionFlipsCancelsAndHandlesOneRow) {
    const int w = 60, h = 40;
    std::vector<uint16_t> image(size_t(w * h)), reference(size_t(w * h)), flipped(size_t(w * h));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Both formulas stay within 16 bits: the image ends at 3612, and the reference, a bowl
            // with its lowest column at 30, stays below 3100.
            image[size_t(y * w + x)] = uint16_t(1000 + 37 * x + 11 * y);
            reference[size_t(y * w + x)] = uint16_t(2000 + 10 * (x - 30) * (x - 30) / 10 + 5 * y);
        }
    // The same picture with its rows in reverse order. Together with the height -h it must give
    // the same result as the upright one.
    for (int y = 0; y < h; ++y) std::memcpy(&flipped[size_t(y * w)], &image[size_t((h - 1 - y) * w)], size_t(w) * 2);
    // Kept to show that the correction does not turn or change the source in place.
    const auto copyOfFlipped = flipped;
    std::vector<uint16_t> a(size_t(w * h)), b(size_t(w * h));
    const IMAGE_BUFFER src = Buffer(image.data(), w, h, 1, 2, w * 2, image.size() * 2);
    const IMAGE_BUFFER srcFlipped = Buffer(flipped.data(), w, -h, 1, 2, w * 2, flipped.size() * 2);
    const IMAGE_BUFFER ref = Buffer(reference.data(), w, h, 1, 2, w * 2, reference.size() * 2);
    const IMAGE_BUFFER da = Buffer(a.data(), w, h, 1, 2, w * 2, a.size() * 2), db = Buffer(b.data(), w, h, 1, 2, w * 2, b.size() * 2);
    const IMAGE_RECT region{0, 0, w, h};
    std::vector<int> seen;
    // The lambda captures nothing so that it can serve as a plain function pointer; the vector
    // travels through the user pointer. Returning 1 lets the work go on.
    auto record = [](void* user, int32_t p, int32_t) { static_cast<std::vector<int>*>(user)->push_back(p); return 1; };
    ASSERT_EQ(CorrectShadingByReference(&da, &src, &ref, &region, record, &seen), 1);
    EXPECT_EQ(seen.front(), 0);
    EXPECT_EQ(seen.back(), 100);
    for (size_t i = 1; i < seen.size(); ++i) ASSERT_EQ(seen[i], seen[i - 1] + 1);  // every step once, per run
    ASSERT_EQ(CorrectShadingByReference(&db, &srcFlipped, &ref, &region, nullptr, nullptr), 1);
    EXPECT_EQ(a, b);
    EXPECT_EQ(flipped, copyOfFlipped);
    // Guards against a correction that merely copies, which would pass the comparison of a and b
    // as well.
    EXPECT_NE(a, image);

    std::vector<uint16_t> untouched(size_t(w * h), 7);
    const IMAGE_BUFFER dc = Buffer(untouched.data(), w, h, 1, 2, w * 2, untouched.size() * 2);
    // Returning 0 at 50 percent stops the work. The call then returns 0, and the destination must
    // still hold its 7s, so no result may be written before that point.
    auto cancelAtHalf = [](void*, int32_t p, int32_t) { return p == 50 ? 0 : 1; };
    EXPECT_EQ(CorrectShadingByReference(&dc, &src, &ref, &region, cancelAtHalf, nullptr), 0);
    EXPECT_EQ(untouched, std::vector<uint16_t>(size_t(w * h), 7));

    // One row: the reference value's index stays inside the plane.
    uint8_t row[5] = {10, 20, 30, 40, 50}, refRow[5] = {50, 50, 50, 50, 50}, outRow[8] = {};
    // The output row is 8 bytes long for 5 pixels, so the row lengths of source and destination
    // differ. The flat reference asks for no correction, and the samples must come through
    // unchanged.
    const IMAGE_BUFFER s1 = Buffer(row, 5, 1, 1, 1, 5, 5), r1 = Buffer(refRow, 5, 1, 1, 1, 5, 5), d1 = Buffer(outRow, 5, 1, 1, 1, 8, 8);
    const IMAGE_RECT r{0, 0, 5, 1};
    ASSERT_EQ(CorrectShadingByReference(&d1, &s1, &r1, &r, nullptr, nullptr), 1);
    EXPECT_EQ(std::vector<uint8_t>(outRow, outRow + 5), (std::vector<uint8_t>{10, 20, 30, 40, 50}));
}

TEST(Shading, RefusesRegionsOutsideTheSource) {
    std::vector<uint8_t> image(16, 1), out(16, 0);
    const IMAGE_BUFFER s = Buffer(image.data(), 4, 4, 1, 1, 4, 16), d = Buffer(out.data(), 4, 4, 1, 1, 4, 16);
    const SHADING_SURFACE surface{{1, 0, 0, 0, 0, 0}};
    // One region ends a column past the edge, one has no width and one starts at -1. The null
    // region below is refused in the same way.
    for (const IMAGE_RECT region : {IMAGE_RECT{1, 0, 4, 4}, IMAGE_RECT{0, 0, 0, 4}, IMAGE_RECT{-1, 0, 2, 2}})
        EXPECT_EQ(CorrectShadingBySurface(&d, &s, &region, &surface, nullptr, nullptr), 0);
    EXPECT_EQ(CorrectShadingBySurface(&d, &s, nullptr, &surface, nullptr, nullptr), 0);
}

TEST(Shading, SmallPlanesStayInsideTheirPixels) {
    // Under 37 pixels a side the blocks are single pixels and the grid reaches the far edge.
    std::vector<uint8_t> plane(10 * 10, 50);
    SHADING_SURFACE surface;
    ASSERT_EQ(FitShadingSurface8(&surface, plane.data(), 10, 10), 1);
    EXPECT_NEAR(ShadingSurfaceAt(&surface, 5, 5), 50, 1e-6);
    EXPECT_EQ(BlockMean8(plane.data(), 10, 10, 10, 10, 0, 0), 0);  // wholly outside: no pixels
    // This block reaches past the far corner. Its mean is taken over the pixels inside the plane,
    // so a flat plane still gives 50; dividing by the full block size would give less.
    EXPECT_EQ(BlockMean8(plane.data(), 10, 10, 9, 9, 4, 4), 50);
}

TEST(Shading, ProgressFillsGapsAndNeverGoesBack) {
    std::vector<int> seen;
    auto record = [](void* user, int32_t p, int32_t) { static_cast<std::vector<int>*>(user)->push_back(p); return 1; };
    // -1 stands before the first step, so that a report of 0 counts as new.
    SHADING_PROGRESS_STATE state{-1, record, &seen};
    // The steps share one state and depend on their order. A jump from 0 to 3 reports 1, 2 and 3;
    // a repeated or smaller value reports nothing, except 0, which starts a new run and is
    // reported again.
    const struct {
        int32_t percent;
        std::vector<int> reported;
    } steps[] = {{0, {0}}, {3, {1, 2, 3}}, {3, {}}, {2, {}}, {1, {}}, {4, {4}}, {0, {0}}, {2, {1, 2}}};
    for (const auto& step : steps) {
        seen.clear();
        // The result is 1 also when nothing is reported, so a skipped step is not taken for a
        // cancel.
        EXPECT_EQ(ReportProgress(&state, step.percent), 1);
        EXPECT_EQ(seen, step.reported) << "percent " << step.percent;
    }
}
