/*
 * Drives the AVI and MPEG-1 coders through rates, sizes, open, timed frames and close, then checks
 * the movies on disk with the AVI reader or ffprobe. A test clock and frame times set by hand take
 * the place of real time, and files go to a temporary folder. The MPEG-1 failure cases run on an
 * FFmpeg binding whose libraries are absent, while the encoding cases need the real libraries and
 * are skipped without them. The settings reader is tested here too, as its defaults decide what
 * the encoder produces.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "camera/recorder/avi_coder.h"
#include "camera/recorder/mpeg_coder.h"
#include "camera/recorder/mpeg_parameter.h"
#include "camera/recorder/tests/recorder_test_support.h"
#include "media/avi_reader.h"
#include "platform/paths.h"
#include "media/tests/movie_test_support.h"
#include "platform/tests/support/test_env.h"

namespace {

using rectest::MissingFfmpeg;
using testenv::readFile;

class CoderTest : public ::testing::Test {
protected:
    std::string Path(const std::string& name) const { return folder + "/" + name; }
    rectest::TestClock clock;
    std::string folder = testenv::makeTempFolder("coders");
};

TEST_F(CoderTest, FrameRatesAndFrameSizesOfEachCoder) {
    CVCAVIR avi(clock.clock());
    const std::unique_ptr<FfmpegApi> missing = MissingFfmpeg();
    CVCMPEG mpeg(clock.clock(), missing.get());
    const struct {
        uint32_t asked, avi, mpeg;
    } rates[] = {{0, 60, 24}, {1, 1, 24}, {24, 24, 24}, {25, 25, 25}, {26, 26, 30}, {29, 29, 30}, {30, 30, 30},
                 {31, 31, 50}, {50, 50, 50}, {51, 51, 60}, {59, 59, 60}, {60, 60, 60}, {240, 60, 60}};
    // The AVI coder keeps any rate from 1 to 60, turns 0 into 60 and cuts 240 to 60. The MPEG-1
    // coder moves up to the next rate in its own set, so 26 becomes 30 and 31 becomes 50; 0 and 1
    // give 24, and anything above 60 gives 60.
    for (const auto& r : rates) {
        EXPECT_EQ(avi.SetFrameRate(r.asked), r.avi) << r.asked;
        EXPECT_EQ(mpeg.SetFrameRate(r.asked), r.mpeg) << r.asked;
    }
    // Each setter answers with the depth in effect, not the one asked for: AVI keeps 8 but turns
    // 16 into 24, and MPEG-1 answers 24 even to 8.
    EXPECT_EQ(avi.SetBitCount(8), 8u);
    EXPECT_EQ(avi.SetBitCount(16), 24u);
    EXPECT_EQ(mpeg.SetBitCount(8), 24u);
    // The input frames: padded 24-bit rows for AVI, YUV 4:2:0 rounded up to 4 bytes for MPEG-1.
    EXPECT_EQ(avi.SetImageSize({5, 3}), 16u * 3);
    EXPECT_EQ(mpeg.SetImageSize({5, 3}), 28u);  // 15 + 2 x 3 x 2 = 27
    EXPECT_EQ(mpeg.SetImageSize({640, 480}), 640u * 480 * 3 / 2);
}

// Frames that come 100 ms apart at 30 frames per second land on positions 0, 3, 6.
TEST_F(CoderTest, AviFramesLandAtThePositionOfTheirTime) {
    CVCAVIR avi(clock.clock());
    avi.SetFrameRate(30);
    avi.SetBitCount(24);
    const uint32_t bytes = avi.SetImageSize({4, 2});
    const std::string file = Path("positions.avi");
    ASSERT_EQ(avi.Open(file.c_str()), 1);
    // The size stays 0 until a frame is written, although the file is already open.
    EXPECT_EQ(avi.GetFileSize(), 0u);
    std::vector<uint8_t> frame(bytes, 9);
    const uint32_t positions[] = {0, 3, 6};
    for (uint32_t i = 0; i < 3; ++i) {
        avi.SetFrameTime(5000 + 100 * i);
        ASSERT_EQ(avi.WriteFrame(frame.data()), 1);
        EXPECT_EQ(avi.GetFrameIndex(), positions[i]);
    }
    // A frame that comes too early still takes the next position.
    avi.SetFrameTime(5210);
    // 5210 is 210 ms after the first frame, or 6.3 frame times at 30 per second. That is position
    // 6, which the third frame already holds, so this one moves on to 7.
    ASSERT_EQ(avi.WriteFrame(frame.data()), 1);
    EXPECT_EQ(avi.GetFrameIndex(), 7u);
    // Taken before Close, which must leave the file at just this length and sets the frame index
    // back to 0.
    const uint64_t size = avi.GetFileSize();
    ASSERT_EQ(avi.Close(), 1);
    EXPECT_EQ(avi.GetFrameIndex(), 0u);
    EXPECT_EQ(readFile(file).size(), size);
    media::AviReader reader;
    ASSERT_TRUE(reader.open(file)) << reader.error();
    // Four frames were written but eight are counted: the last one sits at position 7, and the
    // skipped positions count as frames too.
    EXPECT_EQ(reader.frameCount(), 8u);
}

TEST_F(CoderTest, EightBitAviFramesAreGrey) {
    CVCAVIR avi(clock.clock());
    avi.SetFrameRate(10);
    avi.SetBitCount(8);
    const uint32_t bytes = avi.SetImageSize({3, 2});
    // The input stays 24-bit even when the movie is 8-bit: 3 pixels x 3 bytes = 9, padded to 12
    // for each of the two rows.
    ASSERT_EQ(bytes, 12u * 2);
    const std::string file = Path("grey.avi");
    ASSERT_EQ(avi.Open(file.c_str()), 1);
    // Rows of three pixels (blue, green, red) padded to 12 bytes.
    std::vector<uint8_t> frame = {10, 20, 30, 255, 255, 255, 0, 0, 0, 1, 1, 1,
                                  0, 0, 255, 0, 255, 0, 255, 0, 0, 1, 1, 1};
    ASSERT_EQ(avi.WriteFrame(frame.data()), 1);
    ASSERT_EQ(avi.Close(), 1);
    media::AviReader reader;
    ASSERT_TRUE(reader.open(file)) << reader.error();
    EXPECT_EQ(reader.format().biBitCount, 8);
    std::vector<uint8_t> dib;
    ASSERT_TRUE(reader.readFrame(0, dib));
    // The stored rows are 3 grey bytes padded to 4, so the two rows are the last 8 bytes, after
    // whatever header and palette come first.
    const std::vector<uint8_t> rows(dib.end() - 8, dib.end());
    // Weights for green, red and blue add up to 256, and 128 rounds the shift: (3000 + 2310 + 290
    // + 128) >> 8 = 22.
    const uint8_t first = static_cast<uint8_t>((150 * 20 + 77 * 30 + 29 * 10 + 128) >> 8);
    // White gives 255 and black 0; pure red, green and blue give 77, 149 and 29. The padding bytes
    // of value 1 in the input come out as 0, and the rows keep their order.
    EXPECT_EQ(rows, (std::vector<uint8_t>{first, 255, 0, 0, 77, 149, 29, 0}));
}

TEST_F(CoderTest, AviOpenFailureKeepsTheError) {
    CVCAVIR avi(clock.clock());
    avi.SetImageSize({4, 4});
    EXPECT_EQ(avi.Open(Path("no/such/folder.avi").c_str()), 0);
    EXPECT_EQ(avi.GetLastError(), static_cast<uint32_t>(ENOENT));
    std::vector<uint8_t> frame(48);
    // With no file open, both writing and closing report failure instead of passing as harmless
    // calls.
    EXPECT_EQ(avi.WriteFrame(frame.data()), 0);
    EXPECT_EQ(avi.Close(), 0);
}

TEST_F(CoderTest, MpegWithoutItsLibrariesFailsToOpen) {
    const std::unique_ptr<FfmpegApi> missing = MissingFfmpeg();
    EXPECT_FALSE(missing->Available());
    // The failure text has to name the library that was not found, since a user sees no other hint
    // of what to install.
    EXPECT_NE(missing->Failure().find("libzeph-absent-util.so.1"), std::string::npos);
    CVCMPEG mpeg(clock.clock(), missing.get());
    mpeg.SetImageSize({16, 16});
    EXPECT_EQ(mpeg.Open(Path("x.mpg").c_str()), 0);
    EXPECT_NE(mpeg.GetLastError(), 0u);
    std::vector<uint8_t> frame(16 * 16 * 3 / 2);
    EXPECT_EQ(mpeg.WriteFrame(frame.data()), 0);
    EXPECT_EQ(mpeg.Close(), 0);
}

TEST_F(CoderTest, MpegSettingsComeFromTheMpegSection) {
    CMPEGParameter absent(Path("none.ini"));
    const int32_t defaults[] = {1, 1, 1, 5, 1, 5000000, 12000000, 30000000};
    for (int32_t setting = CMPEGParameter::CodecFlags; setting <= CMPEGParameter::BitRateHigh; ++setting) {
        // -1 is none of the defaults, so a Read that returned 1 without storing a value would
        // show.
        int32_t value = -1;
        ASSERT_EQ(absent.Read(setting, &value), 1);
        EXPECT_EQ(value, defaults[setting - 1]) << setting;
    }
    int32_t value = 0;
    // 0 and 9 lie just outside the selectors 1 to 8.
    EXPECT_EQ(absent.Read(0, &value), 0);
    EXPECT_EQ(absent.Read(9, &value), 0);

    // Section and key are written in lower case here to show that names match whatever their case.
    // The inner block closes the stream, so the text is on disk before it is read.
    const std::string ini = Path("Camstack.ini");
    { std::ofstream(ini) << "[mpeg-1]\ncodec_qmax=9\nCODEC_BIT_RATE_MID=777\n"; }
    CMPEGParameter present(ini);
    ASSERT_EQ(present.Read(CMPEGParameter::CodecQmax, &value), 1);
    EXPECT_EQ(value, 9);
    ASSERT_EQ(present.Read(CMPEGParameter::BitRateMid, &value), 1);
    EXPECT_EQ(value, 777);

    // The default file sits beside the library that holds the recorder, not in the current folder.
    const std::string expected = platform::moduleFolder(reinterpret_cast<const void*>(&CMPEGParameter::DefaultSettingsFile)) +
                                 "/Camstack.ini";
    EXPECT_EQ(CMPEGParameter().SettingsFile(), expected);
}

// Tests that encode for real. SetUp skips each of them, giving the loader's reason, when the
// FFmpeg libraries cannot be used.
class MpegCoderTest : public CoderTest {
protected:
    void SetUp() override {
        if (!FfmpegApi::Shared().Available()) GTEST_SKIP() << FfmpegApi::Shared().Failure();
    }
    std::vector<uint8_t> Frame(int32_t w, int32_t h, uint8_t seed) const {
        // YUV 4:2:0 takes one and a half bytes per pixel: 96 x 64 gives 9216. The seed shifts
        // every byte, so frames with different seeds differ.
        std::vector<uint8_t> frame(static_cast<size_t>(w) * h * 3 / 2);
        for (size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<uint8_t>(seed + i * 13 + (i >> 7));
        return frame;
    }
};

TEST_F(MpegCoderTest, WritesAFileThatDecodesWithEveryFrame) {
    if (!movietest::haveFfprobe()) GTEST_SKIP() << "ffprobe is not installed";
    // none.ini is never created, so the encoder runs on the defaults, among them a GOP size of 1.
    CVCMPEG mpeg(clock.clock(), nullptr, {}, Path("none.ini"));
    EXPECT_EQ(mpeg.SetFrameRate(30), 30u);
    mpeg.SetBitRate(2000000);
    mpeg.SetImageSize({96, 64});
    const std::string file = Path("coder.mpg");
    ASSERT_EQ(mpeg.Open(file.c_str()), 1) << mpeg.GetLastError();
    for (uint32_t i = 0; i < 20; ++i) {
        // Some frames late: each still gets its own picture.
        mpeg.SetFrameTime(1000 + 33 * i + (i % 5 == 4 ? 70 : 0));
        std::vector<uint8_t> frame = Frame(96, 64, static_cast<uint8_t>(i));
        ASSERT_EQ(mpeg.WriteFrame(frame.data()), 1);
        // Frame 4 is stamped 1202 and frame 5 only 1165, so time runs backwards there. The index
        // still grows by one per write: here it counts frames, where the AVI coder gives the
        // position of the last one.
        EXPECT_EQ(mpeg.GetFrameIndex(), i + 1);
    }
    ASSERT_EQ(mpeg.Close(), 1);
    EXPECT_EQ(mpeg.GetLastError(), 0u);
    movietest::VideoStream stream;
    std::string error;
    ASSERT_TRUE(movietest::probeVideo(file, stream, error)) << error;
    EXPECT_EQ(stream.codec, "mpeg1video");
    EXPECT_EQ(stream.width, 96);
    EXPECT_EQ(stream.height, 64);
    EXPECT_EQ(stream.rate, "30/1");
    // Counted after Close, so pictures the encoder might still hold back must have been written
    // out by then.
    EXPECT_EQ(stream.frames, 20);
    // Without settings every frame is a picture of its own (group of pictures 1).
    EXPECT_EQ(movietest::pictureTypes(file), std::string(20, 'I'));
}

// Settings the encoder refuses make the open fail, and a failed open keeps an older file.
TEST_F(MpegCoderTest, RefusedSettingsFailTheOpenAndKeepTheOlderFile) {
    const std::string ini = Path("bad.ini");
    { std::ofstream(ini) << "[MPEG-1]\nCODEC_QMAX=-3\nCODEC_TYPE=0\n"; }
    CVCMPEG mpeg(clock.clock(), nullptr, {}, ini);
    mpeg.SetImageSize({32, 32});
    const std::string file = Path("old.mpg");
    { std::ofstream(file) << "older movie"; }
    // CMPEGParameter::Read passes values on without a range check, so a bad one first shows when
    // the encoder is opened.
    EXPECT_EQ(mpeg.Open(file.c_str()), 0);
    EXPECT_NE(mpeg.GetLastError(), 0u);
    EXPECT_EQ(readFile(file), "older movie");
}

// A full disk is an error of the coder, not a frame silently lost; the file keeps what fitted.
TEST_F(MpegCoderTest, FullDiskFailsTheWriteWithItsError) {
    const uint64_t budget = 20000;
    CVCMPEG mpeg(clock.clock(), nullptr,
                 [budget](const std::string& p, int& error) { return movietest::FullDiskFile::create(p, error, budget); },
                 Path("none.ini"));
    mpeg.SetFrameRate(25);
    mpeg.SetBitRate(4000000);
    mpeg.SetImageSize({128, 96});
    const std::string file = Path("full.mpg");
    ASSERT_EQ(mpeg.Open(file.c_str()), 1);
    bool failed = false;
    uint32_t written = 0;
    // The limit of 200 frames ends the loop even if no write ever fails; the assertion after it
    // then reports that.
    for (uint32_t i = 0; i < 200 && !failed; ++i) {
        mpeg.SetFrameTime(1000 + 40 * i);
        std::vector<uint8_t> frame = Frame(128, 96, static_cast<uint8_t>(i * 3));
        if (mpeg.WriteFrame(frame.data())) ++written;
        else failed = true;
    }
    ASSERT_TRUE(failed);
    EXPECT_EQ(mpeg.GetLastError(), static_cast<uint32_t>(ENOSPC));
    EXPECT_GT(written, 0u);
    // Close reports failure too once a write has failed, so a caller that looks only at Close
    // still learns of it.
    EXPECT_EQ(mpeg.Close(), 0);
    // Equal to the byte: the write that hit the limit still stored the part that fitted.
    EXPECT_EQ(readFile(file).size(), budget);
    if (movietest::haveFfprobe()) {
        movietest::VideoStream stream;
        std::string error;
        ASSERT_TRUE(movietest::probeVideo(file, stream, error)) << error;
        EXPECT_GT(stream.frames, 0);
    }
}

}  // namespace
