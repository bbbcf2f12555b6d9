// The CAM_ functions that reach one operation of the current camera. The plain forwarders are
// made from the rows of cam_function_table.inc; the few whose arguments differ from their
// operation's are written out below.
#include <cstring>

#include "camera/api/cam_function_info.h"
#include "camera/api/cam_module.h"
#include "camera/include/camstack.h"

using cam_api::CameraModule;

#define CAM_PARAMETERS(...) __VA_ARGS__
#define CAM_FORWARD(function, operation, callMode, parameters, arguments)                   \
    CAMAPI int function(CAM_HANDLE camera, CAM_PARAMETERS parameters) {                     \
        return CameraModule::Instance().WithCamera(                                         \
            camera, [&](CCameraCore& c) { return c.operation arguments; });                 \
    }
#include "camera/api/cam_function_table.inc"

namespace {

// Stores a failure of this interface in the camera's own pair, where the caller reads it.
int FailInCamera(CCameraCore& camera, tagCAM_ERROR error) {
    camera.SetLastError(1, error, nullptr);
    return 0;
}

constexpr uint32_t kSerialNumberBytes = 8;

// The version text into a buffer of `size` bytes: error 3 when it does not fit, an empty text
// (nothing read without a board object) written as an empty text.
int CopyVersionText(CCameraCore& camera, int mode, tagCAM_DEVICE_ID device, char* text, size_t size) {
    char version[cam_api::kVersionTextRoom] = {};
    if (!camera.GetVersion(mode, device, version)) return 0;
    if (text == nullptr) return FailInCamera(camera, CAM_ERROR_BAD_CALL);
    const size_t length = strnlen(version, sizeof(version) - 1);
    if (length + 1 > size) return FailInCamera(camera, CAM_ERROR_INTERNAL);
    std::memcpy(text, version, length);
    text[length] = '\0';
    return 1;
}

}  // namespace

CAMAPI int CAM_GetImageInformation(CAM_HANDLE camera, int mode, CAM_IMAGE_INFO* record) {
    if (mode == 0 || record == nullptr) return 0;
    return CameraModule::Instance().WithCamera(camera, [&](CCameraCore& c) { return c.GetImageInformation(record); });
}

CAMAPI int CAM_SIA_GetImageInformation(CAM_HANDLE camera, int mode, int32_t values[8]) {
    if (mode == 0 || values == nullptr) return 0;
    return CameraModule::Instance().WithCamera(camera, [&](CCameraCore& c) {
        CAM_IMAGE_INFO record{};
        if (!c.GetImageInformation(&record)) return 0;
        return ImageInformationPublicView(record, values);
    });
}

CAMAPI int CAM_FCS_GetIndicatorValueEx(CAM_HANDLE camera, int mode, int32_t* value, int32_t* maximum) {
    return CameraModule::Instance().WithCamera(camera, [&](CCameraCore& c) {
        int32_t rawValue = 0, rawMaximum = 0;
        return c.GetFCSIndicatorValue(mode, value, maximum, &rawValue, &rawMaximum);
    });
}

CAMAPI int CAM_FCS_GetRealIndicatorValueEx(CAM_HANDLE camera, int mode, int32_t* rawValue, int32_t* rawMaximum) {
    return CameraModule::Instance().WithCamera(camera, [&](CCameraCore& c) {
        int32_t value = 0, maximum = 0;
        return c.GetFCSIndicatorValue(mode, &value, &maximum, rawValue, rawMaximum);
    });
}

// The caller's buffer holds the device's text as the interface defines it: nine characters from
// the head, six for the head id (device 6), up to 23 for this library's version (device 7), the
// board's texts (devices 8 and 10) within the board's text size.
CAMAPI int CAM_GetVersionEx(CAM_HANDLE camera, int mode, tagCAM_DEVICE_ID device, char* text) {
    return CameraModule::Instance().WithCamera(camera, [&](CCameraCore& c) {
        return CopyVersionText(c, mode, device, text, cam_api::VersionTextSize(device));
    });
}

CAMAPI int CAM_GetVersionSizedEx(CAM_HANDLE camera, int mode, tagCAM_DEVICE_ID device, char* text, uint32_t size) {
    return CameraModule::Instance().WithCamera(
        camera, [&](CCameraCore& c) { return CopyVersionText(c, mode, device, text, size); });
}

// The caller's buffer holds 8 bytes.
CAMAPI int CAM_GetSerialNumberEx(CAM_HANDLE camera, int mode, tagCAM_DEVICE_ID device, char* text) {
    return CameraModule::Instance().WithCamera(camera,
                                               [&](CCameraCore& c) { return c.GetSerialNumber(mode, device, text); });
}

CAMAPI int CAM_GetSerialNumberSizedEx(CAM_HANDLE camera, int mode, tagCAM_DEVICE_ID device, char* text,
                                      uint32_t size) {
    return CameraModule::Instance().WithCamera(camera, [&](CCameraCore& c) {
        if (text == nullptr || size < kSerialNumberBytes) return FailInCamera(c, CAM_ERROR_INTERNAL);
        return c.GetSerialNumber(mode, device, text);
    });
}

// The service functions whose second argument is not passed on.
CAMAPI int CAM_EST_SetCameraEx(CAM_HANDLE camera, int, uint32_t parameter, uint16_t* words, int32_t bytes) {
    return CameraModule::Instance().WithCamera(camera,
                                               [&](CCameraCore& c) { return c.SetCameraParam(parameter, words, bytes); });
}

CAMAPI int CAM_EST_GetCameraEx(CAM_HANDLE camera, int, uint32_t parameter, uint16_t* words, int32_t* bytes) {
    return CameraModule::Instance().WithCamera(camera,
                                               [&](CCameraCore& c) { return c.GetCameraParam(parameter, words, bytes); });
}

CAMAPI int CAM_EST_GetInternalParameterEx(CAM_HANDLE camera, int, int32_t parameter, int32_t* value) {
    return CameraModule::Instance().WithCamera(camera, [&](CCameraCore& c) { return c.GetInternalParam(parameter, value); });
}

CAMAPI int CAM_LNK_Open(CAM_HANDLE camera, int mode, void*) {
    return CameraModule::Instance().WithCamera(camera, [&](CCameraCore& c) { return c.LnkUartOpen(mode); });
}

namespace cam_api {

namespace {
constexpr CallMode CAM_CALL_SYNC = CallMode::Sync;
constexpr CallMode CAM_CALL_ASYNC = CallMode::Async;
constexpr CallMode CAM_CALL_EITHER = CallMode::Either;
constexpr CallMode CAM_CALL_BY_PART = CallMode::ByPart;
constexpr CallMode CAM_CALL_NONE = CallMode::None;
constexpr CallMode CAM_CALL_CHECKED_HERE = CallMode::CheckedHere;
constexpr CallMode CAM_CALL_FLAG = CallMode::Flag;

constexpr FunctionInfo kFunctions[] = {
#define CAM_FORWARD(function, operation, callMode, parameters, arguments) {#function, #operation, callMode, true},
#define CAM_SPECIAL(function, operation, callMode) {#function, #operation, callMode, false},
#include "camera/api/cam_function_table.inc"
};
}  // namespace

std::span<const FunctionInfo> FunctionTable() { return kFunctions; }

}  // namespace cam_api
