#pragma once
// The state the C interface keeps for the process: the one camera object, the module error pair
// that exists without a camera, and the factory that builds camera objects. Creation, deletion
// and enumeration run one at a time; every other call holds the handle guard shared while it is
// inside the camera, so a camera is never destroyed under a running call.
#include <cstdint>
#include <memory>
#include <mutex>
#include <shared_mutex>

#include "board/boards/virtual_camera.h"
#include "camera/api/cam_api_seam.h"
#include "camera/core/cam_error.h"
#include "camera/core/camera_core.h"

namespace cam_api {

// Room for every version text: nine characters from the head, up to 23 for the library version,
// the board's texts within kBoardVersionTextSize.
inline constexpr size_t kVersionTextRoom = kBoardVersionTextSize + 64;

class CameraModule {
public:
    static CameraModule& Instance();

    void SetError(tagCAM_ERROR error, tagCAM_ERROR detail = CAM_DETAIL_NONE);
    void GetError(tagCAM_ERROR* error, tagCAM_ERROR* detail) const;

    // Runs call(camera) when handle is the current camera, holding the handle guard shared;
    // otherwise stores (7, 1000) in the module pair and answers 0.
    template <typename Call>
    int WithCamera(void* handle, Call&& call) {
        std::shared_lock lock(m_handleGuard);
        if (handle == nullptr || handle != static_cast<void*>(m_camera.get())) {
            lock.unlock();
            SetError(CAM_ERROR_BAD_CALL);
            return 0;
        }
        return call(*m_camera);
    }

    bool IsCurrent(void* handle) const;
    void* Current() const;

    // Creation, deletion and enumeration hold this for their whole run.
    std::mutex& Lifecycle() { return m_lifecycle; }

    std::unique_ptr<CCameraCore> Build(CameraModelKind model, uint32_t transferBufferBytes);
    void SetFactory(CameraFactory factory);

    // Makes camera the current one (there must be none).
    void Adopt(std::unique_ptr<CCameraCore> camera);
    // Takes the current camera out, once no call is inside it; null when calls stay inside it
    // longer than the bound.
    std::unique_ptr<CCameraCore> Release();

private:
    CameraModule() = default;

    mutable std::mutex m_errorGuard;
    tagCAM_ERROR m_error = CAM_ERROR_NONE;
    tagCAM_ERROR m_detail = CAM_ERROR_NONE;

    std::mutex m_lifecycle;
    mutable std::shared_timed_mutex m_handleGuard;
    std::unique_ptr<CCameraCore> m_camera;

    std::mutex m_factoryGuard;
    CameraFactory m_factory;
};

}  // namespace cam_api
