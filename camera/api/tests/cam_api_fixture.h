/*
 * Swaps the library's camera factory for one that builds fakes over the boards map, so tests drive
 * the exported C functions without hardware. SetUp installs the factory and clears the module
 * error. Create goes through the export, and last keeps a non-owning pointer. TearDown deletes the
 * remaining camera, then removes the factory and checks the live count.
 */
#pragma once
// A fixture that builds fake cameras for the C interface and leaves no camera behind.
#include <gtest/gtest.h>

#include <map>

#include "camera/api/cam_api_seam.h"
#include "camera/api/tests/fake_camera.h"
#include "camera/include/camstack.h"

namespace cam_api_test {

class CamApiTest : public ::testing::Test {
protected:
    void SetUp() override {
        boards = {{0, FakeBoard{}}};
        cam_api::SetCameraFactory([this](CameraModelKind kind, uint32_t bytes) -> std::unique_ptr<CCameraCore> {
            ++built;
            if (failBuild) return nullptr;
            auto camera = std::make_unique<FakeCamera>(kind, bytes, boards);
            last = camera.get();
            return camera;
        });
        ASSERT_EQ(CAM_IsCameraObjectValidEx(nullptr), 0);
        CAM_SetLastErrorEx(nullptr, 1, CAM_ERROR_NONE, nullptr);
    }
    void TearDown() override {
        CAM_DeleteCameraEx(reinterpret_cast<CAM_HANDLE>(-1), 1);
        cam_api::SetCameraFactory({});
        EXPECT_EQ(FakeCamera::LiveCount().load(), 0) << "a camera object was left behind";
    }

    FakeCamera* Create(const char* name = "Vorn:1") {
        CAM_HANDLE handle = CAM_CreateCameraEx(name, 1);
        // The handle is a void pointer to the CCameraCore base, so it returns to that type before
        // the downcast; a direct cast would skip any base offset.
        return static_cast<FakeCamera*>(static_cast<CCameraCore*>(handle));
    }

    static tagCAM_ERROR ModuleError(tagCAM_ERROR* detail = nullptr) {
        tagCAM_ERROR error = CAM_ERROR_NONE, d = CAM_ERROR_NONE;
        CAM_EST_GetDetailErrorEx(nullptr, 1, &error, &d);
        if (detail != nullptr) *detail = d;
        return error;
    }

    std::map<int32_t, FakeBoard> boards;
    bool failBuild = false;
    int built = 0;
    FakeCamera* last = nullptr;
};

}  // namespace cam_api_test
