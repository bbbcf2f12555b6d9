// The camera object of the process: create, delete, enumerate, validity, and the error pair that
// exists without a camera.
#include <cstdio>
#include <cstring>
#include <string_view>

#include "camera/api/cam_module.h"
#include "camera/api/camera_name.h"
#include "camera/include/camstack.h"

using cam_api::CameraModule;

namespace {

constexpr tagCAM_ERROR kDetailNoObject = static_cast<tagCAM_ERROR>(1001);
constexpr int32_t kEnumBoards = 5;
constexpr char kBoardModeMarker[] = "__BOARD__";

// The camera's own error pair, read after its initialisation.
void ReadPair(CCameraCore& camera, tagCAM_ERROR* error, tagCAM_ERROR* detail) {
    *error = CAM_ERROR_NONE;
    *detail = CAM_DETAIL_NONE;
    camera.GetDetailError(1, error, detail);
}

bool StartsWithBoardMarker(const char* text, int size) {
    const int length = static_cast<int>(sizeof(kBoardModeMarker)) - 1;
    return size >= length && std::strncmp(text, kBoardModeMarker, length) == 0;
}

// One board probed by the enumeration: the model prefix to list it under, or null when the
// board is not listed.
struct ProbeResult {
    const char* prefix = nullptr;
};

ProbeResult ProbeBoard(CameraModule& module, int32_t boardNumber, bool boardMode) {
    ProbeResult result;
    const cam_api::CameraModel& model = cam_api::ProbeModel();
    std::unique_ptr<CCameraCore> probe = module.Build(model.kind, model.transferBufferBytes);
    if (!probe) {
        module.SetError(CAM_ERROR_NO_MEMORY, kDetailNoObject);
        return result;
    }
    probe->InitializeCamera(boardNumber - 1, nullptr);
    tagCAM_ERROR error, detail;
    ReadPair(*probe, &error, &detail);
    if (error == CAM_ERROR_NONE || (boardMode && error == CAM_WARNING_LUT_FILE_MISSING)) {
        module.SetError(CAM_ERROR_NONE);
    } else if (error < CAM_WARNING_LUT_FILE_MISSING) {
        module.SetError(error, detail);
        return result;  // the probe is destroyed on return
    }

    tagCAM_CONNECT_STATUS status = CAM_NOT_CONNECTED;
    char headId[cam_api::kVersionTextRoom] = {};
    if (!probe->GetCameraConnectionStatus(1, &status) ||
        !probe->GetVersion(1, static_cast<tagCAM_DEVICE_ID>(6), headId)) {
        ReadPair(*probe, &error, &detail);
        module.SetError(error, detail);
        probe->DeleteCamera(1);
        return result;  // a probe is always destroyed, whether or not its deletion succeeded
    }
    headId[sizeof(headId) - 1] = '\0';
    if (!probe->DeleteCamera(1)) return result;
    if (!boardMode && status != CAM_CONNECTED) return result;

    result.prefix = cam_api::PrefixOfHeadId(std::string_view(headId, std::strlen(headId)));
    // A board without a known head is listed only when boards are asked for; the family base
    // model drives any board.
    if (result.prefix == nullptr && boardMode) result.prefix = cam_api::ProbeModel().prefix;
    return result;
}

}  // namespace

CAMAPI CAM_HANDLE CAM_CreateCameraEx(const char* name, int flag) {
    CameraModule& module = CameraModule::Instance();
    std::lock_guard lifecycle(module.Lifecycle());
    if (flag == 0) {
        module.SetError(CAM_ERROR_BAD_CALL);
        return nullptr;
    }
    const cam_api::ParsedCameraName parsed = cam_api::ParseCameraName(name);
    if (parsed.model == nullptr || parsed.boardIndex < 0) {
        module.SetError(CAM_ERROR_UNKNOWN_MODEL);
        return nullptr;
    }
    if (module.Current() != nullptr) {
        module.SetError(CAM_ERROR_CAMERA_EXISTS);
        return nullptr;
    }
    std::unique_ptr<CCameraCore> camera = module.Build(parsed.model->kind, parsed.model->transferBufferBytes);
    if (!camera) {
        module.SetError(CAM_ERROR_NO_MEMORY, kDetailNoObject);
        return nullptr;
    }
    CCameraCore* handle = camera.get();
    module.Adopt(std::move(camera));

    handle->InitializeCamera(parsed.boardIndex, nullptr);
    tagCAM_ERROR error, detail;
    ReadPair(*handle, &error, &detail);
    if (error == CAM_ERROR_NONE) {
        module.SetError(CAM_ERROR_NONE);
    } else if (error < CAM_WARNING_LUT_FILE_MISSING) {
        module.SetError(error, detail);
        module.Release();  // no call can hold the new camera yet
        return nullptr;
    }
    return handle;
}

CAMAPI int CAM_DeleteCameraEx(CAM_HANDLE camera, int mode) {
    CameraModule& module = CameraModule::Instance();
    std::lock_guard lifecycle(module.Lifecycle());
    void* current = module.Current();
    if (camera == reinterpret_cast<CAM_HANDLE>(-1)) {
        if (current == nullptr) return 0;
        camera = current;
    }
    if (!module.WithCamera(camera, [mode](CCameraCore& c) { return c.DeleteCamera(mode); })) return 0;
    std::unique_ptr<CCameraCore> released = module.Release();
    if (!released) {
        // Another thread stays inside the camera: keep it rather than destroy it under that call.
        module.SetError(CAM_ERROR_BOARD);
        return 0;
    }
    released.reset();
    return 1;
}

CAMAPI int CAM_EnumCameraEx(int mode, char** names, int count, int size) {
    CameraModule& module = CameraModule::Instance();
    std::lock_guard lifecycle(module.Lifecycle());
    if (mode == 0) {
        module.SetError(CAM_ERROR_BAD_CALL);
        return 0;
    }
    if (module.Current() != nullptr) {
        module.SetError(CAM_ERROR_NOT_ENABLED);
        return 0;
    }
    if (count < 2 || count > 10 || size < 7 || size > 33 || names == nullptr) {
        module.SetError(CAM_ERROR_ENUM_RANGE);
        return 0;
    }
    for (int i = 0; i < count; ++i) {
        if (names[i] == nullptr) {
            module.SetError(CAM_ERROR_ENUM_RANGE);
            return 0;
        }
    }

    const bool boardMode = StartsWithBoardMarker(names[0], size);
    int slot = 0;
    for (int32_t board = 1; board <= count && board <= kEnumBoards; ++board) {
        const ProbeResult probe = ProbeBoard(module, board, boardMode);
        if (probe.prefix == nullptr) continue;
        char name[64];
        const int length = std::snprintf(name, sizeof(name), "%s%d", probe.prefix, board);
        if (length < 0 || length >= size) continue;  // never list a cut name
        std::memcpy(names[slot], name, static_cast<size_t>(length) + 1);
        ++slot;
        if (slot < count) names[slot][0] = '\0';
    }
    // A first buffer that carried the board marker and received no name must not keep it.
    if (slot == 0) names[0][0] = '\0';
    return slot > 0 ? 1 : 0;
}

CAMAPI int CAM_IsCameraObjectValidEx(CAM_HANDLE camera) { return CameraModule::Instance().IsCurrent(camera) ? 1 : 0; }

CAMAPI int CAM_SetLastErrorEx(CAM_HANDLE camera, int mode, tagCAM_ERROR error, void* reserved) {
    CameraModule& module = CameraModule::Instance();
    if (camera == nullptr) {
        module.SetError(error);
        return 1;
    }
    return module.WithCamera(camera, [&](CCameraCore& c) { return c.SetLastError(mode, error, reserved); });
}

CAMAPI int CAM_GetLastErrorEx(CAM_HANDLE camera, int mode, tagCAM_ERROR* error) {
    CameraModule& module = CameraModule::Instance();
    tagCAM_ERROR value = CAM_ERROR_NONE;
    int result = 1;
    if (camera == nullptr) {
        module.GetError(&value, nullptr);
    } else {
        result = module.WithCamera(camera, [&](CCameraCore& c) {
            tagCAM_ERROR detail;
            module.GetError(&value, &detail);
            const int answer = c.GetLastError(mode, &value);
            module.SetError(value, detail);
            return answer;
        });
        if (result == 0 && !module.IsCurrent(camera)) module.GetError(&value, nullptr);
    }
    if (error != nullptr) *error = value;
    return result;
}

// Not among the original functions: the capacity in bytes of the buffers the caller hands to the
// following live starts and continues (kind 0) or still captures (kind 1), so that a frame that
// does not fit is refused instead of written past the buffer's end; 0 leaves it unchecked.
CAMAPI int CAM_SetDestinationCapacityEx(CAM_HANDLE camera, int kind, uint32_t bytes) {
    return CameraModule::Instance().WithCamera(camera,
                                               [&](CCameraCore& c) { return c.SetDestinationCapacity(kind, bytes); });
}

CAMAPI int CAM_EST_GetDetailErrorEx(CAM_HANDLE camera, int mode, tagCAM_ERROR* error, tagCAM_ERROR* detail) {
    CameraModule& module = CameraModule::Instance();
    tagCAM_ERROR value = CAM_ERROR_NONE, valueDetail = CAM_DETAIL_NONE;
    int result = 1;
    if (camera == nullptr) {
        module.GetError(&value, &valueDetail);
    } else {
        result = module.WithCamera(camera, [&](CCameraCore& c) {
            module.GetError(&value, &valueDetail);
            const int answer = c.GetDetailError(mode, &value, &valueDetail);
            module.SetError(value, valueDetail);
            return answer;
        });
        if (result == 0 && !module.IsCurrent(camera)) module.GetError(&value, &valueDetail);
    }
    if (error != nullptr) *error = value;
    if (detail != nullptr) *detail = valueDetail;
    return result;
}
