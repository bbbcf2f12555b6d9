// The layout fix-up of AVI files in the older library layout: 24-bit files get their movie list
// moved to byte 2036, 8-bit files get their header area and index rebuilt; files of any other
// shape are left byte for byte as they were.
#include "media/avi_writer_fixup.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "media/avi_reader.h"
#include "media/avi_writer.h"
#include "media/tests/avi_test_builder.h"
#include "platform/tests/support/test_env.h"

namespace {

using namespace media;

// The serial number gives each call a folder of its own, so files with the same name don't meet.
// The unnamed stream is destroyed at the end of its statement, which flushes and closes the file
// before the path is handed on.
std::string save(const std::vector<uint8_t>& bytes, const std::string& name = "old.avi") {
    static int serial = 0;
    const std::string path = testenv::makeTempFolder("fix" + std::to_string(serial++)) + "/" + name;
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
    return path;
}

// A file that cannot be opened comes back as an empty vector, not as an error.
std::vector<uint8_t> load(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// There is no bounds check, so at + 4 must lie within the bytes; the tests check the outcome
// before they read fields.
uint32_t u32(const std::vector<uint8_t>& b, size_t at) {
    uint32_t v = 0;
    std::memcpy(&v, b.data() + at, 4);
    return v;
}

// The data is held without its 8-byte header and without the pad byte an odd size needs; the
// layout functions add both.
struct Chunk {
    uint32_t id;
    std::vector<uint8_t> data;
};

// Each frame is filled with one value, 3, 20, 37 and so on, so frames of equal size can still be
// told apart.
std::vector<Chunk> frames24(const std::vector<uint32_t>& sizes) {
    std::vector<Chunk> chunks;
    for (size_t n = 0; n < sizes.size(); ++n) {
        chunks.push_back({streamChunkId(0, kCompressedVideo), std::vector<uint8_t>(sizes[n], uint8_t(n * 17 + 3))});
    }
    return chunks;
}

// A 24-bit file as the older library left it: an empty chunk after a header list of `extra`
// more bytes, the movie list right after it padded so that the frames start at 2048, and an
// idx1 counted from that list's "movi" word.
std::vector<uint8_t> libraryLayout24(const std::vector<Chunk>& chunks, uint32_t extra, uint32_t compression) {
    // The steps run in file order, because the offsets and sizes come from the buffer's length so
    // far. Only the main header, stream header and format fields set here are non-zero.
    avitest::Bytes b;
    const size_t riff = b.open(fourcc::kRiff, fourcc::kAvi);
    const size_t hdrl = b.open(fourcc::kList, fourcc::kHeaderList);
    AVIMAINHEADER main{};
    main.dwTotalFrames = static_cast<uint32_t>(chunks.size());
    main.dwStreams = 1;
    main.dwWidth = 4;
    main.dwHeight = 2;
    const size_t avih = b.open(fourcc::kMainHeader);
    b.raw(&main, sizeof main);
    b.close(avih);
    const size_t strl = b.open(fourcc::kList, fourcc::kStreamList);
    AVISTREAMHEADER stream{};
    stream.fccType = fourcc::kVideoStream;
    stream.dwScale = 1;
    stream.dwRate = 10;
    stream.dwLength = main.dwTotalFrames;
    stream.rcFrame = {0, 0, 4, 2};
    const size_t strh = b.open(fourcc::kStreamHeader);
    b.raw(&stream, sizeof stream);
    b.close(strh);
    BITMAPINFOHEADER info{};
    info.biSize = 40;
    info.biWidth = 4;
    info.biHeight = 2;
    info.biPlanes = 1;
    info.biBitCount = 24;
    info.biCompression = compression;
    const size_t strf = b.open(fourcc::kStreamFormat);
    b.raw(&info, sizeof info);
    b.close(strf);
    b.close(strl);
    if (extra) {
        const size_t junk = b.open(makeFourCC('s', 't', 'r', 'n'));
        // extra includes this chunk's own 8-byte header, so it must be 0 or at least 8; a smaller
        // number would wrap around.
        for (uint32_t i = 0; i < extra - 8; ++i) b.u8('a');
        b.close(junk);
    }
    b.close(hdrl);
    // With extra at 0 the header list ends at byte 212, so this empty chunk takes 212 to 219 and
    // the movie list starts at 220.
    b.u32(fourcc::kJunk);
    b.u32(0);
    const size_t movi = b.open(fourcc::kList, fourcc::kMovieList);
    const size_t moviWord = movi + 4;
    // The padding sits inside the movie list, so the list can later start further down without a
    // frame moving. With extra at 0 the pad chunk begins at 232 and holds 1808 zeros. A header
    // area too long for this goes without padding, and its frames start wherever it ends.
    if (b.size() + 8 <= 2048) {
        const size_t pad = b.open(fourcc::kJunk);
        while (b.size() < 2048) b.u8(0);
        b.close(pad);
    }
    std::vector<uint32_t> offsets;
    for (const Chunk& c : chunks) {
        // Counts the padding too: with extra at 0 the "movi" word is at 228, so the first offset
        // is 2048 - 228 = 1820. After the fix-up it has to be 4.
        offsets.push_back(static_cast<uint32_t>(b.size() - moviWord));
        const size_t at = b.open(c.id);
        b.raw(c.data.data(), c.data.size());
        b.close(at);
    }
    b.close(movi);
    const size_t idx1 = b.open(fourcc::kIndex);
    for (size_t n = 0; n < chunks.size(); ++n) {
        // Every second entry goes without the key frame flag, so a fix-up that set all flags anew
        // would be noticed.
        b.u32(chunks[n].id), b.u32(n % 2 ? 0 : kAviIndexKeyFrame), b.u32(offsets[n]);
        b.u32(static_cast<uint32_t>(chunks[n].data.size()));
    }
    b.close(idx1);
    b.close(riff);
    return b.data;
}

// An 8-bit file as the older library left it: RIFF size 164, a main header, and the chunks
// from byte 4096, without a usable header area or index.
std::vector<uint8_t> libraryLayout8(const std::vector<Chunk>& chunks, uint32_t frameBytes) {
    // Everything not set below stays zero, including both list sizes and the whole format after
    // its chunk header.
    std::vector<uint8_t> b(4096, 0);
    // Indexes the vector afresh on each call, so it still works after the resizes in the chunk
    // loop have moved the data.
    auto put32 = [&](size_t at, uint32_t v) { std::memcpy(&b[at], &v, 4); };
    put32(0, fourcc::kRiff);
    put32(4, 164);
    put32(8, fourcc::kAvi);
    put32(12, fourcc::kList);
    put32(20, fourcc::kHeaderList);
    put32(24, fourcc::kMainHeader);
    put32(28, 56);
    put32(32 + 16, static_cast<uint32_t>(chunks.size()));  // total frames
    put32(32 + 28, frameBytes);                              // suggested buffer size
    put32(32 + 32, 4);                                       // width
    put32(32 + 36, 2);                                       // height
    put32(88, fourcc::kList);
    put32(96, fourcc::kStreamList);
    put32(100, fourcc::kStreamHeader);
    put32(104, 56);
    AVISTREAMHEADER stream{};
    stream.fccType = fourcc::kVideoStream;
    stream.dwScale = 1;
    stream.dwRate = 10;
    stream.rcFrame = {0, 0, 4, 2};
    std::memcpy(&b[108], &stream, sizeof stream);
    put32(164, fourcc::kStreamFormat);
    // 1064 is a 40-byte format header plus 256 palette entries of 4 bytes.
    put32(168, 1064);
    for (const Chunk& c : chunks) {
        const size_t at = b.size();
        // The new bytes are zero, so an odd chunk gets its pad byte here: 5 data bytes take 8 + 5
        // + 1 = 14.
        b.resize(at + 8 + c.data.size() + (c.data.size() & 1), 0);
        put32(at, c.id);
        put32(at + 4, static_cast<uint32_t>(c.data.size()));
        std::memcpy(&b[at + 8], c.data.data(), c.data.size());
    }
    return b;
}

// A failed ASSERT here leaves only this helper; the calling test goes on.
void expectChunksReadBack(const std::string& path, const std::vector<Chunk>& frames) {
    AviReader reader;
    ASSERT_TRUE(reader.open(path, AviReader::Content::AnyVideo)) << reader.error();
    // Makes sure the reader accepted the index. Had it found the frames by walking the movie list,
    // wrong offsets could go unnoticed.
    EXPECT_STREQ(reader.indexSource(), "idx1");
    ASSERT_EQ(reader.frameCount(), frames.size());
    for (uint32_t n = 0; n < frames.size(); ++n) {
        std::vector<uint8_t> data;
        ASSERT_TRUE(reader.readChunk(n, data)) << reader.error();
        EXPECT_EQ(data, frames[n].data) << n;
    }
}

TEST(AviLayoutFix, TwentyFourBitMovieListMovesTo2036) {
    // Odd-sized compressed chunks, each followed by its pad byte.
    for (const uint32_t extra : {0u, 300u, 1700u}) {
        const std::vector<Chunk> frames = frames24({5, 8, 3, 24});
        const std::vector<uint8_t> before = libraryLayout24(frames, extra, makeFourCC('M', 'J', 'P', 'G'));
        const std::string path = save(before);
        const AviFixOutcome outcome = fixAviLayout(path);
        ASSERT_EQ(outcome.result, AviFixResult::Fixed) << outcome.error;
        const std::vector<uint8_t> after = load(path);
        // Only the start of the movie list moves, into its own padding, so the file neither grows
        // nor shrinks.
        EXPECT_EQ(after.size(), before.size());
        const uint32_t h = u32(after, 16);
        // The header list ends at h + 20, so the size of the chunk after it is at h + 24 and its
        // data starts at h + 28. Filling up to 2036 takes 2008 - h bytes: 1816 for h = 192, 116
        // for h = 1892.
        EXPECT_EQ(u32(after, h + 24), 2008 - h);
        EXPECT_EQ(u32(after, 2036), fourcc::kList);
        EXPECT_EQ(u32(after, 2044), fourcc::kMovieList);
        EXPECT_EQ(u32(after, 2048), streamChunkId(0, kCompressedVideo));
        // Index flags stay as they were; offsets count from the new "movi" word.
        const size_t idx1 = 2044 + u32(after, 2040);
        for (uint32_t k = 0; k < frames.size(); ++k) {
            EXPECT_EQ(u32(after, idx1 + 12 + 16 * k), k % 2 ? 0u : kAviIndexKeyFrame);
            // Follows each offset to the chunk it names; they should be 4, 18, 34 and 46.
            EXPECT_EQ(u32(after, u32(after, idx1 + 16 + 16 * k) + 2044), streamChunkId(0, kCompressedVideo));
        }
        expectChunksReadBack(path, frames);
    }
}

TEST(AviLayoutFix, EightBitHeaderAreaAndIndexAreRebuilt) {
    const uint32_t frameBytes = 8;  // 4 x 2 pixels
    std::vector<Chunk> chunks = {
        {streamChunkId(0, kUncompressedVideo), std::vector<uint8_t>(frameBytes, 10)},
        {fourcc::kJunk, std::vector<uint8_t>(6, 0xEE)},  // not a frame: left out of the index
        {streamChunkId(0, kCompressedVideo), std::vector<uint8_t>(5, 30)},  // odd size, then a pad byte
        {streamChunkId(0, kUncompressedVideo), std::vector<uint8_t>(frameBytes, 40)},
    };
    const std::string path = save(libraryLayout8(chunks, frameBytes));
    const AviFixOutcome outcome = fixAviLayout(path);
    ASSERT_EQ(outcome.result, AviFixResult::Fixed) << outcome.error;
    const std::vector<uint8_t> after = load(path);
    // The end of the last chunk, where the index has to start: 4096 + 16 + 14 + 14 + 16 = 4156.
    const uint32_t p = 4096 + (8 + 8) + (8 + 6) + (8 + 6) + (8 + 8);
    EXPECT_EQ(u32(after, p), fourcc::kIndex);
    EXPECT_EQ(u32(after, p + 4), 3u * 16);  // the entries written, not the chunks walked
    // The file is 8 bytes longer than the RIFF size, since that leaves out the id and the size
    // field: 4204 against 4212.
    EXPECT_EQ(u32(after, 4), p + 3 * 16);
    EXPECT_EQ(after.size(), p + 8 + 3 * 16);
    EXPECT_EQ(u32(after, 1236), fourcc::kJunk);
    // The chunk's data runs from 1244 up to the movie list at 4084.
    EXPECT_EQ(u32(after, 1240), 2840u);
    // The list size counts from the "movi" word at 4092 to the end of the chunks, 64 bytes here.
    EXPECT_EQ(u32(after, 4088), p - 4092);
    // Palette entry 200 must be grey, with blue, green and red all 200 and the fourth byte zero.
    // The input had zeros there.
    EXPECT_EQ(u32(after, 172 + 40 + 4 * 200), 200u * 0x010101);
    // 4, 34 and 48. The junk chunk has no entry, but its 14 bytes still push the later frames
    // down.
    const uint32_t offsets[] = {4, 4 + 16 + 14, 4 + 16 + 14 + 14};
    for (uint32_t k = 0; k < 3; ++k) {
        EXPECT_EQ(u32(after, p + 8 + 16 * k + 4), kAviIndexKeyFrame);
        EXPECT_EQ(u32(after, p + 8 + 16 * k + 8), offsets[k]);
    }
    AviReader reader;
    ASSERT_TRUE(reader.open(path, AviReader::Content::AnyVideo)) << reader.error();
    EXPECT_EQ(reader.frameCount(), 3u);
    EXPECT_EQ(reader.format().biBitCount, 8);
    std::vector<uint8_t> data;
    // Frame 2 is chunks[3], because the junk chunk does not count as a frame.
    ASSERT_TRUE(reader.readChunk(2, data)) << reader.error();
    EXPECT_EQ(data, chunks[3].data);
}

TEST(AviLayoutFix, OtherShapesAreLeftAsTheyAre) {
    const std::vector<Chunk> frames = frames24({24, 24});
    std::vector<std::pair<const char*, std::vector<uint8_t>>> cases;
    // A header list reaching past byte 2008 leaves no room before byte 2036.
    cases.push_back({"header list of 2100 bytes", libraryLayout24(frames, 1920, 0)});
    std::vector<uint8_t> filled = libraryLayout24(frames, 0, 0);
    const uint32_t h = u32(filled, 16);
    // The low byte of that chunk's size, which libraryLayout24 wrote as 0.
    filled[h + 24] = 4;
    cases.push_back({"chunk after the header list not empty", filled});
    std::vector<uint8_t> eight = libraryLayout8({{streamChunkId(0, kUncompressedVideo), std::vector<uint8_t>(8, 1)}}, 8);
    // Replaces the low byte of the RIFF size, 164 in the library layout.
    eight[4] = 200;
    cases.push_back({"8 bits with RIFF size 200", eight});
    std::vector<uint8_t> cut = libraryLayout8({{streamChunkId(0, kUncompressedVideo), std::vector<uint8_t>(8, 1)}}, 8);
    // The last chunk's header still promises 8 bytes, but only 5 are left.
    for (int i = 0; i < 3; ++i) cut.pop_back();
    cases.push_back({"8 bits with its last frame cut", cut});
    for (const auto& [name, bytes] : cases) {
        const std::string path = save(bytes);
        EXPECT_EQ(fixAviLayout(path).result, AviFixResult::Unchanged) << name;
        // The result alone would not show a file that was rewritten and still reported as
        // unchanged.
        EXPECT_EQ(load(path), bytes) << name;
    }
    // Our own writer's files already have the final layout.
    for (const uint16_t bits : {uint16_t{8}, uint16_t{24}}) {
        const std::string path = testenv::makeTempFolder("own") + "/own.avi";
        AviWriter writer;
        AviVideoFormat format;
        format.width = 4;
        format.height = 2;
        format.bitCount = bits;
        format.rate = 10;
        ASSERT_TRUE(writer.open(path, format));
        const std::vector<uint8_t> frame(writer.frameBytes(), 7);
        ASSERT_TRUE(writer.writeFrame(0, frame.data(), frame.size()));
        ASSERT_TRUE(writer.close());
        const std::vector<uint8_t> before = load(path);
        // The fix-up must be harmless on finished files, for both bit counts the writer is tried
        // with.
        EXPECT_EQ(fixAviLayout(path).result, AviFixResult::Unchanged) << bits;
        EXPECT_EQ(load(path), before);
    }
}

TEST(AviLayoutFix, FileThatCannotBeOpenedIsReported) {
    // The folder is made but the file is not, so opening the file is what fails.
    const AviFixOutcome missing = fixAviLayout(testenv::makeTempFolder("gone") + "/gone.avi");
    EXPECT_EQ(missing.result, AviFixResult::Failed);
    EXPECT_NE(missing.error.find("cannot open"), std::string::npos) << missing.error;
}

}  // namespace
