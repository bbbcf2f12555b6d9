// Still capture end to end on the board simulator: every still size of the model into the
// caller's destination, accumulation, stop, a late report after the stop, and a destination that
// is too small.
#include <algorithm>
#include <array>
#include <cstring>
#include <utility>

#include "board/sim/camera_board_zeph_emulator.h"
#include "board/sim/sim_clock.h"
#include "camera/models/tests/camera_test_support.h"
#include "imaging/region_operations.h"
#include "imaging/resize.h"

namespace {

using namespace camtest;

// A head that names itself the first firmware.
class FirstFirmwareSimulator final : public CCameraBoardZephSimulator {
public:
    using CCameraBoardZephSimulator::CCameraBoardZephSimulator;
    using CCameraBoardZephSimulator::GetCameraParam;
    ~FirstFirmwareSimulator() override { StopThreads(); }
    tagYULRESULT GetCameraParam(tagE_PRMID id, uint16_t* out, int32_t* bytes) override {
        if (id != 8 || !out || !bytes || *bytes < 10) return CCameraBoardZephSimulator::GetCameraParam(id, out, bytes);
        std::memcpy(out, "V01.01.01", 10);
        return YUL_SUCCESS;
    }
};

class CameraStill : public CameraTest {
protected:

    // Captures into `destination` and waits for report 3.
    Report Capture(CCameraZeph& camera, std::vector<uint8_t>& destination) {
        const size_t before = m_reports.Count(CAM_CB_SIA_CAPTURE_COMPLETE);
        EXPECT_EQ(camera.CaptureSIA(0, destination.data()), 1) << LastError(camera);
        Report report{};
        EXPECT_TRUE(m_reports.WaitFor(CAM_CB_SIA_CAPTURE_COMPLETE, before + 1, &report))
            << "camera state " << camera.CameraState() << ", still state " << camera.StillState() << ", "
            << LastError(camera);
        return report;
    }

    // Captures a 680 x 512 still (one part) and a 2040 x 1536 one (three parts of 680 x 1536) at
    // 2 bytes per channel and expects channel i to be want(drawn, i), `drawn` being the simulator's
    // picture as the 24-bit image it draws.
    template <typename Want>
    void ExpectSixteenBitStills(CCameraZeph& camera, Want want) {
        for (const int32_t width : {680, 2040}) {
            const int32_t height = width == 680 ? 512 : 1536;
            ASSERT_EQ(camera.SetSIAImageSize(1, width, height), 1) << LastError(camera);
            std::vector<uint8_t> destination(size_t(width) * height * 6, 0xEE);
            EXPECT_EQ(Capture(camera, destination).error, CAM_ERROR_NONE) << width;
            const std::vector<uint8_t> drawn = width == 680 ? AssembleExpected(Bitmap(), 680, 512, 1, 680, 512)
                                                            : AssembleExpected(Bitmap(), 680, 1536, 3, 2040, 1536);
            const auto* channels = reinterpret_cast<const uint16_t*>(destination.data());
            size_t differ = 0;
            for (size_t i = 0; i < size_t(width) * height * 3; ++i) differ += channels[i] != want(drawn, i);
            EXPECT_EQ(differ, 0u) << width;
        }
    }
};

TEST_F(CameraStill, EveryStillSizeReachesTheDestinationWithTheSimulatorsPixels) {
    auto camera = Ready();
    struct Case {
        int32_t width, height;
        int32_t partWidth, partHeight, parts;  // what the simulator sends
    };
    const Case cases[] = {
        {680, 512, 680, 512, 1},    {1360, 1024, 1360, 512, 2}, {2040, 1536, 680, 1536, 3},
        {4080, 3072, 1360, 768, 12}, {340, 256, 680, 512, 1},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(camera->SetSIAImageSize(1, c.width, c.height), 1) << LastError(*camera);
        int32_t width = 0, height = 0, preWidth = 0, preHeight = 0;
        ASSERT_EQ(camera->GetSIACaptureImageSize(1, &width, &height, &preWidth, &preHeight), 1);
        EXPECT_EQ(width, c.width);
        EXPECT_EQ(height, c.height);
        std::vector<uint8_t> destination(Rgb24Bytes(c.width, c.height), 0xEE);
        const Report report = Capture(*camera, destination);
        EXPECT_EQ(report.error, CAM_ERROR_NONE) << c.width;
        EXPECT_EQ(report.param, 0u);
        EXPECT_EQ(report.thread, camera->IndirectCallThreadId());
        EXPECT_EQ(camera->CameraState(), E_CAMSTATE_READY);

        std::vector<uint8_t> expected;
        if (c.width == 340) {
            // Captured at 680 x 512 and scaled down by the camera.
            const std::vector<uint8_t> full = ExpectedFrames(Bitmap()).Frame(680, 512);
            std::vector<uint8_t> scaled(340 * 256 * 4);
            ASSERT_EQ(ResizeOrient32(reinterpret_cast<uint32_t*>(scaled.data()), scaled.size(), 340, 256,
                                     reinterpret_cast<const uint32_t*>(full.data()), full.size(), 680, 512, 0),
                      1);
            expected.assign(Rgb24Bytes(340, 256), 0);
            ASSERT_EQ(RegionCopy32To24(expected.data(), expected.size(), 340, 0, 0,
                                       reinterpret_cast<const uint32_t*>(scaled.data()), scaled.size(), 340, 0, 0, 340,
                                       256),
                      1);
        } else {
            expected = AssembleExpected(Bitmap(), c.partWidth, c.partHeight, c.parts, c.width, c.height);
        }
        EXPECT_TRUE(destination == expected) << c.width << " x " << c.height;
    }
}

// Grey stills: the head sends one byte a pixel, the camera gives blue = green = red.
TEST_F(CameraStill, GreyStillsReachTheDestinationAtEverySize) {
    auto camera = Ready();
    ASSERT_EQ(camera->SetIPColor(1, CAM_IP_MONOCHROME), 1) << LastError(*camera);
    struct Case {
        int32_t width, height;
        int32_t partWidth, partHeight, parts;  // what the simulator sends
    };
    for (const Case c : {Case{680, 512, 680, 512, 1}, Case{1360, 1024, 1360, 1024, 1}, Case{2040, 1536, 680, 1536, 3}}) {
        ASSERT_EQ(camera->SetSIAImageSize(1, c.width, c.height), 1) << LastError(*camera);
        std::vector<uint8_t> destination(Rgb24Bytes(c.width, c.height), 0xEE);
        const Report report = Capture(*camera, destination);
        EXPECT_EQ(report.error, CAM_ERROR_NONE) << c.width;
        const std::vector<uint8_t> drawn =
            AssembleExpected(Bitmap(), c.partWidth, c.partHeight, c.parts, c.width, c.height);
        size_t differ = 0;
        for (size_t i = 0; i < destination.size(); i += 3) {
            differ += destination[i] != drawn[i] || destination[i + 1] != drawn[i] || destination[i + 2] != drawn[i];
        }
        EXPECT_EQ(differ, 0u) << c.width << " x " << c.height;
    }
}

// Grey stills at 2 bytes per channel: the head sends a 10-bit value a pixel, the camera gives three
// 16-bit channels moved up by the still shift bits (6 by default, so a full byte lands in the top byte).
TEST_F(CameraStill, SixteenBitGreyStillsReachTheDestinationAtEverySize) {
    auto camera = Ready();
    ASSERT_EQ(camera->SetIPColor(1, CAM_IP_MONOCHROME), 1) << LastError(*camera);
    ASSERT_EQ(camera->SetSIABytesAChannel(1, 2), 1) << LastError(*camera);
    struct Case {
        int32_t width, height;
        int32_t partWidth, partHeight, parts;  // what the simulator sends
    };
    const Case cases[] = {{680, 512, 680, 512, 1},
                          {1360, 1024, 1360, 1024, 1},
                          {2040, 1536, 680, 1536, 3},
                          {4080, 3072, 1360, 1536, 6}};
    for (const Case& c : cases) {
        ASSERT_EQ(camera->SetSIAImageSize(1, c.width, c.height), 1) << LastError(*camera);
        std::vector<uint8_t> destination(size_t(c.width) * c.height * 6, 0xEE);
        const Report report = Capture(*camera, destination);
        EXPECT_EQ(report.error, CAM_ERROR_NONE) << c.width;
        const std::vector<uint8_t> drawn =
            AssembleExpected(Bitmap(), c.partWidth, c.partHeight, c.parts, c.width, c.height);
        const auto* channels = reinterpret_cast<const uint16_t*>(destination.data());
        size_t differ = 0;
        for (size_t pixel = 0; pixel < size_t(c.width) * c.height; ++pixel) {
            const uint16_t want = static_cast<uint16_t>(drawn[pixel * 3] << 8);
            for (size_t k = 0; k < 3; ++k) differ += channels[pixel * 3 + k] != want;
        }
        EXPECT_EQ(differ, 0u) << c.width << " x " << c.height;
    }
}

// Colour stills at 2 bytes per channel: each of the three channels is the simulator's 10-bit value
// moved up by the still shift (6 by default), so the drawn byte lands in the top byte of its channel.
TEST_F(CameraStill, SixteenBitColourStillsReachTheDestination) {
    auto camera = Ready();
    ASSERT_EQ(camera->SetSIABytesAChannel(1, 2), 1) << LastError(*camera);
    ExpectSixteenBitStills(*camera, [](const std::vector<uint8_t>& drawn, size_t i) {
        return static_cast<uint16_t>(drawn[i] << 8);
    });
}

// A negative still shift moves the 10-bit values down: -2 gives back the simulator's 8-bit picture.
TEST_F(CameraStill, ANegativeShiftMovesSixteenBitGreyStillsDown) {
    auto camera = Ready();
    ASSERT_EQ(camera->SetIPColor(1, CAM_IP_MONOCHROME), 1) << LastError(*camera);
    ASSERT_EQ(camera->SetSIABytesAChannel(1, 2), 1) << LastError(*camera);
    ASSERT_EQ(camera->SetSIAShiftBitsFor16(1, -2), 1) << LastError(*camera);
    // Grey: every channel of a pixel is the drawn picture's first byte.
    ExpectSixteenBitStills(*camera, [](const std::vector<uint8_t>& drawn, size_t i) {
        return static_cast<uint16_t>(drawn[i / 3 * 3]);
    });
}

// Binned stills run the tone curve in software: a grey still, at either byte depth, is the curve
// applied to the drawn picture. The curve here (gamma 0) sends every level to the top of its output
// range, 512 of 1023: 128 at 1 byte a channel, 512 moved up by the shift of 6 at 2 bytes.
TEST_F(CameraStill, SoftwareToneCurveReachesGreyStills) {
    // The first firmware leaves binned stills' curve to the driver.
    auto camera = std::make_unique<CameraOnOwnBoard<CCameraXalo, FirstFirmwareSimulator>>("Xalo", Environment());
    ASSERT_EQ(camera->InitializeCamera(0, nullptr), 1) << LastError(*camera);
    ASSERT_EQ(camera->RegisterCallback(&ReportLog::Callback, &m_reports), 1);
    ASSERT_TRUE(Initialise(*camera)) << LastError(*camera);
    ASSERT_EQ(camera->SetIPColor(1, CAM_IP_MONOCHROME), 1) << LastError(*camera);
    ASSERT_EQ(camera->SetSIAImageSize(1, 680, 512), 1) << LastError(*camera);
    ASSERT_EQ(camera->SetSIABinningMode(1, static_cast<tagCAM_SIA_BINNING_MODE>(1)), 1) << LastError(*camera);
    const tagCAM_IP_LEVEL_ADJUST_EX middle{0, 0, 4095, 0.0, 0, 512};
    ASSERT_EQ(camera->SetIPLuminanceLevel(1, &middle), 1) << LastError(*camera);
    const std::vector<uint8_t> drawn = AssembleExpected(Bitmap(), 680, 512, 1, 680, 512);
    ASSERT_NE(std::count(drawn.begin(), drawn.end(), uint8_t{128}), std::ptrdiff_t(drawn.size()));
    for (const int32_t bytes : {1, 2}) {
        ASSERT_EQ(camera->SetSIABytesAChannel(1, bytes), 1) << LastError(*camera);
        const size_t pixels = size_t(680) * 512;
        std::vector<uint8_t> destination(bytes == 1 ? Rgb24Bytes(680, 512) : pixels * 6, 0xEE);
        EXPECT_EQ(Capture(*camera, destination).error, CAM_ERROR_NONE) << bytes;
        const auto* channels = reinterpret_cast<const uint16_t*>(destination.data());
        size_t differ = 0;
        // Binning clears the first and last line after the curve.
        for (size_t i = 0; i < pixels * 3; ++i) {
            const size_t line = i / (680 * 3);
            const uint32_t want = line == 0 || line == 511 ? 0 : bytes == 1 ? 128 : 512 << 6;
            differ += (bytes == 1 ? destination[i] : channels[i]) != want;
        }
        EXPECT_EQ(differ, 0u) << bytes << " bytes a channel";
    }
}

// A camera whose stills always take the software tone tables. The model gives them to binned stills
// only, and those never come as the full-size grey types, which the head sends at one byte or one
// 16-bit word a pixel; here the curve meets them.
class SoftwareToneXalo final : public CCameraXalo {
public:
    using CCameraXalo::CCameraXalo;
    int32_t GetIPLUTModeForSIA(int32_t) const override { return 1; }
};

// The full-size grey still (1360 x 1024, one part) in software tone-table mode: the curve is applied
// to the widened pixels, so every channel of every pixel is the curve's output.
TEST_F(CameraStill, SoftwareToneCurveReachesFullSizeGreyStillsAfterWidening) {
    auto camera = std::make_unique<SoftwareToneXalo>(SoftwareToneXalo::kTransferBufferBytes, Environment());
    ASSERT_EQ(camera->InitializeCamera(0, nullptr), 1) << LastError(*camera);
    ASSERT_EQ(camera->RegisterCallback(&ReportLog::Callback, &m_reports), 1);
    ASSERT_TRUE(Initialise(*camera)) << LastError(*camera);
    ASSERT_EQ(camera->SetIPColor(1, CAM_IP_MONOCHROME), 1) << LastError(*camera);
    ASSERT_EQ(camera->SetSIAImageSize(1, 1360, 1024), 1) << LastError(*camera);
    const tagCAM_IP_LEVEL_ADJUST_EX middle{0, 0, 4095, 0.0, 0, 512};
    ASSERT_EQ(camera->SetIPLuminanceLevel(1, &middle), 1) << LastError(*camera);
    const size_t pixels = size_t(1360) * 1024;
    for (const int32_t bytes : {1, 2}) {
        ASSERT_EQ(camera->SetSIABytesAChannel(1, bytes), 1) << LastError(*camera);
        std::vector<uint8_t> destination(bytes == 1 ? Rgb24Bytes(1360, 1024) : pixels * 6, 0xEE);
        EXPECT_EQ(Capture(*camera, destination).error, CAM_ERROR_NONE) << bytes;
        const auto* channels = reinterpret_cast<const uint16_t*>(destination.data());
        size_t differ = 0;
        for (size_t i = 0; i < pixels * 3; ++i) {
            differ += (bytes == 1 ? destination[i] : channels[i]) != (bytes == 1 ? 128u : 512u << 6);
        }
        EXPECT_EQ(differ, 0u) << bytes << " bytes a channel";
    }
}

// The estimate of a capture's duration: the model's correction time, the exposures, and the
// trigger delay while the delay is on and the trigger is not armed.
TEST_F(CameraStill, TheCaptureTimeEstimateCountsTheTriggerDelay) {
    auto camera = Ready();
    ASSERT_EQ(camera->SetEXPMode(1, CAM_EXP_MANUAL), 1) << LastError(*camera);
    tagCAM_RATIONAL tenMs{1, 100};
    ASSERT_EQ(camera->SetEXPManualShutterSpeed(1, &tenMs), 1) << LastError(*camera);
    ASSERT_EQ(camera->SetSIAImageSize(1, 1360, 1024), 1) << LastError(*camera);
    struct Case {
        int f2;
        double delay;
        int32_t expected;  // 400 + 66.67 (the shortest exposure) + 66.67, and the delay
    };
    for (const Case c : {Case{1, 0.5, 1033}, Case{0, 0.5, 533}, Case{1, 0.0, 533}}) {
        ASSERT_EQ(camera->SetExternalTriggerCondition(1, 0, 0, c.delay, c.f2, 0, 0), 1) << LastError(*camera);
        std::vector<uint8_t> destination(Rgb24Bytes(1360, 1024), 0);
        ASSERT_EQ(Capture(*camera, destination).error, CAM_ERROR_NONE);
        int32_t expected = 0;
        ASSERT_EQ(camera->GetInternalParam(1, &expected), 1);
        EXPECT_EQ(expected, c.expected) << "f2 " << c.f2 << ", delay " << c.delay;
    }
    // A 16-bit grey shifted still: 2250 + 9 x 133.33 + 133.33.
    ASSERT_EQ(camera->SetIPColor(1, CAM_IP_MONOCHROME), 1) << LastError(*camera);
    ASSERT_EQ(camera->SetSIABytesAChannel(1, 2), 1) << LastError(*camera);
    ASSERT_EQ(camera->SetSIAImageSize(1, 4080, 3072), 1) << LastError(*camera);
    std::vector<uint8_t> destination(size_t(4080) * 3072 * 6, 0);
    ASSERT_EQ(Capture(*camera, destination).error, CAM_ERROR_NONE);
    int32_t expected = 0;
    ASSERT_EQ(camera->GetInternalParam(1, &expected), 1);
    EXPECT_EQ(expected, 3583);
}

TEST_F(CameraStill, AccumulationAddsOrAveragesTheExposures) {
    auto camera = Ready();
    const std::vector<uint8_t> single = AssembleExpected(Bitmap(), 680, 512, 1, 680, 512);
    struct Case {
        int32_t mode;
        const char* what;
    };
    for (const Case c : {Case{1, "sum"}, Case{2, "mean"}}) {
        ASSERT_EQ(camera->SetSIAAccumulateMode(1, static_cast<tagCAM_SIA_ACCUMULATE_MODE>(c.mode)), 1);
        ASSERT_EQ(camera->SetSIAAccumulateTimes(1, 3), 1);
        std::vector<uint8_t> destination(Rgb24Bytes(680, 512), 0);
        const size_t before = m_reports.Count(CAM_CB_SIA_CAPTURE_COMPLETE);
        const Report report = Capture(*camera, destination);
        EXPECT_EQ(report.error, CAM_ERROR_NONE) << c.what;
        // One report for the three exposures.
        EXPECT_EQ(m_reports.Count(CAM_CB_SIA_CAPTURE_COMPLETE), before + 1);
        std::vector<uint8_t> expected = single;
        if (c.mode == 1) {
            for (uint8_t& v : expected) v = static_cast<uint8_t>(std::min(3 * int(v), 255));
        }
        size_t row = (680 * 3 + 3) / 4 * 4;
        size_t differ = 0;
        for (size_t y = 0; y < 512; ++y) {
            differ += std::memcmp(&destination[y * row], &expected[y * row], 680 * 3) != 0;
        }
        EXPECT_EQ(differ, 0u) << c.what;
    }
    EXPECT_EQ(camera->SetSIAAccumulateTimes(1, 65), 0);
    EXPECT_EQ(Error(*camera), 82);
}

// With pre-capture a shifted still first delivers a quick full-sensor image (report 3, param 1),
// then the shifted image into the buffer handed over with ContinueSIACapture.
// At 2 bytes per channel the sum saturates at 16 bits and the mean keeps the shifted value.
TEST_F(CameraStill, SixteenBitAccumulationAddsOrAveragesTheExposures) {
    auto camera = Ready();
    ASSERT_EQ(camera->SetIPColor(1, CAM_IP_MONOCHROME), 1) << LastError(*camera);
    ASSERT_EQ(camera->SetSIABytesAChannel(1, 2), 1) << LastError(*camera);
    const std::vector<uint8_t> drawn = AssembleExpected(Bitmap(), 680, 512, 1, 680, 512);
    for (const int32_t mode : {1, 2}) {
        ASSERT_EQ(camera->SetSIAAccumulateMode(1, static_cast<tagCAM_SIA_ACCUMULATE_MODE>(mode)), 1);
        ASSERT_EQ(camera->SetSIAAccumulateTimes(1, 3), 1);
        std::vector<uint8_t> destination(680 * 512 * 6, 0);
        EXPECT_EQ(Capture(*camera, destination).error, CAM_ERROR_NONE) << mode;
        const auto* channels = reinterpret_cast<const uint16_t*>(destination.data());
        size_t differ = 0;
        for (size_t pixel = 0; pixel < 680 * 512; ++pixel) {
            const int32_t once = drawn[pixel * 3] << 8;
            const auto want = static_cast<uint16_t>(mode == 1 ? std::min(3 * once, 65535) : once);
            for (size_t k = 0; k < 3; ++k) differ += channels[pixel * 3 + k] != want;
        }
        EXPECT_EQ(differ, 0u) << (mode == 1 ? "sum" : "mean");
    }
}

TEST_F(CameraStill, APreCaptureImageComesBeforeTheShiftedImage) {
    auto camera = Ready();
    ASSERT_EQ(camera->SetSIAImageSize(1, 2040, 1536), 1) << LastError(*camera);
    ASSERT_EQ(camera->SetSIAPreCaptureMode(1, static_cast<tagCAM_SIA_PRECAPTUREMODE>(1)), 1) << LastError(*camera);
    int32_t width = 0, height = 0, preWidth = 0, preHeight = 0;
    ASSERT_EQ(camera->GetSIACaptureImageSize(1, &width, &height, &preWidth, &preHeight), 1);
    EXPECT_EQ((std::array<int32_t, 4>{width, height, preWidth, preHeight}),
              (std::array<int32_t, 4>{2040, 1536, 1360, 1024}));
    for (int round = 0; round < 2; ++round) {
        std::vector<uint8_t> preImage(Rgb24Bytes(1360, 1024), 0xEE);
        std::vector<uint8_t> shifted(Rgb24Bytes(2040, 1536), 0xEE);
        const size_t before = m_reports.Count(CAM_CB_SIA_CAPTURE_COMPLETE);
        ASSERT_EQ(camera->CaptureSIA(0, preImage.data()), 1) << LastError(*camera);
        Report report{};
        ASSERT_TRUE(m_reports.WaitFor(CAM_CB_SIA_CAPTURE_COMPLETE, before + 1, &report)) << LastError(*camera);
        EXPECT_EQ(report.error, CAM_ERROR_NONE);
        EXPECT_EQ(report.param, 1u) << "the pre-capture image";
        EXPECT_EQ(camera->StillState(), E_SIA_WAIT_CONTINUE);
        EXPECT_TRUE(preImage == AssembleExpected(Bitmap(), 1360, 512, 2, 1360, 1024)) << "round " << round;

        ASSERT_EQ(camera->ContinueSIACapture(0, shifted.data()), 1) << LastError(*camera);
        ASSERT_TRUE(m_reports.WaitFor(CAM_CB_SIA_CAPTURE_COMPLETE, before + 2, &report))
            << "still state " << camera->StillState() << ", " << LastError(*camera);
        EXPECT_EQ(report.error, CAM_ERROR_NONE);
        EXPECT_EQ(report.param, 0u);
        EXPECT_EQ(camera->CameraState(), E_CAMSTATE_READY);
        EXPECT_TRUE(shifted == AssembleExpected(Bitmap(), 680, 1536, 3, 2040, 1536)) << "round " << round;
    }
    // Without a pre-capture image waiting there is nothing to continue.
    std::vector<uint8_t> spare(16);
    EXPECT_EQ(camera->ContinueSIACapture(0, spare.data()), 0);
    EXPECT_EQ(Error(*camera), CAM_ERROR_NOT_ENABLED);
}

// Pre-capture only precedes shifted images: at a plain still size the capture is one image at the
// set size, the same as without pre-capture, in a destination sized for it.
TEST_F(CameraStill, PreCaptureAtAPlainStillSizeDeliversTheStillAtItsSize) {
    auto camera = Ready();
    for (const auto& [width, height] : {std::pair{680, 512}, std::pair{340, 256}}) {
        ASSERT_EQ(camera->SetSIAImageSize(1, width, height), 1) << LastError(*camera);
        ExpectPreCaptureLeavesAPlainStillAlone(
            *camera, width, height,
            width == 680 ? AssembleExpected(Bitmap(), 680, 512, 1, 680, 512) : std::vector<uint8_t>{});
    }
    // The head's pre-capture is on again for the next shifted still.
    ExpectAShiftedStillAfterItsPreCaptureImage(*camera);
}

// A destination declared too small for the shifted image is refused at once; the image waits for
// a larger one.
TEST_F(CameraStill, AShiftedImageIsRefusedADestinationDeclaredTooSmall) {
    auto camera = Ready();
    ASSERT_EQ(camera->SetSIAImageSize(1, 2040, 1536), 1) << LastError(*camera);
    ASSERT_EQ(camera->SetSIAPreCaptureMode(1, static_cast<tagCAM_SIA_PRECAPTUREMODE>(1)), 1) << LastError(*camera);
    std::vector<uint8_t> preImage(Rgb24Bytes(1360, 1024), 0xEE);
    std::vector<uint8_t> shifted(Rgb24Bytes(2040, 1536), 0xEE);
    ASSERT_EQ(camera->SetDestinationCapacity(1, static_cast<uint32_t>(preImage.size())), 1);
    const size_t before = m_reports.Count(CAM_CB_SIA_CAPTURE_COMPLETE);
    ASSERT_EQ(camera->CaptureSIA(0, preImage.data()), 1) << LastError(*camera);
    ASSERT_TRUE(m_reports.WaitFor(CAM_CB_SIA_CAPTURE_COMPLETE, before + 1));
    EXPECT_EQ(camera->ContinueSIACapture(0, preImage.data()), 0);
    EXPECT_EQ(Error(*camera), CAM_ERROR_REFUSED);
    EXPECT_EQ(camera->StillState(), E_SIA_WAIT_CONTINUE);
    EXPECT_EQ(m_reports.Count(CAM_CB_SIA_CAPTURE_COMPLETE), before + 1);

    ASSERT_EQ(camera->SetDestinationCapacity(1, static_cast<uint32_t>(shifted.size())), 1);
    ASSERT_EQ(camera->ContinueSIACapture(0, shifted.data()), 1) << LastError(*camera);
    Report report{};
    ASSERT_TRUE(m_reports.WaitFor(CAM_CB_SIA_CAPTURE_COMPLETE, before + 2, &report));
    EXPECT_EQ(report.error, CAM_ERROR_NONE);
    EXPECT_TRUE(shifted == AssembleExpected(Bitmap(), 680, 1536, 3, 2040, 1536));
}

TEST_F(CameraStill, StopEndsTheCaptureAndALateReportIsNotPassedOn) {
    // A head that never finishes exposing: the capture is ended by the stop.
    SetKey("VirtualCamera", "Name0", "CCameraBoardZephEmulator:Xalo");
    auto timers = std::make_shared<ManualTimers>();
    auto clock = std::make_shared<CManualSimClock>();
    auto camera = Create(Environment(timers, clock));
    ASSERT_EQ(camera->InitCamera(0, reinterpret_cast<void*>(intptr_t{1})), 1);
    // The emulated head waits its initialisation time on the board's clock.
    ASSERT_TRUE(clock->WaitForWaiterOf(CCameraBoardZephEmulator::kInitialisationMs, kWaitMs));
    clock->Advance(CCameraBoardZephEmulator::kInitialisationMs);
    ASSERT_TRUE(m_reports.WaitFor(CAM_CB_INIT_COMPLETE));
    ASSERT_EQ(camera->CameraState(), E_CAMSTATE_READY) << LastError(*camera);

    std::vector<uint8_t> destination(Rgb24Bytes(680, 512));
    ASSERT_EQ(camera->CaptureSIA(0, destination.data()), 1) << LastError(*camera);
    EXPECT_EQ(camera->StillState(), E_SIA_EXPOSING);
    EXPECT_EQ(camera->StopSIA(0), 0);
    EXPECT_EQ(Error(*camera), CAM_ERROR_BAD_CALL);
    ASSERT_EQ(camera->StopSIA(1), 1) << LastError(*camera);
    EXPECT_EQ(camera->CameraState(), E_CAMSTATE_READY);
    EXPECT_EQ(camera->StillState(), E_SIA_IDLE);
    EXPECT_EQ(timers->Armed(), 0u) << "the still time-out goes with the capture";
    // A still report on its way after the stop is dropped; the next report still comes.
    ASSERT_EQ(camera->OnRegisteredCallback(CAM_CB_SIA_CAPTURE_COMPLETE, 0, 0, CAM_ERROR_NONE), 1);
    ASSERT_EQ(camera->OnRegisteredCallback(CAM_CB_EXTERNAL_TRIGGER, 0, 0, CAM_ERROR_NONE), 1);
    ASSERT_TRUE(m_reports.WaitFor(CAM_CB_EXTERNAL_TRIGGER));
    EXPECT_EQ(m_reports.Count(CAM_CB_SIA_CAPTURE_COMPLETE), 0u);
}

TEST_F(CameraStill, ADestinationTooSmallForTheImageIsRefused) {
    auto camera = Ready();
    std::vector<uint8_t> destination(Rgb24Bytes(680, 512) - 1);
    ASSERT_EQ(camera->SetDestinationCapacity(1, static_cast<uint32_t>(destination.size())), 1);
    EXPECT_EQ(camera->CaptureSIA(0, destination.data()), 0);
    EXPECT_EQ(Error(*camera), CAM_ERROR_REFUSED);
    EXPECT_EQ(camera->CameraState(), E_CAMSTATE_READY);
}

TEST_F(CameraStill, SizeAndBinningRefusalsLeaveTheSettingsAlone) {
    auto camera = Ready();
    EXPECT_EQ(camera->SetSIAImageSize(1, 100, 100), 0);
    EXPECT_EQ(Error(*camera), 85);
    EXPECT_EQ(camera->SetSIAImageSize(1, 4140, 3072), 0);
    EXPECT_EQ(Error(*camera), 86);
    ASSERT_EQ(camera->SetSIAImageSize(1, 1360, 1024), 1);
    EXPECT_EQ(camera->SetSIABinningMode(1, static_cast<tagCAM_SIA_BINNING_MODE>(2)), 0);
    EXPECT_EQ(Error(*camera), 88);
    tagCAM_SIA_BINNING_MODE binning{};
    ASSERT_EQ(camera->GetSIABinningMode(1, &binning), 1);
    EXPECT_EQ(binning, 0);
    int32_t width = 0, height = 0;
    ASSERT_EQ(camera->GetSIAImageSize(1, &width, &height), 1);
    EXPECT_EQ(width, 1360);
}

}  // namespace
