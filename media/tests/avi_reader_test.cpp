/*
 * Builds small AVI files in memory from frames with known bytes, saves each in a temporary folder
 * and checks what the reader makes of them. The sound files must give back the same pixels through
 * every kind of index and frame layout. The damaged ones are made by patching or cutting the built
 * bytes at places worked out from the file layout, so a change to the builder's chunk order can
 * move those places. Refusals are checked by a part of the error text, so rewording a message can
 * fail a test.
 */
#include "media/avi_reader.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "media/tests/avi_test_builder.h"
#include "platform/tests/support/test_env.h"

namespace {

using media::AviReader;
using media::BITMAPINFOHEADER;
using media::RGBQUAD;

std::string saveMovie(const std::vector<uint8_t>& bytes, const std::string& name = "movie.avi") {
    static int serial = 0;
    // The counter gives each call a folder of its own, so movies saved under the same name do not
    // overwrite each other.
    const std::string path = testenv::makeTempFolder("avi" + std::to_string(serial++)) + "/" + name;
    // The stream is a temporary that is destroyed at the end of this statement, so the data is
    // flushed and the file closed before the path is returned.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
    return path;
}

avitest::Movie movieOf(int32_t width, int32_t height, uint16_t bits, uint32_t frames) {
    avitest::Movie m;
    m.width = width;
    m.height = height;
    m.bits = bits;
    // The size and depth must be set by now, because the frame pattern is made from the movie they
    // are stored in.
    for (uint32_t n = 0; n < frames; ++n) m.frames.push_back(avitest::patternFrame(m, n));
    return m;
}

// The pixels part of a packed frame.
std::vector<uint8_t> pixelsOf(const std::vector<uint8_t>& dib) {
    BITMAPINFOHEADER h;
    std::memcpy(&h, dib.data(), sizeof h);
    // Relies on the reader filling in biClrUsed: a frame with 256 colours has its pixels at 40 +
    // 256 x 4 = 1064, one without a palette at 40. Left at 0 for an 8-bit frame, it would make the
    // palette count as pixels.
    const size_t start = h.biSize + h.biClrUsed * sizeof(RGBQUAD);
    return {dib.begin() + static_cast<std::ptrdiff_t>(start), dib.end()};
}

TEST(AviReader, ReadsHeadersAndEveryFrame) {
    avitest::Movie m = movieOf(5, 3, 24, 3);
    // 30000 / 1001 is about 29.97 frames a second, so both numbers have to come through exactly; a
    // rounded rate would show.
    m.rate = 30000;
    m.scale = 1001;
    AviReader reader;
    ASSERT_TRUE(reader.open(saveMovie(avitest::build(m)))) << reader.error();
    EXPECT_EQ(reader.frameCount(), 3u);
    EXPECT_EQ(reader.streamNumber(), 0u);
    EXPECT_STREQ(reader.indexSource(), "idx1");
    EXPECT_EQ(reader.streamHeader().dwRate, 30000u);
    EXPECT_EQ(reader.streamHeader().dwScale, 1001u);
    EXPECT_EQ(reader.streamHeader().dwLength, 3u);
    EXPECT_EQ(reader.mainHeader().dwWidth, 5u);
    EXPECT_EQ(reader.format().biWidth, 5);
    EXPECT_EQ(reader.format().biHeight, 3);
    EXPECT_EQ(reader.format().biSizeImage, 48u);  // rows of 15 bytes padded to 16

    for (uint32_t n = 0; n < 3; ++n) {
        std::vector<uint8_t> dib;
        ASSERT_TRUE(reader.readFrame(n, dib)) << reader.error();
        ASSERT_EQ(dib.size(), 40u + 48u);
        EXPECT_EQ(std::memcmp(dib.data(), &reader.format(), 40), 0);
        EXPECT_EQ(pixelsOf(dib), m.frames[n]) << n;
    }
    std::vector<uint8_t> dib;
    // Frames count from 0, so number 3 is the first one past the end.
    EXPECT_FALSE(reader.readFrame(3, dib));
    EXPECT_NE(reader.error().find("past the last frame"), std::string::npos) << reader.error();
}

TEST(AviReader, EveryLayoutGivesTheSameFrames) {
    // `source` names the index the reader is expected to use. Without that check a layout whose
    // index is wrongly rejected would still pass, since walking the movie data finds the same
    // frames.
    struct Case {
        const char* name;
        avitest::IndexKind index;
        bool recordLists;
        bool audioFirst;
        uint32_t framesInFirstRiff;
        const char* source;
    } cases[] = {
        {"idx1 from movi", avitest::IndexKind::FromMovieList, false, false, 0, "idx1"},
        {"idx1 from file start", avitest::IndexKind::FromFileStart, false, false, 0, "idx1"},
        {"no index", avitest::IndexKind::None, false, false, 0, "movi"},
        {"rec lists", avitest::IndexKind::FromMovieList, true, false, 0, "idx1"},
        {"rec lists, no index", avitest::IndexKind::None, true, false, 0, "movi"},
        {"audio first", avitest::IndexKind::FromMovieList, false, true, 0, "idx1"},
        {"audio first, no index", avitest::IndexKind::None, false, true, 0, "movi"},
        {"2.0, one RIFF", avitest::IndexKind::Extended, false, false, 0, "indx"},
        {"2.0 with AVIX", avitest::IndexKind::Extended, false, false, 2, "indx"},
    };
    for (const Case& c : cases) {
        avitest::Movie m = movieOf(3, 2, 24, 5);
        m.index = c.index;
        m.recordLists = c.recordLists;
        m.audioFirst = c.audioFirst;
        // With 2 here, the other three of the five frames go into a further RIFF; 0 keeps them all
        // in one.
        m.framesInFirstRiff = c.framesInFirstRiff;
        AviReader reader;
        ASSERT_TRUE(reader.open(saveMovie(avitest::build(m)))) << c.name << ": " << reader.error();
        EXPECT_STREQ(reader.indexSource(), c.source) << c.name;
        // With the audio stream first, the video stream is number 1, and the reader has to pick it
        // by its kind and not by its place.
        EXPECT_EQ(reader.streamNumber(), c.audioFirst ? 1u : 0u) << c.name;
        ASSERT_EQ(reader.frameCount(), 5u) << c.name;
        for (uint32_t n = 0; n < 5; ++n) {
            std::vector<uint8_t> dib;
            ASSERT_TRUE(reader.readFrame(n, dib)) << c.name << ": " << reader.error();
            EXPECT_EQ(pixelsOf(dib), m.frames[n]) << c.name << " frame " << n;
        }
    }
}

TEST(AviReader, FramesPastTheFirstRiffWithoutAnExtendedIndexAreWalked) {
    // A 2.0 file whose extended index is damaged: the movie lists of both RIFFs are walked.
    avitest::Movie m = movieOf(3, 2, 24, 4);
    m.index = avitest::IndexKind::Extended;
    m.framesInFirstRiff = 1;
    std::vector<uint8_t> bytes = avitest::build(m);
    const uint32_t indx = media::fourcc::kSuperIndex;
    for (size_t i = 0; i + 4 <= bytes.size(); ++i) {
        // The chunk's id and size take 8 bytes, and the index type is the fourth byte of the data
        // after them, hence 8 + 3. There is no break, so every super index in the file is spoiled.
        if (std::memcmp(&bytes[i], &indx, 4) == 0) bytes[i + 8 + 3] = 0x7F;  // not an index of indexes
    }
    AviReader reader;
    ASSERT_TRUE(reader.open(saveMovie(bytes))) << reader.error();
    EXPECT_STREQ(reader.indexSource(), "movi");
    ASSERT_EQ(reader.frameCount(), 4u);
    std::vector<uint8_t> dib;
    // Only one frame is in the first RIFF, so the last one can be found only by a walk that goes
    // on into what follows it.
    ASSERT_TRUE(reader.readFrame(3, dib)) << reader.error();
    EXPECT_EQ(pixelsOf(dib), m.frames[3]);
}

TEST(AviReader, EightBitFramesCarryTheirPalette) {
    avitest::Movie m = movieOf(6, 2, 8, 1);
    // The ramp runs downwards so that it cannot be mistaken for the rising grey ramp the reader
    // supplies when a file has no palette.
    for (int i = 0; i < 256; ++i) {
        const auto v = static_cast<uint8_t>(255 - i);
        m.palette.push_back({v, v, v, 0});
    }
    AviReader reader;
    ASSERT_TRUE(reader.open(saveMovie(avitest::build(m)))) << reader.error();
    std::vector<uint8_t> dib;
    ASSERT_TRUE(reader.readFrame(0, dib)) << reader.error();
    BITMAPINFOHEADER h;
    std::memcpy(&h, dib.data(), sizeof h);
    EXPECT_EQ(h.biBitCount, 8);
    ASSERT_EQ(h.biClrUsed, 256u);
    // Header, 256 entries of 4 bytes, and two rows of 6 bytes padded to 8.
    ASSERT_EQ(dib.size(), 40u + 1024u + 16u);
    EXPECT_EQ(dib[40 + 4 * 10], 245);  // entry 10, blue
    EXPECT_EQ(pixelsOf(dib), m.frames[0]);
}

TEST(AviReader, EightBitFormatWithoutPaletteGetsAGreyRamp) {
    avitest::Movie m = movieOf(4, 1, 8, 1);
    AviReader reader;
    ASSERT_TRUE(reader.open(saveMovie(avitest::build(m)))) << reader.error();
    // The movie was given no palette, so these entries come from the reader: entry i is grey level
    // i, checked at both ends and in the middle.
    ASSERT_EQ(reader.palette().size(), 256u);
    EXPECT_EQ(reader.palette()[0].rgbGreen, 0);
    EXPECT_EQ(reader.palette()[128].rgbGreen, 128);
    EXPECT_EQ(reader.palette()[255].rgbRed, 255);
}

TEST(AviReader, TopDownThirtyTwoBitFrames) {
    avitest::Movie m = movieOf(2, -3, 32, 2);
    AviReader reader;
    ASSERT_TRUE(reader.open(saveMovie(avitest::build(m)))) << reader.error();
    // readFrame() keeps the stored row order, so the height must stay negative to tell the caller
    // that the top row comes first.
    EXPECT_EQ(reader.format().biHeight, -3);
    std::vector<uint8_t> dib;
    ASSERT_TRUE(reader.readFrame(1, dib)) << reader.error();
    EXPECT_EQ(pixelsOf(dib), m.frames[1]);
}

// Frames whose rows all differ, so that a row put in the wrong place shows.
avitest::Movie hashedMovieOf(int32_t width, int32_t height, uint16_t bits, uint32_t frames) {
    // No frames are asked for here; the call only sets the size and depth that frameSize() needs.
    avitest::Movie m = movieOf(width, height, bits, 0);
    for (uint32_t n = 0; n < frames; ++n) {
        std::vector<uint8_t> frame(avitest::frameSize(m));
        for (size_t i = 0; i < frame.size(); ++i) {
            // Takes the top byte of the 64-bit product. The lowest byte would depend only on the
            // lowest byte of i + 1 and repeat every 256 bytes, which could make rows alike. The
            // term with n sets the frames apart.
            frame[i] = static_cast<uint8_t>(((i + 1) * 0x9E3779B97F4A7C15ull + n * 0xD1B54A32D192ED03ull) >> 56);
        }
        m.frames.push_back(std::move(frame));
    }
    return m;
}

// Frames from this size on pass through the reader's buffer in the tests: larger than the buffer,
// so that they take several passes.
constexpr uint32_t kPassedInTests = 1u << 20;
constexpr int32_t kWide = 1001;  // 3004-byte rows at 24 bits
// 2097152 / 3004 is 698, plus 7 gives 705 rows, or 2,117,820 bytes: a little over twice the limit,
// so the last pass is a short one.
constexpr int32_t kLarge = 2 * kPassedInTests / 3004 + 7;

TEST(AviReader, TopDownRowsOfEveryOrderSizeAndStride) {
    const int32_t wide = kWide;
    const int32_t large = kLarge;
    // The extra stride and the misalignment are mostly odd numbers, so rows start at addresses
    // that are not multiples of 4. The widest case has rows of 1,050,000 bytes, so a single row is
    // already over the limit of 1,048,576.
    struct Case {
        const char* name;
        int32_t width, height;
        uint16_t bits;
        size_t strideExtra;   // bytes between rows beyond the row itself
        size_t misalignment;  // of the first row
    } cases[] = {
        {"small bottom-up", 5, 3, 24, 0, 0},
        {"small bottom-up, wider rows", 5, 3, 24, 13, 1},
        {"small top-down", 2, -3, 32, 4, 0},
        {"small 8-bit", 7, 4, 8, 1, 3},
        // Larger frames pass through a buffer of whole rows, the last pass a part of it.
        {"large bottom-up", wide, large, 24, 0, 0},
        {"large bottom-up, odd stride", wide, large, 24, 13, 5},
        {"large top-down", wide, -large, 24, 3, 1},
        // Rows longer than the buffer pass one at a time.
        {"rows longer than the buffer", 350000, 3, 24, 7, 2},
    };
    for (const Case& c : cases) {
        const avitest::Movie m = hashedMovieOf(c.width, c.height, c.bits, 2);
        AviReader reader;
        // Brings the limit down to 1 MiB, so that frames of about 2 MB are large enough for the
        // buffered path while the small cases stay below it.
        reader.setPassedFrameBytes(kPassedInTests);
        ASSERT_TRUE(reader.open(saveMovie(avitest::build(m)))) << c.name << ": " << reader.error();
        const size_t rowBytes = media::dibRowBytes(c.width, c.bits);
        const size_t rows = static_cast<size_t>(c.height < 0 ? -c.height : c.height);
        const size_t stride = rowBytes + c.strideExtra;
        constexpr uint8_t kUntouched = 0xEE;
        // Filled with a marker and given 16 spare bytes at the end, so that stray writes show. The
        // small case with wider rows has a stride of 16 + 13 = 29 and takes 1 + 3 x 29 + 16 = 104
        // bytes.
        std::vector<uint8_t> memory(c.misalignment + stride * rows + 16, kUntouched);
        uint8_t* destination = memory.data() + c.misalignment;
        // The second frame is read over the first without clearing, so a row that is not written
        // keeps old bytes and fails the comparison.
        for (uint32_t n = 0; n < 2; ++n) {
            ASSERT_TRUE(reader.readFrameTopDown(n, destination, stride)) << c.name << ": " << reader.error();
            for (size_t y = 0; y < rows; ++y) {
                // The destination is top row first whatever the file holds. For three rows stored
                // bottom-up, rows 0, 1 and 2 come from stored rows 2, 1 and 0.
                const size_t stored = c.height > 0 ? rows - 1 - y : y;
                ASSERT_EQ(std::memcmp(destination + y * stride, m.frames[n].data() + stored * rowBytes, rowBytes), 0)
                    << c.name << ", frame " << n << ", row " << y;
            }
        }
        // Nothing written outside the rows.
        for (size_t y = 0; y < rows; ++y) {
            // The padding inside rowBytes belongs to the row and was compared above; only the
            // bytes between one row and the next must keep the marker.
            for (size_t i = rowBytes; i < stride; ++i) ASSERT_EQ(destination[y * stride + i], kUntouched) << c.name;
        }
        for (size_t i = 0; i < c.misalignment; ++i) ASSERT_EQ(memory[i], kUntouched) << c.name;
        for (size_t i = c.misalignment + stride * rows; i < memory.size(); ++i) ASSERT_EQ(memory[i], kUntouched) << c.name;
    }
}

// A file another program shortens while it is open: the cut frame is an error, the frames still
// there keep coming.
TEST(AviReader, LargeFrameCutOffAfterOpeningIsAnError) {
    for (const int32_t height : {kLarge, -kLarge}) {
        const avitest::Movie m = hashedMovieOf(kWide, height, 24, 2);
        const std::vector<uint8_t> bytes = avitest::build(m);
        const std::string path = saveMovie(bytes);
        AviReader reader;
        reader.setPassedFrameBytes(kPassedInTests);
        ASSERT_TRUE(reader.open(path)) << reader.error();
        // Exactly one frame long, and the stride below equals the row size, so a write past the
        // last row would leave the buffer. The cut removes the 40 bytes of index and half the
        // frame: 40 + 1,058,910 bytes.
        std::vector<uint8_t> picture(avitest::frameSize(m));
        // The second frame's data ends where the index begins; cut the file in the middle of it.
        ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(bytes.size() - 16 * 2 - 8 - picture.size() / 2)), 0);
        EXPECT_FALSE(reader.readFrameTopDown(1, picture.data(), 3004));
        EXPECT_NE(reader.error().find("became shorter"), std::string::npos) << reader.error();
        EXPECT_TRUE(reader.readFrameTopDown(0, picture.data(), 3004)) << reader.error();
    }
}

TEST(AviReader, EmptyChunkRepeatsThePreviousFrame) {
    avitest::Movie m = movieOf(3, 2, 24, 3);
    // A chunk without data is AVI's way of marking a dropped frame, so reading it has to succeed
    // and must not be reported as a chunk that is too short.
    m.frames[1].clear();
    AviReader reader;
    ASSERT_TRUE(reader.open(saveMovie(avitest::build(m)))) << reader.error();
    std::vector<uint8_t> dib;
    ASSERT_TRUE(reader.readFrame(1, dib)) << reader.error();
    EXPECT_EQ(pixelsOf(dib), m.frames[0]);
}

TEST(AviReader, IndexThatMissesTheFramesFallsBackToTheMovieData) {
    avitest::Movie m = movieOf(3, 2, 24, 2);
    // An idx1 entry is 16 bytes: id, flags, offset and size, four bytes each. Byte 8 is therefore
    // the low byte of the offset, and adding 2 makes it point into the middle of a chunk header,
    // where no frame id is found.
    std::vector<uint8_t> bytes = avitest::build(m);
    // The last 32 bytes are the two idx1 entries: shift both offsets.
    bytes[bytes.size() - 32 + 8] += 2;
    bytes[bytes.size() - 16 + 8] += 2;
    AviReader reader;
    ASSERT_TRUE(reader.open(saveMovie(bytes))) << reader.error();
    EXPECT_STREQ(reader.indexSource(), "movi");
    std::vector<uint8_t> dib;
    ASSERT_TRUE(reader.readFrame(1, dib)) << reader.error();
    EXPECT_EQ(pixelsOf(dib), m.frames[1]);
}

TEST(AviReader, RefusesWhatItCannotServe) {
    // Builds a valid movie, lets `change` alter its stream format and returns the patched bytes,
    // so each case differs from a readable file in its format alone.
    auto withFormat = [](auto change) {
        avitest::Movie m = movieOf(4, 2, 24, 1);
        std::vector<uint8_t> bytes = avitest::build(m);
        const uint32_t strf = media::fourcc::kStreamFormat;
        for (size_t i = 0; i + 4 <= bytes.size(); ++i) {
            if (std::memcmp(&bytes[i], &strf, 4) == 0) {
                BITMAPINFOHEADER header;
                // Copied out and back, because the header's place in the byte vector need not be
                // aligned for its 32-bit fields.
                std::memcpy(&header, &bytes[i + 8], sizeof header);
                change(&header);
                std::memcpy(&bytes[i + 8], &header, sizeof header);
                break;
            }
        }
        return bytes;
    };
    // The giant frame guards the size arithmetic: 12-byte rows x 2^30 is exactly 3 x 2^32, which
    // would wrap to 0 in 32 bits and look small. The wave file changes byte 8, the first letter of
    // the form type after the RIFF id and size.
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        const char* reason;
    } cases[] = {
        {"empty", {}, "too short"},
        {"wave file", [] { auto b = avitest::build(movieOf(2, 2, 24, 1)); b[8] = 'W'; return b; }(),
         "not an AVI"},
        {"compressed", withFormat([](BITMAPINFOHEADER* h) { h->biCompression = 0x47504A4D; }),
         "compressed"},
        {"16 bits", withFormat([](BITMAPINFOHEADER* h) { h->biBitCount = 16; }), "16-bit"},
        {"zero width", withFormat([](BITMAPINFOHEADER* h) { h->biWidth = 0; }), "not valid"},
        {"giant frame", withFormat([](BITMAPINFOHEADER* h) { h->biHeight = 1 << 30; }),
         "larger than the whole file"},
        {"palette of 300", withFormat([](BITMAPINFOHEADER* h) {
             h->biBitCount = 8;
             h->biClrUsed = 300;
         }),
         "colours"},
    };
    for (Case& c : cases) {
        AviReader reader;
        EXPECT_FALSE(reader.open(saveMovie(c.bytes))) << c.name;
        EXPECT_NE(reader.error().find(c.reason), std::string::npos) << c.name << ": " << reader.error();
        // A refused file must not leave the reader half open.
        EXPECT_FALSE(reader.isOpen()) << c.name;
    }
    // This reader is used for two failures in a row, so the second check also shows that the new
    // reason replaces the old one.
    AviReader reader;
    EXPECT_FALSE(reader.open(testenv::scratchFolder() + "/missing.avi"));
    EXPECT_NE(reader.error().find("cannot open"), std::string::npos) << reader.error();
    // A pipe named like a movie is refused at once, not waited on.
    const std::string pipe = testenv::makeTempFolder("fifo") + "/pipe.avi";
    // Opening a pipe for reading normally blocks until someone opens it for writing, so a reader
    // that waited would hang the test here.
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    EXPECT_FALSE(reader.open(pipe));
    EXPECT_NE(reader.error().find("not a readable file"), std::string::npos) << reader.error();
}

TEST(AviReader, FrameChunkShorterThanAFrameIsAnError) {
    avitest::Movie m = movieOf(4, 2, 24, 2);
    // A frame is two rows of 12 bytes; removing 4 leaves 20. The chunk is still well formed, so
    // opening succeeds and the shortage shows only when this frame is read.
    m.frames[1].erase(m.frames[1].end() - 4, m.frames[1].end());
    AviReader reader;
    ASSERT_TRUE(reader.open(saveMovie(avitest::build(m)))) << reader.error();
    std::vector<uint8_t> dib;
    EXPECT_TRUE(reader.readFrame(0, dib)) << reader.error();
    EXPECT_FALSE(reader.readFrame(1, dib));
    EXPECT_NE(reader.error().find("holds 20 bytes, a frame needs 24"), std::string::npos)
        << reader.error();
}

// Cuts every layout at every length and damages every byte: each open and frame read either
// works or says why, and nothing is read outside the file (the address checker watches).
TEST(AviReader, TruncatedAndDamagedFilesNeverReadOutOfBounds) {
    for (avitest::IndexKind kind : {avitest::IndexKind::FromMovieList, avitest::IndexKind::None,
                                    avitest::IndexKind::Extended}) {
        avitest::Movie m = movieOf(2, 2, 24, 3);
        m.index = kind;
        // Record lists and a second RIFF are tied to the kind of index, so that three passes cover
        // those structures too.
        m.recordLists = kind == avitest::IndexKind::None;
        m.framesInFirstRiff = kind == avitest::IndexKind::Extended ? 2 : 0;
        const std::vector<uint8_t> whole = avitest::build(m);
        // Saved empty only to get a folder and a path; `exercise` rewrites this one file for each
        // variant.
        const std::string path = saveMovie({}, "cut.avi");

        auto exercise = [&](const std::vector<uint8_t>& bytes) {
            std::ofstream(path, std::ios::binary | std::ios::trunc)
                .write(reinterpret_cast<const char*>(bytes.data()),
                       static_cast<std::streamsize>(bytes.size()));
            AviReader reader;
            if (!reader.open(path)) {
                EXPECT_FALSE(reader.error().empty());
                return;
            }
            // The bound is inclusive on purpose: the number one past the last frame must fail with
            // a reason as well.
            for (uint32_t n = 0; n <= reader.frameCount(); ++n) {
                std::vector<uint8_t> dib;
                if (reader.readFrame(n, dib)) {
                    // The expected size comes from the reader's own format and palette, because
                    // damage may have changed the header to another size that is still valid.
                    EXPECT_EQ(dib.size(), 40u + reader.format().biSizeImage +
                                              reader.palette().size() * 4);
                } else {
                    EXPECT_FALSE(reader.error().empty());
                }
            }
        };
        for (size_t length = 0; length < whole.size(); ++length) {
            exercise(std::vector<uint8_t>(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(length)));
        }
        for (size_t at = 0; at < whole.size(); ++at) {
            // All bits clear, all bits set, and the top bit alone, which turns the high byte of a
            // signed field negative. Where the byte already has that value the file is simply
            // intact.
            for (uint8_t value : {uint8_t{0x00}, uint8_t{0xFF}, uint8_t{0x80}}) {
                std::vector<uint8_t> damaged = whole;
                damaged[at] = value;
                exercise(damaged);
            }
        }
    }
}

}  // namespace

// An extended index that lists one part many times would make every frame many frames (and, for a
// few hundred kilobytes of file, gigabytes of index): it is refused, and the frames come from the
// other index or from the movie data, each once.
TEST(AviReader, ExtendedIndexListingOnePartManyTimesIsRefused) {
    for (const bool withIdx1 : {true, false}) {
        avitest::Movie m = movieOf(2, 2, 24, 64);
        m.index = avitest::IndexKind::Extended;
        // Believed as it stands, a part of 64 frames listed 4096 times would come to 262,144
        // frames.
        m.superIndexRepeats = 4096;
        // Frames past the first RIFF leave the file without an idx1.
        m.framesInFirstRiff = withIdx1 ? 0 : 60;
        AviReader reader;
        ASSERT_TRUE(reader.open(saveMovie(avitest::build(m)))) << reader.error();
        EXPECT_EQ(reader.frameCount(), 64u) << withIdx1;
        EXPECT_STRNE(reader.indexSource(), "indx");
        std::vector<uint8_t> dib;
        // The last frame lies past the first RIFF when there are only 60 frames in that, so this
        // also checks that the fallback reaches it.
        ASSERT_TRUE(reader.readFrame(63, dib)) << reader.error();
        EXPECT_EQ(pixelsOf(dib), m.frames[63]);
    }
}

// Index entries must each be a chunk of their own inside the movie data.
TEST(AviReader, ExtendedIndexEntriesOutsideTheMovieDataAreRefused) {
    avitest::Movie m = movieOf(2, 2, 24, 4);
    m.index = avitest::IndexKind::Extended;
    std::vector<uint8_t> bytes = avitest::build(m);
    // The chunk index of the part lies at the end of the movie list: its entries are the last 32
    // bytes before the idx1 chunk (8 + 4 x 16 bytes).
    const size_t entries = bytes.size() - (8 + 4 * 16) - 4 * 8;
    for (const char* change : {"same chunk", "outside"}) {
        std::vector<uint8_t> damaged = bytes;
        uint32_t first;
        std::memcpy(&first, &damaged[entries], 4);
        // The first value repeats the offset of entry 0, so that two entries name one chunk; the
        // other points 1 GiB on, far past the end of this small file.
        const uint32_t value = std::string(change) == "same chunk" ? first : 0x40000000u;
        // Entries are 8 bytes, offset then size, so this overwrites the offset of the second one.
        std::memcpy(&damaged[entries + 8], &value, 4);
        AviReader reader;
        ASSERT_TRUE(reader.open(saveMovie(damaged))) << reader.error();
        EXPECT_STREQ(reader.indexSource(), "idx1") << change;
        // Still four frames: one bad entry drops the whole extended index in favour of idx1, not
        // just the frame it names.
        EXPECT_EQ(reader.frameCount(), 4u) << change;
    }
}
