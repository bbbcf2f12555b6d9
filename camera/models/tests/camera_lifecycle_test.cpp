// The camera's life cycle on the board simulator: the board choice from "Camstack.ini", the head
// initialisation and its time-out, the report thread, refusals by state and teardown.
#include "board/sim/camera_board_zeph_emulator.h"
#include "board/sim/sim_clock.h"
#include "camera/models/tests/camera_test_support.h"
#include "platform/message_queue.h"

namespace {

using namespace camtest;

class CameraLifecycle : public CameraTest {};

TEST_F(CameraLifecycle, InitialisesOnTheSimulatorAndReportsOnTheReportThread) {
    auto camera = Create(Environment());
    // The board choice wrote its key back and told the simulator its head.
    EXPECT_EQ(Key("VirtualCamera", "Name0"), "CCameraBoardZephSimulator:Xalo");
    EXPECT_EQ(Key("Simulator", "Board"), "Xalo");
    EXPECT_EQ(camera->CameraState(), E_CAMSTATE_STANDBY);

    ASSERT_TRUE(Initialise(*camera)) << LastError(*camera);
    const Report report = m_reports.All().front();
    EXPECT_NE(report.thread, platform::currentThreadId());
    EXPECT_EQ(report.thread, camera->IndirectCallThreadId());
    // The defaults ran after report 0: the live size is the default one.
    int32_t width = 0, height = 0;
    ASSERT_EQ(camera->GetLVImageSize(1, &width, &height), 1);
    EXPECT_EQ(width, 680);
    EXPECT_EQ(height, 512);
    // A second initialisation from ready is allowed and completes again.
    ASSERT_TRUE(Initialise(*camera));
    EXPECT_EQ(camera->DeleteCamera(1), 1);
    EXPECT_EQ(camera->CameraState(), E_CAMSTATE_STANDBY);
}

TEST_F(CameraLifecycle, AReportZeroThatComesBeforeTheCallerLooksIsNotMissed) {
    // On a loaded machine the head can answer before the caller of InitCamera runs again: the
    // report is then already logged when the wait begins, and must count as this call's.
    auto camera = Create(Environment());
    ASSERT_TRUE(Initialise(*camera, [&] { ASSERT_TRUE(m_reports.WaitFor(CAM_CB_INIT_COMPLETE, 1)); }))
        << LastError(*camera);
    EXPECT_EQ(m_reports.Count(CAM_CB_INIT_COMPLETE), 1u);
}

TEST_F(CameraLifecycle, InitCameraChecksModeCallbackAndKind) {
    auto camera = std::make_unique<CCameraXalo>(CCameraXalo::kTransferBufferBytes, Environment());
    ASSERT_EQ(camera->InitializeCamera(0, nullptr), 1);
    struct Case {
        int mode;
        intptr_t kind;
        tagCAM_ERROR error;
    };
    EXPECT_EQ(camera->InitCamera(0, reinterpret_cast<void*>(intptr_t{1})), 0);
    EXPECT_EQ(Error(*camera), CAM_ERROR_NO_CALLBACK);
    ASSERT_EQ(camera->RegisterCallback(&ReportLog::Callback, &m_reports), 1);
    for (const Case& c : {Case{1, 1, CAM_ERROR_BAD_CALL}, Case{0, 2, CAM_ERROR_REFUSED}}) {
        EXPECT_EQ(camera->InitCamera(c.mode, reinterpret_cast<void*>(c.kind)), 0);
        EXPECT_EQ(Error(*camera), c.error);
    }
    EXPECT_EQ(camera->RegisterCallback(static_cast<CAM_CALLBACK_FUNC>(nullptr), nullptr), 0);
    EXPECT_EQ(Error(*camera), CAM_ERROR_NULL_CALLBACK);
}

// The emulated head takes its time on the board's clock: with a clock that does not move it never
// answers, and only the camera's time-outs end what the camera started.
TEST_F(CameraLifecycle, AHeadThatNeverAnswersEndsEveryStepWithItsTimeOut) {
    SetKey("VirtualCamera", "Name0", "CCameraBoardZephEmulator:Xalo");
    auto timers = std::make_shared<ManualTimers>();
    auto clock = std::make_shared<CManualSimClock>();
    auto camera = Create(Environment(timers, clock));
    uint32_t timeout = 0;
    ASSERT_EQ(camera->GetTimeout(1, &timeout), 1);
    EXPECT_GT(timeout, 0u) << "an initialisation must never be left without a bound";

    ASSERT_EQ(camera->InitCamera(0, reinterpret_cast<void*>(intptr_t{1})), 1);
    EXPECT_EQ(camera->CameraState(), E_CAMSTATE_INITIALIZING);
    ASSERT_EQ(timers->Armed(), 1u);
    timers->FireAll();
    Report report{};
    ASSERT_TRUE(m_reports.WaitFor(CAM_CB_INIT_COMPLETE, 1, &report));
    EXPECT_EQ(report.error, CAM_ERROR_INIT_TIMEOUT);
    EXPECT_EQ(camera->CameraState(), E_CAMSTATE_NOT_INITIALIZED);

    // From state 2 the application tries again; this time the head's clock moves.
    ASSERT_EQ(camera->InitCamera(0, reinterpret_cast<void*>(intptr_t{1})), 1);
    // The emulated head waits its initialisation time on the board's clock.
    ASSERT_TRUE(clock->WaitForWaiterOf(CCameraBoardZephEmulator::kInitialisationMs, kWaitMs));
    clock->Advance(CCameraBoardZephEmulator::kInitialisationMs);
    ASSERT_TRUE(m_reports.WaitFor(CAM_CB_INIT_COMPLETE, 2, &report));
    EXPECT_EQ(report.error, CAM_ERROR_NONE);
    ASSERT_EQ(camera->CameraState(), E_CAMSTATE_READY);

    // A live frame that never comes: report 2 with error 71, live view ended.
    std::vector<uint8_t> buffer(680 * 512 * 4);
    ASSERT_EQ(camera->StartLVMovie(0, buffer.data()), 1) << LastError(*camera);
    timers->FireAll();
    ASSERT_TRUE(m_reports.WaitFor(CAM_CB_LV_FRAME_READY, 1, &report));
    EXPECT_EQ(report.error, static_cast<tagCAM_ERROR>(71));
    EXPECT_EQ(camera->CameraState(), E_CAMSTATE_READY);
    EXPECT_EQ(camera->LiveState(), E_LV_STOPPED);

    // A still exposure that never ends: report 3 with error 95, the camera ready again.
    std::vector<uint8_t> still(680 * 512 * 3);
    ASSERT_EQ(camera->CaptureSIA(0, still.data()), 1) << LastError(*camera);
    EXPECT_EQ(camera->CameraState(), E_CAMSTATE_STILL);
    timers->FireAll();
    ASSERT_TRUE(m_reports.WaitFor(CAM_CB_SIA_CAPTURE_COMPLETE, 1, &report));
    EXPECT_EQ(report.error, static_cast<tagCAM_ERROR>(95));
    EXPECT_EQ(report.param, 0u);
    EXPECT_EQ(camera->CameraState(), E_CAMSTATE_READY);
    EXPECT_EQ(Error(*camera), static_cast<tagCAM_ERROR>(95));
}

TEST_F(CameraLifecycle, ReportsInjectedThroughTheTaskCoreArriveInOrderOnTheReportThread) {
    auto camera = Create(Environment());
    ASSERT_TRUE(Initialise(*camera));
    EXPECT_EQ(camera->OnRegisteredCallback(static_cast<tagCAM_CALLBACK_ID>(20), 0, 0, CAM_ERROR_NONE), 0);
    EXPECT_EQ(Error(*camera), CAM_ERROR_REPORT_ID);
    EXPECT_EQ(camera->OnRegisteredCallback(CAM_CB_EXTERNAL_TRIGGER, 5, 77, CAM_ERROR_NONE), 1);
    EXPECT_EQ(camera->OnRegisteredCallback(CAM_CB_LIGHTPATH_SHUTTER, 6, 78, CAM_ERROR_NONE), 1);
    ASSERT_TRUE(m_reports.WaitFor(CAM_CB_LIGHTPATH_SHUTTER));
    const std::vector<Report> all = m_reports.All();
    ASSERT_GE(all.size(), 3u);
    EXPECT_EQ(all[all.size() - 2].id, CAM_CB_EXTERNAL_TRIGGER);
    EXPECT_EQ(all[all.size() - 2].param, 5u);
    EXPECT_EQ(all.back().value, 78);
    for (const Report& r : all) EXPECT_EQ(r.thread, camera->IndirectCallThreadId());
}

TEST_F(CameraLifecycle, AReportCarriesAnAddressWhole) {
    // Reports 7, 8, 10 and 18 hand the application addresses: the value is as wide as a pointer.
    auto camera = Create(Environment());
    ASSERT_TRUE(Initialise(*camera));
    int cell = 0;
    const auto address = reinterpret_cast<intptr_t>(&cell);
    ASSERT_EQ(camera->OnRegisteredCallback(CAM_CB_EXTERNAL_TRIGGER, 1, address, CAM_ERROR_NONE), 1);
    Report report{};
    ASSERT_TRUE(m_reports.WaitFor(CAM_CB_EXTERNAL_TRIGGER, 1, &report));
    EXPECT_EQ(report.value, address);
}

TEST_F(CameraLifecycle, OperationsOutsideTheirStatesAreRefusedWithoutEffect) {
    auto camera = Create(Environment());
    std::vector<uint8_t> buffer(680 * 512 * 4);
    // Before initialisation (standby).
    EXPECT_EQ(camera->StartLVMovie(0, buffer.data()), 0);
    EXPECT_EQ(Error(*camera), CAM_ERROR_NOT_ENABLED);
    ASSERT_TRUE(Initialise(*camera));
    EXPECT_EQ(camera->StopLVMovie(1), 0);
    EXPECT_EQ(Error(*camera), CAM_ERROR_NOT_ENABLED);
    EXPECT_EQ(camera->StopSIA(1), 0);
    EXPECT_EQ(Error(*camera), CAM_ERROR_NOT_ENABLED);
    EXPECT_EQ(camera->ContinueSIACapture(0, buffer.data()), 0);
    EXPECT_EQ(Error(*camera), CAM_ERROR_NOT_ENABLED);
    // Wrong call modes.
    EXPECT_EQ(camera->StartLVMovie(1, buffer.data()), 0);
    EXPECT_EQ(Error(*camera), CAM_ERROR_BAD_CALL);
    EXPECT_EQ(camera->CaptureSIA(1, buffer.data()), 0);
    EXPECT_EQ(Error(*camera), CAM_ERROR_BAD_CALL);
    EXPECT_EQ(camera->CameraState(), E_CAMSTATE_READY);
    // During live view: no second start, no still capture, no initialisation.
    ASSERT_EQ(camera->StartLVMovie(0, buffer.data()), 1) << LastError(*camera);
    EXPECT_EQ(camera->StartLVMovie(0, buffer.data()), 0);
    EXPECT_EQ(Error(*camera), CAM_ERROR_NOT_ENABLED);
    EXPECT_EQ(camera->CaptureSIA(0, buffer.data()), 0);
    EXPECT_EQ(Error(*camera), CAM_ERROR_NOT_ENABLED);
    EXPECT_EQ(camera->InitCamera(0, reinterpret_cast<void*>(intptr_t{1})), 0);
    EXPECT_EQ(Error(*camera), CAM_ERROR_NOT_ENABLED);
    EXPECT_EQ(camera->CameraState(), E_CAMSTATE_LIVE);
    EXPECT_EQ(camera->StopLVMovie(1), 1);
    EXPECT_EQ(camera->CameraState(), E_CAMSTATE_READY);
}

TEST_F(CameraLifecycle, TheRecorderChannelOfAFirstRecordingAnswersAsNotStarted) {
    auto camera = Create(Environment());
    ASSERT_TRUE(Initialise(*camera));
    uint32_t queued = 99, dropped = 99;
    tagCAM_DISK_SIZE_EX disk{12345};
    ASSERT_EQ(camera->GetRECRecordState(1, 1, &queued, &dropped, &disk), 1) << LastError(*camera);
    EXPECT_EQ(queued, 0u);
    EXPECT_EQ(dropped, 0u);
    EXPECT_EQ(disk.bytes, 0u);
}

}  // namespace
