// The AVI writer of movie captures: the final layout, key-frame marks, refusals, and files that
// our reader, ffprobe and ffmpeg all read back.
#include <gtest/gtest.h>

#include <QPainter>

#include <numeric>

#include "manager/movie/avi_movie_reader.h"
#include "manager/movie/avi_movie_writer.h"
#include "manager/movie/tests/movie_test_files.h"

namespace {

using movies::fourcc;
using movies::u32;

// The whole life of a writer is checked on the way: each frame is accepted, the count and the name
// are asked for while the file is open, and after Close there must be no error. The tests that
// call this can then look at the bytes alone. An interval of 0 asks for no key-frame marks.
std::string writeMovie(const std::string& name, int32_t width, int32_t height, uint32_t bits, uint32_t frames,
                       uint32_t keyFrameEvery = 0, uint32_t rate = 15, uint32_t scale = 1) {
    const std::string path = testenv::makeTempFolder("aviw") + "/" + name;
    const transfer::AVISTREAMINFOA info = movies::streamInfo(width, height, bits, rate, scale);
    const transfer::AVICOMPRESSOPTIONS options = movies::compressOptions(keyFrameEvery);
    CAVIWriter writer;
    EXPECT_EQ(writer.Open(path.c_str(), &info, &options), 1) << writer.Error();
    for (uint32_t n = 0; n < frames; ++n) {
        EXPECT_EQ(writer.WriteFrame(movies::patternFrame(width, height, bits, n).data()), 1) << writer.Error();
    }
    EXPECT_EQ(writer.GetFrameCount(), frames);
    // GetFileName is given no length, so the buffer has the full size for a movie path.
    char name_[kMoviePathChars];
    writer.GetFileName(name_);
    EXPECT_EQ(std::string(name_), path);
    EXPECT_EQ(writer.Close(), 1);
    EXPECT_TRUE(writer.Error().empty()) << writer.Error();
    return path;
}

// Index entry k of a file whose index follows the movie list.
struct Entry {
    std::string id;
    uint32_t flags, offset, size;
};
// The index is found through the list's own length: for three 640 x 480 colour frames the list at
// 2036 holds 4 + 3 * 921608 = 2764828 bytes, which puts the index at 2766872. Each entry is 16
// bytes, in the order id, flags, offset, size.
std::vector<Entry> indexOf(const std::vector<uint8_t>& bytes, uint32_t movieListAt) {
    const size_t at = movieListAt + 8 + u32(bytes, movieListAt + 4);
    EXPECT_EQ(fourcc(bytes, at), "idx1");
    std::vector<Entry> entries;
    for (uint32_t k = 0; k < u32(bytes, at + 4) / 16; ++k) {
        const size_t e = at + 8 + 16 * k;
        entries.push_back({fourcc(bytes, e), u32(bytes, e + 4), u32(bytes, e + 8), u32(bytes, e + 12)});
    }
    return entries;
}

// The 12 bytes of the list header start at 2036, which is what puts the first frame chunk at byte
// 2048.
TEST(AviWriter, TwentyFourBitMovieHasItsFramesFromByte2048) {
    const std::string path = writeMovie("colour.avi", 640, 480, 24, 3);
    const std::vector<uint8_t> bytes = movies::readAll(path);
    EXPECT_EQ(fourcc(bytes, 2036), "LIST");
    EXPECT_EQ(fourcc(bytes, 2044), "movi");
    const std::vector<Entry> index = indexOf(bytes, 2036);
    ASSERT_EQ(index.size(), 3u);
    for (uint32_t k = 0; k < 3; ++k) {
        // A frame takes 921600 bytes plus 8 of chunk header, so the chunks start at 2048, 923656
        // and 1845264.
        const size_t chunk = 2048 + k * (8 + 640 * 480 * 3);
        EXPECT_EQ(fourcc(bytes, chunk), "00db");
        // Index offsets count from the word "movi" at 2044, not from the start of the file, so the
        // first one is 4.
        EXPECT_EQ(index[k].offset, chunk - 2044);
        EXPECT_EQ(index[k].size, 640u * 480 * 3);
    }
    // The RIFF length leaves out its own 8-byte header.
    EXPECT_EQ(u32(bytes, 4) + 8, bytes.size());
}

// Rows of 64 bytes need no padding, so a frame is exactly 1920 bytes. The frames start at 4096
// here, 2048 bytes later than in a colour movie, since the headers also hold a palette.
TEST(AviWriter, EightBitMovieHasTheGreyLayout) {
    const uint32_t n = 5;
    const uint32_t b = 64 * 30;
    const std::string path = writeMovie("grey.avi", 64, 30, 8, n);
    const std::vector<uint8_t> bytes = movies::readAll(path);
    // The sum is 4096 bytes up to the first frame, 5 chunks of 1928, 8 bytes of index header and 5
    // entries of 16, together 13824. The RIFF length is 8 less, 13816.
    EXPECT_EQ(bytes.size(), 4104 + n * (b + 8) + 16 * n);
    EXPECT_EQ(u32(bytes, 4), 4096 + 24 * n + n * b);
    // The filler starts where the palette ends, 212 + 4 * 256 = 1236, and reaches 1236 + 8 + 2840
    // = 4084, where the movie list begins.
    EXPECT_EQ(fourcc(bytes, 1236), "JUNK");
    EXPECT_EQ(u32(bytes, 1240), 2840u);
    EXPECT_EQ(u32(bytes, 4088), 4 + 8 * n + n * b);
    // The palette follows the 40-byte bitmap header at 172. Entry i has blue, green and red all
    // equal to i and a zero fourth byte, so a pixel value is its own grey level.
    for (int i = 0; i < 256; ++i) EXPECT_EQ(u32(bytes, 172 + 40 + 4 * i), uint32_t(i * 0x010101)) << i;
    for (const Entry& e : indexOf(bytes, 4084)) {
        EXPECT_EQ(e.id, "00db");
        // Each grey frame carries the key-frame flag although the interval is 0; colour movies
        // with that interval carry none.
        EXPECT_EQ(e.flags, 16u);
    }
}

// With 31 frames and an interval of 15 the marks fall on frames 0, 15 and 30, so the last frame is
// one of them.
TEST(AviWriter, KeyFrameIntervalMarksEveryNthFrame) {
    for (const uint32_t every : {0u, 15u}) {
        const std::vector<uint8_t> bytes = movies::readAll(writeMovie("keys.avi", 8, 4, 24, 31, every));
        const std::vector<Entry> index = indexOf(bytes, 2036);
        ASSERT_EQ(index.size(), 31u);
        for (uint32_t k = 0; k < 31; ++k) {
            // Interval 0 is tested first, since it marks nothing and must not reach the remainder.
            const bool key = every != 0 && k % every == 0;
            EXPECT_EQ(index[k].flags, key ? 16u : 0u) << "interval " << every << " frame " << k;
        }
    }
}

TEST(AviWriter, RefusesWhatItCannotWrite) {
    const std::string folder = testenv::makeTempFolder("refuse");
    const transfer::AVICOMPRESSOPTIONS options = movies::compressOptions();
    struct Case {
        const char* name;
        transfer::AVISTREAMINFOA info;
    };
    std::vector<Case> cases = {
        {"16 bits", movies::streamInfo(8, 4, 16, 10)},
        {"32 bits", movies::streamInfo(8, 4, 32, 10)},
        {"rate 0", movies::streamInfo(8, 4, 24, 0)},
        {"scale 0", movies::streamInfo(8, 4, 24, 10, 0)},
    };
    // The remaining cases start from a valid stream and spoil one field, so the refusal can only
    // come from that field.
    cases.push_back({"sample size 0", movies::streamInfo(8, 4, 24, 10)});
    cases.back().info.sampleSize = 0;
    cases.push_back({"no width", movies::streamInfo(8, 4, 24, 10)});
    cases.back().info.frame.right = 0;
    cases.push_back({"neither padded nor unpadded rows", movies::streamInfo(5, 4, 24, 10)});
    // Five pixels take 15 bytes, so four rows are 60 bytes unpadded or 64 padded; 62 fits neither.
    cases.back().info.sampleSize = 5 * 3 * 4 + 2;
    for (const Case& c : cases) {
        CAVIWriter writer;
        const std::string path = folder + "/" + c.name + ".avi";
        EXPECT_EQ(writer.Open(path.c_str(), &c.info, &options), 0) << c.name;
        EXPECT_FALSE(writer.Error().empty()) << c.name;
        // A writer whose Open was refused must also refuse frames.
        EXPECT_EQ(writer.WriteFrame(movies::patternFrame(8, 4, 24, 0).data()), 0) << c.name;
    }
    // One writer takes all these calls, so each refusal must leave it able to answer the next
    // Open.
    CAVIWriter writer;
    const transfer::AVISTREAMINFOA info = movies::streamInfo(8, 4, 24, 10);
    EXPECT_EQ(writer.Open(nullptr, &info, &options), 0);
    EXPECT_EQ(writer.Open((folder + "/x.avi").c_str(), nullptr, &options), 0);
    EXPECT_EQ(writer.Open((folder + "/x.avi").c_str(), &info, nullptr), 0);
    EXPECT_EQ(writer.Open((folder + "/no/such/folder/x.avi").c_str(), &info, &options), 0);
}

// What the writer wrote comes back frame by frame, pixel for pixel, and FFmpeg agrees.
TEST(AviWriter, FilesReadBackByOurReaderAndByFfmpeg) {
    struct Case {
        int32_t width, height;
        uint32_t bits, rate, scale;
    } cases[] = {{33, 17, 24, 15, 2}, {31, 9, 8, 25, 1}};
    for (const Case& c : cases) {
        const std::string path = writeMovie("back.avi", c.width, c.height, c.bits, 4, 0, c.rate, c.scale);
        CAVIReader reader;
        ASSERT_EQ(reader.Open(path.c_str()), 1) << reader.Error();
        EXPECT_EQ(reader.GetFrameCount(), 4u);
        EXPECT_FLOAT_EQ(reader.GetFrameRate(), float(c.rate) / float(c.scale));
        EXPECT_EQ(reader.GetFrameSize().cx, c.width);
        EXPECT_EQ(reader.GetFrameSize().cy, c.height);
        EXPECT_EQ(reader.GetBitCount(), int(c.bits));
        for (uint32_t n = 0; n < 4; ++n) {
            // Both depths are brought to one format so that the same pixel calls serve the grey
            // and the colour movie.
            const QImage image = reader.FrameImage(n).convertToFormat(QImage::Format_RGB888);
            const std::vector<uint8_t> frame = movies::patternFrame(c.width, c.height, c.bits, n);
            for (int y = 0; y < c.height; y += 4) {
                for (int x = 0; x < c.width; x += 3) {
                    const uint8_t* stored = movies::storedPixel(frame, c.width, c.height, c.bits, x, y);
                    const QRgb shown = image.pixel(x, y);
                    if (c.bits == 8) {
                        EXPECT_EQ(qRed(shown), stored[0]);
                    } else {
                        EXPECT_EQ(qBlue(shown), stored[0]);
                        EXPECT_EQ(qGreen(shown), stored[1]);
                        EXPECT_EQ(qRed(shown), stored[2]);
                    }
                }
            }
        }
        movietest::VideoStream stream;
        std::string error;
        ASSERT_TRUE(movietest::probeVideo(path, stream, error)) << error;
        EXPECT_EQ(stream.width, c.width);
        EXPECT_EQ(stream.height, c.height);
        EXPECT_EQ(stream.frames, 4);
        // The probe is expected to report the rate in lowest terms, so the fraction is divided by
        // its greatest common divisor.
        EXPECT_EQ(stream.rate, std::to_string(c.rate / std::gcd(c.rate, c.scale)) + "/" +
                                   std::to_string(c.scale / std::gcd(c.rate, c.scale)));
        EXPECT_TRUE(movies::ffmpegDecodesCleanly(path, error)) << error;
    }
}

// The controller sends movie frames as rows without padding and a sample size of width x
// height x bytes: clipped and binned captures (170 or 401 pixels wide) make such movies.
TEST(AviWriter, FramesOfUnpaddedRowsAreStoredAsPaddedRows) {
    const std::string folder = testenv::makeTempFolder("unpadded");
    const transfer::AVICOMPRESSOPTIONS options = movies::compressOptions();
    // None of the widths gives a multiple of four: the rows are 510, 1203 and 401 bytes long and
    // need 512, 1204 and 404 in the file.
    for (const auto& [width, bits] : {std::pair{170, 24u}, std::pair{401, 24u}, std::pair{401, 8u}}) {
        SCOPED_TRACE(std::to_string(width) + " x " + std::to_string(bits));
        const int height = 6;
        transfer::AVISTREAMINFOA info = movies::streamInfo(width, height, bits, 10);
        const uint32_t row = uint32_t(width) * bits / 8;
        // This length is what tells the writer that rows come without padding, so it replaces the
        // one set by streamInfo.
        info.sampleSize = row * uint32_t(height);
        const std::string path = folder + "/w" + std::to_string(width) + "-" + std::to_string(bits) + ".avi";
        std::vector<std::vector<uint8_t>> frames;
        {
            // Close is not called: the end of the block destroys the writer, and the file must be
            // complete after that.
            CAVIWriter writer;
            ASSERT_EQ(writer.Open(path.c_str(), &info, &options), 1) << writer.Error();
            for (uint32_t n = 0; n < 3; ++n) {
                std::vector<uint8_t> frame(info.sampleSize);
                // The values vary with frame, position and row, so a row read with the wrong
                // length or a swapped frame shows up as different bytes.
                for (size_t i = 0; i < frame.size(); ++i) frame[i] = uint8_t(n * 31 + i * 7 + i / row);
                ASSERT_EQ(writer.WriteFrame(frame.data()), 1) << writer.Error();
                frames.push_back(std::move(frame));
            }
        }
        CAVIReader reader;
        ASSERT_EQ(reader.Open(path.c_str()), 1) << reader.Error();
        ASSERT_EQ(reader.GetFrameCount(), 3u);
        const std::string raw = path + ".raw";
        ASSERT_TRUE(movies::ffmpeg({"-i", path, "-f", "rawvideo", "-pix_fmt", "bgr24", raw}));
        const std::vector<uint8_t> theirs = movies::readAll(raw);
        const size_t theirRow = size_t(width) * 3;
        // The size is settled before the loops because they index the buffer without further
        // checks.
        ASSERT_EQ(theirs.size(), theirRow * height * 3);
        for (uint32_t n = 0; n < 3; ++n) {
            const QImage image = reader.FrameImage(n).convertToFormat(QImage::Format_RGB888);
            for (int y = 0; y < height; ++y) {
                // Frames are sent with the bottom row first, so row 0 of the picture is the sixth
                // row sent, while the ffmpeg output runs from the top.
                const uint8_t* sent = frames[n].data() + size_t(height - 1 - y) * row;  // bottom row first
                const uint8_t* decoded = theirs.data() + (size_t(n) * height + y) * theirRow;
                for (int x = 0; x < width; ++x) {
                    const int b = bits / 8;
                    const QRgb shown = image.pixel(x, y);
                    ASSERT_EQ(qBlue(shown), sent[x * b]) << "frame " << n << " at " << x << ", " << y;
                    ASSERT_EQ(decoded[x * 3], sent[x * b]) << "ffmpeg: frame " << n << " at " << x << ", " << y;
                    // The last byte of a pixel is red for 24 bits; for 8 bits the index is 0
                    // again, as the one grey byte serves for each colour.
                    ASSERT_EQ(qRed(shown), sent[x * b + b - 1]);
                    ASSERT_EQ(decoded[x * 3 + 2], sent[x * b + b - 1]);
                }
            }
        }
    }
}

}  // namespace
