// Live view end to end on the board simulator: frames into the caller's buffers with the continue
// hand-over, their pixels against the picture the simulator was told to send, the simulator's
// 4:2:2 modes, geometry refusals, stop and restart, and teardown while live.
#include <future>

#include "board/common/color_format.h"
#include "camera/models/camera_trel.h"
#include "camera/exposure/exposure_controller_core.h"
#include "camera/imageproc/image_processer_core.h"
#include "camera/models/tests/camera_test_support.h"
#include "camera/recorder/plugin_api.h"
#include "imaging/resize.h"

namespace {

using namespace camtest;

using NewestCamera = CameraOnOwnBoard<CCameraTrel, WatchedSimulator>;

// The newest head with the record its live frames are described by to plug-ins.
class NewestWithPluginView : public NewestCamera {
public:
    using NewestCamera::NewestCamera;
    PLUGIN_IMAGE LiveRecord() const {
        PLUGIN_IMAGE record{};
        PluginGetLVImageInfo(&record);
        return record;
    }
};

class CameraLive : public CameraTest {
protected:
    // The newest head, initialised, at 2 bytes a channel.
    template <class Camera = NewestCamera>
    std::unique_ptr<Camera> NewestAtTwoBytes() {
        auto camera = std::make_unique<Camera>("Trel", Environment());
        EXPECT_EQ(camera->InitializeCamera(0, nullptr), 1) << LastError(*camera);
        EXPECT_EQ(camera->RegisterCallback(&ReportLog::Callback, &m_reports), 1);
        EXPECT_TRUE(Initialise(*camera)) << LastError(*camera);
        EXPECT_EQ(camera->SetLVBytesAChannel(1, 2), 1) << LastError(*camera);
        return camera;
    }
    // The newest head in colour at 2 bytes a channel with SFL auto exposure (software tone tables).
    std::unique_ptr<NewestCamera> NewestInTenBitColourWithSfl() {
        auto camera = NewestAtTwoBytes();
        EXPECT_EQ(camera->SetIPColor(1, CAM_IP_COLOR), 1) << LastError(*camera);
        EXPECT_EQ(camera->SetEXPMode(1, CAM_EXP_AUTO_SFL), 1) << LastError(*camera);
        return camera;
    }
    // The SFL value the camera's exposure step gives an 8-bit frame of width x height handed to it
    // directly, once the step is due to measure.
    static uint32_t SflMeasureOf(CCameraZeph& camera, const std::vector<uint8_t>& frame, int32_t width,
                                 int32_t height) {
        CExposureControllerCore* exposure = camera.ExposureController();
        tagCAM_RECTANGLE_EX area{};
        const auto idle = [&] { return exposure->PlanNextFrameRead(width, height, &area) == ExposureFrameRead::None; };
        for (int skipped = 0; skipped < 10 && idle(); ++skipped) {
            exposure->ExecAeControl(&camera, frame.data(), width, height, 32, nullptr, nullptr);
        }
        exposure->ExecAeControl(&camera, frame.data(), width, height, 32, nullptr, nullptr);
        uint32_t value = ~0u;
        exposure->GetSFLAeValue(1, &value);
        return value;
    }
    // The simulator's picture as the newest head sends colour at 2 bytes a channel: one word a
    // pixel with blue, green and red widened to 10 bits in bits 0-9, 10-19 and 20-29.
    std::vector<uint32_t> PackedColourPicture(int32_t width, int32_t height, int32_t parts) {
        const std::vector<uint8_t> drawn = UprightFrame(width, height, parts);
        std::vector<uint32_t> words(drawn.size() / 4);
        for (size_t i = 0; i < words.size(); ++i) {
            const uint8_t* px = &drawn[i * 4];
            words[i] = (uint32_t{px[0]} << 2) | (uint32_t{px[1]} << 12) | (uint32_t{px[2]} << 22);
        }
        return words;
    }
    static size_t DifferentWords(const std::vector<uint8_t>& frame, const std::vector<uint32_t>& expected) {
        if (frame.size() != expected.size() * 4) return expected.size();
        size_t differ = 0;
        for (size_t i = 0; i < expected.size(); ++i) {
            uint32_t word = 0;
            std::memcpy(&word, &frame[i * 4], 4);
            differ += word != expected[i];
        }
        return differ;
    }
    // Binning 2 takes its size after it; the full sizes come before binning 0.
    template <class Camera>
    static testing::AssertionResult SetLiveGeometry(Camera& camera, int32_t binning, int32_t width, int32_t height) {
        const auto bin = [&] { return camera.SetLVBinningMode(1, static_cast<tagCAM_LV_BINNING_MODE>(binning)) == 1; };
        const auto size = [&] { return camera.SetLVImageSize(1, width, height) == 1; };
        const bool set = binning == 2 ? bin() && size() : size() && bin();
        if (set) return testing::AssertionSuccess();
        return testing::AssertionFailure() << LastError(camera);
    }
    // Runs live view for `count` frames into buffers of `frameBytes` and stops it: the last frame,
    // or nothing when live view did not start or the frames did not come.
    std::vector<uint8_t> LastOfFrames(CCameraZeph& camera, size_t frameBytes, size_t count) {
        const size_t before = m_reports.Count(CAM_CB_LV_FRAME_READY);
        LiveLoop loop(camera, m_reports, frameBytes, count);
        if (loop.Start() != 1) {
            ADD_FAILURE() << "live view did not start: " << LastError(camera);
            return {};
        }
        EXPECT_TRUE(m_reports.WaitFor(CAM_CB_LV_FRAME_READY, before + count));
        EXPECT_EQ(camera.StopLVMovie(1), 1);
        const auto frames = loop.Frames();
        return frames.empty() ? std::vector<uint8_t>{} : frames.back();
    }
    struct LiveSize {
        int32_t width, height, parts;
    };
    // A frame in one transfer and the largest, in two halves.
    static constexpr LiveSize kOneAndTwoParts[2] = {{680, 512, 1}, {1360, 1024, 2}};
    // The simulator's picture as a live frame of width x height that comes in `parts` strips.
    std::vector<uint8_t> UprightFrame(int32_t width, int32_t height, int32_t parts) {
        ExpectedFrames source(Bitmap());
        std::vector<uint8_t> upright;
        for (int32_t part = 0; part < parts; ++part) {
            const std::vector<uint8_t> strip = source.Frame(width, height / parts, parts);
            upright.insert(upright.end(), strip.begin(), strip.end());
        }
        return upright;
    }
    // The frame as the image processor's orientation turns it: 1 flips top to bottom, 2 mirrors,
    // 3 turns by 180 degrees.
    static std::vector<uint8_t> Turned(const std::vector<uint8_t>& upright, int32_t width, int32_t height,
                                       int32_t orientation) {
        static constexpr int32_t kCodes[4] = {0, 11, 10, 12};
        std::vector<uint8_t> turned(upright.size());
        const int done = ResizeOrient32(reinterpret_cast<uint32_t*>(turned.data()), turned.size(), width, height,
                                        reinterpret_cast<const uint32_t*>(upright.data()), upright.size(), width,
                                        height, kCodes[orientation]);
        EXPECT_EQ(done, 1);
        return turned;
    }
    // Runs live view for `count` frames of `bytes` bytes, stops it and gives the frames delivered.
    template <class Camera>
    std::vector<std::vector<uint8_t>> LiveFrames(Camera& camera, size_t bytes, size_t count) {
        const size_t before = m_reports.Count(CAM_CB_LV_FRAME_READY);
        LiveLoop loop(camera, m_reports, bytes, count);
        EXPECT_EQ(loop.Start(), 1) << LastError(camera);
        EXPECT_TRUE(m_reports.WaitFor(CAM_CB_LV_FRAME_READY, before + count));
        EXPECT_EQ(camera.StopLVMovie(1), 1);
        return loop.Frames();
    }
    // Binning 2 leaves invalid lines at the edges, which the camera clears: 6 in 512.
    static void ClearBinnedEdges(std::vector<uint8_t>& frame, int32_t binning, int32_t width, int32_t height) {
        const size_t masked = size_t(height) * (binning == 2 ? 6 : 0) / 512 * width * 4;
        std::fill_n(frame.begin(), masked, uint8_t{0});
        std::fill_n(frame.end() - static_cast<std::ptrdiff_t>(masked), masked, uint8_t{0});
    }
};

// A camera whose delivered live size the test writes as the frame step does.
class DeliveredSizeCamera : public CCameraXalo {
public:
    using CCameraXalo::CCameraXalo;
    ~DeliveredSizeCamera() override { m_state = E_CAMSTATE_STANDBY; }
    std::recursive_mutex& LiveLock() { return m_live.Lock(); }
    void Deliver(int32_t width, int32_t height) {
        m_state = E_CAMSTATE_LIVE;
        m_live.deliveredWidth = width;
        m_live.deliveredHeight = height;
    }
};

// While live view runs, the size read is one frame's: the frame step writes the width and the
// height under the live-view lock, and the read waits for it.
TEST_F(CameraLive, TheLiveSizeIsReadAsOneFramesPair) {
    DeliveredSizeCamera camera(CCameraXalo::kTransferBufferBytes, Environment());
    camera.Deliver(680, 512);
    std::unique_lock frameStep(camera.LiveLock());
    camera.Deliver(1360, 512);  // the frame step between the width and the height
    auto read = std::async(std::launch::async, [&] {
        int32_t width = 0, height = 0;
        camera.GetLVImageSize(1, &width, &height);
        return std::make_pair(width, height);
    });
    EXPECT_EQ(read.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
    camera.Deliver(1360, 1024);
    frameStep.unlock();
    EXPECT_EQ(read.get(), std::make_pair(1360, 1024));
}

TEST_F(CameraLive, ThirtyFramesReachTheCallersBuffersWithTheSimulatorsPixels) {
    auto camera = Ready();
    const std::vector<uint8_t> expected = ExpectedFrames(Bitmap()).Frame(680, 512);
    for (int round = 0; round < 2; ++round) {
        const size_t before = m_reports.Count(CAM_CB_LV_FRAME_READY);
        LiveLoop loop(*camera, m_reports, 680 * 512 * 4, 30);
        ASSERT_EQ(loop.Start(), 1) << LastError(*camera);
        ASSERT_TRUE(m_reports.WaitFor(CAM_CB_LV_FRAME_READY, before + 30)) << "round " << round;
        EXPECT_EQ(camera->StopLVMovie(1), 1);
        EXPECT_EQ(camera->CameraState(), E_CAMSTATE_READY);
        EXPECT_EQ(loop.ContinueFailures(), 0);
        const auto frames = loop.Frames();
        ASSERT_GE(frames.size(), 30u);
        for (size_t i = 0; i < frames.size(); ++i) {
            ASSERT_EQ(DifferentPixels32(frames[i].data(), expected.data(), 680 * 512), 0u) << "frame " << i;
        }
        for (const Report& r : m_reports.All()) {
            EXPECT_EQ(r.thread, camera->IndirectCallThreadId());
            if (r.id == CAM_CB_LV_FRAME_READY) {
                EXPECT_EQ(r.error, CAM_ERROR_NONE);
            }
        }
    }
}

TEST_F(CameraLive, BinnedAndFullSizeFramesKeepTheirGeometry) {
    auto camera = Ready();
    struct Case {
        int32_t binning, width, height, parts;
    };
    for (const Case c : {Case{2, 340, 256, 1}, Case{0, 1360, 1024, 2}}) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        ASSERT_TRUE(SetLiveGeometry(*camera, c.binning, c.width, c.height));
        const std::vector<uint8_t> frame = LastOfFrames(*camera, size_t(c.width) * c.height * 4, 4);
        ASSERT_EQ(frame.size(), size_t(c.width) * c.height * 4);
        int32_t width = 0, height = 0;
        ASSERT_EQ(camera->GetLVImageSize(1, &width, &height), 1);
        EXPECT_EQ(width, c.width);
        EXPECT_EQ(height, c.height);
        // The simulator draws a full-size frame as two halves of 1360 x 512.
        ExpectedFrames source(Bitmap());
        std::vector<uint8_t> expected;
        for (int32_t part = 0; part < c.parts; ++part) {
            const std::vector<uint8_t> half = source.Frame(c.width, c.height / c.parts, c.parts);
            expected.insert(expected.end(), half.begin(), half.end());
        }
        ClearBinnedEdges(expected, c.binning, c.width, c.height);
        EXPECT_EQ(DifferentPixels32(frame.data(), expected.data(), size_t(c.width) * c.height), 0u);
    }
}

// Each orientation of the image processor turns the delivered frame, whether it came in one
// transfer or in two halves.
TEST_F(CameraLive, FramesArriveTurnedAsTheOrientationSays) {
    auto camera = Ready();
    for (const LiveSize& c : kOneAndTwoParts) {
        ASSERT_EQ(camera->SetLVImageSize(1, c.width, c.height), 1) << LastError(*camera);
        const std::vector<uint8_t> upright = UprightFrame(c.width, c.height, c.parts);
        for (int32_t orientation = 1; orientation <= 3; ++orientation) {
            SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height) + " orientation " +
                         std::to_string(orientation));
            ASSERT_EQ(camera->SetIPOrientation(1, static_cast<tagCAM_IP_ORIENTATION>(orientation), 0), 1);
            const std::vector<uint8_t> expected = Turned(upright, c.width, c.height, orientation);
            const std::vector<uint8_t> frame = LastOfFrames(*camera, upright.size(), 3);
            ASSERT_EQ(frame.size(), upright.size());
            EXPECT_EQ(DifferentPixels32(frame.data(), expected.data(), size_t(c.width) * c.height), 0u);
        }
        ASSERT_EQ(camera->SetIPOrientation(1, CAM_IP_ORIENT_NONE, 0), 1);
    }
}

// With SFL auto exposure the software tone tables map every frame: frames the exposure measures
// are toned after the measure, the others while they are copied; both must come out the same, in
// one transfer and in two halves, upright and turned.
TEST_F(CameraLive, SoftwareToneTablesMapEveryFrameWhetherMeasuredOrNot) {
    auto camera = Ready();
    ASSERT_EQ(camera->SetEXPMode(1, CAM_EXP_AUTO_SFL), 1) << LastError(*camera);
    for (const LiveSize& c : kOneAndTwoParts) {
        ASSERT_EQ(camera->SetLVImageSize(1, c.width, c.height), 1) << LastError(*camera);
        const std::vector<uint8_t> upright = UprightFrame(c.width, c.height, c.parts);
        for (int32_t orientation = 0; orientation <= 3; ++orientation) {
            SCOPED_TRACE(testing::Message() << c.width << " x " << c.height << " orientation " << orientation);
            ASSERT_EQ(camera->SetIPOrientation(1, static_cast<tagCAM_IP_ORIENTATION>(orientation), 0), 1);
            // Twelve frames: more than two cycles of the exposure's measures.
            const uint64_t tonedBefore = camera->FramesTonedInCopy();
            const uint64_t countedBefore = camera->FramesCountedInCopy();
            const auto frames = LiveFrames(*camera, upright.size(), 12);
            // Both ways were taken: frames toned in their copy, the measured ones too.
            EXPECT_GT(camera->FramesTonedInCopy(), tonedBefore);
            EXPECT_GT(camera->FramesCountedInCopy(), countedBefore);

            const uint8_t* lut = camera->ImageProcessor()->GetLUT1();
            ASSERT_NE(lut, nullptr);
            std::vector<uint8_t> expected = Turned(upright, c.width, c.height, orientation);
            size_t changed = 0;
            for (size_t i = 0; i < expected.size(); i += 4) {
                for (int channel = 0; channel < 3; ++channel) {
                    // Blue, green, red bytes through the blue, green and red tables.
                    const uint8_t toned = lut[(2 - channel) * 256 + expected[i + channel]];
                    changed += toned != expected[i + channel];
                    expected[i + channel] = toned;
                }
            }
            ASSERT_GT(changed, expected.size() / 16) << "the tables leave the picture nearly as it is";
            ASSERT_EQ(frames.size(), 12u);
            for (size_t f = 0; f < frames.size(); ++f) {
                EXPECT_EQ(DifferentPixels32(frames[f].data(), expected.data(), size_t(c.width) * c.height), 0u)
                    << "frame " << f;
            }
        }
    }
    ASSERT_EQ(camera->SetIPOrientation(1, CAM_IP_ORIENT_NONE, 0), 1);
}

// The frames the exposure measures are toned in the copy too, the measure counted there before
// the tables: it must be the measure of the frame as it was before them, over the exposure's
// rectangle wherever it lies in the halves of the largest frame, upright and turned.
TEST_F(CameraLive, TheExposureMeasuresTheFrameBeforeItsToneTables) {
    auto camera = Ready();
    ASSERT_EQ(camera->SetEXPMode(1, CAM_EXP_AUTO_SFL), 1) << LastError(*camera);
    ASSERT_EQ(camera->SetLVImageSize(1, 1360, 1024), 1) << LastError(*camera);
    const std::vector<uint8_t> upright = UprightFrame(1360, 1024, 2);
    const tagCAM_RECTANGLE_EX regions[] = {{0, 0, 1359, 1023}, {200, 100, 700, 400}, {300, 450, 1100, 900}};
    for (const tagCAM_RECTANGLE_EX& region : regions) {
        ASSERT_EQ(camera->SetEXPAeRegion(1, &region), 1) << LastError(*camera);
        for (const int32_t orientation : {0, 3}) {
            SCOPED_TRACE(testing::Message() << "region from " << region.left << ", " << region.top
                                            << ", orientation " << orientation);
            ASSERT_EQ(camera->SetIPOrientation(1, static_cast<tagCAM_IP_ORIENTATION>(orientation), 0), 1);
            const uint64_t countedBefore = camera->FramesCountedInCopy();
            ASSERT_EQ(LiveFrames(*camera, upright.size(), 12).size(), 12u);
            // The live measure came from counts taken in the copy.
            EXPECT_GT(camera->FramesCountedInCopy(), countedBefore);
            uint32_t live = 0;
            ASSERT_EQ(camera->ExposureController()->GetSFLAeValue(1, &live), 1);
            // The same step given frames itself: a black one, then the frame as turned before any table.
            EXPECT_NE(SflMeasureOf(*camera, std::vector<uint8_t>(upright.size(), 0), 1360, 1024), live);
            EXPECT_EQ(SflMeasureOf(*camera, Turned(upright, 1360, 1024, orientation), 1360, 1024), live);
        }
    }
    ASSERT_EQ(camera->SetIPOrientation(1, CAM_IP_ORIENT_NONE, 0), 1);
}

// The simulator's "YUV" setting and the camera's decoding agree for every value: 4:2:2 frames
// ("1" pair averages, "2" first pixel) are turned back into pixels, every other value sends 32-bit
// frames that the camera leaves alone.
// Grey live view at every size: each pixel is the head's grey (the first byte of the picture's
// pixel at that size), spread to blue, green and red.
TEST_F(CameraLive, GreyFramesAtEverySizeAreTheGreyPicture) {
    auto camera = Ready();
    ASSERT_EQ(camera->SetIPColor(1, CAM_IP_MONOCHROME), 1) << LastError(*camera);
    struct Case {
        int32_t binning, width, height;
    };
    for (const Case c : {Case{0, 680, 512}, Case{0, 1360, 1024}, Case{2, 340, 256}}) {
        SCOPED_TRACE(c.width);
        ASSERT_TRUE(SetLiveGeometry(*camera, c.binning, c.width, c.height));
        std::vector<uint8_t> picture = ExpectedFrames(Bitmap()).Frame(c.width, c.height);
        ClearBinnedEdges(picture, c.binning, c.width, c.height);
        const std::vector<uint8_t> frame = LastOfFrames(*camera, size_t(c.width) * c.height * 4, 3);
        ASSERT_EQ(frame.size(), size_t(c.width) * c.height * 4);
        size_t differ = 0;
        for (size_t i = 0; i < size_t(c.width) * c.height; ++i) {
            const uint8_t* px = &frame[i * 4];
            differ += px[0] != px[1] || px[1] != px[2] || px[0] != picture[i * 4];
        }
        EXPECT_EQ(differ, 0u);
    }
}

TEST_F(CameraLive, TheSimulatorsYuvModesAndTheCamerasDecodingAgree) {
    auto camera = Ready();
    const std::vector<uint8_t> drawn = ExpectedFrames(Bitmap()).Frame(680, 512);
    const CColorFormat format;
    for (const char* value : {"0", "1", "2", "3", "4", "5"}) {
        SCOPED_TRACE(std::string("YUV ") + value);
        SetKey("Simulator", "YUV", value);
        std::vector<uint8_t> expected = drawn;
        if (value[0] == '1' || value[0] == '2') {
            std::vector<uint8_t> packed(680 * 512 * 2);
            if (value[0] == '1') {
                format.RGB32ToYUV422Average(drawn.data(), 680, 512, packed.data());
            } else {
                format.RGB32ToYUV422FirstPixel(drawn.data(), 680, 512, packed.data());
            }
            format.YUV422ToRGB32Fast(packed.data(), 680, 512, expected.data());
        }
        // A few frames: the first may still be one the simulator drew before the key changed.
        const std::vector<uint8_t> frame = LastOfFrames(*camera, 680 * 512 * 4, 6);
        ASSERT_EQ(frame.size(), size_t(680 * 512 * 4));
        EXPECT_EQ(DifferentPixels32(frame.data(), expected.data(), 680 * 512), 0u);
    }
}

// The newest head at 2 bytes a channel: colour comes as one word a pixel with blue, green and red
// widened to 10 bits in bits 0-9, 10-19 and 20-29; grey as 16-bit values (the picture's first byte
// widened to 10 bits), moved up by the live shift. Both reach the caller's buffer as the picture
// the simulator drew, at every live size.
TEST_F(CameraLive, TheNewestHeadsFramesAtTwoBytesAChannelAreThePictureAtEverySize) {
    auto camera = NewestAtTwoBytes();
    ASSERT_FALSE(HasFailure());
    ASSERT_EQ(camera->SetLVShiftBitsFor16(1, 4), 1) << LastError(*camera);
    struct Case {
        tagCAM_IP_COLOR_MODE colour;
        int32_t binning, width, height;
    };
    for (const Case c : {Case{CAM_IP_COLOR, 2, 340, 256}, Case{CAM_IP_COLOR, 0, 680, 512},
                         Case{CAM_IP_COLOR, 0, 1360, 1024}, Case{CAM_IP_MONOCHROME, 2, 340, 256},
                         Case{CAM_IP_MONOCHROME, 0, 680, 512}, Case{CAM_IP_MONOCHROME, 0, 1360, 1024}}) {
        const bool colour = c.colour == CAM_IP_COLOR;
        SCOPED_TRACE(std::string(colour ? "colour " : "grey ") + std::to_string(c.width));
        ASSERT_EQ(camera->SetIPColor(1, c.colour), 1) << LastError(*camera);
        ASSERT_TRUE(SetLiveGeometry(*camera, c.binning, c.width, c.height));
        const size_t pixels = size_t(c.width) * size_t(c.height);
        const std::vector<uint8_t> drawn = ExpectedFrames(Bitmap()).Frame(c.width, c.height);
        std::vector<uint32_t> expected(pixels);
        for (size_t i = 0; i < pixels; ++i) {
            const uint8_t* px = &drawn[i * 4];
            expected[i] = colour ? (uint32_t{px[0]} << 2) | (uint32_t{px[1]} << 12) | (uint32_t{px[2]} << 22)
                                 : uint32_t(px[0] * 4) << 4;
        }
        // Binning 2 leaves invalid lines at the edges, which the camera clears: 6 in 512.
        const size_t masked = size_t(c.height) * (c.binning == 2 ? 6 : 0) / 512 * size_t(c.width);
        std::fill_n(expected.begin(), masked, 0u);
        std::fill_n(expected.end() - static_cast<std::ptrdiff_t>(masked), masked, 0u);

        const size_t pixelBytes = colour ? 4 : 2;
        const std::vector<uint8_t> frame = LastOfFrames(*camera, pixels * pixelBytes, 3);
        ASSERT_EQ(frame.size(), pixels * pixelBytes);
        size_t differ = 0;
        for (size_t i = 0; i < pixels; ++i) {
            uint32_t value = 0;
            std::memcpy(&value, &frame[i * pixelBytes], pixelBytes);
            differ += value != expected[i];
        }
        EXPECT_EQ(differ, 0u);
    }
}

// In software tone-table mode (SFL auto exposure) each 10-bit field of the newest head's colour
// words at 2 bytes a channel goes through its colour's 10-bit table (a red-only level makes them
// differ), in one transfer and in two halves.
TEST_F(CameraLive, TheNewestHeadsTenBitColourGoesThroughTheTenBitTables) {
    auto camera = NewestInTenBitColourWithSfl();
    ASSERT_FALSE(HasFailure());
    const tagCAM_IP_LEVEL_ADJUST_EX red{1, 10, 200, 1.5, 0, 250};
    ASSERT_EQ(camera->SetIPLuminanceLevel(1, &red), 1) << LastError(*camera);
    for (const LiveSize& c : kOneAndTwoParts) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
        ASSERT_EQ(camera->SetLVImageSize(1, c.width, c.height), 1) << LastError(*camera);
        std::vector<uint32_t> expected = PackedColourPicture(c.width, c.height, c.parts);
        const auto frames = LiveFrames(*camera, expected.size() * 4, 6);

        const auto* lut = reinterpret_cast<const uint16_t*>(camera->ImageProcessor()->GetLUT2());
        const size_t entries = camera->ImageProcessor()->GetLUT2Length();
        ASSERT_NE(lut, nullptr);
        ASSERT_GE(entries, 1024u);
        ASSERT_FALSE(std::equal(lut, lut + entries, lut + 2 * entries)) << "the red and blue tables are alike";
        size_t changed = 0;
        // The tables come red, green, blue; the fields blue, green, red from the lowest.
        for (uint32_t& word : expected) {
            uint32_t toned = 0;
            for (uint32_t field = 0; field < 3; ++field) {
                const uint32_t value = (word >> (10 * field)) & 0x3FF;
                toned |= (lut[(2 - field) * entries + value] & 0x3FFu) << (10 * field);
            }
            changed += toned != word;
            word = toned;
        }
        ASSERT_GT(changed, expected.size() / 16) << "the tables leave the picture nearly as it is";
        ASSERT_EQ(frames.size(), 6u);
        for (size_t f = 0; f < frames.size(); ++f) EXPECT_EQ(DifferentWords(frames[f], expected), 0u) << "frame " << f;
    }
}

// SFL auto exposure measures the newest head's 10-bit colour as it measures the 8-bit picture
// of each field's top eight bits, over its rectangle, in one transfer and in two halves.
TEST_F(CameraLive, TheExposureMeasuresTenBitColourByItsTopEightBits) {
    auto camera = NewestInTenBitColourWithSfl();
    ASSERT_FALSE(HasFailure());
    for (const LiveSize& c : kOneAndTwoParts) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
        ASSERT_EQ(camera->SetLVImageSize(1, c.width, c.height), 1) << LastError(*camera);
        const tagCAM_RECTANGLE_EX region{c.width / 8, c.height / 4, c.width / 2, c.height - 20};
        ASSERT_EQ(camera->SetEXPAeRegion(1, &region), 1) << LastError(*camera);
        const std::vector<uint8_t> upright = UprightFrame(c.width, c.height, c.parts);
        ASSERT_EQ(LiveFrames(*camera, upright.size(), 12).size(), 12u);
        uint32_t live = 0;
        ASSERT_EQ(camera->ExposureController()->GetSFLAeValue(1, &live), 1);
        // The same step given 8-bit frames itself: a black one, then the picture.
        EXPECT_NE(SflMeasureOf(*camera, std::vector<uint8_t>(upright.size(), 0), c.width, c.height), live);
        EXPECT_EQ(SflMeasureOf(*camera, upright, c.width, c.height), live);
    }
}

// In every SFL mode, the pausing ones too, the exposure measures the newest head's 10-bit colour
// by each field's top eight bits and moves the shutter speed after it.
TEST_F(CameraLive, TenBitColourAdjustsTheExposureInEverySflMode) {
    constexpr int32_t kWidth = 680, kHeight = 512;
    const std::vector<uint8_t> upright = UprightFrame(kWidth, kHeight, 1);
    uint32_t expected = 0;
    {
        auto reference = NewestInTenBitColourWithSfl();
        ASSERT_FALSE(HasFailure());
        expected = SflMeasureOf(*reference, upright, kWidth, kHeight);
    }
    for (tagCAM_EXP_MODE mode : {CAM_EXP_AUTO_SFL, CAM_EXP_AUTO_SFL_PAUSE, CAM_EXP_AUTO_SFL_PAUSE2}) {
        SCOPED_TRACE(testing::Message() << "mode " << mode);
        auto camera = NewestInTenBitColourWithSfl();
        ASSERT_EQ(camera->SetEXPMode(1, mode), 1) << LastError(*camera);
        tagCAM_RATIONAL before{}, after{};
        ASSERT_EQ(camera->ExposureController()->GetAeShutterSpeed(1, &before), 1);
        ASSERT_EQ(LiveFrames(*camera, upright.size(), 24).size(), 24u);
        uint32_t live = ~0u;
        ASSERT_EQ(camera->ExposureController()->GetSFLAeValue(1, &live), 1);
        EXPECT_EQ(live, expected);
        ASSERT_EQ(camera->ExposureController()->GetAeShutterSpeed(1, &after), 1);
        EXPECT_FALSE(after == before) << after.numerator << "/" << after.denominator;
    }
}

// Plug-ins are told each live frame's layout: 8-bit colour as four 1-byte channels, 16-bit grey
// as one 2-byte channel of 10 bits, and colour at 2 bytes a channel as one 4-byte word a pixel
// holding three 10-bit fields.
TEST_F(CameraLive, PlugInsAreToldTheLiveFramesLayout) {
    auto camera = NewestAtTwoBytes<NewestWithPluginView>();
    ASSERT_FALSE(HasFailure());
    struct Case {
        const char* what;
        tagCAM_IP_COLOR_MODE colour;
        int32_t bytes;
        int32_t channels, bytesPerChannel, pixelBytes, bits;
    };
    const Case cases[] = {{"8-bit colour", CAM_IP_COLOR, 1, 4, 1, 4, 8},
                          {"16-bit grey", CAM_IP_MONOCHROME, 2, 1, 2, 2, 10},
                          {"10-bit colour", CAM_IP_COLOR, 2, 1, 4, 4, 30}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(camera->SetLVBytesAChannel(1, c.bytes), 1) << LastError(*camera);
        ASSERT_EQ(camera->SetIPColor(1, c.colour), 1) << LastError(*camera);
        ASSERT_EQ(LiveFrames(*camera, size_t(680) * 512 * c.pixelBytes, 1).size(), 1u);
        const PLUGIN_IMAGE record = camera->LiveRecord();
        EXPECT_EQ(record.width, 680);
        EXPECT_EQ(record.height, 512);
        EXPECT_EQ(record.channels, c.channels);
        EXPECT_EQ(record.bytesPerChannel, c.bytesPerChannel);
        EXPECT_EQ(record.stride, 680 * c.pixelBytes);
        EXPECT_EQ(record.bitsPerSample, c.bits);
    }
}

// Grey to colour at 2 bytes a channel, or a larger image, grows the frame while live view runs:
// without a declared capacity that holds the larger frame live view ends with the refusal instead
// of writing past the caller's buffer, whether the change comes before the first frame or after a
// delivered one; with one, or when the frame shrinks, it goes on.
TEST_F(CameraLive, AFrameThatOutgrowsTheCallersBufferEndsLiveView) {
    auto camera = NewestAtTwoBytes();
    ASSERT_FALSE(HasFailure());
    struct Size {
        int32_t width, height;
    };
    constexpr Size kSmall{680, 512}, kLarge{1360, 1024};
    const auto bytes = [](tagCAM_IP_COLOR_MODE colour, Size size) {
        return size_t(size.width) * size_t(size.height) * (colour == CAM_IP_COLOR ? 4 : 2);
    };
    const uint32_t kGrey = uint32_t(bytes(CAM_IP_MONOCHROME, kSmall)), kColour = uint32_t(bytes(CAM_IP_COLOR, kSmall));
    const uint32_t kLargeColour = uint32_t(bytes(CAM_IP_COLOR, kLarge));
    struct Case {
        const char* what;
        tagCAM_IP_COLOR_MODE from, to;
        Size fromSize, toSize;
        uint32_t capacity;
        bool afterDelivery;
        bool goesOn;
    };
    const Case cases[] = {
        {"grey to colour, nothing declared", CAM_IP_MONOCHROME, CAM_IP_COLOR, kSmall, kSmall, 0, false, false},
        {"grey to colour, grey frame declared", CAM_IP_MONOCHROME, CAM_IP_COLOR, kSmall, kSmall, kGrey, false, false},
        {"grey to colour, colour frame declared", CAM_IP_MONOCHROME, CAM_IP_COLOR, kSmall, kSmall, kColour, false, true},
        {"colour to grey, nothing declared", CAM_IP_COLOR, CAM_IP_MONOCHROME, kSmall, kSmall, 0, false, true},
        {"grey to colour after a delivered frame", CAM_IP_MONOCHROME, CAM_IP_COLOR, kSmall, kSmall, 0, true, false},
        {"colour to grey after a delivered frame", CAM_IP_COLOR, CAM_IP_MONOCHROME, kSmall, kSmall, 0, true, true},
        {"larger image, nothing declared", CAM_IP_COLOR, CAM_IP_COLOR, kSmall, kLarge, 0, false, false},
        {"larger image after a delivered frame", CAM_IP_COLOR, CAM_IP_COLOR, kSmall, kLarge, 0, true, false},
        {"larger image, larger frame declared", CAM_IP_COLOR, CAM_IP_COLOR, kSmall, kLarge, kLargeColour, true, true},
        {"smaller image, nothing declared", CAM_IP_COLOR, CAM_IP_COLOR, kLarge, kSmall, 0, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(camera->SetIPColor(1, c.from), 1) << LastError(*camera);
        ASSERT_EQ(camera->SetLVImageSize(1, c.fromSize.width, c.fromSize.height), 1) << LastError(*camera);
        ASSERT_EQ(camera->SetDestinationCapacity(0, c.capacity), 1);
        std::vector<uint8_t> buffer(std::max<size_t>(bytes(c.from, c.fromSize), c.capacity));
        const size_t refusals = m_reports.CountWithError(CAM_CB_LV_FRAME_READY, CAM_ERROR_REFUSED);
        const size_t frames = m_reports.Count(CAM_CB_LV_FRAME_READY);
        ASSERT_EQ(camera->StartLVMovie(0, buffer.data()), 1) << LastError(*camera);
        // Without the continue hand-over the delivered frame keeps live view waiting on the caller.
        if (c.afterDelivery) {
            ASSERT_TRUE(m_reports.WaitFor(CAM_CB_LV_FRAME_READY, frames + 1));
        }
        const int changed = c.from != c.to ? camera->SetIPColor(1, c.to)
                                           : camera->SetLVImageSize(1, c.toSize.width, c.toSize.height);
        if (c.goesOn) {
            EXPECT_EQ(changed, 1) << LastError(*camera);
            EXPECT_EQ(camera->CameraState(), E_CAMSTATE_LIVE);
            EXPECT_EQ(camera->StopLVMovie(1), 1);
        } else {
            EXPECT_EQ(changed, 0);
            EXPECT_EQ(Error(*camera), CAM_ERROR_REFUSED);
            EXPECT_EQ(camera->CameraState(), E_CAMSTATE_READY);
            EXPECT_EQ(camera->LiveState(), E_LV_STOPPED);
            EXPECT_TRUE(m_reports.WaitForError(CAM_CB_LV_FRAME_READY, CAM_ERROR_REFUSED, refusals + 1));
        }
    }
    ASSERT_EQ(camera->SetDestinationCapacity(0, 0), 1);
}

// Rate 2 is the head's own zoom window; rate 4 doubles that window again in software.
TEST_F(CameraLive, ZoomedFramesShowTheZoomWindow) {
    auto camera = Ready();
    ExpectedFrames source(Bitmap());
    struct Case {
        double rate;
        int32_t x, y;
    };
    for (const Case c : {Case{2.0, 100, 50}, Case{4.0, 0, 0}}) {
        SCOPED_TRACE("rate " + std::to_string(c.rate));
        ASSERT_EQ(camera->SetLVZoom(1, c.x, c.y, c.rate), 1) << LastError(*camera);
        std::vector<uint8_t> window(680 * 512 * 4);
        ASSERT_EQ(source.Frame(680, 512).size(), window.size());
        CTestPattern pattern(0);
        ASSERT_EQ(pattern.RenderFile(Bitmap().c_str(), window.data(), window.size(), 680, 512, c.x / 1360.0,
                                     c.y / 1024.0, 2, 1),
                  TestPatternResult::Drawn);
        std::vector<uint8_t> expected = window;
        if (c.rate == 4.0) {
            std::vector<uint8_t> quarter(340 * 256 * 4);
            for (int32_t row = 0; row < 256; ++row) {
                std::memcpy(&quarter[size_t(row) * 340 * 4], &window[size_t(row) * 680 * 4], 340 * 4);
            }
            ASSERT_EQ(ResizeOrient32(reinterpret_cast<uint32_t*>(expected.data()), expected.size(), 680, 512,
                                     reinterpret_cast<const uint32_t*>(quarter.data()), quarter.size(), 340, 256, 0),
                      1);
        }
        const std::vector<uint8_t> frame = LastOfFrames(*camera, 680 * 512 * 4, 3);
        ASSERT_EQ(frame.size(), size_t(680 * 512 * 4));
        EXPECT_EQ(DifferentPixels32(frame.data(), expected.data(), 680 * 512), 0u);
        double rate = 0;
        int32_t x = -1, y = -1;
        ASSERT_EQ(camera->GetLVZoom(1, &x, &y, &rate), 1);
        EXPECT_EQ(rate, c.rate);
    }
}

TEST_F(CameraLive, GeometrySettersRefuseWhatTheModelDoesNotAllow) {
    auto camera = Ready();
    struct Case {
        const char* what;
        std::function<int()> call;
        int32_t error;
    };
    const std::vector<Case> cases = {
        {"size 100 x 100", [&] { return camera->SetLVImageSize(1, 100, 100); }, 63},
        {"binning 3", [&] { return camera->SetLVBinningMode(1, static_cast<tagCAM_LV_BINNING_MODE>(3)); }, 64},
        {"zoom rate 3", [&] { return camera->SetLVZoom(1, 0, 0, 3.0); }, 66},
        {"zoom x 681 at 2", [&] { return camera->SetLVZoom(1, 681, 0, 2.0); }, 67},
        {"zoom mode 0", [&] { return camera->SetLVZoom(0, 0, 0, 2.0); }, CAM_ERROR_BAD_CALL},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.call(), 0) << c.what;
        EXPECT_EQ(Error(*camera), c.error) << c.what;
    }
    // Binning 2 forbids any zoom; binning 1 forbids the 340 x 256 size.
    ASSERT_EQ(camera->SetLVBinningMode(1, static_cast<tagCAM_LV_BINNING_MODE>(2)), 1) << LastError(*camera);
    EXPECT_EQ(camera->SetLVZoom(1, 0, 0, 8.0), 0);
    EXPECT_EQ(Error(*camera), 68);
    ASSERT_EQ(camera->SetLVImageSize(1, 340, 256), 1) << LastError(*camera);
    EXPECT_EQ(camera->SetLVBinningMode(1, static_cast<tagCAM_LV_BINNING_MODE>(1)), 0);
    EXPECT_EQ(Error(*camera), 65);
    // Refusals changed nothing.
    tagCAM_LV_BINNING_MODE binning{};
    ASSERT_EQ(camera->GetLVBinningMode(1, &binning), 1);
    EXPECT_EQ(binning, 2);
    int32_t width = 0, height = 0;
    ASSERT_EQ(camera->GetLVImageSize(1, &width, &height), 1);
    EXPECT_EQ(width, 340);
}

TEST_F(CameraLive, ContinueBeforeTheFrameAndAFrameAfterStopAreRefused) {
    auto camera = Ready();
    std::vector<uint8_t> buffer(680 * 512 * 4);
    ASSERT_EQ(camera->StartLVMovie(0, buffer.data()), 1);
    // A continue while the frame is still requested hands nothing over.
    if (camera->LiveState() == E_LV_REQUESTED) {
        EXPECT_EQ(camera->ContinueLVMovie(0, buffer.data()), 0);
        EXPECT_EQ(Error(*camera), CAM_ERROR_NOT_ENABLED);
    }
    ASSERT_EQ(camera->StopLVMovie(1), 1);
    // A frame report still on its way after the stop is not passed on; a later report is.
    const size_t frames = m_reports.Count(CAM_CB_LV_FRAME_READY);
    ASSERT_EQ(camera->OnRegisteredCallback(CAM_CB_LV_FRAME_READY, 0, 0, CAM_ERROR_NONE), 1);
    ASSERT_EQ(camera->OnRegisteredCallback(CAM_CB_EXTERNAL_TRIGGER, 0, 0, CAM_ERROR_NONE), 1);
    ASSERT_TRUE(m_reports.WaitFor(CAM_CB_EXTERNAL_TRIGGER));
    EXPECT_EQ(m_reports.Count(CAM_CB_LV_FRAME_READY), frames);
}

TEST_F(CameraLive, ACallersBufferTooSmallForTheFrameIsRefused) {
    auto camera = Ready();
    std::vector<uint8_t> small(680 * 512 * 4 - 4);
    ASSERT_EQ(camera->SetDestinationCapacity(0, static_cast<uint32_t>(small.size())), 1);
    EXPECT_EQ(camera->StartLVMovie(0, small.data()), 0);
    EXPECT_EQ(Error(*camera), CAM_ERROR_REFUSED);
    EXPECT_EQ(camera->CameraState(), E_CAMSTATE_READY);
    ASSERT_EQ(camera->SetDestinationCapacity(0, 680 * 512 * 4), 1);
    std::vector<uint8_t> enough(680 * 512 * 4);
    ASSERT_EQ(camera->StartLVMovie(0, enough.data()), 1) << LastError(*camera);
    EXPECT_EQ(camera->StopLVMovie(1), 1);
}

TEST_F(CameraLive, TheCameraGoesAwayWhileLiveViewRuns) {
    auto camera = Ready();
    LiveLoop loop(*camera, m_reports, 680 * 512 * 4, 1000);
    ASSERT_EQ(loop.Start(), 1);
    ASSERT_TRUE(m_reports.WaitFor(CAM_CB_LV_FRAME_READY, 3));
    camera.reset();  // no stop: the teardown ends the board, the threads and the buffers in order
    EXPECT_GE(loop.Frames().size(), 3u);
}

}  // namespace
