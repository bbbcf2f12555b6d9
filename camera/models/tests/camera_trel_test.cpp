// The newest model on the simulator playing its head: its own initialisation by instructions, the
// grey still whose parts are 690 pixels wide, the luminance level set while live view runs, the
// colour, live bytes per channel and 16-bit shift changed while it runs, and what the head says
// of each live frame.
#include <algorithm>
#include <cstring>
#include <functional>
#include <mutex>
#include <utility>

#include "camera/models/camera_trel.h"
#include "camera/models/tests/camera_test_support.h"

namespace {

using namespace camtest;

using TrelOnWatchedBoard = CameraOnOwnBoard<CCameraTrel, WatchedSimulator>;

class TrelCamera : public CameraTest {
protected:
    std::unique_ptr<TrelOnWatchedBoard> Created() {
        auto camera = std::make_unique<TrelOnWatchedBoard>("Trel", Environment());
        EXPECT_EQ(camera->InitializeCamera(0, nullptr), 1) << LastError(*camera);
        EXPECT_EQ(camera->RegisterCallback(&ReportLog::Callback, &m_reports), 1);
        return camera;
    }
};

TEST_F(TrelCamera, TheHeadIsPoweredAndInitialisedByItsOwnInstructions) {
    auto camera = Created();
    EXPECT_EQ(camera->InitCamera(0, reinterpret_cast<void*>(intptr_t{2})), 0);
    EXPECT_EQ(Error(*camera), CAM_ERROR_REFUSED);
    // A refused start leaves the camera where it was; the next start goes through.
    camera->board->refused = 33;
    EXPECT_EQ(camera->InitCamera(0, reinterpret_cast<void*>(intptr_t{1})), 0);
    EXPECT_EQ(camera->CameraState(), E_CAMSTATE_STANDBY);
    camera->board->refused = -1;
    ASSERT_TRUE(Initialise(*camera)) << LastError(*camera);
    const std::vector<int32_t> instructions = camera->board->Instructions();
    const std::vector<int32_t> expected{35, 33, 35, 33};
    ASSERT_GE(instructions.size(), expected.size());
    EXPECT_EQ(std::vector<int32_t>(instructions.begin(), instructions.begin() + 4), expected);
    // The status word is only read: power and start are instructions on this head.
    EXPECT_EQ(camera->board->statusWrites.load(), 0);
}

TEST_F(TrelCamera, AGreyStillOfThreePartsOf690PixelsIsPlacedSideBySide) {
    auto camera = Created();
    ASSERT_TRUE(Initialise(*camera)) << LastError(*camera);
    ASSERT_EQ(camera->SetIPColor(1, CAM_IP_MONOCHROME), 1) << LastError(*camera);
    ASSERT_EQ(camera->SetSIAImageSize(1, 2070, 1536), 1) << LastError(*camera);
    const size_t stride = (size_t(2070) * 3 + 3) / 4 * 4;
    std::vector<uint8_t> destination(stride * 1536, 0xEE);
    const size_t before = m_reports.Count(CAM_CB_SIA_CAPTURE_COMPLETE);
    ASSERT_EQ(camera->CaptureSIA(0, destination.data()), 1) << LastError(*camera);
    Report report{};
    ASSERT_TRUE(m_reports.WaitFor(CAM_CB_SIA_CAPTURE_COMPLETE, before + 1, &report));
    EXPECT_EQ(report.error, CAM_ERROR_NONE);
    // Each part is the head's picture in grey (its first byte a pixel), a third of the width.
    ExpectedFrames source(Bitmap());
    size_t differ = 0;
    for (int32_t column = 0; column < 3; ++column) {
        const std::vector<uint8_t> part = source.Frame(690, 1536, 3);
        for (int32_t y = 0; y < 1536; y += 7) {
            for (int32_t x = 0; x < 690; x += 5) {
                const uint8_t* got = &destination[size_t(y) * stride + (size_t(column) * 690 + x) * 3];
                const uint8_t grey = part[(size_t(y) * 690 + x) * 4];
                differ += got[0] != grey || got[1] != grey || got[2] != grey;
            }
        }
    }
    EXPECT_EQ(differ, 0u);
}

// This head takes 2 bytes a channel in plain colour: its still words then carry the three channels
// as 10-bit values, which reach the destination moved up by the still shift (6 by default).
TEST_F(TrelCamera, AColourStillAtTwoBytesAChannelKeepsEachChannel) {
    auto camera = Created();
    ASSERT_TRUE(Initialise(*camera)) << LastError(*camera);
    ASSERT_EQ(camera->SetSIABytesAChannel(1, 2), 1) << LastError(*camera);
    ASSERT_EQ(camera->SetSIAImageSize(1, 680, 512), 1) << LastError(*camera);
    std::vector<uint8_t> destination(size_t(680) * 512 * 6, 0xEE);
    const size_t before = m_reports.Count(CAM_CB_SIA_CAPTURE_COMPLETE);
    ASSERT_EQ(camera->CaptureSIA(0, destination.data()), 1) << LastError(*camera);
    Report report{};
    ASSERT_TRUE(m_reports.WaitFor(CAM_CB_SIA_CAPTURE_COMPLETE, before + 1, &report));
    EXPECT_EQ(report.error, CAM_ERROR_NONE);
    const std::vector<uint8_t> drawn = ExpectedFrames(Bitmap()).Frame(680, 512);
    const auto* channels = reinterpret_cast<const uint16_t*>(destination.data());
    size_t differ = 0;
    for (size_t pixel = 0; pixel < size_t(680) * 512; ++pixel) {
        for (size_t k = 0; k < 3; ++k) differ += channels[pixel * 3 + k] != uint16_t(drawn[pixel * 4 + k] << 8);
    }
    EXPECT_EQ(differ, 0u);
}

TEST_F(TrelCamera, TheLuminanceLevelChangesWhileLiveViewGoesOn) {
    auto camera = Created();
    ASSERT_TRUE(Initialise(*camera)) << LastError(*camera);
    std::vector<uint8_t> buffer(680 * 512 * 4, 0);
    std::mutex frameMutex;
    std::vector<uint8_t> lastFrame;
    m_reports.OnReport([&](const Report& report) {
        if (report.id != CAM_CB_LV_FRAME_READY || report.error != CAM_ERROR_NONE) return;
        {
            std::lock_guard lock(frameMutex);
            lastFrame = buffer;
        }
        camera->ContinueLVMovie(0, buffer.data());
    });
    const auto frameAfter = [&](size_t frames) {
        const size_t count = m_reports.Count(CAM_CB_LV_FRAME_READY);
        EXPECT_TRUE(m_reports.WaitFor(CAM_CB_LV_FRAME_READY, count + frames));
        std::lock_guard lock(frameMutex);
        return lastFrame;
    };
    // Exposure held (the shutter stays) with the tone curve applied by the driver, to the frames.
    ASSERT_EQ(camera->SetEXPMode(1, CAM_EXP_AUTO_SFL_PAUSE), 1) << LastError(*camera);
    const size_t instructionsBefore = camera->board->Instructions().size();
    ASSERT_EQ(camera->StartLVMovie(0, buffer.data()), 1) << LastError(*camera);
    const std::vector<uint8_t> before = frameAfter(2);
    ASSERT_EQ(frameAfter(1), before);
    const tagCAM_IP_LEVEL_ADJUST_EX level{0, 10, 3000, 1.2, 5, 1000};
    ASSERT_EQ(camera->SetIPLuminanceLevel(1, &level), 1) << LastError(*camera);
    EXPECT_EQ(camera->CameraState(), E_CAMSTATE_LIVE);
    const std::vector<uint8_t> after = frameAfter(3);
    // Live view was never stopped on the head for it.
    const std::vector<int32_t> instructions = camera->board->Instructions();
    EXPECT_EQ(std::count(instructions.begin() + instructionsBefore, instructions.end(), 12), 0);
    EXPECT_EQ(camera->StopLVMovie(1), 1);
    m_reports.OnReport(nullptr);
    ASSERT_EQ(before.size(), after.size());
    EXPECT_NE(before, after);
    tagCAM_IP_LEVEL_ADJUST_EX read{};
    read.channel = 0;
    ASSERT_EQ(camera->GetIPLuminanceLevel(1, &read), 1) << LastError(*camera);
    EXPECT_EQ(read.inputHigh, 3000);
}

// Each live frame's report carries what the head said of it: its size, its bytes per sample and
// its number, which grows from frame to frame.
TEST_F(TrelCamera, EachLiveFrameComesWithWhatTheHeadSaidOfIt) {
    auto camera = Created();
    ASSERT_TRUE(Initialise(*camera)) << LastError(*camera);
    std::vector<uint8_t> buffer(680 * 512 * 4, 0);
    std::mutex mutex;
    std::vector<CAM_FRAME_INFO> described;
    size_t undescribed = 0;
    m_reports.OnReport([&](const Report& report) {
        if (report.id != CAM_CB_LV_FRAME_READY || report.error != CAM_ERROR_NONE) return;
        {
            std::lock_guard lock(mutex);
            if (report.value != 0) {
                described.push_back(*reinterpret_cast<const CAM_FRAME_INFO*>(report.value));
            } else {
                ++undescribed;
            }
        }
        camera->ContinueLVMovie(0, buffer.data());
    });
    ASSERT_EQ(camera->StartLVMovie(0, buffer.data()), 1) << LastError(*camera);
    ASSERT_TRUE(m_reports.WaitFor(CAM_CB_LV_FRAME_READY, 3));
    ASSERT_EQ(camera->SetLVBytesAChannel(1, 2), 1) << LastError(*camera);
    const size_t after = m_reports.Count(CAM_CB_LV_FRAME_READY);
    ASSERT_TRUE(m_reports.WaitFor(CAM_CB_LV_FRAME_READY, after + 3));
    EXPECT_EQ(camera->StopLVMovie(1), 1);
    m_reports.OnReport(nullptr);
    std::lock_guard lock(mutex);
    EXPECT_EQ(undescribed, 0u);
    ASSERT_GE(described.size(), 6u);
    for (size_t i = 0; i < described.size(); ++i) {
        EXPECT_EQ(described[i].width, 680);
        EXPECT_EQ(described[i].height, 512);
        if (i > 0) {
            EXPECT_GT(described[i].foot12, described[i - 1].foot12) << i;
        }
    }
    EXPECT_EQ(described.front().bytesPerSample, 1);
    EXPECT_EQ(described.back().bytesPerSample, 2);
}

// The settings that change the live data are applied with live view paused on the head and
// started again: the colour, and the live bytes per channel, which this head takes in colour too;
// the luminance level goes on without a pause (above). Grey frames at 2 bytes a channel carry the
// head's 10-bit values moved up by the live 16-bit shift.
TEST_F(TrelCamera, ColourAndLiveBytesPerChannelPauseLiveViewOnTheHead) {
    auto camera = Created();
    ASSERT_TRUE(Initialise(*camera)) << LastError(*camera);
    constexpr size_t kPixels = 680 * 512;
    LiveLoop loop(*camera, m_reports, kPixels * 4, 1000);
    const auto nextFrame = [&](size_t more) {
        const size_t target = m_reports.Count(CAM_CB_LV_FRAME_READY) + more;
        EXPECT_TRUE(m_reports.WaitFor(CAM_CB_LV_FRAME_READY, target));
        const auto frames = loop.Frames();
        return frames.empty() ? std::vector<uint8_t>{} : frames.back();
    };
    // Counts the head's stop (12) and start (11) instructions that `change` made.
    const auto pauses = [&](const std::function<int()>& change) {
        const size_t before = camera->board->Instructions().size();
        EXPECT_EQ(change(), 1) << LastError(*camera);
        const std::vector<int32_t> made = camera->board->Instructions();
        return std::make_pair(std::count(made.begin() + std::ptrdiff_t(before), made.end(), 12),
                              std::count(made.begin() + std::ptrdiff_t(before), made.end(), 11));
    };
    ASSERT_EQ(loop.Start(), 1) << LastError(*camera);
    nextFrame(2);
    const std::vector<uint8_t> drawn = ExpectedFrames(Bitmap()).Frame(680, 512);

    EXPECT_EQ(pauses([&] { return camera->SetIPColor(1, CAM_IP_MONOCHROME); }), std::make_pair(1L, 1L));
    std::vector<uint8_t> frame = nextFrame(3);
    ASSERT_EQ(frame.size(), kPixels * 4);
    EXPECT_EQ(NotGreyPixels(frame, drawn, kPixels), 0u) << "grey frames after the colour change";

    ASSERT_EQ(camera->SetLVShiftBitsFor16(1, 3), 1);
    EXPECT_EQ(pauses([&] { return camera->SetLVBytesAChannel(1, 2); }), std::make_pair(1L, 1L));
    frame = nextFrame(3);
    EXPECT_EQ(NotShiftedGreyValues(frame, drawn, kPixels, 3), 0u) << "16-bit grey frames after the bytes change";

    // Colour at 2 bytes a channel is this head's own.
    EXPECT_EQ(pauses([&] { return camera->SetIPColor(1, CAM_IP_COLOR); }), std::make_pair(1L, 1L));
    int32_t bytes = 0;
    ASSERT_EQ(camera->GetLVBytesAChannel(1, &bytes), 1);
    EXPECT_EQ(bytes, 2);
    nextFrame(2);
    EXPECT_EQ(loop.ContinueFailures(), 0);
    EXPECT_EQ(camera->StopLVMovie(1), 1);
}

}  // namespace
