/*
 * Checks how CTestPattern draws frames from bitmap and AVI files: sampling, zoom window, capture
 * in parts, movie playback and the fall-back picture. The fixture writes small files with
 * predictable contents into a temporary folder, and the tests render them by path and compare the
 * frame with values worked out from the stored bytes. An object carries state from call to call,
 * namely the loaded picture, the part counter and the movie frame number, so the order of the
 * calls is part of what many tests check. Tests of a single draw take a new object to begin from a
 * known state.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "board/sim/test_pattern.h"
#include "media/bmp_file.h"
#include "media/tests/avi_test_builder.h"
#include "platform/tests/support/test_env.h"
#include "imaging/tests/imaging_test_support.h"

namespace {

using media::BITMAPINFOHEADER;

// Members follow the order of the bytes in a four-byte frame, so a frame pixel can be compared and
// printed as one value.
struct Pixel {
    uint8_t b, g, r, fourth;
    bool operator==(const Pixel&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Pixel& p) {
    // The int{} conversions make the stream print numbers; a uint8_t would come out as a
    // character.
    return out << "(" << int{p.b} << "," << int{p.g} << "," << int{p.r} << "," << int{p.fourth} << ")";
}

class FilePattern : public ::testing::Test {
protected:
    // Runs before each test, so files of the same name in different tests are written to the
    // folder made for that test.
    void SetUp() override { folder_ = testenv::makeTempFolder("pattern"); }

    // A 24-bit bitmap whose stored pixel (x, y) is blue x, green y, red 0x55.
    std::string bitmap(const std::string& name, int32_t width, int32_t height) {
        BITMAPINFOHEADER info{};
        info.biSize = 40;
        info.biWidth = width;
        info.biHeight = height;
        info.biPlanes = 1;
        info.biBitCount = 24;
        // Rows are padded to a multiple of four bytes: 5 pixels of 3 bytes take 16, not 15.
        const uint32_t stride = media::dibRowBytes(width, 24);
        // The 0xEE fill stays only in the row padding, where a reader that steps through the rows
        // wrongly would pick it up.
        std::vector<uint8_t> pixels(size_t{stride} * height, 0xEE);
        for (int32_t y = 0; y < height; ++y) {
            for (int32_t x = 0; x < width; ++x) {
                uint8_t* p = &pixels[y * stride + x * 3];
                p[0] = static_cast<uint8_t>(x);
                p[1] = static_cast<uint8_t>(y);
                p[2] = 0x55;
            }
        }
        const std::string path = folder_ + "/" + name;
        std::string error;
        EXPECT_TRUE(media::writeBmpFile(path, info, nullptr, 0, pixels.data(), pixels.size(), error))
            << error;
        return path;
    }

    // A bitmap of `bits` bits per pixel whose stored byte i, padding included, is i × step + first
    // (with an all-black palette at 8 bits); gives back the stored bytes.
    std::vector<uint8_t> storedBytesBitmap(const std::string& path, int32_t width, int32_t height, uint16_t bits,
                                           uint8_t step, uint8_t first) {
        BITMAPINFOHEADER info{};
        info.biSize = 40;
        info.biWidth = width;
        info.biHeight = height;
        info.biPlanes = 1;
        info.biBitCount = bits;
        std::vector<uint8_t> stored(size_t{media::dibRowBytes(width, bits)} * height);
        // The arithmetic wraps at 256. With an odd step, such as the 7, 11 and 13 used here, 256
        // successive bytes are all different, so a sample taken from a neighbouring position does
        // not match by chance.
        for (size_t i = 0; i < stored.size(); ++i) stored[i] = static_cast<uint8_t>(i * step + first);
        // Zeroed entries expose a palette lookup: it would give 0 for whatever index, while the
        // tests expect the index byte itself.
        const std::vector<media::RGBQUAD> palette(256);
        std::string error;
        EXPECT_TRUE(media::writeBmpFile(path, info, palette.data(), bits == 8 ? 256 : 0, stored.data(),
                                           stored.size(), error))
            << error;
        return stored;
    }

    std::string save(const std::string& name, const std::vector<uint8_t>& bytes) {
        const std::string path = folder_ + "/" + name;
        // The stream is a temporary, destroyed at the end of this statement, so the file is
        // written out and closed before the path is returned. An existing file of that name is
        // replaced.
        std::ofstream(path, std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return path;
    }

    static std::vector<uint8_t> readAll(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    // An 8-bit movie of `frames` frames; every pixel of frame n holds n × 3 + 1.
    std::string greyMovie(const std::string& name, uint32_t frames, int32_t width = 4,
                          int32_t height = 2) {
        avitest::Movie m;
        m.width = width;
        m.height = height;
        m.bits = 8;
        for (int i = 0; i < 256; ++i) {
            // Entry i is grey level i, so a pixel's index and its grey value are the same number.
            const auto v = static_cast<uint8_t>(i);
            m.palette.push_back({v, v, v, 0});
        }
        for (uint32_t n = 0; n < frames; ++n) {
            // The value names the frame: (value - 1) / 3 gives n back. This holds up to n = 84,
            // since frame 85 would wrap to 0.
            m.frames.emplace_back(avitest::frameSize(m), static_cast<uint8_t>(n * 3 + 1));
        }
        return save(name, avitest::build(m));
    }

    static Pixel at(const std::vector<uint8_t>& frame, int32_t width, int32_t x, int32_t y) {
        // Only for frames of four bytes per pixel; width is the width of the frame, not of the
        // picture it was drawn from.
        const uint8_t* p = &frame[(y * width + x) * 4];
        return {p[0], p[1], p[2], p[3]};
    }

    std::string folder_;
};

TEST_F(FilePattern, BitmapFillsTheFrameInStoredRowOrder) {
    const std::string path = bitmap("cells.bmp", 8, 4);
    CTestPattern pattern(0);
    std::vector<uint8_t> frame(8 * 4 * 4);
    ASSERT_EQ(pattern.RenderFile(path.c_str(), frame.data(), frame.size(), 8, 4, 0, 0, 1, 1),
              TestPatternResult::Drawn)
        << pattern.LastFileError();
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 8; ++x) {
            // The frame's first row is the first row stored in the file; no flip takes place for a
            // positive height. The fourth byte is 0 for a draw in one part.
            EXPECT_EQ(at(frame, 8, x, y), (Pixel{uint8_t(x), uint8_t(y), 0x55, 0})) << x << "," << y;
        }
    }

    // Scaled up twice: every source pixel covers two by two frame pixels.
    std::vector<uint8_t> large(16 * 8 * 4);
    pattern.RenderFile(path.c_str(), large.data(), large.size(), 16, 8, 0, 0, 1, 1);
    EXPECT_EQ(at(large, 16, 15, 7), (Pixel{7, 3, 0x55, 0}));
    // Column 5 * 8 / 16 = 2 and row 2 * 4 / 8 = 1, both rounded down.
    EXPECT_EQ(at(large, 16, 5, 2), (Pixel{2, 1, 0x55, 0}));

    // One byte per pixel takes the first byte of each source pixel.
    CTestPattern mono(1);
    std::vector<uint8_t> grey(8 * 4);
    ASSERT_EQ(mono.RenderFile(path.c_str(), grey.data(), grey.size(), 8, 4, 0, 0, 1, 1),
              TestPatternResult::Drawn);
    // The pixel at column 6 of row 3, whose first stored byte is its blue value, 6.
    EXPECT_EQ(grey[3 * 8 + 6], 6);
}

// Every depth, unscaled and scaled, at both frame depths: frame pixel (x, y) takes the stored
// bytes of source pixel (⌊x·W / width⌋, ⌊y·H / height⌋); at four bytes the first three are
// copied (whatever follows a narrow pixel) and the fourth is set.
TEST_F(FilePattern, EveryDepthSamplesTheStoredBytes) {
    // A narrow picture, and one whose rows span several vector steps; once per vector level.
    for (const int32_t width : {7, 71}) {
        const int32_t height = 3;
        for (uint16_t bits : {8, 16, 24, 32}) {
            const uint32_t stride = media::dibRowBytes(width, bits);
            const std::string path = folder_ + "/depth" + std::to_string(bits) + "w" + std::to_string(width) + ".bmp";
            std::vector<uint8_t> stored = storedBytesBitmap(path, width, height, bits, 11, 3);
            // Needed at 8 bits, where a four-byte draw copies two bytes beyond the pixel. At width
            // 7 the last pixel is byte 22 of 24, so its third byte would be number 24, one past
            // the stored data.
            stored.resize(stored.size() + 4, 0);  // what lies past the last pixel reads as zero

            const size_t pixelBytes = bits / 8;
            imagingtest::forEachLevel([&] {
                for (int32_t bytesPerPixel : {1, 4}) {
                    // Unscaled, doubled in both directions, and reduced to 5x2.
                    for (const auto& size : {std::pair{width, 3}, std::pair{2 * width, 6}, std::pair{5, 2}}) {
                        const auto [frameWidth, frameHeight] = size;
                        SCOPED_TRACE(testing::Message() << bits << " bits into " << frameWidth << "x"
                                                        << frameHeight << "x" << bytesPerPixel);
                        // A new object for each size, so that no picture or counter from an
                        // earlier draw can affect the result.
                        CTestPattern pattern(bytesPerPixel == 1);
                        std::vector<uint8_t> frame(static_cast<size_t>(frameWidth * frameHeight * bytesPerPixel));
                        ASSERT_EQ(pattern.RenderFile(path.c_str(), frame.data(), frame.size(), frameWidth,
                                                     frameHeight, 0, 0, 1, 1),
                                  TestPatternResult::Drawn)
                            << pattern.LastFileError();
                        for (int32_t y = 0; y < frameHeight; ++y) {
                            for (int32_t x = 0; x < frameWidth; ++x) {
                                // Multiplying before dividing keeps the rounding down exact: from
                                // width 71 to 5, x = 4 takes column 284 / 5 = 56. The row offset
                                // uses the padded stride.
                                const size_t from = (y * height / frameHeight) * stride +
                                                    (x * width / frameWidth) * pixelBytes;
                                const uint8_t* got = &frame[(y * frameWidth + x) * bytesPerPixel];
                                ASSERT_EQ(got[0], stored[from]) << x << "," << y;
                                if (bytesPerPixel == 4) {
                                    ASSERT_EQ(got[1], stored[from + 1]) << x << "," << y;
                                    ASSERT_EQ(got[2], stored[from + 2]) << x << "," << y;
                                    ASSERT_EQ(got[3], 0) << x << "," << y;
                                }
                            }
                        }
                    }
                }
            });
        }
    }
}

// Frames large enough to be drawn in bands of rows on the band workers sample every row as one pass
// would, also where a band starts inside a run of repeated rows (a small picture scaled up).
TEST_F(FilePattern, LargeFramesDrawnInBandsSampleEveryRow) {
    const int32_t width = 301, height = 97;
    const std::string path = folder_ + "/bands.bmp";
    const std::vector<uint8_t> stored = storedBytesBitmap(path, width, height, 24, 7, 5);
    const uint32_t stride = media::dibRowBytes(width, 24);
    for (int32_t bytesPerPixel : {1, 4}) {
        // The first size repeats a source row 10 or 11 times (1024 / 97), the second 20 or 21
        // times (1999 / 97), so a band can begin in the middle of a run. The second keeps the
        // picture's width, which leaves the columns unscaled.
        for (const auto& [frameWidth, frameHeight] : {std::pair{1360, 1024}, std::pair{width, 1999}}) {
            SCOPED_TRACE(testing::Message() << frameWidth << "x" << frameHeight << "x" << bytesPerPixel);
            CTestPattern pattern(bytesPerPixel == 1);
            // The detour through uint32_t is there because size_t{} does not accept an int
            // variable: braces forbid the narrowing. A row that no band draws would keep the 0xA5
            // fill.
            std::vector<uint8_t> frame(size_t{static_cast<uint32_t>(frameWidth * frameHeight * bytesPerPixel)}, 0xA5);
            ASSERT_EQ(pattern.RenderFile(path.c_str(), frame.data(), frame.size(), frameWidth, frameHeight, 0, 0, 1, 1),
                      TestPatternResult::Drawn)
                << pattern.LastFileError();
            for (int32_t y = 0; y < frameHeight; ++y) {
                for (int32_t x = 0; x < frameWidth; ++x) {
                    const size_t from = size_t{static_cast<uint32_t>(y * height / frameHeight)} * stride +
                                        size_t{static_cast<uint32_t>(x * width / frameWidth)} * 3;
                    const uint8_t* got = &frame[(size_t{static_cast<uint32_t>(y)} * frameWidth + x) * bytesPerPixel];
                    ASSERT_EQ(got[0], stored[from]) << x << "," << y;
                    if (bytesPerPixel == 4) {
                        ASSERT_EQ(got[1], stored[from + 1]) << x << "," << y;
                        ASSERT_EQ(got[2], stored[from + 2]) << x << "," << y;
                        ASSERT_EQ(got[3], 0) << x << "," << y;
                    }
                }
            }
        }
    }
}

// One-byte frames of a bitmap are the first bytes of the four-byte frames drawn from it with the
// same window and tiling, whatever the depth, zoom, part or order of pictures: two pictures of
// one size but different contents are drawn in turn, and the one-byte object sees each afresh.
TEST_F(FilePattern, OneByteFramesAreTheFirstBytesOfFourByteFrames) {
    // One call's frame size and window. Entries run in order on the same two objects, so
    // neighbouring entries with equal settings step through the parts of one capture.
    struct Draw {
        int32_t width, height;
        double zoomX, zoomY;
        int32_t zoomFactor, parts;
    };
    const Draw draws[] = {
        {37, 5, 0, 0, 1, 1},       // unscaled
        {80, 11, 0, 0, 1, 1},      // scaled up
        {13, 3, 0, 0, 1, 1},       // scaled down
        {9, 2, 0.3, 0.5, 3, 1},    // zoom window
        {12, 4, 0, 0, 1, 3},       // three parts, one call each
        {12, 4, 0, 0, 1, 3},
        {12, 4, 0, 0, 1, 3},
        {6, 2, 0, 0, 1, 6},        // six parts, two of them
        {6, 2, 0, 0, 1, 6},
        {3, 2, 0.99, 0.99, 37, 3},  // a one-pixel window cut in three: its last part lies past the window
        {3, 2, 0.99, 0.99, 37, 3},
        {3, 2, 0.99, 0.99, 37, 3},
    };
    for (const uint16_t bits : {16, 24, 32}) {
        const int32_t width = 37, height = 5;
        std::string paths[2];
        for (int picture = 0; picture < 2; ++picture) {
            paths[picture] = folder_ + "/p" + std::to_string(picture) + "d" + std::to_string(bits) + ".bmp";
            // The steps 13 and 7 give the two pictures different bytes at the same size, so
            // drawing from the wrong one shows up.
            storedBytesBitmap(paths[picture], width, height, bits, picture ? 13 : 7, 1);
        }
        imagingtest::forEachLevel([&] {
            // Both objects live through the whole sequence and get the same calls, which keeps
            // their part counters level. Making them anew for each entry would only ever test part
            // 0.
            CTestPattern grey(1), colour(0);
            // Going back to picture 0 checks that nothing kept from picture 1 is used for it.
            for (const int picture : {0, 1, 0}) {
                const char* path = paths[picture].c_str();
                for (const Draw& d : draws) {
                    SCOPED_TRACE(testing::Message() << bits << " bits, picture " << picture << ", " << d.width << "x"
                                                    << d.height << " zoom " << d.zoomFactor << " parts " << d.parts);
                    // The fills differ on purpose: a pixel that neither call draws compares 0xA5
                    // with 0 and fails.
                    std::vector<uint8_t> one(static_cast<size_t>(d.width * d.height), 0xA5);
                    std::vector<uint8_t> four(one.size() * 4);
                    ASSERT_EQ(grey.RenderFile(path, one.data(), one.size(), d.width, d.height, d.zoomX, d.zoomY,
                                              d.zoomFactor, d.parts),
                              TestPatternResult::Drawn);
                    ASSERT_EQ(colour.RenderFile(path, four.data(), four.size(), d.width, d.height, d.zoomX, d.zoomY,
                                                d.zoomFactor, d.parts),
                              TestPatternResult::Drawn);
                    for (size_t i = 0; i < one.size(); ++i) ASSERT_EQ(one[i], four[4 * i]) << "pixel " << i;
                }
                // A four-byte draw of the same object in between is drawn from the whole picture.
                std::vector<uint8_t> raw(37 * 5 * 4), four(raw.size());
                // grey was made for one byte per pixel and has just drawn that way; the explicit
                // four-byte call must still give what colour draws, all four bytes included.
                ASSERT_EQ(grey.RenderFileFourBytes(path, raw.data(), raw.size(), 37, 5, 0, 0, 1, 1),
                          TestPatternResult::Drawn);
                ASSERT_EQ(colour.RenderFile(path, four.data(), four.size(), 37, 5, 0, 0, 1, 1),
                          TestPatternResult::Drawn);
                ASSERT_EQ(raw, four);
            }
        });
    }
}

TEST_F(FilePattern, ExtensionInCapitalsIsAccepted) {
    const std::string path = bitmap("PICTURE.BMP", 4, 4);
    CTestPattern pattern(0);
    std::vector<uint8_t> frame(4 * 4 * 4);
    EXPECT_EQ(pattern.RenderFile(path.c_str(), frame.data(), frame.size(), 4, 4, 0, 0, 1, 1),
              TestPatternResult::Drawn);
    EXPECT_EQ(at(frame, 4, 3, 2), (Pixel{3, 2, 0x55, 0}));
}

TEST_F(FilePattern, OtherEndingsLeaveTheFrameUnchanged) {
    bitmap("cells.bmp", 4, 4);
    CTestPattern pattern(0);
    std::vector<uint8_t> frame(4 * 4 * 4, 0x3C);
    const std::vector<uint8_t> untouched = frame;
    // None of these files exists, yet the result is NothingDrawn, whereas a missing .bmp gives
    // FellBack. The ending is thus judged before the file matters. It has to include the dot, and
    // only the last one in the name counts.
    for (const std::string name : {"cells.png", "cells.bmpx", "cellsbmp", "", "movie.avi.txt"}) {
        const std::string path = folder_ + "/" + name;
        EXPECT_EQ(pattern.RenderFile(path.c_str(), frame.data(), frame.size(), 4, 4, 0, 0, 1, 1),
                  TestPatternResult::NothingDrawn)
            << name;
    }
    EXPECT_EQ(pattern.RenderFile(nullptr, frame.data(), frame.size(), 4, 4, 0, 0, 1, 1),
              TestPatternResult::NothingDrawn);
    EXPECT_EQ(frame, untouched);
}

TEST_F(FilePattern, ZoomWindowFollowsPaddedRows) {
    // 5 pixels of 3 bytes: rows of 15 bytes stored in 16. The window of half size starts at
    // column ⌊5 × 0.4⌋ = 2 and row ⌊4 × 0.5⌋ = 2.
    const std::string path = bitmap("odd.bmp", 5, 4);
    CTestPattern pattern(0);
    std::vector<uint8_t> frame(2 * 2 * 4);
    // Row 2 begins at byte 2 * 16 = 32; with rows taken as 15 bytes it would be looked for at 30
    // and the colours would come out shifted.
    ASSERT_EQ(pattern.RenderFile(path.c_str(), frame.data(), frame.size(), 2, 2, 0.4, 0.5, 2, 1),
              TestPatternResult::Drawn);
    EXPECT_EQ(at(frame, 2, 0, 0), (Pixel{2, 2, 0x55, 0}));
    EXPECT_EQ(at(frame, 2, 1, 0), (Pixel{3, 2, 0x55, 0}));
    EXPECT_EQ(at(frame, 2, 1, 1), (Pixel{3, 3, 0x55, 0}));
}

TEST_F(FilePattern, ZoomWindowStaysInsideThePicture) {
    const std::string path = bitmap("edge.bmp", 6, 4);
    CTestPattern pattern(0);
    std::vector<uint8_t> frame(3 * 2 * 4);
    // Offsets close to 1 (and out of range) would put the half-size window past the edges.
    for (double offset : {0.99, 1.0, 7.5}) {
        ASSERT_EQ(pattern.RenderFile(path.c_str(), frame.data(), frame.size(), 3, 2, offset, offset, 2, 1),
                  TestPatternResult::Drawn);
        // The half-size window is 3x2, so its last possible start is column 6 - 3 = 3, row 4 - 2 =
        // 2. An offset of 0.99 asks for column 5 and is held at 3, which puts the frame's last
        // pixel on the picture's last, (5, 3).
        EXPECT_EQ(at(frame, 3, 0, 0), (Pixel{3, 2, 0x55, 0})) << offset;
        EXPECT_EQ(at(frame, 3, 2, 1), (Pixel{5, 3, 0x55, 0})) << offset;
    }
    // A negative offset, a NaN (0.0 / 0.0) and a zoom factor of 0 are accepted as well, and the
    // window then starts at the picture's origin.
    ASSERT_EQ(pattern.RenderFile(path.c_str(), frame.data(), frame.size(), 3, 2, -1.0, 0.0 / 0.0, 0, 1),
              TestPatternResult::Drawn);
    EXPECT_EQ(at(frame, 3, 0, 0), (Pixel{0, 0, 0x55, 0}));
}

TEST_F(FilePattern, ThreePartCaptureTilesAThirdOfARowApart) {
    const std::string path = bitmap("wide.bmp", 30, 6);
    CTestPattern pattern(0);
    std::vector<uint8_t> frame(10 * 6 * 4);
    // Expected fourth byte per call: 0 marks part 0 and 128 the later parts. The fourth call is
    // part 0 again, since the counter wraps after three.
    const uint8_t fourth[] = {0, 128, 128, 0};
    for (int call = 0; call < 4; ++call) {
        ASSERT_EQ(pattern.RenderFile(path.c_str(), frame.data(), frame.size(), 10, 6, 0, 0, 1, 3),
                  TestPatternResult::Drawn);
        // Each part is 30 / 3 = 10 pixels wide, so the parts start at columns 0, 10, 20 and then 0
        // again.
        const auto start = static_cast<uint8_t>(10 * (call % 3));
        EXPECT_EQ(at(frame, 10, 0, 0), (Pixel{start, 0, 0x55, fourth[call]})) << call;
        EXPECT_EQ(at(frame, 10, 9, 5), (Pixel{uint8_t(start + 9), 5, 0x55, fourth[call]})) << call;
    }
}

TEST_F(FilePattern, TwoPartCaptureSplitsTheRows) {
    const std::string path = bitmap("tall.bmp", 4, 8);
    CTestPattern pattern(0);
    std::vector<uint8_t> frame(4 * 4 * 4);
    pattern.RenderFile(path.c_str(), frame.data(), frame.size(), 4, 4, 0, 0, 1, 2);
    EXPECT_EQ(at(frame, 4, 1, 0), (Pixel{1, 0, 0x55, 0}));
    pattern.RenderFile(path.c_str(), frame.data(), frame.size(), 4, 4, 0, 0, 1, 2);
    // Two parts divide the height instead of the width: 8 rows make two halves of 4, and the
    // second call starts at row 4.
    EXPECT_EQ(at(frame, 4, 1, 0), (Pixel{1, 4, 0x55, 128}));
    EXPECT_EQ(at(frame, 4, 3, 3), (Pixel{3, 7, 0x55, 128}));
}

TEST_F(FilePattern, PartCounterRestartsWhenTheCaptureChanges) {
    const std::string path = bitmap("wide.bmp", 30, 6);
    CTestPattern pattern(0);
    std::vector<uint8_t> frame(10 * 6 * 4);
    pattern.RenderFile(path.c_str(), frame.data(), frame.size(), 10, 6, 0, 0, 1, 3);
    // A different region size starts a new capture at part 0.
    pattern.RenderFile(path.c_str(), frame.data(), frame.size(), 10, 6, 0, 0, 2, 3);
    // Without a restart this second call would be part 1 and carry 128.
    EXPECT_EQ(at(frame, 10, 0, 0).fourth, 0);
    pattern.RenderFile(path.c_str(), frame.data(), frame.size(), 10, 6, 0, 0, 2, 3);
    EXPECT_EQ(at(frame, 10, 0, 0).fourth, 128);
    // A single-part draw always is part 0, and so is the next multi-part one.
    pattern.RenderFile(path.c_str(), frame.data(), frame.size(), 10, 6, 0, 0, 2, 1);
    pattern.RenderFile(path.c_str(), frame.data(), frame.size(), 10, 6, 0, 0, 2, 3);
    // Two draws at this setting came before the single-part one, so a counter left running would
    // give part 2 here, marked 128.
    EXPECT_EQ(at(frame, 10, 0, 0).fourth, 0);
}

TEST_F(FilePattern, EachObjectKeepsItsOwnPartCounter) {
    const std::string path = bitmap("wide.bmp", 30, 6);
    CTestPattern first(0), second(0);
    std::vector<uint8_t> frame(10 * 6 * 4);
    first.RenderFile(path.c_str(), frame.data(), frame.size(), 10, 6, 0, 0, 1, 3);
    first.RenderFile(path.c_str(), frame.data(), frame.size(), 10, 6, 0, 0, 1, 3);
    // Another source's capture in progress does not move this one to its third part.
    second.RenderFile(path.c_str(), frame.data(), frame.size(), 10, 6, 0, 0, 1, 3);
    // With a shared counter this would be the third part, starting at column 20 with a fourth byte
    // of 128.
    EXPECT_EQ(at(frame, 10, 0, 0), (Pixel{0, 0, 0x55, 0}));
}

TEST_F(FilePattern, PartsWithoutATilingDrawNothing) {
    const std::string path = bitmap("cells.bmp", 4, 4);
    CTestPattern pattern(0);
    std::vector<uint8_t> frame(4 * 4 * 4, 0x11);
    const std::vector<uint8_t> untouched = frame;
    // The file itself is usable, so the refusal comes from the number of parts alone.
    for (int parts : {0, 4, 5, 16, -3}) {
        EXPECT_EQ(pattern.RenderFile(path.c_str(), frame.data(), frame.size(), 4, 4, 0, 0, 1, parts),
                  TestPatternResult::NothingDrawn)
            << parts;
    }
    EXPECT_EQ(frame, untouched);
}

TEST_F(FilePattern, FrameBufferSmallerThanTheFrameIsRefused) {
    const std::string path = bitmap("cells.bmp", 4, 4);
    CTestPattern pattern(0);
    std::vector<uint8_t> frame(4 * 4 * 4, 0x11);
    const std::vector<uint8_t> untouched = frame;
    EXPECT_EQ(pattern.RenderFile(path.c_str(), frame.data(), frame.size() - 1, 4, 4, 0, 0, 1, 1),
              TestPatternResult::FrameTooSmall);
    // The four-byte entry checks the size too: 4 * 5 * 4 = 80 bytes are needed and 64 are there.
    EXPECT_EQ(pattern.RenderFileFourBytes(path.c_str(), frame.data(), frame.size(), 4, 5, 0, 0, 1, 1),
              TestPatternResult::FrameTooSmall);
    EXPECT_EQ(frame, untouched);
}

TEST_F(FilePattern, ZeroImageSizeFieldStillReadsPaddedRows) {
    const std::string path = bitmap("nosize.bmp", 5, 3);
    std::vector<uint8_t> bytes = readAll(path);
    // The file header takes 14 bytes, and biSizeImage lies 20 bytes into the info header. With the
    // field cleared, the row length has to come from width and depth.
    std::memset(&bytes[14 + 20], 0, 4);
    save("nosize.bmp", bytes);
    CTestPattern pattern(0);
    std::vector<uint8_t> frame(5 * 3 * 4);
    ASSERT_EQ(pattern.RenderFile(path.c_str(), frame.data(), frame.size(), 5, 3, 0, 0, 1, 1),
              TestPatternResult::Drawn);
    // This pixel is stored at 2 * 16 + 4 * 3 = 44. Rows taken as unpadded would lead to byte 42,
    // inside the pixel before it.
    EXPECT_EQ(at(frame, 5, 4, 2), (Pixel{4, 2, 0x55, 0}));
}

TEST_F(FilePattern, BitmapIsDecodedOncePerPath) {
    const std::string path = bitmap("cells.bmp", 4, 4);
    CTestPattern pattern(0);
    std::vector<uint8_t> frame(4 * 4 * 4);
    pattern.RenderFile(path.c_str(), frame.data(), frame.size(), 4, 4, 0, 0, 1, 1);
    // The file changes on disk; the same path keeps the picture already loaded.
    bitmap("cells.bmp", 8, 8);
    pattern.RenderFile(path.c_str(), frame.data(), frame.size(), 4, 4, 0, 0, 1, 1);
    // Had the 8x8 file been read, this pixel would be (6, 6), as the other path shows below.
    EXPECT_EQ(at(frame, 4, 3, 3), (Pixel{3, 3, 0x55, 0}));
    // Another path loads again.
    const std::string other = bitmap("other.bmp", 8, 8);
    pattern.RenderFile(other.c_str(), frame.data(), frame.size(), 4, 4, 0, 0, 1, 1);
    EXPECT_EQ(at(frame, 4, 3, 3), (Pixel{6, 6, 0x55, 0}));
}

TEST_F(FilePattern, StoredPathsWithBackslashesAreFound) {
    bitmap("cells.bmp", 4, 4);
    std::string stored = folder_ + "\\cells.bmp";
    CTestPattern pattern(0);
    std::vector<uint8_t> frame(4 * 4 * 4);
    // A path that leads to no file would give FellBack, so Drawn shows that the backslash was
    // accepted as a separator.
    EXPECT_EQ(pattern.RenderFile(stored.c_str(), frame.data(), frame.size(), 4, 4, 0, 0, 1, 1),
              TestPatternResult::Drawn)
        << pattern.LastFileError();
}

// What kind 2 draws on a fresh object: the fall-back picture.
std::vector<uint8_t> fallbackFrame(int32_t monochrome, int32_t width, int32_t height) {
    CTestPattern reference(monochrome);
    // Kind 2 leaves the last byte of each row alone, so this fill must equal the 0x77 that callers
    // put into their own frames, or the comparison fails there.
    std::vector<uint8_t> frame(static_cast<size_t>(width * height * reference.GetBytesPerPixel()), 0x77);
    reference.Generate(2, frame.data(), frame.size(), width, height);
    return frame;
}

TEST_F(FilePattern, UnusableBitmapsFallBackToKindTwo) {
    const std::vector<uint8_t> good = readAll(bitmap("good.bmp", 6, 3));
    // Each case changes its own copy, so the damages do not add up and good stays whole.
    auto damaged = [&](std::function<void(std::vector<uint8_t>&)> change) {
        std::vector<uint8_t> bytes = good;
        change(bytes);
        return bytes;
    };
    // Copies the value in the machine's byte order, which has to be little-endian to suit the
    // file's fields. The offsets used below count from the start of the file: 10 pixel data
    // offset, 14 header size, 18 width, 28 depth, 30 compression.
    auto put32 = [](std::vector<uint8_t>& b, size_t at, uint32_t v) { std::memcpy(&b[at], &v, 4); };
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"empty", {}},
        {"headers only", damaged([](auto& b) { b.erase(b.begin() + 54, b.end()); })},
        {"last row short", damaged([](auto& b) { b.pop_back(); })},
        {"offset past the end", damaged([&](auto& b) { put32(b, 10, 0x7FFFFFF0); })},
        {"huge width", damaged([&](auto& b) { put32(b, 18, 0x00FFFFFF); })},
        {"negative width", damaged([&](auto& b) { put32(b, 18, 0xFFFFFFF0u); })},
        {"bad depth", damaged([&](auto& b) { b[28] = 7; })},
        {"run-length", damaged([&](auto& b) { put32(b, 30, 1); })},
        {"header size lies", damaged([&](auto& b) { put32(b, 14, 0x10000); })},
        {"not a bitmap", damaged([](auto& b) { b[0] = 'P'; })},
    };
    for (int32_t monochrome : {0, 1}) {
        for (const Case& c : cases) {
            const std::string path = save(std::string("bad-") + std::to_string(monochrome) + ".bmp", c.bytes);
            // The file name is reused from case to case, and an object keeps the picture it has
            // loaded for a path. A new object per case forces a fresh read and also starts kind 2
            // at phase 0, as fallbackFrame does.
            CTestPattern pattern(monochrome);
            std::vector<uint8_t> frame(static_cast<size_t>(6 * 3 * pattern.GetBytesPerPixel()), 0x77);
            EXPECT_EQ(pattern.RenderFile(path.c_str(), frame.data(), frame.size(), 6, 3, 0, 0, 1, 1),
                      TestPatternResult::FellBack)
                << c.name;
            EXPECT_EQ(frame, fallbackFrame(monochrome, 6, 3)) << c.name;
            EXPECT_FALSE(pattern.LastFileError().empty()) << c.name;
        }
    }
    CTestPattern pattern(0);
    std::vector<uint8_t> frame(6 * 3 * 4);
    const std::string missing = folder_ + "/missing.bmp";
    // A file that cannot be opened is treated like a damaged one, not like an unknown ending.
    EXPECT_EQ(pattern.RenderFile(missing.c_str(), frame.data(), frame.size(), 6, 3, 0, 0, 1, 1),
              TestPatternResult::FellBack);
}

TEST_F(FilePattern, TenFrameMovieShownTwelveTimesLoops) {
    const std::string path = greyMovie("ten.avi", 10);
    CTestPattern pattern(1);
    std::vector<uint8_t> frame(4 * 2);
    std::vector<int> shown;
    for (int call = 0; call < 12; ++call) {
        ASSERT_EQ(pattern.RenderFile(path.c_str(), frame.data(), frame.size(), 4, 2, 0, 0, 1, 1),
                  TestPatternResult::Drawn)
            << pattern.LastFileError();
        // Turns the grey value back into the frame number: 28 gives 27 / 3 = 9.
        shown.push_back((frame[0] - 1) / 3);
    }
    EXPECT_EQ(shown, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 1}));
}

TEST_F(FilePattern, MovieFramesAtFourBytesPerPixel) {
    avitest::Movie m;
    m.width = 3;
    m.height = 2;
    m.bits = 24;
    for (uint32_t n = 0; n < 2; ++n) m.frames.push_back(avitest::patternFrame(m, n));
    const std::string path = save("colour.AVI", avitest::build(m));
    CTestPattern pattern(1);  // the four-byte entry ignores the object's setting
    std::vector<uint8_t> frame(3 * 2 * 4);
    pattern.RenderFileFourBytes(path.c_str(), frame.data(), frame.size(), 3, 2, 0, 0, 1, 1);
    // Each call shows the next frame, so this second one leaves frame 1 in the buffer.
    pattern.RenderFileFourBytes(path.c_str(), frame.data(), frame.size(), 3, 2, 0, 0, 1, 1);
    // Frame 1, stored pixel (2, 1): rows of 9 bytes padded to 12.
    const uint8_t* source = &m.frames[1][12 + 6];
    EXPECT_EQ(at(frame, 3, 2, 1), (Pixel{source[0], source[1], source[2], 0}));
}

TEST_F(FilePattern, NewMovieContinuesAtTheFrameReachedSoFar) {
    const std::string first = greyMovie("first.avi", 10);
    const std::string second = greyMovie("second.avi", 10);
    const std::string shortOne = greyMovie("short.avi", 2);
    CTestPattern pattern(1);
    std::vector<uint8_t> frame(4 * 2);
    // Each call moves the object's single frame number on by one, whichever movie is passed.
    auto show = [&](const std::string& path) {
        return pattern.RenderFile(path.c_str(), frame.data(), frame.size(), 4, 2, 0, 0, 1, 1);
    };
    for (int i = 0; i < 3; ++i) show(first);
    ASSERT_EQ(show(second), TestPatternResult::Drawn);
    // The first movie used numbers 0 to 2, so the second one opens at its frame 3, whose value is
    // 10.
    EXPECT_EQ(frame[0], 3 * 3 + 1);
    // At number 4 a two-frame movie has nothing to show: kind 2 once, then its frame 0.
    EXPECT_EQ(show(shortOne), TestPatternResult::FellBack);
    EXPECT_FALSE(pattern.LastFileError().empty());
    // The fall-back also set the number back to 0; otherwise the two-frame movie would never show.
    ASSERT_EQ(show(shortOne), TestPatternResult::Drawn);
    EXPECT_EQ(frame[0], 1);
}

TEST_F(FilePattern, UnusableMoviesFallBackToKindTwo) {
    avitest::Movie m;
    m.width = 6;
    m.height = 3;
    m.bits = 24;
    m.frames.push_back(avitest::patternFrame(m, 0));
    const std::vector<uint8_t> good = avitest::build(m);
    avitest::Movie packed = m;
    packed.bits = 16;
    // frameSize depends on bits, so the depth has to be changed before this line. The resulting
    // movie is complete and is turned down for its depth, although bitmaps of 16 bits are drawn.
    packed.frames = {std::vector<uint8_t>(avitest::frameSize(packed), 1)};
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"empty", {}},
        {"not a movie", std::vector<uint8_t>(64, 'x')},
        {"header list cut", std::vector<uint8_t>(good.begin(), good.begin() + 40)},
        {"headers cut", std::vector<uint8_t>(good.begin(), good.begin() + 150)},
        {"frame cut", std::vector<uint8_t>(good.begin(), good.end() - 40)},
        {"16-bit frames", avitest::build(packed)},
    };
    for (const Case& c : cases) {
        const std::string path = save("bad.avi", c.bytes);
        // Each case writes to the same path, so the object must be new for the file to be read
        // again and for frame number and phase to start at 0.
        CTestPattern pattern(0);
        std::vector<uint8_t> frame(6 * 3 * 4, 0x77);
        EXPECT_EQ(pattern.RenderFile(path.c_str(), frame.data(), frame.size(), 6, 3, 0, 0, 1, 1),
                  TestPatternResult::FellBack)
            << c.name;
        EXPECT_EQ(frame, fallbackFrame(0, 6, 3)) << c.name;
        EXPECT_FALSE(pattern.LastFileError().empty()) << c.name;
    }
}

}  // namespace
