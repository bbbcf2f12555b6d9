// Recording on top of live view, end to end on the simulator: two seconds into an AVI file and
// into an MPEG-1 file, read back by ffprobe; a trimmed recording read back frame by frame; the
// camera returns to ready when the recorder ends.
#include "camera/models/tests/camera_test_support.h"
#include <cstdlib>

#include "camera/recorder/ffmpeg_api.h"
#include "media/avi_reader.h"
#include "media/tests/movie_test_support.h"

namespace {

using namespace camtest;

class CameraRecord : public CameraTest {
protected:
    // Records `ms` milliseconds into `file`, handing each recorded frame back as the controller does.
    // Returns the number of recorded frames the application saw.
    // With `trimming`, channel 1 records that region of the live frame.
    size_t Record(const std::string& file, int32_t format, uint32_t ms, const tagCAM_RECTANGLE_EX* trimming = nullptr) {
        size_t frames = 0;
        RecordInto(file, format, ms, trimming, frames);
        return frames;
    }
    void RecordInto(const std::string& file, int32_t format, uint32_t ms, const tagCAM_RECTANGLE_EX* trimming,
                    size_t& frames) {
        auto camera = Create(Environment());
        ASSERT_TRUE(Initialise(*camera)) << LastError(*camera);
        if (trimming) {
            ASSERT_EQ(camera->SetRECTrimmingRegion(1, 1, trimming), 1) << LastError(*camera);
        }
        m_reports.OnReport([&](const Report& report) {
            if (report.id == CAM_CB_REC_FRAME && report.error == CAM_ERROR_NONE) camera->ContinueRECRecord(0, nullptr);
        });
        std::string name = file;
        ASSERT_EQ(camera->StartRECRecord(0, 1, ms, 0, static_cast<tagCAM_REC_RECORD_MODE>(0), nullptr, 0,
                                         name.data(), static_cast<tagCAM_REC_FORMAT>(format), nullptr),
                  1)
            << LastError(*camera);
        EXPECT_EQ(camera->CameraState(), E_CAMSTATE_RECORDING);
        // The recorder ends the recording at its duration: channel finished, then recording stopped.
        ASSERT_TRUE(m_reports.WaitFor(CAM_CB_REC_STOPPED, 1, nullptr, ms + kWaitMs));
        ASSERT_TRUE(m_reports.WaitFor(CAM_CB_REC_CHANNEL_FINISHED, 1, nullptr, kWaitMs));
        m_reports.OnReport(nullptr);
        EXPECT_EQ(camera->CameraState(), E_CAMSTATE_READY);
        frames = m_reports.Count(CAM_CB_REC_FRAME);
        EXPECT_GT(frames, 10u);
        EXPECT_EQ(m_reports.Count(CAM_CB_LV_FRAME_READY), 0u) << "recorded frames come as report 7";
    }

    // Every frame the application was shown is in the file (the last one may trail the stop).
    static void ExpectMovie(const std::string& file, const char* codec, const char* rate, size_t recorded) {
        movietest::VideoStream stream;
        std::string error;
        ASSERT_TRUE(movietest::probeVideo(file, stream, error)) << error;
        EXPECT_EQ(stream.codec, codec);
        EXPECT_EQ(stream.width, 680);
        EXPECT_EQ(stream.height, 512);
        EXPECT_EQ(stream.rate, rate);
        EXPECT_GE(stream.frames + 2, static_cast<long>(recorded));
        EXPECT_LE(stream.frames, static_cast<long>(recorded) + 1);
    }

    // The movie's last frame is `area` of the live picture (inclusive corners), pixel for pixel.
    void ExpectLastFrameIsTheArea(const std::string& file, const tagCAM_RECTANGLE_EX& area) {
        const int32_t width = area.right - area.left + 1, height = area.bottom - area.top + 1;
        media::AviReader movie;
        ASSERT_TRUE(movie.open(file)) << movie.error();
        ASSERT_GT(movie.frameCount(), 0u);
        EXPECT_EQ(movie.format().biWidth, width);
        EXPECT_EQ(std::abs(movie.format().biHeight), height);
        ASSERT_EQ(movie.format().biBitCount, 24);
        const size_t stride = size_t(width) * 3;
        std::vector<uint8_t> frame(stride * height);
        ASSERT_TRUE(movie.readFrameTopDown(movie.frameCount() - 1, frame.data(), stride)) << movie.error();
        const std::vector<uint8_t> picture = ExpectedFrames(Bitmap()).Frame(680, 512);
        size_t differ = 0;
        for (int32_t y = 0; y < height; ++y) {
            for (int32_t x = 0; x < width; ++x) {
                const uint8_t* want = &picture[(size_t(area.top + y) * 680 + size_t(area.left + x)) * 4];
                differ += std::memcmp(&frame[size_t(y) * stride + size_t(x) * 3], want, 3) != 0;
            }
        }
        EXPECT_EQ(differ, 0u);
    }
};

TEST_F(CameraRecord, TwoSecondsIntoAnAviFile) {
    if (!movietest::haveFfprobe()) GTEST_SKIP() << "ffprobe is not installed";
    const std::string file = testenv::makeTempFolder("avi") + "/movie.avi";
    const size_t recorded = Record(file, 0, 2000);
    // The model's rate for 680 x 512 without binning.
    ExpectMovie(file, "rawvideo", "15/1", recorded);
}

// A trimming region of the live frame (inclusive corners) is what the movie holds, in place.
TEST_F(CameraRecord, ATrimmedRecordingHoldsTheRegion) {
    const std::string file = testenv::makeTempFolder("trimmed") + "/movie.avi";
    const tagCAM_RECTANGLE_EX region{100, 50, 419, 289};
    ASSERT_GT(Record(file, 0, 1000, &region), 0u);
    ExpectLastFrameIsTheArea(file, region);
}

// A trimming region that reaches outside the live frame is refused when recording starts, and the
// camera stays ready.
TEST_F(CameraRecord, ATrimmingRegionOutsideTheFrameIsRefused) {
    auto camera = Create(Environment());
    ASSERT_TRUE(Initialise(*camera));
    std::string file = testenv::makeTempFolder("outside") + "/movie.avi";
    for (const tagCAM_RECTANGLE_EX region : {tagCAM_RECTANGLE_EX{600, 0, 719, 99}, tagCAM_RECTANGLE_EX{0, 500, 99, 599},
                                             tagCAM_RECTANGLE_EX{-20, 0, 99, 99}}) {
        SCOPED_TRACE(testing::Message() << region.left << ", " << region.top);
        ASSERT_EQ(camera->SetRECTrimmingRegion(1, 1, &region), 1) << LastError(*camera);
        EXPECT_EQ(camera->StartRECRecord(0, 1, 0, 0, static_cast<tagCAM_REC_RECORD_MODE>(0), nullptr, 0, file.data(),
                                         static_cast<tagCAM_REC_FORMAT>(0), nullptr),
                  0);
        EXPECT_EQ(Error(*camera), 77);
        EXPECT_EQ(camera->CameraState(), E_CAMSTATE_READY);
    }
}

TEST_F(CameraRecord, TwoSecondsIntoAnMpegFile) {
    if (!movietest::haveFfprobe()) GTEST_SKIP() << "ffprobe is not installed";
    if (!FfmpegApi::Shared().Available()) GTEST_SKIP() << FfmpegApi::Shared().Failure();
    const std::string file = testenv::makeTempFolder("mpeg") + "/movie.mpg";
    const size_t recorded = Record(file, 1, 2000);
    // MPEG-1 has no rate of 15 per second; the coder takes the nearest it has.
    ExpectMovie(file, "mpeg1video", "24/1", recorded);
}

// A recording starts on the unzoomed live view: a channel's area marked on the zoomed view keeps its
// place in the picture, so the movie is the marked part, half as wide and high at zoom 2.
TEST_F(CameraRecord, AnAreaMarkedOnTheZoomedViewIsRecordedAtItsPlace) {
    auto camera = Create(Environment());
    ASSERT_TRUE(Initialise(*camera)) << LastError(*camera);
    ASSERT_EQ(camera->SetLVZoom(1, 0, 0, 2.0), 1) << LastError(*camera);
    const tagCAM_RECTANGLE_EX marked{100, 50, 299, 249};
    ASSERT_EQ(camera->SetRECTrimmingRegion(1, 1, &marked), 1) << LastError(*camera);
    m_reports.OnReport([&](const Report& report) {
        if (report.id == CAM_CB_REC_FRAME && report.error == CAM_ERROR_NONE) camera->ContinueRECRecord(0, nullptr);
    });
    std::string file = testenv::makeTempFolder("zoomed") + "/movie.avi";
    ASSERT_EQ(camera->StartRECRecord(0, 1, 500, 0, static_cast<tagCAM_REC_RECORD_MODE>(0), nullptr, 0, file.data(),
                                     static_cast<tagCAM_REC_FORMAT>(0), nullptr),
              1)
        << LastError(*camera);
    ASSERT_TRUE(m_reports.WaitFor(CAM_CB_REC_CHANNEL_FINISHED, 1, nullptr, 500 + kWaitMs));
    m_reports.OnReport(nullptr);
    // Zoom 2 from the corner: the marked area is a quarter of it in the whole picture.
    ExpectLastFrameIsTheArea(file, {50, 25, 149, 124});
}

TEST_F(CameraRecord, TheCameraGoesAwayWhileRecording) {
    auto camera = Create(Environment());
    ASSERT_TRUE(Initialise(*camera));
    // The report thread hands frames back until the teardown stops it.
    CCameraZeph* const recording = camera.get();
    m_reports.OnReport([recording](const Report& report) {
        if (report.id == CAM_CB_REC_FRAME && report.error == CAM_ERROR_NONE) recording->ContinueRECRecord(0, nullptr);
    });
    std::string file = testenv::makeTempFolder("gone") + "/movie.avi";
    ASSERT_EQ(camera->StartRECRecord(0, 1, 0, 0, static_cast<tagCAM_REC_RECORD_MODE>(0), nullptr, 0, file.data(),
                                     static_cast<tagCAM_REC_FORMAT>(0), nullptr),
              1)
        << LastError(*camera);
    ASSERT_TRUE(m_reports.WaitFor(CAM_CB_REC_FRAME, 3));
    camera.reset();  // no stop: the board, the threads, the recorder and its file end in order
    m_reports.OnReport(nullptr);
    EXPECT_GE(m_reports.Count(CAM_CB_REC_FRAME), 3u);
}

TEST_F(CameraRecord, StartRefusesBadIntervalsFormatsAndNames) {
    auto camera = Create(Environment());
    ASSERT_TRUE(Initialise(*camera));
    std::string avi = testenv::makeTempFolder("bad") + "/movie.avi";
    std::string text = avi.substr(0, avi.size() - 3) + "txt";
    struct Case {
        uint32_t interval;
        int32_t format;
        char* name;
        int32_t error;
    };
    for (const Case& c : {Case{14, 0, avi.data(), 79}, Case{0, 0, text.data(), 76}, Case{0, 1, avi.data(), 76}}) {
        EXPECT_EQ(camera->StartRECRecord(0, 1, 0, c.interval, static_cast<tagCAM_REC_RECORD_MODE>(0), nullptr, 0,
                                         c.name, static_cast<tagCAM_REC_FORMAT>(c.format), nullptr),
                  0);
        EXPECT_EQ(Error(*camera), c.error);
    }
    std::string mpeg4 = avi.substr(0, avi.size() - 3) + "mpg";
    EXPECT_EQ(camera->StartRECRecord(0, 1, 0, 0, static_cast<tagCAM_REC_RECORD_MODE>(0), nullptr, 0, mpeg4.data(),
                                     static_cast<tagCAM_REC_FORMAT>(4), nullptr),
              0);
    EXPECT_EQ(Error(*camera), 78);
    EXPECT_EQ(camera->CameraState(), E_CAMSTATE_READY);
}

}  // namespace
