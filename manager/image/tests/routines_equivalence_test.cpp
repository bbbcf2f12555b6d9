// The composition and shading routines against a plain per-pixel rendering of their rules in double
// precision, on random pictures of every depth and layout, at every vector level: the fast paths
// must give the same samples, except where the exact product lies on a rounding boundary.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "imaging/tests/imaging_test_support.h"
#include "manager/image/composition.h"
#include "manager/image/shading.h"

namespace {

// Pictures of seeded random bytes go through a reference function that fills the expected bytes,
// then through the routine under test once per level that forEachLevel sets. The destination is
// refilled before each run, so no level can pass on bytes left by the one before. Composition must
// match in each byte, row padding included; shading skips the bytes that its reference marks as
// boundary. Both references find rows through the same helpers, where a negative height means that
// the bottom row is stored first.
int64_t Rows(const IMAGE_BUFFER& b) { return b.height < 0 ? -int64_t(b.height) : b.height; }

// Two-byte rows are taken as tightly packed and bytesPerLine is ignored: 45 pixels of 3 channels
// give 270 bytes. One-byte rows use bytesPerLine, which includes their padding.
size_t LineBytes(const IMAGE_BUFFER& b) {
    return b.bytesPerChannel == 2 ? size_t(b.width) * size_t(b.channels) * 2 : size_t(b.bytesPerLine);
}

template <typename T>
T* PictureRow(const IMAGE_BUFFER& b, int64_t y) {
    // y counts from the top of the picture. With a height of -19 the top row y = 0 is stored row
    // 18, and y = 18 is stored row 0.
    const int64_t stored = b.height > 0 ? y : Rows(b) - 1 - y;
    return reinterpret_cast<T*>(static_cast<uint8_t*>(b.pixels) + size_t(stored) * LineBytes(b));
}

// A picture with its own storage: 8-bit rows padded to four bytes plus `padding`.
struct Picture {
    std::vector<uint8_t> bytes;
    // Points into `bytes`. A copied Picture gets its own bytes, but its buffer still points at
    // those of the original, so whoever copies one must set buffer.pixels again before use.
    IMAGE_BUFFER buffer{};
    Picture(int32_t width, int32_t height, int channels, int bytesPerChannel, uint32_t seed, int padding = 0) {
        // 131 pixels of 3 channels take 393 bytes, rounded up to 396 before the padding is added.
        // The padding has no effect on two-byte rows.
        const int32_t line = bytesPerChannel == 2 ? width * channels * 2 : (width * channels + 3) / 4 * 4 + padding;
        bytes = imagingtest::randomValues<uint8_t>(size_t(line) * size_t(std::abs(height)), seed);
        buffer = IMAGE_BUFFER{bytes.data(), width, height, channels, bytesPerChannel, line, bytes.size()};
    }
};

// ---- the rules of the composition, sample by sample ----

template <typename T>
void MergeSample(T& sample, double value) {
    // Sources merge by maximum, so a sample can only grow. The limit comes before the conversion
    // to T, and a negative value never exceeds an unsigned sample, so no value out of range is
    // converted.
    const double limited = std::min(value, sizeof(T) == 1 ? 255.0 : 65535.0);
    if (limited > sample) sample = T(limited);
}

// Turns a sum E and the two colour differences back into red, green and blue. Negative results
// become 0. The 1e-7 keeps a value such as 89.99999999, which is 90 but for rounding, from being
// cut to 89.
void FromHue(double E, double cosPart, double sinPart, double out[3]) {
    const double v[3] = {(E + cosPart) / 3, (2 * E + 3 * sinPart - cosPart) / 6, (2 * E - 3 * sinPart - cosPart) / 6};
    for (int i = 0; i < 3; ++i) out[i] = v[i] < 0 ? 0 : std::trunc(v[i] + 1e-7);
}

template <typename T>
void ReferenceCompose(const IMAGE_BUFFER& dst, const COLOR_REF* colors, const int32_t* intensities,
                      const IMAGE_BUFFER* const* sources, const IMAGE_RECT* rects, int32_t count, int32_t mode) {
    // The clearing comes before any source is read and covers the row padding too. A source that
    // shares the destination's memory therefore starts out black.
    std::memset(dst.pixels, 0, size_t(Rows(dst)) * LineBytes(dst));
    for (int32_t i = 0; i < count; ++i) {
        const IMAGE_BUFFER& src = *sources[i];
        // Each source aims at the whole destination. Clipping its rectangle to the source picture
        // also shortens D, so the part that is left keeps its place and scale instead of being
        // stretched.
        IMAGE_RECT D{0, 0, dst.width, int32_t(Rows(dst))}, S = rects[i];
        ClipSourceRect(&D, &S, src.width, int32_t(Rows(src)));
        const double f = intensities[i] / 100.0;
        // Without a colour list each source counts as white. The low byte is red, then green, then
        // blue: 0x2060E0 is red 224, green 96, blue 32.
        const COLOR_REF color = colors ? colors[i] : 0xFFFFFF;
        const double cr = (color & 0xFF) / 255.0, cg = ((color >> 8) & 0xFF) / 255.0, cb = ((color >> 16) & 0xFF) / 255.0;
        // The same two differences are formed from the assigned colour as from a pixel below, so
        // the angle between them can be used in place of the pixel's own.
        const double ax = 2.0 * (color & 0xFF) - ((color >> 8) & 0xFF) - ((color >> 16) & 0xFF);
        const double ay = double((color >> 8) & 0xFF) - ((color >> 16) & 0xFF);
        const double angle = (ax == 0 && ay == 0) ? -1 : std::atan2(ay, ax);
        // Both differences are whole numbers, so only a grey colour, with 0 and 0, falls under the
        // limit. The placeholder angle -1 is then harmless, because the chroma it multiplies is 0.
        const bool chroma = std::sqrt(ax * ax + ay * ay) >= 0.01;
        // Source pixels per destination pixel. Positions are cut, not rounded: at a ratio of 0.5,
        // destination column 3 reads source column 1.
        const double rx = double(S.width) / D.width, ry = double(S.height) / D.height;
        for (int32_t j = 0; j < D.height; ++j) {
            const T* s = PictureRow<const T>(src, S.y + int64_t(ry * j));
            T* d = PictureRow<T>(dst, int64_t(D.y) + j);
            for (int32_t k = 0; k < D.width; ++k) {
                const T* p = s + size_t(S.x + int64_t(rx * k)) * src.channels;
                T* q = d + size_t(D.x + k) * dst.channels;
                // Grey to grey uses the intensity alone and ignores the colour. Here the value is
                // rounded to nearest: 30 at 137 % is 41.1, giving 41.
                if (src.channels == 1 && dst.channels == 1) {
                    MergeSample(q[0], std::floor(f * p[0] + 0.5));
                    continue;
                }
                double rgb[3];
                // A grey source on a colour destination is tinted, with each channel rounded on
                // its own. Grey 100 with colour 0x33CC99 at 61 % gives 36.6, 48.8 and 12.2, so red
                // 37, green 49, blue 12.
                if (src.channels == 1) {
                    rgb[0] = std::floor(p[0] * cr * f + 0.5);
                    rgb[1] = std::floor(p[0] * cg * f + 0.5);
                    rgb[2] = std::floor(p[0] * cb * f + 0.5);
                } else {
                    // One-byte pixels are stored blue first, two-byte pixels red first.
                    const double R = sizeof(T) == 1 ? p[2] : p[0], G = p[1], B = sizeof(T) == 1 ? p[0] : p[2];
                    // The intensity scales only the sum, not the differences. Red 200, green 90,
                    // blue 30 at 50 % has E = 160, x = 280, y = 60 and becomes 146, 36 and 0, not
                    // half of each channel.
                    const double E = f * (R + G + B), y = G - B, x = 2 * R - G - B;
                    if (mode == COMPOSE_KEEP_COLORS) {
                        FromHue(E, x, y, rgb);
                    } else {
                        // The pixel keeps the length of its own colour vector and takes the
                        // direction of the assigned colour. A grey colour gives length 0, so all
                        // three channels become E / 3.
                        const double c = chroma ? std::sqrt(x * x + y * y) : 0;
                        FromHue(E, c * std::cos(angle), c * std::sin(angle), rgb);
                    }
                }
                const int red = sizeof(T) == 1 ? 2 : 0;
                // The maximum is taken per channel, so one output pixel can hold red from one
                // source and blue from another.
                MergeSample(q[red], rgb[0]);
                MergeSample(q[1], rgb[1]);
                MergeSample(q[2 - red], rgb[2]);
            }
        }
    }
}

// One row of the composition table. Entry 0 of rects, intensities and colors belongs to the larger
// source picture, entry 1 to the one of the destination's size.
struct ComposeCase {
    const char* name;
    int sourceChannels, destinationChannels, bytes;
    int32_t mode;
    int32_t width, height;              // destination; sources of the same size unless rects scale
    IMAGE_RECT rects[2];
    int32_t intensities[2];
    COLOR_REF colors[2];
    int32_t sourceHeightSign;           // -1: sources stored bottom row first
};

TEST(CompositionEquivalence, RandomPicturesGiveTheRulesSamples) {
    // The intensities reach past 0 to 100 on purpose. At -50 % a pure red of 200 has E = -100 and
    // x = 400, so red is still (400 - 100) / 3 = 100 while green and blue are cut to 0.
    const ComposeCase cases[] = {
        {"colour 8-bit, keep, 100 and 80 %", 3, 3, 1, COMPOSE_KEEP_COLORS, 131, 37, {{0, 0, 131, 37}, {0, 0, 131, 37}}, {100, 80}, {0, 0}, 1},
        {"colour 8-bit, keep, odd intensities", 3, 3, 1, COMPOSE_KEEP_COLORS, 97, 21, {{0, 0, 97, 21}, {0, 0, 97, 21}}, {37, 163}, {0, 0}, 1},
        {"colour 8-bit, keep, dark and very bright", 3, 3, 1, COMPOSE_KEEP_COLORS, 70, 9, {{0, 0, 70, 9}, {0, 0, 70, 9}}, {0, 4000}, {0, 0}, -1},
        {"colour 8-bit, keep, negative and huge", 3, 3, 1, COMPOSE_KEEP_COLORS, 40, 5, {{0, 0, 40, 5}, {0, 0, 40, 5}}, {-50, 2000000}, {0, 0}, 1},
        {"colour 8-bit, keep, scaled rects", 3, 3, 1, COMPOSE_KEEP_COLORS, 90, 30, {{5, 3, 40, 20}, {-10, 0, 120, 45}}, {90, 120}, {0, 0}, 1},
        {"colour 8-bit, assign", 3, 3, 1, COMPOSE_ASSIGN_COLORS, 64, 17, {{0, 0, 64, 17}, {3, 2, 30, 10}}, {100, 70}, {0x2060E0, 0x808080}, 1},
        {"grey 8-bit", 1, 1, 1, COMPOSE_KEEP_COLORS, 77, 13, {{0, 0, 77, 13}, {1, 1, 50, 9}}, {100, 137}, {0, 0}, -1},
        {"tint 8-bit", 1, 3, 1, COMPOSE_ASSIGN_COLORS, 55, 11, {{0, 0, 55, 11}, {0, 0, 55, 11}}, {100, 61}, {0x0000FF, 0x33CC99}, 1},
        {"colour 16-bit, keep", 3, 3, 2, COMPOSE_KEEP_COLORS, 45, 12, {{0, 0, 45, 12}, {2, 1, 30, 8}}, {100, 83}, {0, 0}, 1},
        {"colour 16-bit, assign", 3, 3, 2, COMPOSE_ASSIGN_COLORS, 33, 7, {{0, 0, 33, 7}, {0, 0, 33, 7}}, {120, 55}, {0x10A040, 0}, -1},
        {"grey 16-bit", 1, 1, 2, COMPOSE_KEEP_COLORS, 41, 9, {{0, 0, 41, 9}, {0, 0, 41, 9}}, {100, 151}, {0, 0}, 1},
        {"tint 16-bit", 1, 3, 2, COMPOSE_ASSIGN_COLORS, 29, 6, {{0, 0, 29, 6}, {0, 0, 29, 6}}, {77, 100}, {0xFF8000, 0x0000FF}, 1},
    };
    // Fixed start, one step per picture: each picture has its own seed, and a failing case comes
    // back with the same seeds on the next run.
    uint32_t seed = 1;
    for (const ComposeCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Three pixels wider and two rows taller than the destination, so a routine that used the
        // destination's row length or height for this source would read the wrong samples.
        Picture a(c.width + 3, c.sourceHeightSign * (c.height + 2), c.sourceChannels, c.bytes, seed++, 5);
        Picture b(c.width, c.sourceHeightSign * c.height, c.sourceChannels, c.bytes, seed++);
        const IMAGE_BUFFER* sources[2] = {&a.buffer, &b.buffer};
        Picture expected(c.width, c.height, c.destinationChannels, c.bytes, seed++, 2);
        Picture actual = expected;
        // The copy must write into its own bytes, not into those of the expected picture.
        actual.buffer.pixels = actual.bytes.data();
        if (c.bytes == 1) ReferenceCompose<uint8_t>(expected.buffer, c.colors, c.intensities, sources, c.rects, 2, c.mode);
        else ReferenceCompose<uint16_t>(expected.buffer, c.colors, c.intensities, sources, c.rects, 2, c.mode);
        imagingtest::forEachLevel([&] {
            // The expected padding is 0, so padding that the routine leaves alone shows up as
            // 0xA5.
            std::fill(actual.bytes.begin(), actual.bytes.end(), uint8_t(0xA5));
            ASSERT_EQ(ComposeImages(&actual.buffer, c.colors, c.intensities, sources, c.rects, 2, c.mode), 1);
            EXPECT_EQ(actual.bytes, expected.bytes);
        });
    }
}

// A destination that is also a source: the sources are merged one after the other over the
// cleared destination, as the rules order the work.
TEST(CompositionEquivalence, ADestinationSharedWithASourceFollowsTheRulesOrder) {
    Picture shared(24, 8, 3, 1, 7), other(24, 8, 3, 1, 8);
    Picture expected = shared;
    // Separates the reference's picture from the one given to the routine; otherwise the first run
    // would change the input of the second.
    expected.buffer.pixels = expected.bytes.data();
    const IMAGE_RECT rects[2] = {{0, 0, 24, 8}, {0, 0, 24, 8}};
    const int32_t intensities[2] = {90, 100};
    // The first source is the destination itself. It reads as black after the clearing and adds
    // nothing, so the expected picture ends up with the samples of `other`.
    const IMAGE_BUFFER* expectedSources[2] = {&expected.buffer, &other.buffer};
    ReferenceCompose<uint8_t>(expected.buffer, nullptr, intensities, expectedSources, rects, 2, COMPOSE_KEEP_COLORS);
    const IMAGE_BUFFER* sources[2] = {&shared.buffer, &other.buffer};
    ASSERT_EQ(ComposeImages(&shared.buffer, nullptr, intensities, sources, rects, 2, COMPOSE_KEEP_COLORS), 1);
    EXPECT_EQ(shared.bytes, expected.bytes);
}

// ---- the rules of the surface correction ----

// The corrected picture of the rules, and for each sample whether its exact product lies so near
// an integer that the last bits of the gain decide the truncation.
template <typename T>
void ReferenceShading(const IMAGE_BUFFER& dst, const IMAGE_BUFFER& src, const IMAGE_RECT& region,
                      const SHADING_SURFACE& surface, std::vector<uint8_t>& out, std::vector<bool>& boundary) {
    const double maximum = sizeof(T) == 1 ? 255 : 65535;
    // The centre is that of the whole source, not of the region, and uses whole-number halves: a
    // width of 101 gives 50.
    const double centre = ShadingSurfaceAt(&surface, src.width / 2, Rows(src) / 2);
    // Padding stays 0 here, which is why the destination is set to 0 before each run.
    out.assign(dst.bytesPerChannel == 1 ? size_t(dst.bytesPerLine) * Rows(dst) : LineBytes(dst) * Rows(dst), 0);
    boundary.assign(out.size(), false);
    const double sx = double(region.width) / dst.width, sy = double(region.height) / double(Rows(dst));
    for (int64_t j = 0; j < Rows(dst); ++j) {
        const int64_t y = region.y + int64_t(double(j) * sy);
        const T* s = PictureRow<const T>(src, y);
        const int64_t stored = dst.height > 0 ? j : Rows(dst) - 1 - j;
        T* d = reinterpret_cast<T*>(out.data() + size_t(stored) * LineBytes(dst));
        for (int32_t k = 0; k < dst.width; ++k) {
            const int64_t x = region.x + int64_t(double(k) * sx);
            // The surface is read at the whole source pixel that the sample comes from, even when
            // the region is scaled.
            const double value = ShadingSurfaceAt(&surface, double(x), double(y));
            // A surface value of 0 means gain 1 instead of a division by zero. The factor just
            // above 1 keeps a product that should be whole, such as 100 at gain 1, from being cut
            // to 99.
            const double g = (value == 0 ? 1.0 : centre / value) * (1 + 1e-9);
            for (int c = 0; c < dst.channels; ++c) {
                const double v = s[x * dst.channels + c] * g;
                const size_t at = size_t(stored) * LineBytes(dst) + (size_t(k) * dst.channels + c) * sizeof(T);
                // Limited before the conversion, because converting a floating-point value outside
                // the range of T is undefined.
                d[size_t(k) * dst.channels + c] = v <= 0 ? T(0) : v >= maximum ? T(maximum) : T(v);
                // The tolerance is far smaller than the 1e-9 added to the gain: 100 at gain 1 lies
                // 1e-7 above the integer, while the limit is 1e-10, so such plain products are
                // still compared.
                const bool near = std::fabs(v - std::round(v)) < 1e-12 * std::max(1.0, std::fabs(v));
                // The comparison runs over bytes, so both bytes of a two-byte sample carry the
                // mark.
                for (size_t b = 0; b < sizeof(T); ++b) boundary[at + b] = near;
            }
        }
    }
}

// One row of the shading table. The region is in source pixels and is spread over the whole
// destination; channels and bytes hold for both pictures.
struct ShadingCase {
    const char* name;
    int channels, bytes;
    int32_t width, height, sourceWidth, sourceHeight;  // negative heights: bottom row first
    IMAGE_RECT region;
    SHADING_SURFACE surface;
};

TEST(ShadingEquivalence, RandomPicturesGiveTheRulesSamples) {
    const SHADING_SURFACE domed{{200, 0.9, 1.1, -0.002, -0.011, -0.013}};
    const SHADING_SURFACE steep{{30, -0.4, 0.3, 1e-3, 2e-3, -4e-3}};
    const SHADING_SURFACE tiny{{1e-32, 0, 0, 0, 0, 0}};
    // The value is 0.05 at x = 0 and 20.05 at the centre x = 50, so the gain on the left is 401. A
    // sample of 1 then already passes 255, and 200 passes 65535.
    const SHADING_SURFACE dimEdge{{0.05, 0.4, 0, 0, 0, 0}};  // gains of several hundred at the left
    const ShadingCase cases[] = {
        {"colour 8-bit", 3, 1, 101, 23, 101, 23, {0, 0, 101, 23}, domed},
        {"colour 8-bit, bottom row first", 3, 1, 64, -19, 64, -19, {0, 0, 64, 19}, steep},
        {"colour 8-bit, region scaled up", 3, 1, 77, 31, 90, 40, {10, 5, 50, 20}, domed},
        {"grey 8-bit", 1, 1, 53, 17, 53, 17, {0, 0, 53, 17}, steep},
        {"colour 16-bit", 3, 2, 45, 15, 45, 15, {0, 0, 45, 15}, domed},
        {"grey 16-bit, region scaled down", 1, 2, 30, 10, 70, 30, {3, 4, 60, 25}, steep},
        {"surface too small for single precision", 3, 1, 9, 3, 9, 3, {0, 0, 9, 3}, tiny},
        {"gains above the sample range, colour 8-bit", 3, 1, 101, 5, 101, 5, {0, 0, 101, 5}, dimEdge},
        {"gains above the sample range, grey 16-bit", 1, 2, 101, 5, 101, 5, {0, 0, 101, 5}, dimEdge},
    };
    uint32_t seed = 100;
    for (const ShadingCase& c : cases) {
        SCOPED_TRACE(c.name);
        const Picture source(c.sourceWidth, c.sourceHeight, c.channels, c.bytes, seed++, 3);
        Picture destination(c.width, c.height, c.channels, c.bytes, seed++, 1);
        std::vector<uint8_t> expected;
        std::vector<bool> boundary;
        if (c.bytes == 1) ReferenceShading<uint8_t>(destination.buffer, source.buffer, c.region, c.surface, expected, boundary);
        else ReferenceShading<uint16_t>(destination.buffer, source.buffer, c.region, c.surface, expected, boundary);
        imagingtest::forEachLevel([&] {
            std::fill(destination.bytes.begin(), destination.bytes.end(), uint8_t(0));
            ASSERT_EQ(CorrectShadingBySurface(&destination.buffer, &source.buffer, &c.region, &c.surface, nullptr, nullptr), 1);
            size_t differing = 0;
            for (size_t i = 0; i < expected.size(); ++i) {
                // A difference counts only away from a boundary. The count is compared after the
                // loop, so a failure gives one number and not a message per byte.
                if (destination.bytes[i] != expected[i] && !boundary[i]) ++differing;
            }
            EXPECT_EQ(differing, 0u);
        });
    }
}

}  // namespace
