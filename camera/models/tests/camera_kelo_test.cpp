// The monochrome model on the simulator playing its head: the upside-down sensor and the
// orientations of live view and stills, the cooled sensor's temperature and target, the colour
// mode's still transfer, the dark-image-only exposure, the capture's progress, and the readouts.
#include <algorithm>
#include <atomic>

#include "board/boards/virtual_camera.h"
#include "board/sim/camera_board_zeph_simulator.h"
#include "board/sim/test_pattern.h"
#include "camera/models/camera_kelo.h"
#include "camera/models/tests/camera_test_support.h"
#include "imaging/resize.h"
#include "platform/ticks.h"

namespace {

using namespace camtest;

class KeloCamera : public CameraTest {
protected:
    // The steps are expected, not asserted, because a fatal assertion needs a function returning
    // void; a camera that failed to initialise is therefore still handed to the test.
    std::unique_ptr<CCameraKelo> Ready() {
        SetKey("VirtualCamera", "Name0", "CCameraBoardZephSimulator:Kelomo");
        auto camera = std::make_unique<CCameraKelo>(CCameraKelo::kTransferBufferBytes, Environment());
        EXPECT_EQ(camera->InitializeCamera(0, nullptr), 1) << LastError(*camera);
        EXPECT_EQ(camera->RegisterCallback(&ReportLog::Callback, &m_reports), 1);
        EXPECT_TRUE(Initialise(*camera)) << LastError(*camera);
        return camera;
    }

    // CaptureSIA is given a bare pointer, so the caller must size the destination for the image
    // size, colour form and readout set before.
    Report Capture(CCameraKelo& camera, std::vector<uint8_t>& destination) {
        // Reports add up over a test, so the wait is for one more than there were before the
        // start. Counting after the start could include this capture's own report and wait for one
        // that does not come.
        const size_t before = m_reports.Count(CAM_CB_SIA_CAPTURE_COMPLETE);
        EXPECT_EQ(camera.CaptureSIA(0, destination.data()), 1) << LastError(camera);
        Report report{};
        EXPECT_TRUE(m_reports.WaitFor(CAM_CB_SIA_CAPTURE_COMPLETE, before + 1, &report)) << LastError(camera);
        return report;
    }

    // One live frame of 680 x 512, grey in the first byte of each pixel.
    std::vector<uint8_t> LiveFrame(CCameraKelo& camera) {
        // The filler makes a pixel the camera did not write show up as 0xEE in the comparison.
        std::vector<uint8_t> buffer(680 * 512 * 4, 0xEE);
        const size_t before = m_reports.Count(CAM_CB_LV_FRAME_READY);
        EXPECT_EQ(camera.StartLVMovie(0, buffer.data()), 1) << LastError(camera);
        EXPECT_TRUE(m_reports.WaitFor(CAM_CB_LV_FRAME_READY, before + 1));
        // The buffer is local and the camera holds its address, so live view has to end before
        // this function returns.
        EXPECT_EQ(camera.StopLVMovie(1), 1) << LastError(camera);
        std::vector<uint8_t> grey(680 * 512);
        for (size_t i = 0; i < grey.size(); ++i) grey[i] = buffer[i * 4];
        return grey;
    }

    // The simulator's grey picture at a size, as the scene is (upright).
    std::vector<uint8_t> Scene(int32_t width, int32_t height) {
        CTestPattern grey(1);
        std::vector<uint8_t> picture(size_t(width) * height, 0);
        EXPECT_EQ(grey.RenderFile(Bitmap().c_str(), picture.data(), picture.size(), width, height, 0, 0, 1, 1),
                  TestPatternResult::Drawn);
        return picture;
    }

    // The expected picture must match the camera's own reduction pixel for pixel, so it is made
    // with the imaging library's nearest-neighbour resize and not with a filter that blends. The
    // target goes first in that call, the source second.
    static std::vector<uint8_t> Resized(const std::vector<uint8_t>& from, int32_t fromWidth, int32_t fromHeight,
                                        int32_t width, int32_t height) {
        std::vector<uint8_t> to(size_t(width) * height, 0);
        const IMAGE_BUFFER source{const_cast<uint8_t*>(from.data()), fromWidth, fromHeight, 1, 1, fromWidth, from.size()};
        const IMAGE_BUFFER target{to.data(), width, height, 1, 1, width, to.size()};
        EXPECT_EQ(ResizeNearestGray8(&target, &source), IMAGE_OK);
        return to;
    }
};

// 0 none, 1 flipped top to bottom, 2 mirrored left to right, 3 turned by 180 degrees.
std::vector<uint8_t> Oriented(const std::vector<uint8_t>& picture, int32_t width, int32_t height, int32_t orientation) {
    std::vector<uint8_t> out(picture.size());
    const bool flip = orientation == 1 || orientation == 3, mirror = orientation == 2 || orientation == 3;
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            // Each output pixel looks up where it comes from. At 680 x 512 and orientation 3,
            // output (0, 0) reads (679, 511), the last pixel; with orientation 2 it reads (679,
            // 0).
            const int32_t sy = flip ? height - 1 - y : y, sx = mirror ? width - 1 - x : x;
            out[size_t(y) * width + x] = picture[size_t(sy) * width + sx];
        }
    }
    return out;
}

TEST_F(KeloCamera, LiveViewAndStillsShowTheSceneInTheOrientationAsked) {
    auto camera = Ready();
    const std::vector<uint8_t> scene = Scene(680, 512);
    // A picture that looks the same after half a turn would pass even if the upside-down sensor
    // were not made up for.
    ASSERT_NE(scene, Oriented(scene, 680, 512, 3)) << "the picture must show a turn";
    // One camera goes through the four settings in turn, so each round also shows that a new
    // orientation replaces the one before and does not add to it.
    for (int32_t orientation = 0; orientation < 4; ++orientation) {
        SCOPED_TRACE(orientation);
        ASSERT_EQ(camera->SetIPOrientation(1, static_cast<tagCAM_IP_ORIENTATION>(orientation), 0), 1)
            << LastError(*camera);
        const std::vector<uint8_t> expected = Oriented(scene, 680, 512, orientation);
        EXPECT_TRUE(LiveFrame(*camera) == expected) << "live";
        // A still here has one byte a pixel, where the live frame has four.
        std::vector<uint8_t> still(680 * 512, 0xEE);
        EXPECT_EQ(Capture(*camera, still).error, CAM_ERROR_NONE);
        EXPECT_TRUE(still == expected) << "still";
    }
}

// The head's zoom window is set in the sensor's axes, which run the other way: the application
// still sees the part of the scene it asked for.
TEST_F(KeloCamera, AZoomedLiveViewShowsTheWindowAsked) {
    auto camera = Ready();
    ASSERT_EQ(camera->SetLVZoom(1, 100, 50, 2.0), 1) << LastError(*camera);
    CTestPattern grey(1);
    std::vector<uint8_t> window(680 * 512, 0);
    // The window's origin is a fraction of the 1360 x 1024 sensor, about 0.074 across and 0.049
    // down. At zoom 2 it covers 680 x 512 sensor pixels, one for each pixel of the live frame.
    ASSERT_EQ(grey.RenderFile(Bitmap().c_str(), window.data(), window.size(), 680, 512, 100 / 1360.0, 50 / 1024.0, 2, 1),
              TestPatternResult::Drawn);
    // If the window looked like the whole scene, a zoom that was ignored would pass.
    ASSERT_NE(window, Scene(680, 512));
    EXPECT_TRUE(LiveFrame(*camera) == window);
}

// With a tone curve of its own (the SFL exposure modes) live view applies the black offset in
// software: the head holds zero offsets while it runs, and a still gets them back.
TEST_F(KeloCamera, SoftwareBlackBalanceHoldsTheHeadAtZeroOffsetsDuringLiveView) {
    auto camera = Ready();
    // Asks the board and not the camera, so that it sees what the head holds. The words start as
    // 0xEEEE, so a read that filled nothing in is not taken for zero offsets.
    const auto headOffsets = [&] {
        uint16_t words[3] = {0xEEEE, 0xEEEE, 0xEEEE};
        int32_t bytes = sizeof words;
        EXPECT_EQ(camera->Board()->GetCameraParam(static_cast<tagE_PRMID>(33), words, &bytes), YUL_SUCCESS);
        return std::vector<uint16_t>(words, words + 3);
    };
    const std::vector<uint16_t> offsets{160, 160, 160};
    // Green and blue are given as 0, yet the head is expected to hold the red value, 160, in all
    // three words.
    ASSERT_EQ(camera->SetBBRGBOffset(1, 160, 0, 0), 1) << LastError(*camera);
    EXPECT_EQ(headOffsets(), offsets);
    struct Case {
        tagCAM_EXP_MODE mode;
        bool software;
    };
    // The offsets are set once, before the loop, so the second round also relies on the first
    // having left them in place.
    for (const Case c : {Case{CAM_EXP_AUTO_NORMAL, false}, Case{CAM_EXP_AUTO_SFL, true}}) {
        SCOPED_TRACE(c.mode);
        ASSERT_EQ(camera->SetEXPMode(1, c.mode), 1) << LastError(*camera);
        std::vector<uint8_t> buffer(680 * 512 * 4);
        const size_t before = m_reports.Count(CAM_CB_LV_FRAME_READY);
        ASSERT_EQ(camera->StartLVMovie(0, buffer.data()), 1) << LastError(*camera);
        // The head is looked at once a frame has arrived, when the live start has surely done its
        // work on the offsets.
        ASSERT_TRUE(m_reports.WaitFor(CAM_CB_LV_FRAME_READY, before + 1));
        EXPECT_EQ(headOffsets(), c.software ? std::vector<uint16_t>(3, 0) : offsets);
        ASSERT_EQ(camera->StopLVMovie(1), 1) << LastError(*camera);
        std::vector<uint8_t> still(680 * 512);
        ASSERT_EQ(Capture(*camera, still).error, CAM_ERROR_NONE);
        // This check follows the still and not the stop of live view, because it is the capture
        // that has to find the offsets back in the head.
        EXPECT_EQ(headOffsets(), offsets);
        int16_t red = 0, green = 0, blue = 0;
        // Zeroing the head must not reach the application's setting, which still reads 160.
        ASSERT_EQ(camera->GetBBRGBOffset(1, &red, &green, &blue), 1);
        EXPECT_EQ(red, 160);
    }
}

TEST_F(KeloCamera, CoolingTargetAndSensorTemperature) {
    SetKey("Simulator", "CCDTemperature", "-7");
    auto camera = Ready();
    struct Case {
        int32_t target;
        bool accepted;
    };
    // The limits are inclusive: 30 and -15 are taken, 31 and -16 are one step outside. The refused
    // values come last, so the target they must leave alone is -5, the last one accepted.
    for (const Case c : {Case{30, true}, Case{-15, true}, Case{-5, true}, Case{31, false}, Case{-16, false}}) {
        SCOPED_TRACE(c.target);
        int32_t before = 99, after = 99;
        ASSERT_EQ(camera->GetCCDTargetTemperature(1, &before), 1) << LastError(*camera);
        EXPECT_EQ(camera->SetCCDTargetTemperature(1, c.target), c.accepted ? 1 : 0);
        ASSERT_EQ(camera->GetCCDTargetTemperature(1, &after), 1) << LastError(*camera);
        if (c.accepted) {
            EXPECT_EQ(after, c.target);
        } else {
            EXPECT_EQ(Error(*camera), static_cast<tagCAM_ERROR>(134));
            EXPECT_EQ(after, before);
        }
    }
    // Kind 4 is the sensor's temperature; the head reads it every cycle.
    double celsius = 99;
    // The reading arrives with the head's cycle, so it is polled: up to 1000 tries with 5 ms
    // between them, about five seconds at the least before giving up. Comparing doubles exactly
    // works here because -7 has an exact binary form.
    for (int tries = 0; tries < 1000 && celsius != -7.0; ++tries) {
        ASSERT_EQ(camera->GetTemperature(1, static_cast<tagCAM_TEMPERATURE_TYPE_EX>(4), &celsius), 1) << LastError(*camera);
        if (celsius != -7.0) platform::sleepMs(5);
    }
    EXPECT_EQ(celsius, -7.0);
    EXPECT_EQ(camera->GetTemperature(1, static_cast<tagCAM_TEMPERATURE_TYPE_EX>(3), &celsius), 0);
    EXPECT_EQ(Error(*camera), static_cast<tagCAM_ERROR>(133));
    // The null pointer is passed with kind 4, which has just worked, so the refusal comes from the
    // pointer and not from the kind.
    EXPECT_EQ(camera->GetTemperature(1, static_cast<tagCAM_TEMPERATURE_TYPE_EX>(4), nullptr), 0);
    EXPECT_EQ(Error(*camera), CAM_ERROR_REFUSED);
}

TEST_F(KeloCamera, TheColourModeChoosesTheSensorAreaOfASmallStill) {
    auto camera = Ready();
    ASSERT_EQ(camera->SetSIAImageSize(1, 340, 256), 1) << LastError(*camera);
    // Colour modes 2 and 3 take 340 x 256 from the whole sensor, the others from 680 x 512.
    struct Case {
        int32_t colour, sentWidth, sentHeight;
    };
    for (const Case c : {Case{1, 680, 512}, Case{2, 1360, 1024}}) {
        SCOPED_TRACE(c.colour);
        ASSERT_EQ(camera->SetIPColor(1, static_cast<tagCAM_IP_COLOR_MODE>(c.colour)), 1) << LastError(*camera);
        std::vector<uint8_t> still(340 * 256, 0xEE);
        EXPECT_EQ(Capture(*camera, still).error, CAM_ERROR_NONE);
        // The scene is drawn at the size sent and then reduced, by 2 from 680 x 512 or by 4 from
        // 1360 x 1024. Nearest-neighbour picks depend on that size, which is how the still tells
        // which area it came from.
        EXPECT_TRUE(still == Resized(Scene(c.sentWidth, c.sentHeight), c.sentWidth, c.sentHeight, 340, 256));
    }
}

TEST_F(KeloCamera, DarkImageOnlyRunsUntilStoppedAndTransfersNothing) {
    auto camera = Ready();
    ASSERT_EQ(camera->SetIPNoiseReduction(1, static_cast<tagCAM_IP_NOISE_REDUCTION>(3)), 1) << LastError(*camera);
    std::vector<uint8_t> buffer(680 * 512, 0xEE);
    const size_t before = m_reports.Count(CAM_CB_SIA_CAPTURE_COMPLETE);
    ASSERT_EQ(camera->CaptureSIA(0, buffer.data()), 1) << LastError(*camera);
    EXPECT_EQ(camera->CameraState(), E_CAMSTATE_STILL);
    // The head says the dark exposure has started (report 3 with 2); the capture goes on.
    Report report{};
    // This report marks a start and not an end, although it has the kind that otherwise closes a
    // capture; its parameter tells the two apart.
    ASSERT_TRUE(m_reports.WaitFor(CAM_CB_SIA_CAPTURE_COMPLETE, before + 1, &report));
    EXPECT_EQ(report.param, 2u);
    EXPECT_EQ(report.error, CAM_ERROR_NONE);
    // With last starting at 0, the first reading must not be negative and later ones must not fall
    // back. 100 is kept for a capture that has ended, so a running one stays at 99 or below.
    int32_t percent = -1, done = -1, total = -1, last = 0;
    for (int i = 0; i < 5; ++i) {
        ASSERT_EQ(camera->GetSIACaptureProgress(1, &percent, &done, &total), 1) << LastError(*camera);
        EXPECT_LE(percent, 99);
        EXPECT_GE(percent, last);
        last = percent;
        platform::sleepMs(20);
    }
    EXPECT_EQ(total, 1);
    EXPECT_EQ(camera->CameraState(), E_CAMSTATE_STILL);
    ASSERT_EQ(camera->StopSIA(1), 1) << LastError(*camera);
    EXPECT_EQ(camera->CameraState(), E_CAMSTATE_READY);
    ASSERT_EQ(camera->GetSIACaptureProgress(1, &percent, &done, &total), 1);
    // Stopping is the regular end of this kind of capture, so it counts as complete.
    EXPECT_EQ(percent, 100);
    EXPECT_EQ(buffer, std::vector<uint8_t>(680 * 512, 0xEE));
    // The stop raises no report of its own: the count still holds just the one for the start.
    EXPECT_EQ(m_reports.Count(CAM_CB_SIA_CAPTURE_COMPLETE), before + 1);
    // With noise reduction off the next capture brings an image again.
    ASSERT_EQ(camera->SetIPNoiseReduction(1, static_cast<tagCAM_IP_NOISE_REDUCTION>(0)), 1);
    // The buffer still holds the filler from the dark run, so a match with the scene proves that
    // this capture wrote it.
    EXPECT_EQ(Capture(*camera, buffer).error, CAM_ERROR_NONE);
    EXPECT_TRUE(buffer == Scene(680, 512));
}

// A head that takes a while to refuse the instruction `refused`, and that can be unplugged.
class KeloTestBoard final : public CCameraBoardZephSimulator {
public:
    using CCameraBoardZephSimulator::CCameraBoardZephSimulator;
    // The threads must end while this class still exists. By the time the base destructor runs,
    // the overrides and the two atomics below are gone, and a running thread could still reach
    // them.
    ~KeloTestBoard() override { StopThreads(); }
    tagYULRESULT InstructCamera(tagE_INSID id) override {
        if (id != refused.load()) return CCameraBoardZephSimulator::InstructCamera(id);
        // The delay gives progress measured by elapsed time a chance to move off 0 before the
        // refusal comes, which the test of a failed start would then notice.
        platform::sleepMs(20);
        return YUL_IO_ERROR;
    }
    tagYULRESULT GetFPGAConfigurationStatus(tagE_CONFIGSTATUS* status) override {
        if (!headless.load()) return CCameraBoardZephSimulator::GetFPGAConfigurationStatus(status);
        *status = E_FPGA_NOT_CONFIGURED;
        // The query itself succeeds and the status alone says that no head is there, so the camera
        // has to judge by the status and not by an error code.
        return YUL_SUCCESS;
    }
    // Atomic because the test changes them while the board's threads run. At -1 no instruction is
    // refused.
    std::atomic<int32_t> refused{-1};
    std::atomic<bool> headless{false};
};
using KeloOnTestBoard = CameraOnOwnBoard<CCameraKelo, KeloTestBoard>;

TEST_F(KeloCamera, TemperaturesWithoutAHeadFail) {
    auto camera = std::make_unique<KeloOnTestBoard>("Kelomo", Environment());
    ASSERT_EQ(camera->InitializeCamera(0, nullptr), 1) << LastError(*camera);
    ASSERT_EQ(camera->RegisterCallback(&ReportLog::Callback, &m_reports), 1);
    ASSERT_TRUE(Initialise(*camera)) << LastError(*camera);
    // The head goes away after initialisation has succeeded, so the failures below belong to the
    // temperature calls alone.
    camera->board->headless = true;
    double celsius = 99;
    int32_t target = 99;
    EXPECT_EQ(camera->GetTemperature(1, static_cast<tagCAM_TEMPERATURE_TYPE_EX>(4), &celsius), 0);
    EXPECT_EQ(Error(*camera), CAM_ERROR_NO_HEAD);
    EXPECT_EQ(camera->SetCCDTargetTemperature(1, 5), 0);
    EXPECT_EQ(Error(*camera), CAM_ERROR_NO_HEAD);
    EXPECT_EQ(camera->GetCCDTargetTemperature(1, &target), 0);
    EXPECT_EQ(Error(*camera), CAM_ERROR_NO_HEAD);
    // A failed read leaves the caller's variables as they were.
    EXPECT_EQ(celsius, 99);
    EXPECT_EQ(target, 99);
    // The head is back before the camera is destroyed, so its shutdown meets a board that answers
    // normally.
    camera->board->headless = false;
}

// A dark-image-only capture starts its progress from nothing done, and one the head refuses to
// expose never shows as complete.
TEST_F(KeloCamera, DarkImageOnlyProgressStartsAfreshAndAFailedStartIsNotComplete) {
    auto camera = std::make_unique<KeloOnTestBoard>("Kelomo", Environment());
    ASSERT_EQ(camera->InitializeCamera(0, nullptr), 1) << LastError(*camera);
    ASSERT_EQ(camera->RegisterCallback(&ReportLog::Callback, &m_reports), 1);
    ASSERT_TRUE(Initialise(*camera)) << LastError(*camera);
    // A capture of three exposures comes first, to leave 3 behind as the number done. The next
    // capture has to clear that value, and the check for 3 below makes sure there is something to
    // clear.
    ASSERT_EQ(camera->SetSIAAccumulateMode(1, static_cast<tagCAM_SIA_ACCUMULATE_MODE>(1)), 1);
    ASSERT_EQ(camera->SetSIAAccumulateTimes(1, 3), 1);
    std::vector<uint8_t> still(680 * 512, 0);
    const size_t before = m_reports.Count(CAM_CB_SIA_CAPTURE_COMPLETE);
    ASSERT_EQ(camera->CaptureSIA(0, still.data()), 1) << LastError(*camera);
    ASSERT_TRUE(m_reports.WaitFor(CAM_CB_SIA_CAPTURE_COMPLETE, before + 1));
    int32_t percent = -1, done = -1, total = -1;
    ASSERT_EQ(camera->GetSIACaptureProgress(1, &percent, &done, &total), 1) << LastError(*camera);
    ASSERT_EQ(done, 3);
    // Accumulation goes off before noise reduction comes on, as the camera can refuse a capture
    // that has both. The count of 3 stays set but no longer matters: the total below is 1.
    ASSERT_EQ(camera->SetSIAAccumulateMode(1, static_cast<tagCAM_SIA_ACCUMULATE_MODE>(0)), 1);
    ASSERT_EQ(camera->SetIPNoiseReduction(1, static_cast<tagCAM_IP_NOISE_REDUCTION>(3)), 1);

    ASSERT_EQ(camera->CaptureSIA(0, still.data()), 1) << LastError(*camera);
    // Progress is read straight after the start, with no wait for a report, since this is when
    // figures left over from the last capture would show.
    ASSERT_EQ(camera->GetSIACaptureProgress(1, &percent, &done, &total), 1) << LastError(*camera);
    EXPECT_EQ(done, 0);
    EXPECT_EQ(total, 1);
    EXPECT_LE(percent, 99);
    ASSERT_EQ(camera->StopSIA(1), 1) << LastError(*camera);

    camera->board->refused = 16;  // expose
    // The refusal comes back from CaptureSIA itself, so there is no report to wait for and the
    // camera is ready again at once.
    EXPECT_EQ(camera->CaptureSIA(0, still.data()), 0);
    EXPECT_EQ(camera->CameraState(), E_CAMSTATE_READY);
    ASSERT_EQ(camera->GetSIACaptureProgress(1, &percent, &done, &total), 1) << LastError(*camera);
    // The capture stopped above counts as complete, but one that did not start must read 0 and not
    // 100.
    EXPECT_EQ(percent, 0);
    EXPECT_EQ(done, 0);
}

TEST_F(KeloCamera, CaptureTimeIsEstimatedAndProgressEndsAtAllExposures) {
    auto camera = Ready();
    ASSERT_EQ(camera->SetEXPMode(1, CAM_EXP_MANUAL), 1) << LastError(*camera);
    // The 10 ms asked for is below the shortest exposure, so the estimate counts 66.67 in its
    // place: 359.67 in all, rounded to 360. Taking the 10 ms as given would make 303.
    tagCAM_RATIONAL tenMs{1, 100};
    ASSERT_EQ(camera->SetEXPManualShutterSpeed(1, &tenMs), 1) << LastError(*camera);
    std::vector<uint8_t> still(680 * 512, 0);
    ASSERT_EQ(Capture(*camera, still).error, CAM_ERROR_NONE);
    // 66.67 (the shortest exposure) + 81 + 145 + 67, rounded.
    int32_t expected = 0;
    ASSERT_EQ(camera->GetInternalParam(1, &expected), 1);
    EXPECT_EQ(expected, 360);
    int32_t percent = 0, done = 0, total = 0;
    ASSERT_EQ(camera->GetSIACaptureProgress(1, &percent, &done, &total), 1) << LastError(*camera);
    EXPECT_EQ(percent, 100);
    EXPECT_EQ(done, 1);
    EXPECT_EQ(total, 1);
    ASSERT_EQ(camera->SetSIAAccumulateMode(1, static_cast<tagCAM_SIA_ACCUMULATE_MODE>(2)), 1);
    ASSERT_EQ(camera->SetSIAAccumulateTimes(1, 3), 1);
    ASSERT_EQ(Capture(*camera, still).error, CAM_ERROR_NONE);
    ASSERT_EQ(camera->GetSIACaptureProgress(1, &percent, &done, &total), 1) << LastError(*camera);
    EXPECT_EQ(percent, 100);
    EXPECT_EQ(done, 3);
    EXPECT_EQ(total, 3);
    // The estimate of three exposures (3 x 360) was corrected by the time the first two took.
    ASSERT_EQ(camera->GetInternalParam(1, &expected), 1);
    // The time measured differs from run to run, so there is no exact figure to expect, just a
    // move away from 1080.
    EXPECT_NE(expected, 3 * 360);
    // Noise reduction with accumulation is refused.
    ASSERT_EQ(camera->SetIPNoiseReduction(1, static_cast<tagCAM_IP_NOISE_REDUCTION>(2)), 1);
    EXPECT_EQ(camera->CaptureSIA(0, still.data()), 0);
    EXPECT_EQ(Error(*camera), static_cast<tagCAM_ERROR>(96));
}

// Once initialised, the camera has run one live start and stop of its own, and the defaults
// after it hold, not the warm-up's settings.
TEST_F(KeloCamera, InitialisationWarmsTheLiveTransferUpOnce) {
    auto camera = std::make_unique<CameraOnOwnBoard<CCameraKelo, WatchedSimulator>>("Kelomo", Environment());
    ASSERT_EQ(camera->InitializeCamera(0, nullptr), 1) << LastError(*camera);
    ASSERT_EQ(camera->RegisterCallback(&ReportLog::Callback, &m_reports), 1);
    ASSERT_TRUE(Initialise(*camera)) << LastError(*camera);
    // The list is taken before the test gives the camera any other work, so the one live start in
    // it belongs to initialisation.
    const std::vector<int32_t> instructions = camera->board->Instructions();
    EXPECT_EQ(std::count(instructions.begin(), instructions.end(), 11), 1) << "one live start";
    EXPECT_EQ(camera->LiveState(), E_LV_STOPPED);
    // Starts as a mode other than the one expected, so a getter that wrote nothing would fail the
    // check.
    tagCAM_EXP_MODE mode = CAM_EXP_MANUAL;
    ASSERT_EQ(camera->GetEXPMode(1, &mode), 1);
    EXPECT_EQ(mode, CAM_EXP_AUTO_NORMAL);
    tagCAM_RATIONAL limit{0, 0};
    ASSERT_EQ(camera->GetEXPRealExposureLimit(1, &limit), 1) << LastError(*camera);
    // Multiplying across accepts a quarter second in any terms, 1/4 as well as 250/1000.
    EXPECT_EQ(limit.numerator * 4, limit.denominator) << "a quarter second";
}

// The sensor readouts keep each pixel's 16-bit value, a line of the sensor a line of the image.
TEST_F(KeloCamera, SensorReadoutStillsCarryTheRawValues) {
    SetKey("Simulator", "StillImage_Bayer", "Dark");
    SetKey("Simulator", "DarkBlack", "300");
    auto camera = Ready();
    struct Case {
        int32_t ccdType, lines;
    };
    // Each type halves the lines of the one before, rounded down: 1050, 525, 262 (from 262.5) and
    // 131. The width stays 1434.
    for (const Case c : {Case{3, 1050}, Case{4, 525}, Case{5, 262}, Case{6, 131}}) {
        SCOPED_TRACE(c.ccdType);
        ASSERT_EQ(camera->SetSIACCDImageType(1, static_cast<tagCAM_SIA_CCD_IMAGE_TYPE>(c.ccdType)), 1)
            << LastError(*camera);
        int32_t width = 0, height = 0, preWidth = 0, preHeight = 0;
        ASSERT_EQ(camera->GetSIACaptureImageSize(1, &width, &height, &preWidth, &preHeight), 1);
        EXPECT_EQ(width, 1434);
        EXPECT_EQ(height, c.lines);
        // Eight words more than the image needs, so that a write just past its end lands in memory
        // the test owns and shows in the first of them.
        std::vector<uint16_t> still(size_t(width) * height + 8, 0xEEEE);
        const size_t before = m_reports.Count(CAM_CB_SIA_CAPTURE_COMPLETE);
        ASSERT_EQ(camera->CaptureSIA(0, still.data()), 1) << LastError(*camera);
        Report report{};
        ASSERT_TRUE(m_reports.WaitFor(CAM_CB_SIA_CAPTURE_COMPLETE, before + 1, &report));
        EXPECT_EQ(report.error, CAM_ERROR_NONE);
        // Dark values scatter a few counts around the black level; nothing is left unwritten.
        size_t outside = 0;
        // Adds 1 for each value outside 280 to 320. The filler 0xEEEE is 61166, so a pixel left
        // unwritten counts as well. One total also keeps a failure to a single message instead of
        // up to 1505700.
        for (size_t i = 0; i < size_t(width) * height; ++i) outside += still[i] < 280 || still[i] > 320;
        EXPECT_EQ(outside, 0u);
        EXPECT_EQ(still[size_t(width) * height], 0xEEEE) << "written past the image";
    }
    // A readout has no 16-bit form: the capture is refused.
    ASSERT_EQ(camera->SetSIABytesAChannel(1, 2), 1) << LastError(*camera);
    // Sized for the largest of the readouts, so a capture that ran after all would still fit.
    std::vector<uint16_t> still(1434 * 1050, 0);
    EXPECT_EQ(camera->CaptureSIA(0, still.data()), 0);
    EXPECT_EQ(Error(*camera), static_cast<tagCAM_ERROR>(85));
}

}  // namespace
