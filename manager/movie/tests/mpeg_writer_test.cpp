// The MPEG-1 writer: settings, rates MPEG-1 can signal, picture orientation, grey movies, and files
// that ffprobe and ffmpeg read back.
#include <gtest/gtest.h>

#include "board/core/yul_log_task.h"
#include "manager/movie/mpeg_reader.h"
#include "manager/movie/mpeg_writer.h"
#include "manager/movie/tests/mpeg_test_movies.h"
#include "platform/tests/support/read_file.h"

namespace {

// The helper writes a group size of 1 by default, so each picture is coded on its own and twelve
// frames must come back as twelve "I" letters. A longer group would put other letters in the
// string.
TEST(MpegWriter, WritesIntraPicturesThatFfmpegReads) {
    const std::string path = movies::writeMpeg("intra.mpg", 64, 48, 12);
    movietest::VideoStream stream;
    std::string error;
    ASSERT_TRUE(movietest::probeVideo(path, stream, error)) << error;
    EXPECT_EQ(stream.codec, "mpeg1video");
    EXPECT_EQ(stream.width, 64);
    EXPECT_EQ(stream.height, 48);
    EXPECT_EQ(stream.rate, "25/1");
    EXPECT_EQ(stream.frames, 12);
    EXPECT_EQ(movietest::pictureTypes(path), std::string(12, 'I'));
    EXPECT_TRUE(movies::ffmpegDecodesCleanly(path, error)) << error;
}

// Quality 2 takes the middle rate and 3 the low one, while 1 and 4 both take the high one. The
// custom file sets just the middle key, so quality 3 must still give the default 5000000: a key
// that is absent falls back on its own.
TEST(MpegWriter, QualityPicksTheBitRate) {
    const std::string folder = testenv::makeTempFolder("rates");
    // This file is not created, so the writer has to open with its built-in defaults.
    const std::string defaults = folder + "/none.ini";
    const std::string custom = folder + "/custom.ini";
    // The unnamed stream is destroyed at the end of the statement, which flushes and closes the
    // file before a writer reads it.
    std::ofstream(custom) << "[MPEG-1]\nCODEC_BIT_RATE_MID=7000000\n";
    struct Case {
        const std::string* settings;
        uint8_t quality;
        int64_t bitRate;
    } cases[] = {{&defaults, 2, 12000000}, {&defaults, 3, 5000000}, {&defaults, 1, 30000000},
                 {&defaults, 4, 30000000}, {&custom, 2, 7000000},    {&custom, 3, 5000000}};
    const transfer::AVISTREAMINFOA info = movies::mpegInfo(32, 16, 24, 25);
    for (const Case& c : cases) {
        CMpegWriter writer(*c.settings);
        const std::string path = folder + "/q.mpg";
        ASSERT_EQ(writer.Open(path.c_str(), &info, &c.quality), 1) << writer.Error();
        EXPECT_EQ(writer.BitRate(), c.bitRate) << int(c.quality);
    }
}

// A value in "[MPEG-1]" that the encoder cannot work with (it would stop the whole program on a
// rate of 0) keeps the default of its key, says so in the log, and the movie is written.
TEST(MpegWriter, SettingsTheEncoderCannotTakeKeepTheirDefaults) {
    // The log is one instance shared by the whole process, so its file name and level are set for
    // this test and put back at the end.
    YulLogTask& log = YulLogTask::instance();
    ASSERT_TRUE(log.restoreDefaults());
    const std::string folder = testenv::makeTempFolder("bad-settings");
    log.setFileName(folder + "/YulTestLog.txt");
    log.setLevel(1);
    ASSERT_TRUE(log.acquire(60000));
    // The quality in each row selects the rate that its key controls, so a bad value that got
    // through would show in BitRate(). For CODEC_QMAX, 0 and 32 are corrected while 1 is accepted,
    // which pins the lower limit from both sides.
    struct Case {
        const char* line;
        uint8_t quality;
        int64_t bitRate;
        bool corrected;
    } cases[] = {{"CODEC_BIT_RATE_HIGH=0", 1, 30000000, true},   {"CODEC_BIT_RATE_HIGH=-1", 4, 30000000, true},
                 {"CODEC_BIT_RATE_HIGH=fast", 1, 30000000, true}, {"CODEC_BIT_RATE_MID=0", 2, 12000000, true},
                 {"CODEC_BIT_RATE_LOW=-5000000", 3, 5000000, true}, {"CODEC_QMAX=0", 1, 30000000, true},
                 {"CODEC_QMAX=32", 1, 30000000, true},            {"CODEC_GOP_SIZE=-1", 1, 30000000, true},
                 {"CODEC_QMAX=1", 1, 30000000, false}};
    const transfer::AVISTREAMINFOA info = movies::mpegInfo(32, 16, 24, 25);
    int number = 0;
    for (const Case& c : cases) {
        // A settings file is read once in a process: each case has a folder of its own.
        const std::string settings = testenv::makeTempFolder("case" + std::to_string(++number)) + "/zephmanager.ini";
        std::ofstream(settings) << "[MPEG-1]\n" << c.line << "\n";
        CMpegWriter writer(settings);
        const std::string path = folder + "/bad.mpg";
        ASSERT_EQ(writer.Open(path.c_str(), &info, &c.quality), 1) << c.line << ": " << writer.Error();
        // Writing real frames makes the encoder run with the settings that were kept, which
        // opening the file alone would not show.
        for (uint32_t n = 0; n < 3; ++n) EXPECT_EQ(writer.WriteFrame(movies::numberedFrame(32, 16, n).data()), 1) << c.line;
        EXPECT_EQ(writer.Close(), 1);
        EXPECT_EQ(writer.BitRate(), c.bitRate) << c.line;
        // The key is the text before the equals sign: "CODEC_QMAX=32" gives "CODEC_QMAX", which
        // the correction message has to contain.
        const std::string key = std::string(c.line).substr(0, std::string(c.line).find('='));
        // This has to be an ASSERT, because the element at index 0 is read next and must exist.
        ASSERT_EQ(writer.SettingsCorrections().size(), c.corrected ? 1u : 0u) << c.line;
        if (c.corrected) {
            EXPECT_NE(writer.SettingsCorrections()[0].find(key), std::string::npos) << c.line;
        }
    }
    // The log file is read back just below, so the pending lines must have reached it first.
    ASSERT_TRUE(log.waitWritten(5000));
    EXPECT_NE(testenv::readFile(folder + "/YulTestLog.txt").find("CODEC_BIT_RATE_HIGH=\"fast\""), std::string::npos);
    log.release();
    log.restoreDefaults();
}

// The rate is rate / scale. 2997/100 is 29.97 and is coded as 30000/1001, about 29.97003, whereas
// 15 and 10 keep their own value. 15/2, 7 and 1/2 are refused, and so is a zero in either field.
TEST(MpegWriter, FrameRatesMpegCanSignal) {
    struct Case {
        uint32_t rate, scale;
        int num, den;  // 0: refused
    } cases[] = {{25, 1, 25, 1},       {2997, 100, 30000, 1001}, {30000, 1001, 30000, 1001}, {24, 1, 24, 1},
                 {60, 1, 60, 1},       {15, 1, 15, 1},           {10, 1, 10, 1},             {15, 2, 0, 0},
                 {7, 1, 0, 0},         {1, 2, 0, 0},             {0, 1, 0, 0},               {25, 0, 0, 0}};
    const std::string folder = testenv::makeTempFolder("fps");
    const uint8_t quality = 1;
    for (const Case& c : cases) {
        CMpegWriter writer(folder + "/none.ini");
        const transfer::AVISTREAMINFOA info = movies::mpegInfo(32, 16, 24, c.rate, c.scale);
        const std::string path = folder + "/rate.mpg";
        const int opened = writer.Open(path.c_str(), &info, &quality);
        EXPECT_EQ(opened, c.num ? 1 : 0) << c.rate << "/" << c.scale << ": " << writer.Error();
        // A refused rate leaves no movie to write or probe, so the rest applies to accepted rows.
        if (!opened) continue;
        EXPECT_EQ(writer.CodedFrameRate().num, c.num);
        EXPECT_EQ(writer.CodedFrameRate().den, c.den);
        ASSERT_EQ(writer.WriteFrame(movies::numberedFrame(32, 16, 0).data()), 1);
        // Closing completes the file before ffprobe, a separate program, opens it.
        writer.Close();
        movietest::VideoStream stream;
        std::string error;
        ASSERT_TRUE(movietest::probeVideo(path, stream, error)) << error;
        EXPECT_EQ(stream.rate, std::to_string(c.num) + "/" + std::to_string(c.den));
    }
}

TEST(MpegWriter, BottomRowFirstBecomesTheLastRowAndGreyStaysGrey) {
    const std::string folder = testenv::makeTempFolder("orient");
    const uint8_t quality = 1;
    for (const uint32_t bits : {24u, 8u}) {
        // Odd sizes too: the colour planes cover the last row and column.
        for (const auto& [width, height] : {std::pair{48, 32}, std::pair{47, 33}}) {
            const transfer::AVISTREAMINFOA info = movies::mpegInfo(width, height, bits, 25);
            // Rows are packed without padding: 47 pixels of 24 bits take 141 bytes, not a multiple
            // of four. The white part is eight whole rows, here 47 x 24 / 8 x 8 = 1128 bytes, and
            // 47 x 8 = 376 bytes at 8 bits.
            std::vector<uint8_t> frame(info.sampleSize, 0);
            // The first stored rows (the bottom of the picture) are white, the rest black.
            std::fill(frame.begin(), frame.begin() + static_cast<std::ptrdiff_t>(width * bits / 8 * 8), 255);
            CMpegWriter writer(folder + "/none.ini");
            const std::string path = folder + "/o.mpg";
            ASSERT_EQ(writer.Open(path.c_str(), &info, &quality), 1) << writer.Error();
            for (int i = 0; i < 3; ++i) ASSERT_EQ(writer.WriteFrame(frame.data()), 1);
            writer.Close();
            CMpegReader reader;
            ASSERT_EQ(reader.Open(path.c_str()), 1) << reader.Error();
            EXPECT_EQ(reader.GetFrameSize().cx, width);
            EXPECT_EQ(reader.GetFrameSize().cy, height);
            // The picture is taken straight after Open, with no step in between, so Open itself
            // has to make one available.
            const QImage picture = reader.CurrentPicture();
            ASSERT_FALSE(picture.isNull());
            // Both samples lie away from the edge between white and black. With 32 rows the white
            // band is image rows 24 to 31 and the samples are rows 30 and 2. The limits of 230 and
            // 25 leave room for coding loss.
            const QRgb bottom = picture.pixel(width / 2, height - 2);
            const QRgb top = picture.pixel(width / 2, 2);
            EXPECT_GT(qGray(bottom), 230) << bits << " bits " << width << "x" << height;
            EXPECT_LT(qGray(top), 25) << bits << " bits " << width << "x" << height;
            // Neutral colour: red, green and blue agree.
            EXPECT_LE(std::abs(qRed(bottom) - qBlue(bottom)), 6);
            EXPECT_LE(std::abs(qRed(top) - qGreen(top)), 6);
        }
    }
}

// An opened movie may be closed with no frames, and Close still reports success. The second half
// sends a single writer through a series of refusals, so a failed Open must leave it able to take
// the next call.
TEST(MpegWriter, ClosedWithoutFramesWritesNoTrailerAndRefusals) {
    const std::string folder = testenv::makeTempFolder("empty");
    const uint8_t quality = 1;
    const transfer::AVISTREAMINFOA info = movies::mpegInfo(32, 16, 24, 25);
    {
        CMpegWriter writer(folder + "/none.ini");
        ASSERT_EQ(writer.Open((folder + "/empty.mpg").c_str(), &info, &quality), 1) << writer.Error();
        EXPECT_EQ(writer.Close(), 1);
        const std::vector<uint8_t> bytes = movies::readAll(folder + "/empty.mpg");
        const uint8_t end[] = {0, 0, 1, 0xB9};
        // A search that returns the end of the data means that the trailer's four bytes occur
        // nowhere in the file.
        EXPECT_EQ(std::search(bytes.begin(), bytes.end(), end, end + 4), bytes.end());
    }
    CMpegWriter writer(folder + "/none.ini");
    EXPECT_EQ(writer.Open((folder + "/x.unknownext").c_str(), &info, &quality), 0);
    EXPECT_EQ(writer.Open((folder + "/missing/x.mpg").c_str(), &info, &quality), 0);
    // The helper passes the depth on only through sampleSize: a 32 x 16 frame has 512 bytes at 8
    // bits, 1536 at 24 bits and 1024 here, which matches neither supported depth.
    const transfer::AVISTREAMINFOA sixteen = movies::mpegInfo(32, 16, 16, 25);
    EXPECT_EQ(writer.Open((folder + "/x.mpg").c_str(), &sixteen, &quality), 0);
    EXPECT_EQ(writer.Open(nullptr, &info, &quality), 0);
    EXPECT_EQ(writer.Open((folder + "/x.mpg").c_str(), &info, nullptr), 0);
    // After the refusals no movie is open, so a frame of the right size must be turned down as
    // well.
    EXPECT_EQ(writer.WriteFrame(movies::numberedFrame(32, 16, 0).data()), 0);
}

// Grey levels 0 to 255 of an 8-bit movie come back as themselves, in ffmpeg and in our reader:
// luminance is written in the video range that players expand, not clipped at either end.
TEST(MpegWriter, GreyKeepsItsWholeRangeInEveryPlayer) {
    const std::string folder = testenv::makeTempFolder("greyrange");
    const int width = 256, height = 16;
    const transfer::AVISTREAMINFOA info = movies::mpegInfo(width, height, 8, 25);
    // Column x holds grey level x in each row, so a sample's expected value is its own column
    // number and the row order does not matter.
    std::vector<uint8_t> frame(size_t(width) * height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) frame[size_t(y) * width + x] = uint8_t(x);
    const std::string path = folder + "/grey.mpg";
    const uint8_t quality = 1;
    {
        // Close is not called here: the destructor at the end of the block has to finish the file,
        // because ffmpeg reads it next.
        CMpegWriter writer(folder + "/none.ini");
        ASSERT_EQ(writer.Open(path.c_str(), &info, &quality), 1) << writer.Error();
        for (int i = 0; i < 3; ++i) ASSERT_EQ(writer.WriteFrame(frame.data()), 1);
    }
    ASSERT_TRUE(movies::ffmpeg({"-i", path, "-frames:v", "1", "-f", "rawvideo", "-pix_fmt", "rgb24", path + ".rgb"}));
    const std::vector<uint8_t> theirs = movies::readAll(path + ".rgb");
    // One rgb24 frame is 256 x 16 x 3 = 12288 bytes. Checking this first keeps the indexing below
    // inside the buffer.
    ASSERT_EQ(theirs.size(), size_t(width) * height * 3);
    CMpegReader reader;
    ASSERT_EQ(reader.Open(path.c_str()), 1) << reader.Error();
    const QImage ours = reader.CurrentPicture();
    ASSERT_EQ(ours.width(), width);
    int worstTheirs = 0, worstOurs = 0;
    for (int x = 0; x < width; ++x) {
        // The green byte of the middle row stands for the grey level: column 10 of row 8 is at (8
        // x 256 + 10) x 3 + 1 = 6175. Clipping would show as a large difference, since level 15
        // coming back as 0 would be off by 15, far over the limit of 3.
        worstTheirs = std::max(worstTheirs, std::abs(int(theirs[(size_t(height / 2) * width + x) * 3 + 1]) - x));
        worstOurs = std::max(worstOurs, std::abs(qGreen(ours.pixel(x, height / 2)) - x));
    }
    EXPECT_LE(worstTheirs, 3);
    EXPECT_LE(worstOurs, 3);
}

// The encoder settings of a settings file are read once: a change to the file after the first
// movie does not reach the next one.
TEST(MpegWriter, SettingsAreReadOnce) {
    const std::string folder = testenv::makeTempFolder("once");
    const std::string settings = folder + "/zephmanager.ini";
    std::ofstream(settings) << "[MPEG-1]\nCODEC_BIT_RATE_HIGH=8000000\n";
    const transfer::AVISTREAMINFOA info = movies::mpegInfo(32, 16, 24, 25);
    const uint8_t quality = 1;
    // Both passes expect 8000000. The first reads it from the file; the second opens after the
    // file has been changed to 9000000 and must still use the earlier value.
    for (const int64_t expected : {8000000, 8000000}) {
        CMpegWriter writer(settings);
        ASSERT_EQ(writer.Open((folder + "/m.mpg").c_str(), &info, &quality), 1) << writer.Error();
        EXPECT_EQ(writer.BitRate(), expected);
        // The rewrite comes after this pass has opened its writer, so it can affect only a later
        // one.
        std::ofstream(settings) << "[MPEG-1]\nCODEC_BIT_RATE_HIGH=9000000\n";
    }
}

}  // namespace
