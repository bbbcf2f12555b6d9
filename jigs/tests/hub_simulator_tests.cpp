// The whole chain as the wizard drives it: the entry library on a simulated camera of each
// family, four frames captured by the camera library from the board simulator.
//
// The simulator draws pictures, not dark frames, so these runs end in the jigs' refusal of a
// lit frame; what they show is the chain itself: dispatch, the callback swap, four captures,
// the camera's settings and callback restored, and a camera list left alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "camera/include/camstack.h"
#include "jigs/include/jig_exports.h"
#include "platform/tests/support/test_env.h"

namespace {

struct AppReports {
    std::mutex mutex;
    std::condition_variable changed;
    bool initDone = false;
};

void appCallback(void*, tagCAM_CALLBACK_ID id, uint32_t, intptr_t, tagCAM_ERROR, void* user) {
    auto* r = static_cast<AppReports*>(user);
    std::lock_guard lock(r->mutex);
    if (id == CAM_CB_INIT_COMPLETE) r->initDone = true;
    r->changed.notify_all();
}

std::vector<std::pair<int32_t, std::string>> progressSeen;
int recordProgress(int32_t user, int32_t percent, const char* text) {
    EXPECT_EQ(user, 9);
    progressSeen.emplace_back(percent, text);
    return 0;
}

struct Settings {
    tagCAM_SIA_CCD_IMAGE_TYPE ccdType{};
    int32_t width = 0, height = 0, iso = 0, isoGain = 0, option = 0;
    tagCAM_EXP_MODE mode{};
    tagCAM_SIA_PRECAPTUREMODE preCapture{};
    tagCAM_IP_ORIENTATION orientation{};
    std::vector<uint16_t> defectBlock = std::vector<uint16_t>(16);

    static Settings of(CAM_HANDLE camera) {
        Settings s;
        CAM_SIA_GetCCDImageTypeEx(camera, 1, &s.ccdType);
        CAM_SIA_GetImageSizeEx(camera, 1, &s.width, &s.height);
        CAM_EXP_GetIsoEx(camera, 1, &s.iso);
        CAM_EXP_GetIsoGainEx(camera, 1, &s.isoGain);
        CAM_EXP_GetModeEx(camera, 1, &s.mode);
        CAM_SIA_GetPreCaptureModeEx(camera, 1, &s.preCapture);
        CAM_IP_GetOrientationEx(camera, 1, &s.orientation, &s.option);
        CAM_EST_GetEepromDataEx(camera, 1, 8192, 16, s.defectBlock.data());
        return s;
    }
    void expectEqual(const Settings& o) const {
        EXPECT_EQ(ccdType, o.ccdType);
        EXPECT_EQ(width, o.width);
        EXPECT_EQ(height, o.height);
        EXPECT_EQ(iso, o.iso);
        EXPECT_EQ(isoGain, o.isoGain);
        EXPECT_EQ(mode, o.mode);
        EXPECT_EQ(preCapture, o.preCapture);
        EXPECT_EQ(orientation, o.orientation);
        EXPECT_EQ(defectBlock, o.defectBlock);
    }
};

class HubOnSimulator : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        previous_ = std::filesystem::current_path();
        folder_ = testenv::makeTempFolder("hub");
        std::filesystem::current_path(folder_);
        std::filesystem::create_directory("tmp");
        std::filesystem::create_directory("JIGLIB");
        std::ofstream ini(folder_ + "/Camstack.ini");
        // A sensor temperature inside both families' windows: no wait.
        ini << "[VirtualCamera]\nEnumMode=2\nName0=CCameraBoardZephSimulator:" << GetParam() << "\n"
            << "[Simulator]\nCCDTemperature=22\n";
        ini.close();
        std::ofstream colour("Jig_VornCalibPixelCheck.ini");
        colour << "[Dark Parameter]\nBrightccd_cntAddress =8192\nDefectDataStart=8200\n";
        colour.close();
        setenv("ZEPH_HOME", folder_.c_str(), 1);
        progressSeen.clear();
    }
    void TearDown() override {
        if (camera_) CAM_DeleteCameraEx(camera_, 1);
        unsetenv("ZEPH_HOME");
        std::filesystem::current_path(previous_);
    }

    void open() {
        camera_ = CAM_CreateCameraEx((std::string(GetParam()) + ":1").c_str(), 1);
        ASSERT_NE(camera_, nullptr);
        ASSERT_EQ(CAM_RegisterCallbackEx(camera_, &appCallback, &reports_), 1);
        ASSERT_EQ(CAM_InitCameraEx(camera_, 0, nullptr), 1);
        std::unique_lock lock(reports_.mutex);
        ASSERT_TRUE(reports_.changed.wait_for(lock, std::chrono::seconds(15), [&] { return reports_.initDone; }));
    }

    void expectApplicationCallback() {
        CAM_CALLBACK_FUNC f = nullptr;
        void* user = nullptr;
        ASSERT_EQ(CAM_GetRegisteredCallbackEx(camera_, &f, &user), 1);
        EXPECT_EQ(f, &appCallback);
        EXPECT_EQ(user, &reports_);
    }

    std::filesystem::path previous_;
    std::string folder_;
    CAM_HANDLE camera_ = nullptr;
    AppReports reports_;
};

TEST_P(HubOnSimulator, DefectRunCapturesFourFramesRefusesALitSensorAndPutsTheCameraBack) {
    ASSERT_NO_FATAL_FAILURE(open());
    const Settings before = Settings::of(camera_);
    EXPECT_EQ(CAM_DetectAndSetPixelDefects(camera_, &recordProgress, 9), 0);
    const std::vector<std::pair<int32_t, std::string>> captured{
        {5, "Start Defect Setting"}, {20, "Get Black Data"}, {35, "Get Black Data"}, {50, "Get Black Data"},
        {65, "Get Black Data"}};
    ASSERT_GE(progressSeen.size(), captured.size() + 2);
    EXPECT_EQ(progressSeen.front(), (std::pair<int32_t, std::string>{0, "Start Defect Setting"}));
    EXPECT_TRUE(std::search(progressSeen.begin(), progressSeen.end(), captured.begin(), captured.end()) !=
                progressSeen.end());
    EXPECT_EQ(progressSeen.back(), (std::pair<int32_t, std::string>{100, "Complete"}));
    Settings::of(camera_).expectEqual(before);
    expectApplicationCallback();
    EXPECT_FALSE(std::filesystem::exists("Jig_Tmp.ini"));
}

TEST_P(HubOnSimulator, ShadingCheckSeesTheSimulatorsPictureAsLight) {
    ASSERT_NO_FATAL_FAILURE(open());
    const Settings before = Settings::of(camera_);
    EXPECT_EQ(CAM_CheckShadingCamera(camera_), 0);
    Settings::of(camera_).expectEqual(before);
    expectApplicationCallback();
}

INSTANTIATE_TEST_SUITE_P(Families, HubOnSimulator, ::testing::Values("Kelomo", "Vorn", "Xalo"));

// The third colour model has no jig: nothing is called, nothing is reported.
class HubWithoutJig : public HubOnSimulator {};

TEST_P(HubWithoutJig, LeavesTheCameraAlone) {
    ASSERT_NO_FATAL_FAILURE(open());
    int32_t type = -1;
    ASSERT_EQ(CAM_EST_GetInternalParameterEx(camera_, 1, 2, &type), 1);
    ASSERT_EQ(type, 3);
    const Settings before = Settings::of(camera_);
    EXPECT_EQ(CAM_DetectAndSetPixelDefects(camera_, &recordProgress, 9), 0);
    EXPECT_EQ(CAM_CheckShadingCamera(camera_), 0);
    EXPECT_TRUE(progressSeen.empty());
    Settings::of(camera_).expectEqual(before);
    expectApplicationCallback();
}

INSTANTIATE_TEST_SUITE_P(ThirdColourModel, HubWithoutJig, ::testing::Values("Trel"));

}  // namespace
