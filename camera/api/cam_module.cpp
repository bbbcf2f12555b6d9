#include "camera/api/cam_module.h"

#include <chrono>
#include <utility>

namespace cam_api {

namespace {
// How long deletion waits for calls still inside the camera.
constexpr auto kReleaseBound = std::chrono::seconds(10);
}  // namespace

CameraModule& CameraModule::Instance() {
    static CameraModule module;
    return module;
}

void CameraModule::SetError(tagCAM_ERROR error, tagCAM_ERROR detail) {
    std::lock_guard lock(m_errorGuard);
    m_error = error;
    m_detail = detail;
}

void CameraModule::GetError(tagCAM_ERROR* error, tagCAM_ERROR* detail) const {
    std::lock_guard lock(m_errorGuard);
    if (error != nullptr) *error = m_error;
    if (detail != nullptr) *detail = m_detail;
}

bool CameraModule::IsCurrent(void* handle) const {
    std::shared_lock lock(m_handleGuard);
    return handle != nullptr && handle == static_cast<void*>(m_camera.get());
}

void* CameraModule::Current() const {
    std::shared_lock lock(m_handleGuard);
    return m_camera.get();
}

std::unique_ptr<CCameraCore> CameraModule::Build(CameraModelKind model, uint32_t transferBufferBytes) {
    CameraFactory factory;
    {
        std::lock_guard lock(m_factoryGuard);
        factory = m_factory;
    }
    return factory ? factory(model, transferBufferBytes) : CreateCameraObject(model, transferBufferBytes);
}

void CameraModule::SetFactory(CameraFactory factory) {
    std::lock_guard lock(m_factoryGuard);
    m_factory = std::move(factory);
}

void CameraModule::Adopt(std::unique_ptr<CCameraCore> camera) {
    std::unique_lock lock(m_handleGuard);
    m_camera = std::move(camera);
}

std::unique_ptr<CCameraCore> CameraModule::Release() {
    std::unique_lock lock(m_handleGuard, std::defer_lock);
    if (!lock.try_lock_for(kReleaseBound)) return nullptr;
    return std::move(m_camera);
}

void SetCameraFactory(CameraFactory factory) { CameraModule::Instance().SetFactory(std::move(factory)); }

}  // namespace cam_api
