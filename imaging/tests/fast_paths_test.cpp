// Every fast path against a straightforward element-by-element reference, on random images of odd
// sizes, once per vector level of this processor.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include <gtest/gtest.h>

#include "imaging/block_copies.h"
#include "imaging/histogram.h"
#include "imaging/orient_in_place.h"
#include "imaging/region_operations.h"
#include "imaging/resize.h"
#include "imaging/tone_tables.h"
#include "imaging/tests/guarded_buffer.h"
#include "imaging/tests/imaging_test_support.h"

using namespace imagingtest;

namespace {

// Computes each expected image with plain scalar loops, runs the optimised routine on a copy of
// the same random input and compares the results. The small rule functions and the placement
// helper serve the rectangle operations, and a written-out resizing rule serves the resizing
// tests. Where a buffer has margins or row padding, the expected copy starts from the original
// contents, so a stray write fails too. Two tests change lookup tables between calls to catch
// stale cached tables, and one places buffers against an inaccessible page, checking return values
// there and not pixels.
uint8_t refAdd(uint8_t d, uint8_t s) { return static_cast<uint8_t>(std::min(255, d + s)); }
// The difference is taken as int, so 10 - 20 is -10 and is raised to 0 before the cast;
// subtracting in bytes would wrap to 246.
uint8_t refSub(uint8_t d, uint8_t s) { return static_cast<uint8_t>(std::max(0, d - s)); }
// Halves round up: 3 and 4 give 8 >> 1 = 4.
uint8_t refAvg(uint8_t d, uint8_t s) { return static_cast<uint8_t>((d + s + 1) >> 1); }
// Running mean with n - 1 parts old value and one part new, using the truncated reciprocal 2^18 /
// n. For n = 3, d = 10 and s = 13 it is (87381 * 33 + 131072) >> 18 = 11; 131072 is the half that
// rounds. n must not be 0. The weights add up to n, so the result stays within a byte.
uint8_t refMean(uint8_t d, uint8_t s, uint32_t n) {
    return static_cast<uint8_t>(((262144 / n) * ((n - 1) * d + s) + 131072) >> 18);
}

// A rectangle somewhere inside a padded w x h image and a padded source.
struct Placement {
    // Strides and positions count elements, not bytes, so the same placement serves byte and
    // 32-bit images.
    int32_t dstStride, dstRows, dstX, dstY, srcStride, srcRows, srcX, srcY;
};

// The destination keeps margins of 3 elements on the left, 2 on the right and one row above and
// below. The source uses other offsets and another stride, so mixing up the two sets of arguments
// gives wrong pixels.
Placement place(int32_t w, int32_t h) { return Placement{w + 5, h + 2, 3, 1, w + 2, h + 3, 1, 2}; }

}  // namespace

TEST(FastPaths, ByteRegionOperationsMatchTheRules) {
    forEachLevel([] {
        for (const auto& [w, h] : oddSizes()) {
            SCOPED_TRACE(testing::Message() << w << "x" << h);
            const Placement p = place(w, h);
            const auto dst0 = randomValues<uint8_t>(static_cast<size_t>(p.dstStride * p.dstRows), 1);
            const auto src = randomValues<uint8_t>(static_cast<size_t>(p.srcStride * p.srcRows), 2);
            struct Op {
                int32_t code, n;
                // A null rule selects the running mean, which needs a count as a third argument.
                uint8_t (*rule)(uint8_t, uint8_t);
            };
            for (const Op op : {Op{3, 0, refAdd}, Op{7, 3, nullptr}}) {
                auto dst = dst0;
                auto want = dst0;
                for (int32_t j = 0; j < h; ++j) {
                    for (int32_t i = 0; i < w; ++i) {
                        // This reference still holds the original destination value when the rule
                        // reads it, since each element is visited once.
                        uint8_t& d = want[static_cast<size_t>((p.dstY + j) * p.dstStride + p.dstX + i)];
                        const uint8_t s = src[static_cast<size_t>((p.srcY + j) * p.srcStride + p.srcX + i)];
                        d = op.rule ? op.rule(d, s) : refMean(d, s, 3);
                    }
                }
                ASSERT_EQ(1, RegionOperation8(dst.data(), dst.size(), p.dstStride, p.dstX, p.dstY, src.data(),
                                              src.size(), p.srcStride, p.srcX, p.srcY, w, h, op.code, op.n));
                // The comparison covers the whole buffer, so margins changed by a vector step that
                // runs too wide are caught as well.
                ASSERT_EQ(want, dst) << "code " << op.code;
            }
        }
    });
}

TEST(FastPaths, PixelRegionOperationsMatchTheRules) {
    forEachLevel([] {
        for (const auto& [w, h] : oddSizes()) {
            SCOPED_TRACE(testing::Message() << w << "x" << h);
            const Placement p = place(w, h);
            const auto dst0 = randomValues<uint32_t>(static_cast<size_t>(p.dstStride * p.dstRows), 3);
            const auto src = randomValues<uint32_t>(static_cast<size_t>(p.srcStride * p.srcRows), 4);
            for (const int32_t code : {1, 3, 4, 5, 7}) {
                auto dst = dst0;
                auto want = dst0;
                for (int32_t j = 0; j < h; ++j) {
                    for (int32_t i = 0; i < w; ++i) {
                        uint32_t& d = want[static_cast<size_t>((p.dstY + j) * p.dstStride + p.dstX + i)];
                        const uint32_t s = src[static_cast<size_t>((p.srcY + j) * p.srcStride + p.srcX + i)];
                        uint32_t out = 0;
                        // The four bytes are worked on separately: a sum that saturates in one
                        // byte must not carry into its neighbour.
                        for (int b = 0; b < 4; ++b) {
                            const auto db = static_cast<uint8_t>(d >> (8 * b));
                            const auto sb = static_cast<uint8_t>(s >> (8 * b));
                            // Code 1 has no rule below and keeps this value, which makes it a
                            // plain copy including the top byte.
                            uint8_t v = sb;
                            if (code == 3) v = refAdd(db, sb);
                            if (code == 4) v = refSub(db, sb);
                            if (code == 5) v = refAvg(db, sb);
                            // The running mean leaves the destination's top byte as it was, unlike
                            // the other codes, which also combine or copy that byte.
                            if (code == 7) v = b == 3 ? db : refMean(db, sb, 5);
                            out |= static_cast<uint32_t>(v) << (8 * b);
                        }
                        d = out;
                    }
                }
                ASSERT_EQ(1, RegionOperation32(dst.data(), byteSize(dst), p.dstStride, p.dstX, p.dstY, src.data(),
                                               byteSize(src), p.srcStride, p.srcX, p.srcY, w, h, code, 5));
                ASSERT_EQ(want, dst) << "code " << code;
            }
        }
    });
}

TEST(FastPaths, CopyInto24BitRowsMatchesTheRule) {
    forEachLevel([] {
        for (const auto& [w, h] : oddSizes()) {
            SCOPED_TRACE(testing::Message() << w << "x" << h);
            // Two extra pixels with the rectangle at column 1 leave a margin pixel on both sides.
            const int32_t dstWidth = w + 2;
            // Rows are rounded up to a multiple of 4 bytes: for w = 5 the row has 7 pixels, 21
            // bytes, and takes 24.
            const size_t stride = static_cast<size_t>((dstWidth * 3 + 3) / 4 * 4);
            // Row 0 lies above the rectangle and must come through unchanged, as must the random
            // bytes in the row padding.
            const auto dst0 = randomValues<uint8_t>(stride * static_cast<size_t>(h + 1), 5);
            const auto src = randomValues<uint32_t>(static_cast<size_t>(w * h), 6);
            auto dst = dst0;
            auto want = dst0;
            for (int32_t j = 0; j < h; ++j) {
                for (int32_t i = 0; i < w; ++i) {
                    for (int b = 0; b < 3; ++b) {
                        // The lowest byte of the source word goes first and the top byte is
                        // dropped, so neighbouring pixels sit 3 bytes apart and a 4-byte store
                        // touches the next one.
                        want[static_cast<size_t>(j + 1) * stride + static_cast<size_t>(i + 1) * 3 + static_cast<size_t>(b)] =
                            static_cast<uint8_t>(src[static_cast<size_t>(j * w + i)] >> (8 * b));
                    }
                }
            }
            // The destination is described by its width in pixels; no row length in bytes is
            // passed, so the routine must arrive at the same rounded row as the test.
            ASSERT_EQ(1, RegionOperation32To24(dst.data(), dst.size(), dstWidth, 1, 1, src.data(), byteSize(src), w, 0,
                                               0, w, h, 1, 0));
            ASSERT_EQ(want, dst);
        }
    });
}

TEST(FastPaths, OrientationInPlaceMatchesPixelByPixelMoves) {
    forEachLevel([] {
        for (const auto& [w, h] : oddSizes()) {
            // Adding 1 to both sides changes their parity. With an odd side the middle column or
            // row maps onto itself, with an even side every element has a partner; in-place
            // swapping has to stop correctly in both cases.
            for (const auto& [ww, hh] : {std::pair{w, h}, std::pair{w + 1, h + 1}}) {  // odd and even
                SCOPED_TRACE(testing::Message() << ww << "x" << hh);
                const size_t stride24 = static_cast<size_t>((ww * 3 + 3) / 4 * 4);
                const auto p8 = randomValues<uint8_t>(static_cast<size_t>(ww * hh), 6);
                const auto p32 = randomValues<uint32_t>(static_cast<size_t>(ww * hh), 7);
                const auto p24 = randomValues<uint8_t>(stride24 * static_cast<size_t>(hh), 8);
                const auto p48 = randomValues<uint16_t>(static_cast<size_t>(ww * hh) * 3, 9);
                for (const int32_t code : {10, 11, 12}) {
                    SCOPED_TRACE(code);
                    // Tells which source pixel ends up at (x, y): 10 reverses columns, 11 reverses
                    // rows, 12 reverses both. For a width of 5 and code 10, column 0 takes column
                    // 4.
                    const auto source = [&](int32_t x, int32_t y) {
                        const int32_t sx = code == 11 ? x : ww - 1 - x;
                        const int32_t sy = code == 10 ? y : hh - 1 - y;
                        return std::pair{sx, sy};
                    };
                    auto want8 = p8;
                    auto want32 = p32;
                    // Starting from a copy keeps the padding bytes of the 24-bit rows in the
                    // expected image, so the routine may not move or clear them.
                    auto want24 = p24;
                    auto want48 = p48;
                    for (int32_t y = 0; y < hh; ++y) {
                        for (int32_t x = 0; x < ww; ++x) {
                            const auto [sx, sy] = source(x, y);
                            // Reads come from the untouched original; reading from the expected
                            // image would pick up pixels already moved.
                            want8[static_cast<size_t>(y * ww + x)] = p8[static_cast<size_t>(sy * ww + sx)];
                            want32[static_cast<size_t>(y * ww + x)] = p32[static_cast<size_t>(sy * ww + sx)];
                            std::memcpy(&want24[static_cast<size_t>(y) * stride24 + static_cast<size_t>(x) * 3],
                                        &p24[static_cast<size_t>(sy) * stride24 + static_cast<size_t>(sx) * 3], 3);
                            // A pixel here is three 16-bit samples, 6 bytes, and must move as a
                            // unit without reversing its samples.
                            std::memcpy(&want48[static_cast<size_t>(y * ww + x) * 3],
                                        &p48[static_cast<size_t>(sy * ww + sx) * 3], 6);
                        }
                    }
                    auto got8 = p8;
                    auto got32 = p32;
                    auto got24 = p24;
                    auto got48 = p48;
                    ASSERT_EQ(1, OrientInPlace8(got8.data(), got8.size(), ww, hh, code));
                    ASSERT_EQ(1, OrientInPlace32(got32.data(), byteSize(got32), ww, hh, code));
                    ASSERT_EQ(1, OrientInPlace24(got24.data(), got24.size(), ww, hh, code));
                    ASSERT_EQ(1, OrientInPlace48(got48.data(), byteSize(got48), ww, hh, code));
                    ASSERT_EQ(want8, got8);
                    ASSERT_EQ(want32, got32);
                    ASSERT_EQ(want24, got24);
                    ASSERT_EQ(want48, got48);
                }
            }
        }
    });
}

namespace {

// The resizing rule written out: per-axis start and step, positions accumulated by addition.
template <class T>
std::vector<T> referenceResizeOrient(const std::vector<T>& src, int32_t sw, int32_t sh, int32_t dw, int32_t dh,
                                     int32_t code) {
    // Codes 10 and 12 reverse the columns, 11 and 12 the rows. Other codes, such as 0 and 1, keep
    // the orientation.
    const bool rx = code == 10 || code == 12;
    const bool ry = code == 11 || code == 12;
    // Equal sizes are exact pixel moves and need no fixed-point positions.
    if (dw == sw && dh == sh) {
        std::vector<T> out(src.size());
        for (int32_t y = 0; y < dh; ++y) {
            for (int32_t x = 0; x < dw; ++x) {
                out[static_cast<size_t>(y * dw + x)] =
                    src[static_cast<size_t>((ry ? sh - 1 - y : y) * sw + (rx ? sw - 1 - x : x))];
            }
        }
        return out;
    }
    const double kx = static_cast<double>(dw) / sw;
    const double ky = static_cast<double>(dh) / sh;
    // Positions are in 1/65536 of a source pixel. A reversed axis starts at the position of the
    // last target column and steps backwards. For 5 columns to 7 the factor is 1.4, the start is
    // trunc(393216 / 1.4) = 280868, which is source column 4, and the step is -46811.
    const int64_t sx0 = rx ? static_cast<int64_t>(std::trunc(65536.0 * (dw - 1) / kx)) : 0;
    // The cut is towards zero, so a backward step is never longer than the exact one. In the
    // example six steps lead from 280868 to 2, still column 0 and not below it.
    const int64_t tx = static_cast<int64_t>(std::trunc((rx ? -65536.0 : 65536.0) / kx));
    const int64_t sy0 = ry ? static_cast<int64_t>(std::trunc(65536.0 * (dh - 1) / ky)) : 0;
    const int64_t ty = static_cast<int64_t>(std::trunc((ry ? -65536.0 : 65536.0) / ky));
    std::vector<T> out(static_cast<size_t>(dw * dh));
    int64_t y = sy0;
    // Positions grow by repeated addition of the truncated step, so the small cut in the step adds
    // up along the axis. Recomputing each position from the exact ratio could pick a different
    // source pixel.
    for (int32_t i = 0; i < dh; ++i, y += ty) {
        int64_t x = sx0;
        for (int32_t j = 0; j < dw; ++j, x += tx) {
            // The sign is tested before the shift result is used as an index; a position outside
            // the source gives a zero pixel instead of a read.
            const bool in = x >= 0 && y >= 0 && (x >> 16) < sw && (y >> 16) < sh;
            out[static_cast<size_t>(i * dw + j)] = in ? src[static_cast<size_t>((y >> 16) * sw + (x >> 16))] : T{0};
        }
    }
    return out;
}

}  // namespace

TEST(FastPaths, OrientedCopiesMatchPixelByPixelMoves) {
    // Besides the odd sizes, rows of whole vector steps and one row.
    auto sizes = oddSizes();
    sizes.insert(sizes.end(), {{64, 4}, {40, 1}, {17, 2}});
    forEachLevel([&] {
        for (const auto& [w, h] : sizes) {
            SCOPED_TRACE(testing::Message() << w << "x" << h);
            const auto src32 = randomValues<uint32_t>(static_cast<size_t>(w * h), 41);
            const auto src16 = randomValues<uint16_t>(static_cast<size_t>(w * h), 42);
            const auto src8 = randomValues<uint8_t>(static_cast<size_t>(w * h), 43);
            std::vector<uint8_t> want8(src8.size(), 0xEE), got8(src8.size(), 0xEE);
            // The three slots hold the mirrored, flipped and turned copies in that order, for
            // expected and actual images alike.
            std::vector<uint32_t> want32[3], got32[3];
            std::vector<uint16_t> want16[3], got16[3];
            for (int k = 0; k < 3; ++k) {
                // Both sides begin with the same marker. The expected image is then overwritten
                // completely, so a pixel that the routine leaves out keeps its marker and shows up
                // as a difference.
                want32[k] = got32[k] = std::vector<uint32_t>(src32.size(), 0xDEADBEEF);
                want16[k] = got16[k] = std::vector<uint16_t>(src16.size(), 0xBEEF);
            }
            for (int32_t y = 0; y < h; ++y) {
                for (int32_t x = 0; x < w; ++x) {
                    const size_t at = static_cast<size_t>(y * w + x);
                    const size_t mirrored = static_cast<size_t>(y * w + (w - 1 - x));
                    const size_t flipped = static_cast<size_t>((h - 1 - y) * w + x);
                    // For a 5 x 3 image and the target at x 1, y 0, the mirrored source index is
                    // 3, the flipped one 11 and the turned one 13.
                    const size_t rotated = static_cast<size_t>((h - 1 - y) * w + (w - 1 - x));
                    want32[0][at] = src32[mirrored];
                    want32[1][at] = src32[flipped];
                    want32[2][at] = src32[rotated];
                    want16[0][at] = src16[mirrored];
                    want16[1][at] = src16[flipped];
                    want16[2][at] = src16[rotated];
                    want8[at] = src8[rotated];
                }
            }
            const size_t b32 = byteSize(src32), b16 = byteSize(src16);
            // These routines take the width first and the height last, with each buffer followed
            // by its size in bytes.
            ASSERT_EQ(1, MirrorCopy32(w, got32[0].data(), b32, src32.data(), b32, h));
            ASSERT_EQ(1, FlipCopy32(w, got32[1].data(), b32, src32.data(), b32, h));
            ASSERT_EQ(1, Rotate180Copy32(w, got32[2].data(), b32, src32.data(), b32, h));
            ASSERT_EQ(1, MirrorCopy16(w, got16[0].data(), b16, src16.data(), b16, h));
            ASSERT_EQ(1, FlipCopy16(w, got16[1].data(), b16, src16.data(), b16, h));
            ASSERT_EQ(1, Rotate180Copy16(w, got16[2].data(), b16, src16.data(), b16, h));
            ASSERT_EQ(1, Rotate180Copy8(w, got8.data(), got8.size(), src8.data(), src8.size(), h));
            EXPECT_EQ(want8, got8) << "8-bit, turned";
            for (int k = 0; k < 3; ++k) {
                EXPECT_EQ(want32[k], got32[k]) << "32-bit, copy " << k;
                EXPECT_EQ(want16[k], got16[k]) << "16-bit, copy " << k;
            }
        }
    });
}

TEST(FastPaths, ResizeOrientMatchesTheFixedPointRule) {
    forEachLevel([] {
        // The targets range from a single pixel to 64 x 17, with the two sides scaled
        // independently, so one axis can shrink while the other grows.
        const std::vector<std::pair<int32_t, int32_t>> targets{{1, 1}, {4, 3}, {7, 5}, {17, 9}, {33, 2}, {64, 17}};
        for (const auto& [sw, sh] : oddSizes()) {
            for (const auto& [dw, dh] : targets) {
                // Codes 0 and 1 are both held to the unreversed reference, so they must give the
                // same pixels here.
                for (const int32_t code : {0, 1, 10, 11, 12}) {
                    SCOPED_TRACE(testing::Message() << sw << "x" << sh << " -> " << dw << "x" << dh << " code " << code);
                    const auto src32 = randomValues<uint32_t>(static_cast<size_t>(sw * sh), 10);
                    std::vector<uint32_t> dst32(static_cast<size_t>(dw * dh), 0xDEAD);
                    ASSERT_EQ(1, ResizeOrient32(dst32.data(), byteSize(dst32), dw, dh, src32.data(), byteSize(src32),
                                                sw, sh, code));
                    ASSERT_EQ(referenceResizeOrient(src32, sw, sh, dw, dh, code), dst32);
                    const auto src16 = randomValues<uint16_t>(static_cast<size_t>(sw * sh), 11);
                    std::vector<uint16_t> dst16(static_cast<size_t>(dw * dh), 0xDEAD);
                    ASSERT_EQ(1, ResizeOrient16(dst16.data(), byteSize(dst16), dw, dh, src16.data(), byteSize(src16),
                                                sw, sh, code));
                    ASSERT_EQ(referenceResizeOrient(src16, sw, sh, dw, dh, code), dst16);
                }
            }
            // Same size through the mirror, flip and rotate copies.
            for (const int32_t code : {0, 10, 11, 12}) {
                const auto src32 = randomValues<uint32_t>(static_cast<size_t>(sw * sh), 12);
                // With equal sizes the reference takes its exact-move branch, so the results must
                // be pure permutations of the source.
                std::vector<uint32_t> dst32(src32.size());
                ASSERT_EQ(1, ResizeOrient32(dst32.data(), byteSize(dst32), sw, sh, src32.data(), byteSize(src32), sw,
                                            sh, code));
                ASSERT_EQ(referenceResizeOrient(src32, sw, sh, sw, sh, code), dst32) << "code " << code;
                const auto src16 = randomValues<uint16_t>(static_cast<size_t>(sw * sh), 13);
                std::vector<uint16_t> dst16(src16.size());
                ASSERT_EQ(1, ResizeOrient16(dst16.data(), byteSize(dst16), sw, sh, src16.data(), byteSize(src16), sw,
                                            sh, code));
                ASSERT_EQ(referenceResizeOrient(src16, sw, sh, sw, sh, code), dst16) << "code " << code;
            }
        }
    });
}

TEST(FastPaths, NearestResizeMatchesTheRuleForEveryLayout) {
    struct Layout {
        int32_t channels, bytesPerChannel;
    };
    for (const Layout l : {Layout{1, 1}, Layout{3, 1}, Layout{4, 1}, Layout{1, 2}, Layout{3, 2}}) {
        const size_t px = static_cast<size_t>(l.channels * l.bytesPerChannel);
        for (const auto& [sw, sh] : oddSizes()) {
            // The second target is wider and taller than the source whatever its size, so
            // enlarging is covered for each source; 5 x 3 shrinks the larger ones.
            for (const auto& [dw, dh] : {std::pair{5, 3}, std::pair{2 * sw + 1, sh + 2}}) {
                SCOPED_TRACE(testing::Message() << l.channels << "x" << l.bytesPerChannel << " " << sw << "x" << sh
                                                << " -> " << dw << "x" << dh);
                // 8-bit rows get padding; 16-bit rows cannot have any.
                const size_t srcLine = sw * px + (l.bytesPerChannel == 1 ? 3 : 0);
                // Source and destination rows get different padding, 3 bytes and 1 byte, so using
                // one stride for both images gives wrong pixels.
                const size_t dstLine = dw * px + (l.bytesPerChannel == 1 ? 1 : 0);
                const auto src = randomValues<uint8_t>(srcLine * sh, 14);
                std::vector<uint8_t> dst(dstLine * dh, 0xAB);
                const IMAGE_BUFFER s{const_cast<uint8_t*>(src.data()), sw, sh, l.channels, l.bytesPerChannel,
                                     static_cast<int32_t>(srcLine), src.size()};
                const IMAGE_BUFFER d{dst.data(), dw, dh, l.channels, l.bytesPerChannel, static_cast<int32_t>(dstLine),
                                     dst.size()};
                // The copy carries the 0xAB marker, so the padding byte at the end of each 8-bit
                // row has to survive the resize.
                std::vector<uint8_t> want = dst;
                // The step is cut to a whole number. For 3 source and 5 target columns it is
                // 196608 / 5 = 39321, and the columns read are 0, 0, 1, 1, 2.
                const uint64_t stepX = (static_cast<uint64_t>(sw) * 65536) / static_cast<uint64_t>(dw);
                const uint64_t stepY = (static_cast<uint64_t>(sh) * 65536) / static_cast<uint64_t>(dh);
                for (int32_t y = 0; y < dh; ++y) {
                    for (int32_t x = 0; x < dw; ++x) {
                        // The position is the index times the step, not a running sum. Because the
                        // step is rounded down and x is below dw, the result stays below sw and
                        // needs no bounds check.
                        const size_t sx = static_cast<size_t>((static_cast<uint64_t>(x) * stepX) >> 16);
                        const size_t sy = static_cast<size_t>((static_cast<uint64_t>(y) * stepY) >> 16);
                        std::memcpy(&want[static_cast<size_t>(y) * dstLine + static_cast<size_t>(x) * px],
                                    &src[sy * srcLine + sx * px], px);
                    }
                }
                ASSERT_EQ(1, ResizeNearest(&d, &s));
                ASSERT_EQ(want, dst);
            }
        }
    }
}

TEST(FastPaths, HistogramMatchesPlainCounting) {
    for (const auto& [w, h] : oddSizes()) {
        for (const int32_t step : {1, 2, 3}) {
            SCOPED_TRACE(testing::Message() << w << "x" << h << " step " << step);
            // The count is divided as an integer: a 3 x 1 image with step 2 gives 3 / 4 = 0, which
            // would also be a zero divisor in the scaling below.
            if (static_cast<int64_t>(w) * h / (step * step) == 0) {
                continue;  // refused: covered by the refusal cases
            }
            const auto image = randomValues<uint32_t>(static_cast<size_t>(w * h), 15);
            std::array<uint32_t, 256> wantR{}, wantG{}, wantB{};
            for (int32_t y = 0; y < h; y += step) {
                for (int32_t x = 0; x < w; x += step) {
                    const uint32_t px = image[static_cast<size_t>(y * w + x)];
                    // Blue is the low byte, green the next and red the third; the top byte is not
                    // counted.
                    ++wantB[px & 0xFF];
                    ++wantG[(px >> 8) & 0xFF];
                    ++wantR[(px >> 16) & 0xFF];
                }
            }
            if (step != 1) {
                const int64_t n = static_cast<int64_t>(w) * h;
                // Sampled counts are scaled up to the full image by pixels / (pixels / step^2),
                // the inner division cut to an integer. For 5 x 3 and step 2 that is 15 / 3 = 5,
                // although six pixels are visited, so the scaled counts can add up to more than
                // the image holds.
                const long double factor = static_cast<long double>(n) / static_cast<long double>(n / (step * step));
                for (auto* hist : {&wantR, &wantG, &wantB}) {
                    for (auto& c : *hist) {
                        // The product is cut, not rounded, and each bin is scaled on its own.
                        c = static_cast<uint32_t>(std::truncl(c * factor));
                    }
                }
            }
            std::array<uint32_t, 256> r{}, g{}, b{};
            // The presets are not valid bin numbers, so a peak that was never written cannot match
            // the expected one.
            int32_t pr = -9, pg = -9, pb = -9, first = -9, last = -9;
            ASSERT_EQ(1, HistogramRGB32(r.data(), &pr, g.data(), &pg, b.data(), &pb, &first, &last, w, h, 32,
                                        reinterpret_cast<const uint8_t*>(image.data()), byteSize(image), step, step));
            EXPECT_EQ(wantR, r);
            EXPECT_EQ(wantG, g);
            EXPECT_EQ(wantB, b);
            // max_element returns the first of equal maxima, so on a tie the lowest bin has to be
            // reported as the peak.
            EXPECT_EQ(static_cast<int32_t>(std::max_element(wantR.begin(), wantR.end()) - wantR.begin()), pr);
        }
    }
}

TEST(FastPaths, ToneTablesMatchPlainLookups) {
    // Table values use all sixteen bits: the routines must keep them inside their fields.
    const auto lutR = randomValues<uint8_t>(256, 17), lutG = randomValues<uint8_t>(256, 18),
               lutB = randomValues<uint8_t>(256, 19);
    const auto lut0 = randomValues<uint16_t>(1024, 20), lut1 = randomValues<uint16_t>(1024, 21),
               lut2 = randomValues<uint16_t>(1024, 22), lut12 = randomValues<uint16_t>(4096, 23);
    // Besides the odd sizes, whole vector steps with no tail, and frames large enough for the
    // 32-bit colour table's pair look-ups.
    auto sizes = oddSizes();
    sizes.insert(sizes.end(), {{16, 1}, {64, 2}, {257, 131}});
    forEachLevel([&] {
        for (const auto& [w, h] : sizes) {
            SCOPED_TRACE(testing::Message() << w << "x" << h);
            const auto image = randomValues<uint32_t>(static_cast<size_t>(w * h), 16);
            const auto image16 = randomValues<uint16_t>(static_cast<size_t>(w * h), 24);
            auto want = image, want30 = image;
            auto want16 = image16;
            for (size_t i = 0; i < image.size(); ++i) {
                const uint32_t px = image[i];
                want[i] = toneRgb32Pixel(px, lutR.data(), lutG.data(), lutB.data());
                // Three 10-bit fields, lowest first, each with its own table. Masking the table
                // value keeps it from spilling into the next field, and the two top bits of the
                // pixel come out as 0.
                want30[i] = (lut0[px & 0x3FF] & 0x3FFu) | (lut1[(px >> 10) & 0x3FF] & 0x3FFu) << 10 |
                            (lut2[(px >> 20) & 0x3FF] & 0x3FFu) << 20;
                const uint16_t v = image16[i];
                // The upper twelve bits select the entry and the low four pass through. With v =
                // 0x1235 and 0xF678 at entry 0x123, the mask leaves 0x678 and the result is
                // 0x6785.
                want16[i] = static_cast<uint16_t>((lut12[v >> 4] & 0xFFFu) << 4 | (v & 0xFu));
            }
            auto got = image, got30 = image;
            auto got16 = image16;
            // The tables are applied in place, so the routine works on a copy and the original
            // stays available for the expected values.
            ASSERT_EQ(1, ApplyLUTRGB32(got.data(), byteSize(got), w, h, lutR.data(), lutG.data(), lutB.data()));
            ASSERT_EQ(1, ApplyLUT30(got30.data(), byteSize(got30), w, h, lut0.data(), lut1.data(), lut2.data()));
            ASSERT_EQ(1, ApplyLUT16(got16.data(), byteSize(got16), w, h, lut12.data()));
            ASSERT_EQ(want, got);
            ASSERT_EQ(want30, got30);
            ASSERT_EQ(want16, got16);
        }
    });
}

TEST(FastPaths, LargeColourFramesFollowTablesChangedBetweenCalls) {
    // Large frames look blue and green up in a table of pairs kept from call to call; a table
    // changed in place, or a different one, must be seen by the next call.
    constexpr int32_t w = 300, h = 200;
    auto lutR = randomValues<uint8_t>(256, 41), lutG = randomValues<uint8_t>(256, 42),
         lutB = randomValues<uint8_t>(256, 43);
    const auto image = randomValues<uint32_t>(static_cast<size_t>(w * h), 44);
    // Green and blue tables are parameters so that the calls below can exchange them, while red is
    // taken from the enclosing scope. Each call starts from the same unchanged image, which leaves
    // the tables as the only thing that differs.
    const auto expect = [&](const std::vector<uint8_t>& g, const std::vector<uint8_t>& b) {
        auto want = image;
        for (uint32_t& px : want) {
            px = toneRgb32Pixel(px, lutR.data(), g.data(), b.data());
        }
        auto got = image;
        EXPECT_EQ(1, ApplyLUTRGB32(got.data(), byteSize(got), w, h, lutR.data(), g.data(), b.data()));
        EXPECT_EQ(want, got);
    };
    forEachLevel([&] {
        expect(lutG, lutB);
        // The table keeps its address and changes one entry, so a cache that compares only
        // pointers would go on using the old pairs. The change is not undone between vector
        // levels; the XOR alters the entry again on each pass.
        lutG[7] ^= 0x5A;
        expect(lutG, lutB);
        // Now blue alone changes, so checking just the green table for changes is not enough
        // either.
        lutB[200] ^= 0x81;
        expect(lutG, lutB);
        const auto otherB = randomValues<uint8_t>(256, 45);
        expect(lutG, otherB);
        // Both tables are already known from earlier calls, but a pair table built for the
        // opposite roles gives wrong colours.
        expect(lutB, lutG);  // the same two tables in the other roles
    });
}

TEST(FastPaths, ColourToneTableMapsEveryValueAtEveryPlaceOfAVectorStep) {
    // Runs of one row in which each channel takes every byte value at every place of a 64-pixel
    // span (a multiple of every kernel's step), started at each of the first eight pixels of a
    // buffer and cut at 1, 31-33, 63-65 and 97 pixels and at one run through all 256 spans; the
    // pixels around the run stay as they were. The shuffle kernel runs only where the processor
    // has AVX2, so the test says when it could not reach it.
    if (imaging::supportedSimdLevel() < imaging::SimdLevel::Avx2 || imaging::startSimdLevel() < imaging::SimdLevel::Avx2) {
        // This only records a note in the test report; the test still runs at the levels that are
        // available.
        RecordProperty("avx2_kernel", "not reached: the processor or ZEPH_SIMD is below AVX2");
    }
    const auto lutR = randomValues<uint8_t>(256, 51), lutG = randomValues<uint8_t>(256, 52),
               lutB = randomValues<uint8_t>(256, 53);
    constexpr size_t kSteps = 256 * 64;
    // The longest run starts at 7 and has kSteps + 8 pixels, which still leaves 57 pixels behind
    // it to show an overrun.
    std::vector<uint32_t> image(kSteps + 8 + 64);
    for (size_t i = 0; i < image.size(); ++i) {
        const auto step = static_cast<uint32_t>(i / 64), at = static_cast<uint32_t>(i);
        // At a fixed place in the span, moving to the next span raises blue by 64 + 1 = 65, green
        // by 67 and red by 69, modulo 256. These steps are odd, so 256 spans run through all 256
        // byte values without repeating one. Changing the span length or the factors must keep the
        // sums odd, or values go missing.
        image[i] = ((at + step) & 0xFF) | ((at + 3 * step + 85) & 0xFF) << 8 | ((at + 5 * step + 170) & 0xFF) << 16 |
                   (at * 7 & 0xFF) << 24;
    }
    forEachLevel([&] {
        // Each start moves the first pixel by 4 bytes, so eight starts cover every pixel position
        // within 32 bytes.
        for (const size_t start : {0, 1, 2, 3, 4, 5, 6, 7}) {
            for (const size_t count : {size_t{1}, size_t{31}, size_t{32}, size_t{33}, size_t{63}, size_t{64},
                                       size_t{65}, size_t{97}, kSteps + 1 + start}) {
                SCOPED_TRACE(testing::Message() << "start " << start << ", " << count << " pixels");
                auto want = image;
                // Only the run is mapped in the expected image; the pixels before and after it
                // keep their original values.
                for (size_t i = start; i < start + count; ++i) {
                    want[i] = toneRgb32Pixel(want[i], lutR.data(), lutG.data(), lutB.data());
                }
                auto got = image;
                // The routine is told of a single row of count pixels and exactly that many bytes,
                // so anything it changes outside them is a mismatch.
                ASSERT_EQ(1, ApplyLUTRGB32(got.data() + start, count * 4, static_cast<int32_t>(count), 1, lutR.data(),
                                           lutG.data(), lutB.data()));
                ASSERT_EQ(want, got);
            }
        }
    });
}

TEST(FastPaths, Large16BitFramesFollowTablesChangedBetweenCalls) {
    // Large 16-bit frames look each pixel up whole in a table made from the twelve-bit one and kept
    // from call to call; a table changed in place, or a different one, must be seen by the next call.
    constexpr int32_t w = 300, h = 230;
    // Twelve index bits need 4096 entries; the low four bits of a pixel do not take part in the
    // lookup.
    auto lut = randomValues<uint16_t>(4096, 46);
    const auto image = randomValues<uint16_t>(static_cast<size_t>(w * h), 47);
    // Compares one call with the plain lookup on a fresh copy of the image, so the result may
    // depend only on the table passed in, not on earlier calls.
    const auto expect = [&](const std::vector<uint16_t>& table) {
        auto want = image;
        for (uint16_t& v : want) {
            v = static_cast<uint16_t>((table[v >> 4] & 0xFFFu) << 4 | (v & 0xFu));
        }
        auto got = image;
        EXPECT_EQ(1, ApplyLUT16(got.data(), byteSize(got), w, h, table.data()));
        EXPECT_EQ(want, got);
    };
    forEachLevel([&] {
        expect(lut);
        // The first and the last entry are changed in turn, so a comparison that skips either end
        // of the table is caught. Both flipped bits lie inside the 0xFFF mask and therefore alter
        // the output for pixels that use the entry.
        lut[0] ^= 0x001;
        expect(lut);
        lut[4095] ^= 0x800;
        expect(lut);
        // This table is a temporary that ends with the statement, so a routine that keeps table
        // data between calls needs its own copy and not the pointer.
        expect(randomValues<uint16_t>(4096, 48));
    });
}

TEST(FastPaths, VectorPathsStayInsideTheirBuffers) {
    // Each routine runs on buffers that end (or start) against an inaccessible page: a read or write
    // one byte outside faults. Sizes are multiples of 4 bytes so 32-bit buffers keep their alignment.
    using Guard = GuardedBuffer::Guard;
    // The 16-bit table has 4096 entries for the twelve-bit lookup; the 30-bit one indexes only the
    // first 1024 of it.
    const auto lut8 = randomValues<uint8_t>(256, 25);
    const auto lut16 = randomValues<uint16_t>(4096, 26);
    forEachLevel([&] {
        for (const auto& [w, h] : oddSizes()) {
            // One pass puts the inaccessible page behind the buffers and the other in front of
            // them, because reversed walks can overstep at the start as easily as at the end.
            for (const Guard guard : {Guard::After, Guard::Before}) {
                SCOPED_TRACE(testing::Message() << w << "x" << h << (guard == Guard::After ? " after" : " before"));
                const size_t n = static_cast<size_t>(w) * static_cast<size_t>(h);
                const size_t bytes24 = static_cast<size_t>(Rgb24RowBytes(w)) * static_cast<size_t>(h);
                // An odd pixel count leaves 2 bytes over, so the size is filled up to a multiple
                // of 4: 15 pixels take 30 + 2 = 32 bytes.
                GuardedBuffer src16(n * 2 + (n % 2) * 2, guard), dst16(n * 2 + (n % 2) * 2, guard);
                GuardedBuffer p32(n * 4, guard), q32(n * 4, guard), p24(bytes24, guard), p48(n * 6 + (n % 2) * 2, guard);
                ASSERT_TRUE(src16.ok() && dst16.ok() && p32.ok() && q32.ok() && p24.ok() && p48.ok());
                src16.fill(1);
                p32.fill(2);
                p24.fill(3);
                p48.fill(4);
                // The 16-bit images are placed so that their last byte touches the guard.
                uint16_t* s16 = src16.as<uint16_t>() + (guard == Guard::After ? n % 2 : 0);
                // With an odd count and the guard behind, the image starts one sample in, so that
                // the spare sample lies in front and the last pixel touches the page. With the
                // guard in front, the image starts at the buffer's first byte instead.
                uint16_t* d16 = dst16.as<uint16_t>() + (guard == Guard::After ? n % 2 : 0);
                uint16_t* s48 = p48.as<uint16_t>() + (guard == Guard::After ? n % 2 : 0);
                for (const int32_t code : {10, 11, 12}) {
                    // The in-place calls come first in each round; the copies that follow read the
                    // same buffers as their source.
                    EXPECT_EQ(1, OrientInPlace32(p32.as<uint32_t>(), n * 4, w, h, code));
                    EXPECT_EQ(1, OrientInPlace24(p24.data(), bytes24, w, h, code));
                    EXPECT_EQ(1, OrientInPlace48(s48, n * 6, w, h, code));
                    EXPECT_EQ(1, ResizeOrient32(q32.as<uint32_t>(), n * 4, w, h, p32.as<uint32_t>(), n * 4, w, h, code));
                    EXPECT_EQ(1, ResizeOrient16(d16, n * 2, w, h, s16, n * 2, w, h, code));
                }
                // Downscaled into the guarded destination's first part, reading the whole source.
                const int32_t dw = (w + 1) / 2, dh = (h + 1) / 2;
                // The destination size given is the whole buffer, more than the smaller image
                // needs. Code 12 starts from the far corner of the source, right at the guarded
                // end.
                EXPECT_EQ(1, ResizeOrient16(d16, n * 2, dw, dh, s16, n * 2, w, h, 12));
                // Same size and no reversal: a straight copy that has to stop exactly at the last
                // sample.
                EXPECT_EQ(1, ResizeOrient16(d16, n * 2, w, h, s16, n * 2, w, h, 1));
                const IMAGE_BUFFER gs{s16, w, h, 1, 2, w * 2, n * 2};
                const IMAGE_BUFFER gd{d16, w, h, 1, 2, w * 2, n * 2};
                EXPECT_EQ(1, ResizeNearest(&gd, &gs));
                const IMAGE_BUFFER ws{p32.data(), w, h, 4, 1, w * 4, n * 4};
                const IMAGE_BUFFER wd{q32.data(), w, h, 4, 1, w * 4, n * 4};
                EXPECT_EQ(1, ResizeNearest(&wd, &ws));
                EXPECT_EQ(1, RegionOperation32(q32.as<uint32_t>(), n * 4, w, 0, 0, p32.as<uint32_t>(), n * 4, w, 0, 0,
                                               w, h, REGION_OP_AVERAGE, 0));
                // The grey samples are the first n bytes of the destination itself, so reading and
                // writing both take place against the guard in one call.
                EXPECT_EQ(1, ExpandGray8ToRGB32(q32.as<uint32_t>(), n * 4, q32.data(), n, w, h));
                EXPECT_EQ(1, ApplyLUTRGB32(p32.as<uint32_t>(), n * 4, w, h, lut8.data(), lut8.data(), lut8.data()));
                EXPECT_EQ(1, ApplyLUT30(p32.as<uint32_t>(), n * 4, w, h, lut16.data(), lut16.data(), lut16.data()));
                EXPECT_EQ(1, ApplyLUT16(s16, n * 2, w, h, lut16.data()));
                // 24-bit rows whose last pixel ends the buffer, without its padding.
                const size_t tight24 = static_cast<size_t>(Rgb24RowBytes(w)) * static_cast<size_t>(h - 1) +
                                       static_cast<size_t>(w) * 3;
                GuardedBuffer d24(tight24, guard);
                ASSERT_TRUE(d24.ok());
                EXPECT_EQ(1, RegionOperation32To24(d24.data(), tight24, w, 0, 0, p32.as<uint32_t>(), n * 4, w, 0, 0,
                                                   w, h, REGION_OP_COPY, 0));
            }
        }
    });
}

TEST(FastPaths, SixteenBitRunningMeansMatchTheFloatingPointRule) {
    // Rounds halves up and caps the mean at 65535. For a shifted sample of 100, an old value of 50
    // and n = 3 it is floor(200 / 3 + 0.5) = 67. Using 1.0 keeps the arithmetic in double, so
    // large shifted samples cannot overflow.
    const auto floorMean = [](double shifted, uint16_t d, int32_t n) {
        const double mean = std::floor((shifted + d * (n - 1.0)) / n + 0.5);
        return static_cast<uint16_t>(std::min(mean, 65535.0));
    };
    const int32_t w = 33, h = 5;
    // Three samples per pixel are needed for the 48-bit destination. The 12-bit operation uses the
    // same data as one sample per pixel and so fills only the first third.
    const auto dst0 = randomValues<uint16_t>(static_cast<size_t>(w * h) * 3, 30);
    const auto src12 = randomValues<uint16_t>(static_cast<size_t>(w * h), 31);
    const auto src30 = randomValues<uint32_t>(static_cast<size_t>(w * h), 32);
    // With n = 1 the old value has weight 0 and the shifted sample is the result; 1000 leaves the
    // new sample almost without influence and tests the rounding.
    for (const int32_t n : {1, 2, 3, 7, 1000}) {
        // Shift 9 takes 4095 to 2096640, far beyond 16 bits, so the cap comes into play. With
        // shift 4 the 12-bit samples, and with shift 6 the 10-bit ones, still fit.
        for (const int32_t shift : {0, 4, 6, 9}) {
            SCOPED_TRACE(testing::Message() << "n " << n << " shift " << shift);
            auto d12 = dst0;
            ASSERT_EQ(1, RegionOperation12To16(d12.data(), byteSize(d12), w, 0, 0, src12.data(), byteSize(src12), w, 0,
                                               0, w, h, REGION_OP_RUNNING_MEAN_SHIFT, shift, n));
            auto d48 = dst0;
            ASSERT_EQ(1, RegionOperation30To48(d48.data(), byteSize(d48), w, 0, 0, src30.data(), byteSize(src30), w, 0,
                                               0, w, h, REGION_OP_RUNNING_MEAN_SHIFT, shift, n));
            for (size_t i = 0; i < static_cast<size_t>(w * h); ++i) {
                // The random source words use all sixteen bits, so the mask shows that the top
                // four have to be ignored before the shift.
                ASSERT_EQ(floorMean(static_cast<double>((src12[i] & 0xFFFu) << shift), dst0[i], n), d12[i]) << i;
                for (unsigned c = 0; c < 3; ++c) {
                    // The lowest field belongs to the first sample of the pixel, and the two bits
                    // above the third field are ignored.
                    const uint32_t field = (src30[i] >> (10 * c)) & 0x3FF;
                    ASSERT_EQ(floorMean(static_cast<double>(field << shift), dst0[3 * i + c], n), d48[3 * i + c]) << i;
                }
            }
        }
    }
}
