// Recording on top of live view, end to end on the simulator: two seconds into an AVI file and
// into an MPEG-1 file, read back by ffprobe; a trimmed recording read back frame by frame; the
// camera returns to ready when the recorder ends.
#include "camera/models/tests/camera_test_support.h"
#include <cstdlib>
#include <type_traits>

#include "camera/core/camera_parameters.h"
#include "camera/models/camera_kelo.h"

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

// The frames a stopped channel still holds go into a new file of the channel's format. A disk that
// never has room for the reserve stops the writer after each frame it writes, so the frames of a
// buffered recording stay behind in the queue, one written per file.
TEST_F(CameraRecord, FlushWritesWhatAStoppedChannelStillHolds) {
    auto camera = Create(Environment());
    ASSERT_TRUE(Initialise(*camera));
    m_reports.OnReport([&](const Report& report) {
        if (report.id == CAM_CB_REC_FRAME && report.error == CAM_ERROR_NONE) camera->ContinueRECRecord(0, nullptr);
    });
    const std::string folder = testenv::makeTempFolder("flush");
    std::string first = folder + "/first.avi", second = folder + "/second.avi", third = folder + "/third.avi";
    tagCAM_DISK_SIZE_EX reserve{~uint64_t{0}};
    ASSERT_EQ(camera->StartRECRecord(0, 1, 0, 0, static_cast<tagCAM_REC_RECORD_MODE>(1), nullptr, 0, first.data(),
                                     static_cast<tagCAM_REC_FORMAT>(0), &reserve),
              1)
        << LastError(*camera);
    ASSERT_TRUE(m_reports.WaitFor(CAM_CB_REC_FRAME, 4));
    EXPECT_EQ(camera->FlushRECBuffer(0, 1, second.data()), 0);
    EXPECT_EQ(Error(*camera), 73) << "the channel is still recording";
    ASSERT_EQ(camera->StopRECRecord(0, 1, 0), 1) << LastError(*camera);
    ASSERT_TRUE(m_reports.WaitFor(CAM_CB_REC_STOPPED));
    ASSERT_TRUE(m_reports.WaitFor(CAM_CB_REC_CHANNEL_FINISHED, 1));
    m_reports.OnReport(nullptr);

    std::string mpeg = folder + "/second.mpg";
    struct Refusal {
        int mode;
        uint32_t channel;
        char* name;
        int32_t error;
    };
    for (const Refusal& r : {Refusal{1, 1, second.data(), CAM_ERROR_BAD_CALL}, Refusal{0, 9, second.data(), 2},
                             Refusal{0, 1, mpeg.data(), 76}, Refusal{0, 1, nullptr, 76}}) {
        EXPECT_EQ(camera->FlushRECBuffer(r.mode, r.channel, r.name), 0);
        EXPECT_EQ(Error(*camera), r.error) << r.mode << " " << r.channel;
    }
    for (const std::string* file : {&second, &third}) {
        const size_t finished = m_reports.Count(CAM_CB_REC_CHANNEL_FINISHED);
        ASSERT_EQ(camera->FlushRECBuffer(0, 1, const_cast<char*>(file->c_str())), 1) << LastError(*camera);
        ASSERT_TRUE(m_reports.WaitFor(CAM_CB_REC_CHANNEL_FINISHED, finished + 1));
    }
    for (const std::string& file : {first, second, third}) {
        media::AviReader movie;
        ASSERT_TRUE(movie.open(file)) << file << ": " << movie.error();
        EXPECT_EQ(movie.frameCount(), 1u) << file;
    }
    EXPECT_EQ(camera->CameraState(), E_CAMSTATE_READY);
}

// Report 9 brings back the live view of the recording's start: the zoom where the application put
// it, on the monochrome head, whose sensor axes run the other way, and at a zoom that reaches into
// the part the camera zooms itself; the orientation goes through the start's and back to the one
// chosen while recording.
TEST_F(CameraRecord, TheEndOfARecordingBringsBackTheLiveViewOfItsStart) {
    struct Case {
        const char* head;
        std::function<std::unique_ptr<CCameraZeph>(CameraZephEnvironment, WatchedSimulator**)> make;
        int32_t x, y;
        double rate;
        std::vector<uint16_t> orientationWrites;  // the head's orientation values after the start's
    };
    const auto make = [](auto* model, const char* head) {
        return [head](CameraZephEnvironment environment, WatchedSimulator** board) -> std::unique_ptr<CCameraZeph> {
            using Camera = std::remove_pointer_t<decltype(model)>;
            auto camera = std::make_unique<Camera>(head, std::move(environment));
            if (camera->InitializeCamera(0, nullptr) != 1) return nullptr;
            *board = camera->board;
            return camera;
        };
    };
    // The monochrome head is mounted turned: the application's 0 and 2 are its 3 and 1.
    using Kelo = CameraOnOwnBoard<CCameraKelo, WatchedSimulator>;
    using Xalo = CameraOnOwnBoard<CCameraXalo, WatchedSimulator>;
    const Case cases[] = {
        {"Kelomo", make(static_cast<Kelo*>(nullptr), "Kelomo"), 100, 200, 2.0, {1, 3, 1}},
        {"Xalo", make(static_cast<Xalo*>(nullptr), "Xalo"), 1000, 700, 4.0, {2, 0, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.head);
        WatchedSimulator* board = nullptr;
        auto camera = c.make(Environment(), &board);
        ASSERT_TRUE(camera && board);
        ASSERT_EQ(camera->RegisterCallback(&ReportLog::Callback, &m_reports), 1);
        ASSERT_TRUE(Initialise(*camera)) << LastError(*camera);
        ASSERT_EQ(camera->SetLVZoom(1, c.x, c.y, c.rate), 1) << LastError(*camera);
        const auto expectZoom = [&](const char* when) {
            int32_t x = -1, y = -1;
            double rate = 0;
            ASSERT_EQ(camera->GetLVZoom(1, &x, &y, &rate), 1) << LastError(*camera);
            EXPECT_EQ(x, c.x) << when;
            EXPECT_EQ(y, c.y) << when;
            EXPECT_EQ(rate, c.rate) << when;
        };
        expectZoom("before");
        m_reports.OnReport([&](const Report& report) {
            if (report.id == CAM_CB_REC_FRAME && report.error == CAM_ERROR_NONE) camera->ContinueRECRecord(0, nullptr);
        });
        std::string file = testenv::makeTempFolder("restore") + "/movie.avi";
        const size_t frames = m_reports.Count(CAM_CB_REC_FRAME), stopped = m_reports.Count(CAM_CB_REC_STOPPED);
        ASSERT_EQ(camera->StartRECRecord(0, 1, 0, 0, static_cast<tagCAM_REC_RECORD_MODE>(0), nullptr, 0, file.data(),
                                         static_cast<tagCAM_REC_FORMAT>(0), nullptr),
                  1)
            << LastError(*camera);
        ASSERT_TRUE(m_reports.WaitFor(CAM_CB_REC_FRAME, frames + 2));
        expectZoom("while recording");
        const size_t orientationsBefore = board->WordsWritten(cam_param::Orientation).size();
        ASSERT_EQ(camera->SetIPOrientation(1, CAM_IP_ORIENT_MIRROR, 0), 1) << LastError(*camera);
        ASSERT_EQ(camera->StopRECRecord(0, 1, 0), 1) << LastError(*camera);
        ASSERT_TRUE(m_reports.WaitFor(CAM_CB_REC_STOPPED, stopped + 1));
        m_reports.OnReport(nullptr);
        EXPECT_EQ(camera->CameraState(), E_CAMSTATE_READY);
        expectZoom("after");
        tagCAM_IP_ORIENTATION orientation = CAM_IP_ORIENT_NONE;
        int32_t option = 0;
        ASSERT_EQ(camera->GetIPOrientation(1, &orientation, &option), 1);
        EXPECT_EQ(orientation, CAM_IP_ORIENT_MIRROR);
        const std::vector<uint16_t> writes = board->WordsWritten(cam_param::Orientation);
        EXPECT_EQ(std::vector<uint16_t>(writes.begin() + std::ptrdiff_t(orientationsBefore), writes.end()),
                  c.orientationWrites);
        camera.reset();
    }
}

}  // namespace
