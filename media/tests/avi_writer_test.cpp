/*
 * Writes small movies and checks the finished files three ways: field by field at fixed byte
 * offsets, through AviReader, and with ffprobe where it is installed. The small functions at the
 * top build formats and patterned frames and read fields back from the loaded bytes. Tests that
 * need a full disk hand the writer's open a factory that makes a FullDiskFile with a byte budget.
 * The layout checks load the file only after close has been called.
 */
#include "media/avi_writer.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "media/avi_reader.h"
#include "media/tests/movie_test_support.h"
#include "platform/tests/support/read_file.h"
#include "platform/tests/support/test_env.h"

namespace {

using media::AviReader;
using media::AviVideoFormat;
using media::AviWriter;
using movietest::FullDiskFile;

std::vector<uint8_t> readAll(const std::string& path) {
    const std::string text = testenv::readFile(path);
    return {text.begin(), text.end()};
}

// Past the end it gives 0 instead of reading out of bounds, so a short file fails an expectation
// rather than crashing the test. A check against 0 proves nothing by itself there, which is why
// the layout tests check the file size first.
uint32_t at32(const std::vector<uint8_t>& bytes, size_t offset) {
    uint32_t value = 0;
    if (offset + 4 <= bytes.size()) std::memcpy(&value, &bytes[offset], 4);
    return value;
}

// Gives an empty string past the end. Two such results compare equal, so one side should also be
// compared with a known id.
std::string fourcc(const std::vector<uint8_t>& bytes, size_t offset) {
    return offset + 4 <= bytes.size() ? std::string(reinterpret_cast<const char*>(&bytes[offset]), 4) : "";
}

// The sum is cut to its low byte, so the seed shifts the whole pattern. Frames with seeds 0, 10
// and 20 differ at every position.
std::vector<uint8_t> frameOf(uint32_t bytes, uint8_t seed) {
    std::vector<uint8_t> frame(bytes);
    for (uint32_t i = 0; i < bytes; ++i) frame[i] = static_cast<uint8_t>(seed + i * 7);
    return frame;
}

// The scale keeps its default, which the layout test expects to find as 1 in the stream header.
AviVideoFormat formatOf(int32_t width, int32_t height, uint16_t bits, uint32_t rate) {
    AviVideoFormat format;
    format.width = width;
    format.height = height;
    format.bitCount = bits;
    format.rate = rate;
    return format;
}

// GoogleTest makes a new fixture object for each test, so the folder is requested anew each time.
// path only joins names and creates nothing.
class AviWriterTest : public ::testing::Test {
protected:
    std::string folder_ = testenv::makeTempFolder("avi_writer");
    std::string path(const std::string& name) const { return folder_ + "/" + name; }
};

TEST_F(AviWriterTest, TwentyFourBitFileHasTheFinalLayout) {
    const std::string file = path("rgb.avi");
    AviWriter writer;
    ASSERT_TRUE(writer.open(file, formatOf(5, 3, 24, 30)));
    const uint32_t s = writer.frameBytes();
    // The width of 5 is chosen so that rows need padding; a writer that stored rows of 15 bytes
    // would fail here.
    ASSERT_EQ(s, 16u * 3);  // rows of 15 bytes padded to 16
    std::vector<std::vector<uint8_t>> frames;
    for (uint8_t i = 0; i < 3; ++i) {
        frames.push_back(frameOf(s, static_cast<uint8_t>(10 * i)));
        ASSERT_TRUE(writer.writeFrame(i, frames.back().data(), s));
    }
    ASSERT_TRUE(writer.close());

    const std::vector<uint8_t> b = readAll(file);
    // Each chunk takes 8 + 48 = 56 bytes, so the index starts at 2048 + 168 = 2216. With its
    // header and three entries the file ends at 2272.
    const size_t indexAt = 2048 + 3 * (8 + s);
    ASSERT_EQ(b.size(), indexAt + 8 + 3 * 16);
    EXPECT_EQ(fourcc(b, 0), "RIFF");
    EXPECT_EQ(at32(b, 4), b.size() - 8);
    EXPECT_EQ(fourcc(b, 8), "AVI ");
    EXPECT_EQ(fourcc(b, 12), "LIST");
    // The header list counts from its "hdrl" word at 20 to the end of the format at 212.
    EXPECT_EQ(at32(b, 16), 192u);
    EXPECT_EQ(fourcc(b, 20), "hdrl");
    EXPECT_EQ(fourcc(b, 24), "avih");
    EXPECT_EQ(at32(b, 28), 56u);
    // Integer division, so 33333.
    EXPECT_EQ(at32(b, 32), 1000000u / 30);  // microseconds per frame
    EXPECT_EQ(at32(b, 32 + 12), media::kAviHasIndex);
    EXPECT_EQ(at32(b, 32 + 16), 3u);        // total frames
    EXPECT_EQ(at32(b, 32 + 24), 1u);        // streams
    EXPECT_EQ(at32(b, 32 + 28), s);         // suggested buffer size
    EXPECT_EQ(at32(b, 32 + 32), 5u);
    EXPECT_EQ(at32(b, 32 + 36), 3u);
    EXPECT_EQ(fourcc(b, 88), "LIST");
    // Counted from the "strl" word at 96 to the same end at 212.
    EXPECT_EQ(at32(b, 92), 116u);
    EXPECT_EQ(fourcc(b, 96), "strl");
    EXPECT_EQ(fourcc(b, 100), "strh");
    EXPECT_EQ(fourcc(b, 108), "vids");
    EXPECT_EQ(at32(b, 108 + 20), 1u);   // scale
    EXPECT_EQ(at32(b, 108 + 24), 30u);  // rate
    EXPECT_EQ(at32(b, 108 + 32), 3u);   // length
    EXPECT_EQ(at32(b, 108 + 36), s);
    EXPECT_EQ(at32(b, 108 + 48), 0u);                 // frame rectangle left, top
    // The rectangle's fields have 16 bits each, so one 32-bit read covers two of them, with the
    // right edge in the low half.
    EXPECT_EQ(at32(b, 108 + 52), 5u | (3u << 16));    // right, bottom
    EXPECT_EQ(fourcc(b, 164), "strf");
    EXPECT_EQ(at32(b, 168), 40u);
    EXPECT_EQ(at32(b, 172), 40u);
    EXPECT_EQ(at32(b, 176), 5u);
    EXPECT_EQ(at32(b, 180), 3u);
    EXPECT_EQ(at32(b, 184), 1u | (24u << 16));  // planes, bit count
    EXPECT_EQ(at32(b, 188), 0u);                // uncompressed
    EXPECT_EQ(at32(b, 192), s);
    EXPECT_EQ(fourcc(b, 212), "JUNK");
    // The junk data starts at 220, and 2036 - 220 = 1816.
    EXPECT_EQ(at32(b, 216), 1816u);  // pads up to the movie list at 2036
    EXPECT_EQ(fourcc(b, 2036), "LIST");
    // 4 bytes for the "movi" word and three chunks of 56, so 172.
    EXPECT_EQ(at32(b, 2040), 4 + 3 * (8 + s));
    EXPECT_EQ(fourcc(b, 2044), "movi");
    for (uint32_t i = 0; i < 3; ++i) {
        const size_t chunk = 2048 + i * (8 + s);
        EXPECT_EQ(fourcc(b, chunk), "00db");
        EXPECT_EQ(at32(b, chunk + 4), s);
        EXPECT_TRUE(std::equal(frames[i].begin(), frames[i].end(), b.begin() + static_cast<long>(chunk + 8)));
        const size_t entry = indexAt + 8 + 16 * i;
        EXPECT_EQ(fourcc(b, entry), "00db");
        EXPECT_EQ(at32(b, entry + 4), media::kAviIndexKeyFrame);
        // 4, 60 and 116 for the three frames.
        EXPECT_EQ(at32(b, entry + 8), chunk - 2044);  // counted from the "movi" word
        EXPECT_EQ(at32(b, entry + 12), s);
    }
    EXPECT_EQ(fourcc(b, indexAt), "idx1");
    EXPECT_EQ(at32(b, indexAt + 4), 48u);
}

TEST_F(AviWriterTest, EightBitFileOfTenVgaFramesHasTheKnownSizes) {
    const std::string file = path("grey.avi");
    AviWriter writer;
    ASSERT_TRUE(writer.open(file, formatOf(640, 480, 8, 30)));
    ASSERT_EQ(writer.frameBytes(), 307200u);
    const std::vector<uint8_t> frame = frameOf(307200, 3);
    for (uint32_t i = 0; i < 10; ++i) ASSERT_TRUE(writer.writeFrame(i, frame.data(), frame.size()));
    // Asked before close, the size must already include the index that close has yet to write:
    // 4096 + 10 * 307208 + 8 + 160 = 3076344.
    EXPECT_EQ(writer.fileSize(), 3076336u + 8);
    ASSERT_TRUE(writer.close());

    const std::vector<uint8_t> b = readAll(file);
    ASSERT_EQ(b.size(), 3076336u + 8);
    EXPECT_EQ(at32(b, 4), 3076336u);
    // The palette makes the format chunk 1024 bytes longer than in a 24-bit file, so 192 becomes
    // 1216 and the stream list's 116 becomes 1140.
    EXPECT_EQ(at32(b, 16), 1216u);
    EXPECT_EQ(at32(b, 92), 1140u);
    EXPECT_EQ(at32(b, 168), 1064u);
    EXPECT_EQ(at32(b, 184), 1u | (8u << 16));
    // Shifts bind tighter than the | operator, so entry i holds i in blue, green and red and zero
    // in its fourth byte. Entry 1 is 0x010101.
    for (uint32_t i = 0; i < 256; ++i) EXPECT_EQ(at32(b, 212 + 4 * i), i | i << 8 | i << 16) << i;
    EXPECT_EQ(fourcc(b, 1236), "JUNK");
    EXPECT_EQ(at32(b, 1240), 2840u);
    EXPECT_EQ(fourcc(b, 4084), "LIST");
    // The "movi" word and ten chunks: 4 + 10 * 307208.
    EXPECT_EQ(at32(b, 4088), 3072084u);
    EXPECT_EQ(fourcc(b, 4096), "00db");
    const size_t indexAt = 4096 + 10 * 307208;
    EXPECT_EQ(fourcc(b, indexAt), "idx1");
    EXPECT_EQ(at32(b, indexAt + 4), 160u);
    EXPECT_EQ(at32(b, indexAt + 8 + 8), 4u);  // first entry's offset
    EXPECT_EQ(at32(b, indexAt + 8 + 16 + 8), 4u + 307208);
}

TEST_F(AviWriterTest, LateFramesLeaveEmptyPositions) {
    const std::string file = path("late.avi");
    AviWriter writer;
    ASSERT_TRUE(writer.open(file, formatOf(4, 2, 24, 30)));
    const uint32_t s = writer.frameBytes();
    // Positions 1, 2, 4 and 5 are skipped. The writer has to fill them itself, so that frame
    // numbers keep matching the time.
    for (uint32_t position : {0u, 3u, 6u}) {
        const std::vector<uint8_t> frame = frameOf(s, static_cast<uint8_t>(position));
        ASSERT_TRUE(writer.writeFrame(position, frame.data(), s));
    }
    // The length is the last position plus one, while framesWritten counts only the frames handed
    // in.
    EXPECT_EQ(writer.length(), 7u);
    EXPECT_EQ(writer.framesWritten(), 3u);
    ASSERT_TRUE(writer.close());

    const std::vector<uint8_t> b = readAll(file);
    EXPECT_EQ(at32(b, 32 + 16), 7u);
    EXPECT_EQ(at32(b, 108 + 32), 7u);
    // A skipped position costs an 8-byte chunk header without data. With frames of 24 bytes the
    // list size is 4 + 96 + 32 = 132.
    EXPECT_EQ(at32(b, 2040), 4 + 3 * (8 + s) + 4 * 8);
    // Found from the end of the file: seven entries of 16 bytes and the index header.
    const size_t indexAt = b.size() - 7 * 16 - 8;
    ASSERT_EQ(fourcc(b, indexAt), "idx1");
    for (uint32_t i = 0; i < 7; ++i) {
        const bool hasFrame = i % 3 == 0;
        const size_t entry = indexAt + 8 + 16 * i;
        // An empty position gets a "00dc" chunk of size 0, a frame a "00db" chunk.
        EXPECT_EQ(fourcc(b, entry), hasFrame ? "00db" : "00dc") << i;
        EXPECT_EQ(at32(b, entry + 12), hasFrame ? s : 0u) << i;
        // Follows the entry into the movie list. The chunk there must carry the same id and size,
        // which also proves that the empty chunks are counted in the offsets.
        const size_t chunk = 2044 + at32(b, entry + 8);
        EXPECT_EQ(fourcc(b, chunk), fourcc(b, entry)) << i;
        EXPECT_EQ(at32(b, chunk + 4), at32(b, entry + 12)) << i;
    }

    AviReader reader;
    ASSERT_TRUE(reader.open(file)) << reader.error();
    EXPECT_EQ(reader.frameCount(), 7u);
    std::vector<uint8_t> dib;
    ASSERT_TRUE(reader.readFrame(4, dib)) << reader.error();  // repeats the frame at position 3
    const std::vector<uint8_t> third = frameOf(s, 3);
    // readFrame puts header data before the pixels, so the pixels are compared as the last s
    // bytes.
    EXPECT_TRUE(std::equal(third.begin(), third.end(), dib.end() - s));
}

TEST_F(AviWriterTest, RefusesWhatItCannotStore) {
    AviWriter writer;
    EXPECT_FALSE(writer.open(path("a.avi"), formatOf(0, 2, 24, 30)));
    EXPECT_EQ(writer.error(), EINVAL);
    EXPECT_FALSE(writer.open(path("a.avi"), formatOf(2, 2, 16, 30)));
    EXPECT_FALSE(writer.open(path("a.avi"), formatOf(2, 2, 24, 0)));
    // No open has succeeded yet, so the call is refused for that reason before the data matters.
    EXPECT_FALSE(writer.writeFrame(0, "x", 1));
    EXPECT_EQ(writer.error(), EBADF);

    // The refused calls leave the writer usable, and the same object now opens a file.
    ASSERT_TRUE(writer.open(path("a.avi"), formatOf(2, 2, 24, 30)));
    const std::vector<uint8_t> frame(writer.frameBytes());
    // The size must match exactly. 2 x 2 pixels at 24 bits need two rows padded to 8 bytes, so 16,
    // and 15 is refused.
    EXPECT_FALSE(writer.writeFrame(0, frame.data(), frame.size() - 1));
    EXPECT_EQ(writer.error(), EINVAL);
    // The first frame need not be at position 0.
    ASSERT_TRUE(writer.writeFrame(5, frame.data(), frame.size()));
    EXPECT_FALSE(writer.writeFrame(5, frame.data(), frame.size()));  // positions only grow
    // kMaxPositions is itself the first position out of range.
    EXPECT_FALSE(writer.writeFrame(AviWriter::kMaxPositions, frame.data(), frame.size()));
    EXPECT_EQ(writer.error(), EFBIG);
    // Refused frames are not write failures, so the file can still be finished.
    EXPECT_TRUE(writer.close());
}

TEST_F(AviWriterTest, FailedOpenKeepsTheOlderFile) {
    const std::string file = path("keep.avi");
    { std::ofstream(file) << "older movie"; }
    AviWriter writer;
    // The disk is full before the header area fits.
    const media::MovieFileFactory full = [](const std::string& p, int& error) {
        // 100 bytes is far below the 2048 that come before the first frame, so the failure falls
        // within open.
        return FullDiskFile::create(p, error, 100);
    };
    EXPECT_FALSE(writer.open(file, formatOf(4, 4, 24, 30), full));
    EXPECT_EQ(writer.error(), ENOSPC);
    const std::vector<uint8_t> kept = readAll(file);
    EXPECT_EQ(std::string(kept.begin(), kept.end()), "older movie");

    // Here the folder itself does not exist, so the file cannot be created at all.
    EXPECT_FALSE(writer.open(path("missing/folder.avi"), formatOf(4, 4, 24, 30)));
    EXPECT_EQ(writer.error(), ENOENT);

    // No temporary file is left behind.
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder_)) {
        names.push_back(entry.path().filename().string());
    }
    // Comparing the whole listing also shows that the failed open did not create the "missing"
    // folder.
    EXPECT_EQ(names, std::vector<std::string>{"keep.avi"});
}

// A full disk ends writing; what was written before stays readable, with or without room left
// for the index.
TEST_F(AviWriterTest, FullDiskLeavesTheWrittenFramesReadable) {
    struct Case {
        const char* name;
        uint64_t budget;        // bytes the disk takes
        const char* indexFrom;  // where the reader finds the frames
    };
    const uint32_t s = 12 * 4;  // 4 x 4 pixels, 24 bits
    // Two frames end at 2048 + 2 * 56 = 2160, and their index needs 8 + 2 * 16 = 40 bytes. A
    // budget of 2200 holds exactly that, 2180 does not, and a third frame would end at 2216,
    // beyond both.
    const Case cases[] = {
        // The third frame does not fit; once it is cut away, the index of two fits.
        {"index fits", 2048 + 2 * (8 + s) + 40, "idx1"},
        // The third frame fits in part only, and the index does not fit after the second frame.
        {"index does not fit", 2048 + 2 * (8 + s) + 20, "movi"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = path(std::string("full-") + c.indexFrom + ".avi");
        const uint64_t budget = c.budget;
        AviWriter writer;
        ASSERT_TRUE(writer.open(file, formatOf(4, 4, 24, 25), [budget](const std::string& p, int& error) {
            return FullDiskFile::create(p, error, budget);
        }));
        for (uint8_t i = 0; i < 2; ++i) {
            const std::vector<uint8_t> frame = frameOf(s, i);
            ASSERT_TRUE(writer.writeFrame(i, frame.data(), s));
        }
        const std::vector<uint8_t> third = frameOf(s, 2);
        EXPECT_FALSE(writer.writeFrame(2, third.data(), s));
        EXPECT_EQ(writer.error(), ENOSPC);
        const bool indexFits = std::string(c.indexFrom) == "idx1";
        // close reports failure when the index could not be stored, though the file it leaves must
        // still open below.
        EXPECT_EQ(writer.close(), indexFits);

        AviReader reader;
        ASSERT_TRUE(reader.open(file)) << reader.error();
        // "movi" means the reader found no index to use and walked the movie list instead.
        EXPECT_STREQ(reader.indexSource(), c.indexFrom);
        ASSERT_EQ(reader.frameCount(), 2u);
        std::vector<uint8_t> dib;
        ASSERT_TRUE(reader.readFrame(1, dib));
        const std::vector<uint8_t> second = frameOf(s, 1);
        EXPECT_TRUE(std::equal(second.begin(), second.end(), dib.end() - s));
        const std::vector<uint8_t> b = readAll(file);
        // The RIFF size has to match the file as it was cut, in both cases.
        EXPECT_EQ(at32(b, 4), b.size() - 8);
        // The flag may only be set when an index is there, or readers would look for one in vain.
        EXPECT_EQ(at32(b, 32 + 12), indexFits ? media::kAviHasIndex : 0u);
    }
}

TEST_F(AviWriterTest, FfmpegReadsEightAndTwentyFourBitFiles) {
    // Skipping returns from the test, so machines without the tool don't report a failure.
    if (!movietest::haveFfprobe()) GTEST_SKIP() << "ffprobe is not installed";
    for (uint16_t bits : {uint16_t{8}, uint16_t{24}}) {
        SCOPED_TRACE(bits);
        const std::string file = path("probe" + std::to_string(bits) + ".avi");
        AviWriter writer;
        // A width of 34 needs row padding at both depths: 34 to 36 bytes for 8 bits, 102 to 104
        // for 24.
        ASSERT_TRUE(writer.open(file, formatOf(34, 20, bits, 25)));
        for (uint32_t i = 0; i < 12; ++i) {
            const std::vector<uint8_t> frame = frameOf(writer.frameBytes(), static_cast<uint8_t>(i));
            ASSERT_TRUE(writer.writeFrame(i, frame.data(), frame.size()));
        }
        ASSERT_TRUE(writer.close());
        movietest::VideoStream stream;
        std::string error;
        ASSERT_TRUE(movietest::probeVideo(file, stream, error)) << error;
        EXPECT_EQ(stream.width, 34);
        EXPECT_EQ(stream.height, 20);
        // ffprobe gives the rate as a fraction, here rate 25 over the default scale of 1.
        EXPECT_EQ(stream.rate, "25/1");
        EXPECT_EQ(stream.frames, 12);
    }
}

}  // namespace
