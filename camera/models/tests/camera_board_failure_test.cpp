// Board failures in the middle of the frame paths end what they interrupt, whatever the camera's
// time-out: a live start the board refuses fails at once, a still capture whose transfer fails
// reports error 94 and leaves the camera ready.
#include <atomic>

#include "board/sim/camera_board_zeph_simulator.h"
#include "board/sim/sim_clock.h"
#include "camera/models/tests/camera_test_support.h"

namespace {

using namespace camtest;

using CameraOnFailingBoard = CameraOnOwnBoard<CCameraXalo, WatchedSimulator>;

class CameraBoardFailure : public CameraTest {
protected:
    std::unique_ptr<CameraOnFailingBoard> Ready(std::shared_ptr<CSimClock> clock = nullptr) {
        auto camera = std::make_unique<CameraOnFailingBoard>("Xalo", Environment(nullptr, std::move(clock)));
        EXPECT_EQ(camera->InitializeCamera(0, nullptr), 1) << LastError(*camera);
        EXPECT_EQ(camera->RegisterCallback(&ReportLog::Callback, &m_reports), 1);
        EXPECT_TRUE(Initialise(*camera)) << LastError(*camera);
        // No time-out: nothing but the failure handling can end what fails.
        EXPECT_EQ(camera->SetTimeout(1, 0), 1);
        return camera;
    }
};

TEST_F(CameraBoardFailure, ALiveStartTheBoardRefusesFailsAtOnce) {
    auto camera = Ready();
    camera->board->refused = 11;  // start a live frame
    std::vector<uint8_t> buffer(680 * 512 * 4);
    EXPECT_EQ(camera->StartLVMovie(0, buffer.data()), 0);
    EXPECT_EQ(Error(*camera), 70);
    EXPECT_EQ(camera->CameraState(), E_CAMSTATE_READY);
    camera->board->refused = -1;
    ASSERT_EQ(camera->StartLVMovie(0, buffer.data()), 1) << LastError(*camera);
    ASSERT_TRUE(m_reports.WaitFor(CAM_CB_LV_FRAME_READY));
    EXPECT_EQ(camera->StopLVMovie(1), 1);
}

TEST_F(CameraBoardFailure, AStillTransferThatFailsEndsTheCapture) {
    // The head runs on a clock the test moves, one capture cycle at a time.
    auto clock = std::make_shared<CManualSimClock>();
    auto camera = Ready(clock);
    const auto captured = [&](size_t count, Report& report) {
        for (int cycle = 0; cycle < 200; ++cycle) {
            if (m_reports.WaitFor(CAM_CB_SIA_CAPTURE_COMPLETE, count, &report, 1)) return true;
            clock->Step(CCameraBoardZephSimulator::kCycleMs);
        }
        return m_reports.WaitFor(CAM_CB_SIA_CAPTURE_COMPLETE, count, &report);
    };
    camera->board->refused = 18;  // read the exposed image
    std::vector<uint8_t> destination((680 * 3 + 3) / 4 * 4 * 512);
    ASSERT_EQ(camera->CaptureSIA(0, destination.data()), 1) << LastError(*camera);
    Report report{};
    ASSERT_TRUE(captured(1, report));
    EXPECT_EQ(report.error, 94);
    EXPECT_EQ(camera->CameraState(), E_CAMSTATE_READY);
    EXPECT_EQ(camera->StillState(), E_SIA_IDLE);
    // The head has ended its capture too: it is back in its cycle, and the next capture works.
    ASSERT_TRUE(clock->WaitForWaiterOf(CCameraBoardZephSimulator::kCycleMs, kWaitMs));
    camera->board->refused = -1;
    ASSERT_EQ(camera->CaptureSIA(0, destination.data()), 1) << LastError(*camera);
    ASSERT_TRUE(captured(2, report));
    EXPECT_EQ(report.error, CAM_ERROR_NONE);
}

}  // namespace
