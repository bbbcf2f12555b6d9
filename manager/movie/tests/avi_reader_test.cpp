// The AVI movie reader: the frame due at each moment, stepping and seeking, files of our writer,
// of the camera recorder and of ffmpeg (raw and compressed), and damaged files.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <QPainter>

#include "camera/recorder/avi_coder.h"
#include "manager/movie/avi_movie_reader.h"
#include "manager/movie/avi_movie_writer.h"
#include "manager/movie/tests/movie_test_files.h"

namespace {

// Each call writes into a folder it gets from makeTempFolder, and frame n carries pattern n, so a
// test can tell from the pixels which frame it was given. A failed Open is only recorded here and
// the code runs on; the callers' own check of the reader's Open is what ends a test. Close comes
// before the return because the callers open the path at once and need a finished file.
std::string ourMovie(uint32_t frames, uint32_t rate, int32_t width = 8, int32_t height = 4, uint32_t bits = 24) {
    const std::string path = testenv::makeTempFolder("avir") + "/movie.avi";
    const transfer::AVISTREAMINFOA info = movies::streamInfo(width, height, bits, rate);
    const transfer::AVICOMPRESSOPTIONS options = movies::compressOptions();
    CAVIWriter writer;
    EXPECT_EQ(writer.Open(path.c_str(), &info, &options), 1) << writer.Error();
    for (uint32_t n = 0; n < frames; ++n) writer.WriteFrame(movies::patternFrame(width, height, bits, n).data());
    writer.Close();
    return path;
}

// A reader on a clock the test moves.
struct ClockedReader {
    // The clock is declared before the reader whose lambda reads it. The lambda holds the address
    // of this object, so the object has to stay where it was made.
    uint32_t now = 100000;
    CAVIReader reader{[this] { return now; }};
    // Moves the clock on in steps of `step` ms, asking for the frame at each, as a view does.
    uint32_t advance(uint32_t ms, uint32_t step = 10) {
        // The frame is asked for once before the clock moves, so advance(0) returns the frame due
        // now.
        uint32_t frame = reader.GetCurrentFrame();
        for (uint32_t done = 0; done < ms; done += step) {
            // The last step is cut to what is left: 25 ms in steps of 10 goes 10, 10, 5, and the
            // clock ends exactly `ms` later.
            now += std::min(step, ms - done);
            frame = reader.GetCurrentFrame();
        }
        return frame;
    }
};

// At 25 frames a second a frame lasts 40 ms, so 1000 ms bring frame 25. Double speed then covers
// 25 more frames in 500 ms, and speed -2 takes back all 50 in 1000 ms. The 10 ms steps of advance
// stay below the frame period, since a longer gap would not count in full.
TEST(AviReaderTiming, FrameDueFollowsTheClockAndSpeed) {
    const std::string path = ourMovie(100, 25);
    ClockedReader c;
    ASSERT_EQ(c.reader.Open(path.c_str()), 1) << c.reader.Error();
    c.reader.SetRepeat(0);
    c.reader.Stop();
    EXPECT_EQ(c.reader.GetCurrentFrame(), 0u);
    c.reader.Play();
    EXPECT_EQ(c.advance(1000), 25u);
    // The speed changes without moving the frame shown at that moment.
    c.reader.SetSpeed(2.0f);
    // Queried with the clock standing still: if the new speed were applied to the time already
    // played, the frame would jump from 25 to 50 here.
    EXPECT_EQ(c.reader.GetCurrentFrame(), 25u);
    EXPECT_EQ(c.advance(500), 50u);
    c.reader.SetSpeed(-2.0f);
    EXPECT_EQ(c.advance(1000), 0u);  // 50 frames back
}

// The clock jumps by the whole gap between two queries, without the small steps of advance, so the
// limit on a late query shows. In the second case 1000 / 60 gives a period of 16 whole ms, so ten
// queries count 160 ms of movie time although 300 ms pass; 160 * 60 / 1000 is 9.6, which shows
// frame 9.
TEST(AviReaderTiming, ALateQueryMovesOnByOneFramePeriodOnly) {
    struct Case {
        uint32_t rate, gap, queries, expected;
    } cases[] = {
        {25, 500, 1, 1},   // 500 ms late: 40 ms of movie time, one frame
        {60, 30, 10, 9},   // period 16 ms: each query moves on 16 ms, about one frame
    };
    for (const Case& k : cases) {
        const std::string path = ourMovie(100, k.rate);
        ClockedReader c;
        ASSERT_EQ(c.reader.Open(path.c_str()), 1);
        c.reader.Play();
        uint32_t frame = 0;
        for (uint32_t q = 0; q < k.queries; ++q) {
            c.now += k.gap;
            frame = c.reader.GetCurrentFrame();
        }
        EXPECT_EQ(frame, k.expected) << "rate " << k.rate;
    }
}

// Ten frames at 10 a second make a movie of 1000 ms with 100 ms a frame. SetRepeat is not called
// before the first half, which therefore rests on a newly opened reader not repeating.
TEST(AviReaderTiming, EndOfMovieStopsOrWrapsAround) {
    const std::string path = ourMovie(10, 10);
    ClockedReader c;
    ASSERT_EQ(c.reader.Open(path.c_str()), 1);
    c.reader.Play();
    EXPECT_EQ(c.advance(1200), 0u);  // past the end without repeat: stopped on the start frame
    EXPECT_EQ(c.reader.IsPlaying(), 0);
    // Backwards past frame 0 likewise.
    c.reader.Play();
    // 300 ms forward reach frame 3, and 600 ms backwards would then end at -3. The reader stops on
    // frame 0, just as it does past the other end.
    c.advance(300);
    c.reader.SetSpeed(-1.0f);
    EXPECT_EQ(c.advance(600), 0u);
    EXPECT_EQ(c.reader.IsPlaying(), 0);

    c.reader.SetSpeed(1.0f);
    // With repeat on, the same overrun wraps: 1300 ms give position 13, less the 10 frames of the
    // movie is frame 3, and the reader goes on playing.
    c.reader.SetRepeat(1);
    c.reader.Play();
    EXPECT_EQ(c.advance(1300), 3u);  // position 13 of 10 frames
    EXPECT_EQ(c.reader.IsPlaying(), 1);
    EXPECT_EQ(c.advance(100), 4u);   // the clock was anchored again at the wrap
    // Four frame periods backwards lead from frame 4 to frame 0; one more goes round to frame 9,
    // where the reader without repeat stopped.
    c.reader.SetSpeed(-1.0f);
    EXPECT_EQ(c.advance(400), 0u);
    EXPECT_EQ(c.advance(100), 9u);   // position -10 shows the last frame
}

// Paused is a state within playing: IsPlaying stays 1 while IsPaused is 1. Pause works as a
// switch, and seeking or stepping moves the frame shown without ending the pause.
TEST(AviReaderTiming, PauseStepAndSeek) {
    const std::string path = ourMovie(10, 10);
    ClockedReader c;
    ASSERT_EQ(c.reader.Open(path.c_str()), 1);
    // A stopped reader pauses on its start frame, and a second pause plays on from there.
    EXPECT_EQ(c.reader.Pause(), 1);
    EXPECT_EQ(c.reader.IsPaused(), 1);
    EXPECT_EQ(c.reader.IsPlaying(), 1);
    EXPECT_EQ(c.advance(500), 0u);
    EXPECT_EQ(c.reader.Pause(), 1);
    EXPECT_EQ(c.reader.IsPaused(), 0);
    // The 500 ms spent in the pause do not count: 300 ms after playing resumes the reader is on
    // frame 3, not 8.
    EXPECT_EQ(c.advance(300), 3u);
    c.reader.Pause();
    EXPECT_EQ(c.advance(1000), 3u);

    // Valid frames are 0 to 9, so the frame count itself is the first number refused. The reader
    // is still paused here, which keeps the frames checked below independent of the clock.
    EXPECT_EQ(c.reader.Seek(10), 0);
    EXPECT_EQ(c.reader.Seek(9), 1);
    EXPECT_EQ(c.reader.GetCurrentFrame(), 9u);
    EXPECT_EQ(c.reader.IsPaused(), 1);
    // A step beyond either end returns 0 and leaves the frame where it was; it does not wrap.
    EXPECT_EQ(c.reader.StepForward(), 0);
    EXPECT_EQ(c.reader.GetCurrentFrame(), 9u);
    EXPECT_EQ(c.reader.StepBackward(), 1);
    EXPECT_EQ(c.reader.GetCurrentFrame(), 8u);
    EXPECT_EQ(c.reader.Seek(0), 1);
    EXPECT_EQ(c.reader.StepBackward(), 0);
    EXPECT_EQ(c.reader.GetCurrentFrame(), 0u);
    EXPECT_EQ(c.reader.IsPaused(), 1);
}

// Without an open file the calls answer 0 and need no check by the caller beforehand.
TEST(AviReader, ClosedReaderDoesNothing) {
    CAVIReader reader;
    EXPECT_EQ(reader.Play(), 0);
    EXPECT_EQ(reader.Pause(), 0);
    EXPECT_EQ(reader.Seek(0), 0);
    EXPECT_EQ(reader.StepForward(), 0);
    EXPECT_EQ(reader.GetCurrentFrame(), 0u);
    EXPECT_EQ(reader.GetBitCount(), 0);
    // The painter is a working one on a real image, so the 0 from Draw comes from the reader
    // having no movie.
    QImage target(8, 8, QImage::Format_RGB32);
    QPainter painter(&target);
    EXPECT_EQ(reader.Draw(&painter, QRect(0, 0, 8, 8), 0), 0);
    EXPECT_EQ(reader.Open(nullptr), 0);
    EXPECT_EQ(reader.Open((testenv::makeTempFolder("none") + "/missing.avi").c_str()), 0);
    EXPECT_NE(reader.Error().find("cannot open"), std::string::npos) << reader.Error();
}

TEST(AviReader, StreamWithoutFrameRateIsRefused) {
    // Each round starts from a new movie and clears one field only, so a zero scale and a zero
    // rate are each shown to be enough for a refusal.
    for (const size_t field : {size_t{20}, size_t{24}}) {  // scale, rate of the stream header
        std::vector<uint8_t> bytes = movies::readAll(ourMovie(2, 10));
        const uint32_t zero = 0;
        // The stream header's data starts at byte 108: 12 bytes of RIFF header, 12 of list header,
        // 64 of main header chunk, 12 of the inner list header and 8 of chunk header. The scale is
        // therefore at byte 128 and the rate at 132.
        std::memcpy(&bytes[108 + field], &zero, 4);
        const std::string path = testenv::makeTempFolder("norate") + "/movie.avi";
        movies::writeAll(path, bytes);
        CAVIReader reader;
        EXPECT_EQ(reader.Open(path.c_str()), 0);
        EXPECT_NE(reader.Error().find("no frame rate"), std::string::npos) << reader.Error();
    }
}

TEST(AviReader, DrawPaintsTheFrameDue) {
    const std::string path = ourMovie(3, 10, 8, 4, 24);
    CAVIReader reader;
    ASSERT_EQ(reader.Open(path.c_str()), 1);
    // The reader is never played, so the frame due stays the one sought, whatever the real clock
    // does.
    reader.Seek(2);
    QImage target(8, 4, QImage::Format_RGB32);
    // A new QImage has undefined contents, so it is filled before anything is drawn on it.
    target.fill(Qt::black);
    {
        // The painter lives in its own block so that painting has ended before the image is read.
        QPainter painter(&target);
        EXPECT_EQ(reader.Draw(&painter, QRect(0, 0, 8, 4), 0), 1);
    }
    const std::vector<uint8_t> frame = movies::patternFrame(8, 4, 24, 2);
    const uint8_t* p = movies::storedPixel(frame, 8, 4, 24, 5, 1);
    // The target has the size of the frame, so pixels map one to one. The stored bytes are blue,
    // green, red, hence the reversed indices.
    EXPECT_EQ(target.pixel(5, 1), qRgb(p[2], p[1], p[0]));
}

TEST(AviReader, CameraRecorderMoviesReadBack) {
    for (const uint32_t bits : {24u, 8u}) {
        uint32_t now = 1000;
        CVCAVIR coder([&now] { return now; });
        // Rate and bit count are set before the image size, because the size call returns the
        // bytes of one frame and the buffers below are made that long.
        coder.SetFrameRate(10);
        coder.SetBitCount(bits);
        const uint32_t bytes = coder.SetImageSize({6, 3});
        const std::string path = testenv::makeTempFolder("rec") + "/recorded.avi";
        ASSERT_EQ(coder.Open(path.c_str()), 1);
        for (uint32_t n = 0; n < 3; ++n) {
            // All bytes of a frame are equal (10, 50, 90), so each pixel is grey whatever the bit
            // depth, and one colour channel is enough to identify the frame.
            std::vector<uint8_t> frame(bytes, static_cast<uint8_t>(40 * n + 10));
            // The frame times are 100 ms apart, exactly one period at 10 frames a second, and the
            // movie is expected to hold each frame once.
            coder.SetFrameTime(1000 + 100 * n);
            ASSERT_EQ(coder.WriteFrame(frame.data()), 1);
        }
        ASSERT_EQ(coder.Close(), 1);
        CAVIReader reader;
        ASSERT_EQ(reader.Open(path.c_str()), 1) << reader.Error();
        EXPECT_EQ(reader.GetFrameCount(), 3u);
        EXPECT_FLOAT_EQ(reader.GetFrameRate(), 10.0f);
        EXPECT_EQ(reader.GetBitCount(), int(bits));
        for (uint32_t n = 0; n < 3; ++n) {
            const QImage image = reader.FrameImage(n);
            ASSERT_FALSE(image.isNull()) << reader.Error();
            EXPECT_EQ(image.size(), QSize(6, 3));
            EXPECT_EQ(qGreen(image.pixel(5, 2)), int(40 * n + 10)) << bits << " bits, frame " << n;
        }
    }
}

// Frames of a movie ffmpeg made, against ffmpeg's own decoding of the same file.
void expectFramesLikeFfmpeg(const std::string& movie, int width, int height, int frames, int tolerance,
                            const std::vector<uint32_t>& order) {
    // The ffmpeg output is one run of top-down frames without row padding; 48 x 32 pixels take
    // 4608 bytes a frame. The exact size check below shows that no frame was dropped or repeated,
    // and it keeps the offsets into the buffer within bounds.
    const std::string raw = movie + ".bgr";
    ASSERT_TRUE(movies::ffmpeg({"-i", movie, "-f", "rawvideo", "-pix_fmt", "bgr24", raw}));
    const std::vector<uint8_t> pixels = movies::readAll(raw);
    ASSERT_EQ(pixels.size(), size_t(width * height * 3 * frames));
    CAVIReader reader;
    ASSERT_EQ(reader.Open(movie.c_str()), 1) << reader.Error();
    EXPECT_EQ(reader.GetFrameCount(), uint32_t(frames));
    EXPECT_FLOAT_EQ(reader.GetFrameRate(), 10.0f);
    EXPECT_EQ(reader.GetFrameSize().cx, width);
    EXPECT_EQ(reader.GetFrameSize().cy, height);
    // One reader serves the whole order, so whatever state decoding leaves behind is carried from
    // each frame to the next one asked for.
    for (const uint32_t n : order) {
        // This image only refers to the buffer, which must outlive it. The row length is passed
        // because QImage would otherwise expect rows padded to four bytes.
        const QImage expected(pixels.data() + size_t(n) * width * height * 3, width, height, width * 3,
                              QImage::Format_BGR888);
        const QImage image = reader.FrameImage(n);
        ASSERT_FALSE(image.isNull()) << reader.Error();
        EXPECT_LE(movies::maxDifference(image, expected), tolerance) << movie << " frame " << n;
    }
}

TEST(AviReader, FfmpegMoviesRawAndCompressed) {
    // The order mixes steps with jumps. With a key frame every four frames, going from 2 to 7
    // passes key frame 4, and going back to 3 needs key frame 0 again.
    const std::vector<uint32_t> nine = {0, 1, 2, 7, 3, 8, 5, 6, 4};
    // In order, then jumps forward and back across key frames and into runs of B pictures.
    std::vector<uint32_t> thirty(30);
    for (uint32_t n = 0; n < 30; ++n) thirty[n] = n;
    thirty.insert(thirty.end(), {17, 5, 29, 0, 12, 13, 11, 10, 25, 24, 1, 2});
    // Tolerance 0 asks for identical pixels; the lossy codecs may differ by up to 3. The orders
    // are held by pointer, so the vectors must outlive the table.
    struct Case {
        const char* name;
        std::vector<std::string> codec;
        int tolerance;
        const std::vector<uint32_t>* order;
    } cases[] = {
        {"raw.avi", {"-c:v", "rawvideo", "-pix_fmt", "bgr24"}, 0, &nine},
        {"mjpeg.avi", {"-c:v", "mjpeg", "-q:v", "3"}, 3, &nine},
        // Key frames every four frames: a frame far from the last one decodes from its key frame.
        {"mpeg4.avi", {"-c:v", "mpeg4", "-g", "4", "-bf", "0", "-q:v", "3"}, 3, &nine},
        // The codec's set-up data lies inside the format header's own size.
        {"huffyuv.avi", {"-c:v", "huffyuv"}, 0, &nine},
        // B pictures are stored after the picture they are shown before.
        {"bframes.avi", {"-c:v", "mpeg4", "-g", "12", "-bf", "2", "-q:v", "3"}, 3, &thirty},
    };
    for (const Case& c : cases) {
        const std::string path = testenv::makeTempFolder("ffavi") + "/" + c.name;
        // The number of frames follows from the length of the order: the 42 entries of `thirty`
        // mean 30 frames, nine entries mean 9. A new order has to fit one of the two, with each
        // entry below the number of frames.
        const int frames = int(c.order->size() > 9 ? 30 : 9);
        // The source runs at 10 frames a second because expectFramesLikeFfmpeg expects that rate
        // of each movie.
        std::vector<std::string> arguments = {"-f", "lavfi", "-i", "testsrc=size=48x32:rate=10", "-frames:v",
                                              std::to_string(frames)};
        arguments.insert(arguments.end(), c.codec.begin(), c.codec.end());
        arguments.push_back(path);
        ASSERT_TRUE(movies::ffmpeg(arguments)) << c.name;
        expectFramesLikeFfmpeg(path, 48, 32, frames, c.tolerance, *c.order);
    }
}

// Decoding writes nothing to the standard error of the process (the libraries' messages are
// turned off), however many frames are read.
TEST(AviReader, DecodingPrintsNothing) {
    const std::string path = testenv::makeTempFolder("quiet") + "/mjpeg.avi";
    ASSERT_TRUE(movies::ffmpeg({"-f", "lavfi", "-i", "testsrc=size=48x32:rate=10", "-frames:v", "5", "-c:v", "mjpeg", path}));
    const std::string captured = testenv::makeTempFolder("quiet") + "/stderr.txt";
    // Text still buffered from earlier is flushed first, or it would land in the captured file and
    // count as output of the decoder.
    std::fflush(stderr);
    // The redirection is done on the descriptor, so it also catches output that bypasses this
    // program's stderr stream. The duplicate keeps the real standard error for putting it back.
    const int saved = ::dup(STDERR_FILENO);
    const int file = ::open(captured.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(file, 0);
    ::dup2(file, STDERR_FILENO);
    {
        // The block ends the reader while the redirection is still on, so messages from closing
        // are captured too.
        CAVIReader reader;
        // A plain condition is used because a failed ASSERT would return from the test with
        // standard error still pointing at the file.
        if (reader.Open(path.c_str()) == 1) {
            for (uint32_t n = 0; n < 5; ++n) reader.FrameImage(n);
        }
    }
    // Buffered text must reach the file before the descriptor is switched back.
    std::fflush(stderr);
    ::dup2(saved, STDERR_FILENO);
    ::close(saved);
    ::close(file);
    EXPECT_EQ(movies::readAll(captured).size(), 0u) << std::string(movies::readAll(captured).begin(), movies::readAll(captured).end());
}

// Cut and damaged files: open either works or says why; frames either come or say why.
TEST(AviReader, DamagedFilesFailCleanly) {
    const std::string compressed = testenv::makeTempFolder("dmg") + "/mjpeg.avi";
    ASSERT_TRUE(movies::ffmpeg({"-f", "lavfi", "-i", "testsrc=size=32x16:rate=10", "-frames:v", "3", "-c:v",
                                "mjpeg", compressed}));
    for (const std::string& source : {ourMovie(3, 10), compressed}) {
        const std::vector<uint8_t> whole = movies::readAll(source);
        const std::string path = testenv::makeTempFolder("mut") + "/movie.avi";
        // Contents are not judged, only that each failure leaves a message: a refused Open ends
        // the round, and an opened file has each frame it claims to hold asked for.
        auto exercise = [&](const std::vector<uint8_t>& bytes, const std::string& what) {
            movies::writeAll(path, bytes);
            CAVIReader reader;
            if (!reader.Open(path.c_str())) {
                EXPECT_FALSE(reader.Error().empty()) << what;
                return;
            }
            for (uint32_t n = 0; n < reader.GetFrameCount(); ++n) {
                if (reader.FrameImage(n).isNull()) {
                    EXPECT_FALSE(reader.Error().empty()) << what;
                }
            }
        };
        // The cuts give an empty file, one ending inside the 12-byte RIFF header, one within the
        // headers, one a byte short of where our 24-bit frames begin, half a file, and one that
        // loses just over a 16-byte index entry.
        for (size_t cut : {size_t{0}, size_t{11}, size_t{100}, size_t{2047}, whole.size() / 2, whole.size() - 17}) {
            // The minimum keeps the end iterator inside the data should a file be shorter than a
            // fixed cut.
            exercise({whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(std::min(cut, whole.size()))},
                     "cut at " + std::to_string(cut));
        }
        // The step grows with the file, so at most 300 places are tried: 2400 bytes give a step of
        // 9 and 267 places.
        for (size_t at = 0; at < whole.size(); at += whole.size() / 300 + 1) {
            for (const uint8_t value : {uint8_t{0}, uint8_t{0xFF}}) {
                // Each round damages a new copy, so just one byte differs from the good file.
                std::vector<uint8_t> damaged = whole;
                damaged[at] = value;
                exercise(damaged, "byte " + std::to_string(at) + " := " + std::to_string(value));
            }
        }
    }
}

TEST(AviThumbChunk, AppendedOnceThenRewrittenInPlace) {
    const std::string path = ourMovie(2, 10);
    std::vector<uint8_t> bytes = movies::readAll(path);
    // Bytes after the RIFF chunk are kept, moved on by the chunk.
    const std::vector<uint8_t> tail = {1, 2, 3, 4, 5};
    // The tail lies beyond the length given in the RIFF header, so it shows whether the chunk goes
    // to the end of the RIFF chunk or to the end of the file.
    bytes.insert(bytes.end(), tail.begin(), tail.end());
    movies::writeAll(path, bytes);
    const uint32_t riffSize = movies::u32(bytes, 4);

    CAVIReader reader;
    ASSERT_EQ(reader.Open(path.c_str()), 1);
    uint32_t value = 0;
    // A file that has no such chunk yet reads as 0, which is a plain answer here and not a damaged
    // file.
    EXPECT_EQ(reader.ReadThumbChunk(&value), 0);
    EXPECT_EQ(reader.WriteThumbChunk(7), 1);
    std::vector<uint8_t> after = movies::readAll(path);
    // The chunk takes 12 bytes, 8 of header and 4 of value, and the RIFF length must grow by the
    // same amount to take it in.
    EXPECT_EQ(after.size(), bytes.size() + 12);
    EXPECT_EQ(movies::u32(after, 4), riffSize + 12);
    EXPECT_EQ(std::vector<uint8_t>(after.end() - 5, after.end()), tail);
    // The second write finds the chunk and replaces its value, so the file keeps its length.
    EXPECT_EQ(reader.WriteThumbChunk(9), 1);
    EXPECT_EQ(movies::readAll(path).size(), after.size());
    EXPECT_EQ(reader.ReadThumbChunk(&value), 1);
    EXPECT_EQ(value, 9u);
    EXPECT_EQ(reader.ReadThumbChunk(nullptr), 0);
}

TEST(AviThumbChunk, RefusedForExtendedFiles) {
    std::vector<uint8_t> bytes = movies::readAll(ourMovie(2, 10));
    // The second RIFF chunk is 20 bytes: its length of 12 covers the 4-byte form type and the
    // 8-byte header of an empty chunk. The words are copied as they lie in memory, which gives the
    // right file order on a little-endian machine.
    const uint32_t avix[5] = {0x46464952, 4 + 8, 0x58495641, 0x4B4E554A, 0};  // RIFF AVIX JUNK 0
    bytes.insert(bytes.end(), reinterpret_cast<const uint8_t*>(avix), reinterpret_cast<const uint8_t*>(avix) + 20);
    const std::string path = testenv::makeTempFolder("avix") + "/big.avi";
    movies::writeAll(path, bytes);
    CAVIReader reader;
    ASSERT_EQ(reader.Open(path.c_str()), 1) << reader.Error();
    EXPECT_EQ(reader.WriteThumbChunk(1), 0);
    // A refusal must leave the file as it was, byte for byte.
    EXPECT_EQ(movies::readAll(path), bytes);
}

}  // namespace
