// The successor models' own settings on the simulator: colour and live bytes per channel changed
// while live view runs, the live 16-bit shift, the defaults of initialisation, the turn of a
// finished 16-bit still, and the zoom and still trimming read back in the application's view. The
// newest model inherits them: the defaults, the zoom and the trimmings are checked on it too.
#include "camera/models/camera_kelo.h"
#include "camera/models/camera_trel.h"
#include "camera/models/tests/camera_test_support.h"

namespace {

using namespace camtest;

// Opens the finishing step of a still to the test.
class OpenXalo : public CCameraXalo {
public:
    using CCameraXalo::CCameraXalo;
    int FinishStill(uint8_t* destination, int32_t width, int32_t height, int32_t bytesPerChannel) {
        m_still.destination = destination;
        m_still.destWidth = width;
        m_still.destHeight = height;
        m_siaBytesPerChannel = bytesPerChannel;
        return FinishSIAImage(m_singleImageType);
    }
};

class CameraXaloSettings : public CameraTest {
protected:
    // A camera of the model the simulator's head `head` calls for, created on it.
    std::unique_ptr<CCameraZeph> CreateModel(const std::string& head) {
        SetKey("VirtualCamera", "Name0", "CCameraBoardZephSimulator:" + head);
        std::unique_ptr<CCameraZeph> camera;
        if (head == "Kelomo") {
            camera = std::make_unique<CCameraKelo>(CCameraKelo::kTransferBufferBytes, Environment());
        } else if (head == "Trel") {
            camera = std::make_unique<CCameraTrel>(CCameraTrel::kTransferBufferBytes, Environment());
        } else {
            camera = std::make_unique<CCameraXalo>(CCameraXalo::kTransferBufferBytes, Environment());
        }
        EXPECT_EQ(camera->InitializeCamera(0, nullptr), 1) << LastError(*camera);
        EXPECT_EQ(camera->RegisterCallback(&ReportLog::Callback, &m_reports), 1);
        return camera;
    }
    std::unique_ptr<CCameraZeph> ReadyModel(const std::string& head) {
        auto camera = CreateModel(head);
        EXPECT_TRUE(Initialise(*camera)) << head << ": " << LastError(*camera);
        return camera;
    }
    // Waits for `more` frames beyond those already delivered; the last one.
    std::vector<uint8_t> NextFrames(LiveLoop& loop, size_t more) {
        const size_t target = m_reports.Count(CAM_CB_LV_FRAME_READY) + more;
        EXPECT_TRUE(m_reports.WaitFor(CAM_CB_LV_FRAME_READY, target));
        const auto frames = loop.Frames();
        return frames.empty() ? std::vector<uint8_t>{} : frames.back();
    }
};

TEST_F(CameraXaloSettings, ColourAndBytesPerChannelChangeWhileLiveViewRuns) {
    auto camera = Ready();
    EXPECT_EQ(camera->SetLVBytesAChannel(1, 3), 0);
    EXPECT_EQ(Error(*camera), static_cast<tagCAM_ERROR>(140));
    // The head packs grey frames at full size: colour comes in two halves, grey in one.
    ASSERT_EQ(camera->SetLVImageSize(1, 1360, 1024), 1) << LastError(*camera);
    ExpectedFrames source(Bitmap());
    std::vector<uint8_t> colour = source.Frame(1360, 512, 2);
    const std::vector<uint8_t> second = source.Frame(1360, 512, 2);
    colour.insert(colour.end(), second.begin(), second.end());
    const std::vector<uint8_t> drawn = source.Frame(1360, 1024, 1);
    const size_t pixels = 1360 * 1024;
    LiveLoop loop(*camera, m_reports, pixels * 4, 1000);
    ASSERT_EQ(loop.Start(), 1) << LastError(*camera);
    NextFrames(loop, 2);

    // Colour frames do not come at 2 bytes a channel.
    EXPECT_EQ(camera->SetLVBytesAChannel(1, 2), 0);
    EXPECT_EQ(Error(*camera), static_cast<tagCAM_ERROR>(142));

    // Grey 8-bit: the head sends the first byte of each pixel, the camera spreads it to all three.
    ASSERT_EQ(camera->SetIPColor(1, CAM_IP_MONOCHROME), 1) << LastError(*camera);
    std::vector<uint8_t> frame = NextFrames(loop, 3);
    ASSERT_EQ(frame.size(), pixels * 4);
    EXPECT_EQ(NotGreyPixels(frame, drawn, pixels), 0u) << "8-bit grey frames after the colour change";

    // Grey 16-bit: the head's 10-bit values, moved up by the live shift.
    ASSERT_EQ(camera->SetLVShiftBitsFor16(1, 3), 1);
    int32_t shift = 0;
    ASSERT_EQ(camera->GetLVShiftBitsFor16(1, &shift), 1);
    EXPECT_EQ(shift, 3);
    ASSERT_EQ(camera->SetLVBytesAChannel(1, 2), 1) << LastError(*camera);
    int32_t bytes = 0;
    ASSERT_EQ(camera->GetLVBytesAChannel(1, &bytes), 1);
    EXPECT_EQ(bytes, 2);
    frame = NextFrames(loop, 3);
    EXPECT_EQ(NotShiftedGreyValues(frame, drawn, pixels, 3), 0u) << "16-bit grey frames after the bytes change";

    // Back to colour is refused while the frames are 16-bit.
    EXPECT_EQ(camera->SetIPColor(1, CAM_IP_COLOR), 0);
    EXPECT_EQ(Error(*camera), static_cast<tagCAM_ERROR>(142));
    ASSERT_EQ(camera->SetLVBytesAChannel(1, 1), 1) << LastError(*camera);
    ASSERT_EQ(camera->SetIPColor(1, CAM_IP_COLOR), 1) << LastError(*camera);
    frame = NextFrames(loop, 3);
    EXPECT_EQ(DifferentPixels32(frame.data(), colour.data(), pixels), 0u) << "colour frames again";
    EXPECT_EQ(loop.ContinueFailures(), 0);
    EXPECT_EQ(camera->StopLVMovie(1), 1);
}

TEST_F(CameraXaloSettings, InitialisationClearsTheTriggerAndTheDebugRegisterBits) {
    for (const char* head : {"Xalo", "Trel"}) {
        SCOPED_TRACE(head);
        auto camera = CreateModel(head);
        const auto debugKind = static_cast<tagCAM_DEBUG_REGISTER_EX>(4);
        ASSERT_EQ(camera->SetCameraDebugReg(1, debugKind, 209, 0x00A7), 1) << LastError(*camera);
        ASSERT_TRUE(Initialise(*camera)) << LastError(*camera);
        uint16_t debug = 0;
        ASSERT_EQ(camera->GetCameraDebugReg(1, debugKind, 209, &debug), 1) << LastError(*camera);
        EXPECT_EQ(debug, 0x00A4);

        ASSERT_EQ(camera->SetExternalTriggerState(1, static_cast<tagCAM_EXTERNAL_TRIGGER_STATE_EX>(2)), 1);
        ASSERT_EQ(camera->SetExternalTriggerCondition(1, 1, 1, 0.5, 1, 1, 1), 1) << LastError(*camera);
        ASSERT_TRUE(Initialise(*camera)) << LastError(*camera);
        auto state = static_cast<tagCAM_EXTERNAL_TRIGGER_STATE_EX>(-1);
        ASSERT_EQ(camera->GetExternalTriggerState(1, &state), 1);
        EXPECT_EQ(state, 0);
        int enable = -1, f1 = -1, f2 = -1, f3 = -1, f4 = -1;
        double delay = -1;
        ASSERT_EQ(camera->GetExternalTriggerCondition(1, &enable, &f1, &delay, &f2, &f3, &f4), 1);
        EXPECT_EQ((std::array<int, 5>{enable, f1, f2, f3, f4}), (std::array<int, 5>{0, 0, 0, 0, 0}));
        EXPECT_EQ(delay, 0.0);
    }
}

// A still at 2 bytes a channel holds three 16-bit values a pixel: the mirror moves whole pixels.
TEST_F(CameraXaloSettings, AMirroredSixteenBitStillMovesWholePixels) {
    auto camera = std::make_unique<OpenXalo>(CCameraXalo::kTransferBufferBytes, Environment());
    ASSERT_EQ(camera->InitializeCamera(0, nullptr), 1) << LastError(*camera);
    ASSERT_EQ(camera->RegisterCallback(&ReportLog::Callback, &m_reports), 1);
    ASSERT_TRUE(Initialise(*camera)) << LastError(*camera);
    ASSERT_EQ(camera->SetIPOrientation(1, static_cast<tagCAM_IP_ORIENTATION>(2), 0), 1) << LastError(*camera);
    constexpr int32_t kWidth = 5, kHeight = 3;
    std::vector<uint16_t> image(kWidth * kHeight * 3);
    for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint16_t>(i * 101);
    std::vector<uint16_t> expected(image.size());
    for (int32_t y = 0; y < kHeight; ++y) {
        for (int32_t x = 0; x < kWidth; ++x) {
            for (int32_t c = 0; c < 3; ++c) {
                expected[(size_t(y) * kWidth + x) * 3 + c] = image[(size_t(y) * kWidth + (kWidth - 1 - x)) * 3 + c];
            }
        }
    }
    ASSERT_EQ(camera->FinishStill(reinterpret_cast<uint8_t*>(image.data()), kWidth, kHeight, 2), 1);
    EXPECT_EQ(image, expected);
}

// The head's zoom window is in sensor axes, which run the other way on the monochrome head; a
// window that reaches past the head's own zoom is completed by the camera.
TEST_F(CameraXaloSettings, TheZoomReadsBackWhereTheApplicationPutIt) {
    for (const char* head : {"Kelomo", "Trel"}) {
        SCOPED_TRACE(head);
        auto camera = ReadyModel(head);
        struct Case {
            int32_t x, y;
            double rate;
        };
        for (const Case c : {Case{100, 200, 2.0}, Case{0, 0, 4.0}, Case{1000, 700, 4.0}, Case{0, 0, 1.0}}) {
            ASSERT_EQ(camera->SetLVZoom(1, c.x, c.y, c.rate), 1) << c.x << " " << LastError(*camera);
            int32_t x = -1, y = -1;
            double rate = 0;
            ASSERT_EQ(camera->GetLVZoom(1, &x, &y, &rate), 1) << LastError(*camera);
            EXPECT_EQ(x, c.x) << c.rate;
            EXPECT_EQ(y, c.y) << c.rate;
            EXPECT_EQ(rate, c.rate);
        }
    }
}

// Every stored trimming keeps its place in the picture: the still's and each recording channel's,
// read back, follow the live view's orientation, size and zoom, and come back unchanged when they
// do. A channel without trimming, or with a single row, stands for the whole live image. While a
// recording runs, the still's and the channels' regions answer alike, the whole image being the
// recording's.
TEST_F(CameraXaloSettings, TheStoredTrimmingsFollowTheLiveView) {
    for (const char* head : {"Xalo", "Trel"}) {
        SCOPED_TRACE(head);
        auto camera = ReadyModel(head);
        ASSERT_EQ(camera->SetSIAImageSize(1, 680, 512), 1);
        const tagCAM_RECTANGLE_EX region{100, 50, 299, 249};
        const tagCAM_RECTANGLE_EX channelRegion{20, 30, 119, 79};
        ASSERT_EQ(camera->SetSIATrimmingRegion(1, &region), 1) << LastError(*camera);
        ASSERT_EQ(camera->SetRECTrimmingRegion(1, 1, &region), 1) << LastError(*camera);
        ASSERT_EQ(camera->SetRECTrimmingRegion(1, 2, &channelRegion), 1) << LastError(*camera);
        ASSERT_EQ(camera->SetRECTrimmingRegion(1, 3, nullptr), 1) << LastError(*camera);
        const tagCAM_RECTANGLE_EX oneRow{20, 30, 119, 30};
        ASSERT_EQ(camera->SetRECTrimmingRegion(1, 4, &oneRow), 1) << LastError(*camera);
        std::string movie = testenv::makeTempFolder("trimmings") + "/movie.avi";
        const auto record = [&] {
            m_reports.OnReport([&](const Report& report) {
                if (report.id == CAM_CB_REC_FRAME && report.error == CAM_ERROR_NONE) {
                    camera->ContinueRECRecord(0, nullptr);
                }
            });
            return camera->StartRECRecord(0, 3, 0, 0, static_cast<tagCAM_REC_RECORD_MODE>(0), nullptr, 0, movie.data(),
                                          static_cast<tagCAM_REC_FORMAT>(0), nullptr);
        };
        const auto stopRecording = [&] {
            const size_t before = m_reports.Count(CAM_CB_REC_STOPPED);
            const int stopped = camera->StopRECRecord(0, 3, 0);
            const bool returned = m_reports.WaitFor(CAM_CB_REC_STOPPED, before + 1);
            m_reports.OnReport(nullptr);
            return int(stopped && returned);
        };
        const auto orient = [&](int32_t o) {
            return camera->SetIPOrientation(1, static_cast<tagCAM_IP_ORIENTATION>(o), 0);
        };
        const auto bin = [&](int32_t b) { return camera->SetLVBinningMode(1, static_cast<tagCAM_LV_BINNING_MODE>(b)); };
        struct Step {
            const char* what;
            std::function<int()> change;
            tagCAM_RECTANGLE_EX expected;         // the still's and channel 1's
            tagCAM_RECTANGLE_EX expectedChannel;  // channel 2's
            tagCAM_RECTANGLE_EX whole;            // channel 3's: the whole live image
        };
        const tagCAM_RECTANGLE_EX half{0, 0, 679, 511}, full{0, 0, 1359, 1023};
        const Step steps[] = {
            {"turned", [&] { return orient(3); }, {380, 262, 579, 461}, {560, 432, 659, 481}, half},
            {"binned", [&] { return bin(1); }, {380, 262, 579, 461}, {560, 432, 659, 481}, half},
            {"unbinned", [&] { return bin(0); }, {380, 262, 579, 461}, {560, 432, 659, 481}, half},
            {"mirrored", [&] { return orient(2); }, {380, 50, 579, 249}, {560, 30, 659, 79}, half},
            {"upright", [&] { return orient(0); }, region, channelRegion, half},
            {"zoomed", [&] { return camera->SetLVZoom(1, 100, 50, 2.0); }, {100, 50, 499, 449}, {-60, 10, 139, 109},
             half},
            {"unzoomed", [&] { return camera->SetLVZoom(1, 0, 0, 1.0); }, region, channelRegion, half},
            {"full size", [&] { return camera->SetLVImageSize(1, 1360, 1024); }, {200, 100, 599, 499},
             {40, 60, 239, 159}, full},
            {"flipped", [&] { return orient(1); }, {200, 524, 599, 923}, {40, 864, 239, 963}, full},
            {"upright again", [&] { return orient(0); }, {200, 100, 599, 499}, {40, 60, 239, 159}, full},
            {"half size", [&] { return camera->SetLVImageSize(1, 680, 512); }, region, channelRegion, half},
            {"recording", record, region, channelRegion, half},
            {"turned while recording", [&] { return orient(3); }, {380, 262, 579, 461}, {560, 432, 659, 481}, half},
            {"upright while recording", [&] { return orient(0); }, region, channelRegion, half},
            {"recording stopped", stopRecording, region, channelRegion, half},
        };
        for (const Step& step : steps) {
            ASSERT_EQ(step.change(), 1) << step.what << ": " << LastError(*camera);
            tagCAM_RECTANGLE_EX still{}, first{}, second{}, third{}, fourth{};
            ASSERT_EQ(camera->GetSIATrimmingRegion(1, &still), 1);
            ASSERT_EQ(camera->GetRECTrimmingRegion(1, 1, &first), 1) << LastError(*camera);
            ASSERT_EQ(camera->GetRECTrimmingRegion(1, 2, &second), 1) << LastError(*camera);
            ASSERT_EQ(camera->GetRECTrimmingRegion(1, 3, &third), 1) << LastError(*camera);
            ASSERT_EQ(camera->GetRECTrimmingRegion(1, 4, &fourth), 1) << LastError(*camera);
            EXPECT_EQ(still, step.expected) << step.what;
            EXPECT_EQ(first, step.expected) << step.what;
            EXPECT_EQ(second, step.expectedChannel) << step.what;
            EXPECT_EQ(third, step.whole) << step.what;
            EXPECT_EQ(fourth, step.whole) << step.what;
        }
        EXPECT_EQ(camera->GetRECTrimmingRegion(1, 1, nullptr), 0);
        EXPECT_EQ(Error(*camera), CAM_ERROR_REFUSED);
    }
}

}  // namespace

