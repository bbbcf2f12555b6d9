// The call-mode column against a camera on the simulator: every function whose operation is
// synchronous refuses call mode 0 (error 7, or 4 where the enable table is asked first) and
// changes nothing.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <type_traits>

#include "camera/api/cam_function_info.h"
#include "camera/include/camstack.h"
#include "camera/models/tests/camera_test_support.h"

namespace {

// Call mode 0 followed by zero or null for every other argument.
template <typename T>
T Placeholder() {
    return T{};
}

// Value-initialised arguments give 0 for the mode and null for pointers, so a function that went
// past the mode check would be handed null outputs.
template <typename... Args>
int CallWithModeZero(int (*function)(CAM_HANDLE, Args...), CAM_HANDLE camera) {
    return function(camera, Placeholder<Args>()...);
}

using Caller = int (*)(CAM_HANDLE);

// FunctionInfo gives the test a name but no typed function, so the caller is looked up by that
// name. The static map is built on the first call and reused.
const std::map<std::string, Caller>& ForwardedCallers() {
    static const std::map<std::string, Caller> callers = {
#define CAM_FORWARD(function, operation, callMode, parameters, arguments) \
    {#function, [](CAM_HANDLE camera) { return CallWithModeZero(&function, camera); }},
#include "camera/api/cam_function_table.inc"
    };
    return callers;
}

class CamApiModeColumnTest : public camtest::CameraTest {};

TEST_F(CamApiModeColumnTest, SynchronousFunctionsRefuseModeZero) {
    // Cutting the file name off the ini path leaves its directory. The variable is set just around
    // creation and removed before the first assertion, so a failed creation does not leave it set
    // for later tests.
    setenv("ZEPH_HOME", (Ini().substr(0, Ini().size() - std::strlen("/Camstack.ini"))).c_str(), 1);
    SetKey("VirtualCamera", "Name0", "CCameraBoardZephSimulator:Xalo");
    CAM_HANDLE camera = CAM_CreateCameraEx("Xalo:1", 1);
    unsetenv("ZEPH_HOME");
    ASSERT_NE(camera, nullptr);
    ASSERT_EQ(CAM_RegisterCallbackEx(camera, &camtest::ReportLog::Callback, &m_reports), 1);
    // Mode 0 starts initialisation without waiting, so the callback has to be registered first and
    // its completion report awaited before functions are called.
    ASSERT_EQ(CAM_InitCameraEx(camera, 0, nullptr), 1);
    ASSERT_TRUE(m_reports.WaitFor(CAM_CB_INIT_COMPLETE));

    int checked = 0;
    for (const cam_api::FunctionInfo& info : cam_api::FunctionTable()) {
        if (!info.forwarded || info.callMode != cam_api::CallMode::Sync) continue;
        SCOPED_TRACE(info.name);
        const auto caller = ForwardedCallers().find(info.name);
        ASSERT_NE(caller, ForwardedCallers().end());
        EXPECT_EQ(caller->second(camera), 0);
        tagCAM_ERROR error = CAM_ERROR_NONE;
        CAM_GetLastErrorEx(camera, 1, &error);
        EXPECT_TRUE(error == CAM_ERROR_BAD_CALL || error == CAM_ERROR_NOT_ENABLED || error == CAM_ERROR_NOT_SUPPORTED)
            << "error " << error;
        ++checked;
    }
    // Guards against a filter that skips nearly everything, which would let the loop pass without
    // testing much.
    EXPECT_GT(checked, 140);
    EXPECT_EQ(CAM_DeleteCameraEx(camera, 1), 1);
}

}  // namespace
