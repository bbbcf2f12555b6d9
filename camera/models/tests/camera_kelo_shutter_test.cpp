// The monochrome model's light-path shutter on the simulator: a change reported by the head, a
// second request while one runs, the time-out of a change that has not reported, a fresh request
// after a failure, and the counter.
#include "camera/models/camera_kelo.h"
#include "camera/models/tests/camera_test_support.h"

namespace {

using namespace camtest;

class KeloShutter : public CameraTest {
protected:
    std::unique_ptr<CCameraKelo> Ready(std::shared_ptr<CCameraTimerService> timers = nullptr) {
        SetKey("VirtualCamera", "Name0", "CCameraBoardZephSimulator:Kelomo");
        auto camera = std::make_unique<CCameraKelo>(CCameraKelo::kTransferBufferBytes, Environment(std::move(timers)));
        EXPECT_EQ(camera->InitializeCamera(0, nullptr), 1) << LastError(*camera);
        EXPECT_EQ(camera->RegisterCallback(&ReportLog::Callback, &m_reports), 1);
        EXPECT_TRUE(Initialise(*camera)) << LastError(*camera);
        return camera;
    }
    static int32_t State(CCameraKelo& camera) {
        auto state = static_cast<tagCAM_LIGHTPATH_SHUTTER_STATE>(-1);
        EXPECT_EQ(camera.GetLightPathShutterState(1, &state), 1) << LastError(camera);
        return state;
    }
};

TEST_F(KeloShutter, AChangeEndsWithTheHeadsReport) {
    auto camera = Ready();
    uint32_t before = 0, after = 0;
    ASSERT_EQ(camera->GetLightPathShutterCounter(1, &before), 1) << LastError(*camera);
    ASSERT_EQ(camera->SetLightPathShutterState(0, static_cast<tagCAM_LIGHTPATH_SHUTTER_STATE>(1)), 1)
        << LastError(*camera);
    EXPECT_EQ(camera->SetLightPathShutterState(0, static_cast<tagCAM_LIGHTPATH_SHUTTER_STATE>(2)), 0);
    EXPECT_EQ(Error(*camera), CAM_ERROR_NOT_ENABLED) << "busy while the shutter moves";
    Report report{};
    ASSERT_TRUE(m_reports.WaitFor(CAM_CB_LIGHTPATH_SHUTTER, 1, &report));
    EXPECT_EQ(report.error, CAM_ERROR_NONE);
    EXPECT_EQ(State(*camera), 1);
    ASSERT_EQ(camera->GetLightPathShutterCounter(1, &after), 1);
    EXPECT_EQ(after, before + 1);
    EXPECT_EQ(camera->SetLightPathShutterState(1, static_cast<tagCAM_LIGHTPATH_SHUTTER_STATE>(0)), 0)
        << "a change is never waited for";
    EXPECT_EQ(camera->SetLightPathShutterState(0, static_cast<tagCAM_LIGHTPATH_SHUTTER_STATE>(3)), 0);
    EXPECT_EQ(Error(*camera), static_cast<tagCAM_ERROR>(23));
}

TEST_F(KeloShutter, AChangeThatNeverReportsTimesOutAndAFreshRequestRecovers) {
    auto timers = std::make_shared<ManualTimers>();
    auto camera = Ready(timers);
    ASSERT_EQ(camera->SetLightPathShutterState(0, static_cast<tagCAM_LIGHTPATH_SHUTTER_STATE>(2)), 1)
        << LastError(*camera);
    // The time-out comes before the head (which takes 100 ms) reports.
    timers->FireAll();
    Report report{};
    ASSERT_TRUE(m_reports.WaitFor(CAM_CB_LIGHTPATH_SHUTTER, 1, &report));
    EXPECT_EQ(report.error, static_cast<tagCAM_ERROR>(23));
    EXPECT_EQ(Error(*camera), static_cast<tagCAM_ERROR>(23));
    EXPECT_EQ(State(*camera), 6);
    // The late report changes nothing, and the failed shutter is not stuck: a fresh request is taken.
    ASSERT_TRUE(m_reports.WaitFor(CAM_CB_LIGHTPATH_SHUTTER, 2));
    ASSERT_EQ(camera->SetLightPathShutterState(0, static_cast<tagCAM_LIGHTPATH_SHUTTER_STATE>(0)), 1)
        << LastError(*camera);
    ASSERT_TRUE(m_reports.WaitFor(CAM_CB_LIGHTPATH_SHUTTER, m_reports.Count(CAM_CB_LIGHTPATH_SHUTTER) + 1));
}

}  // namespace
