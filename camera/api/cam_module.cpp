/*
 * Owns the process's one camera through an atomic pointer and lets a thread take it away only when
 * no call is inside it. Calls note the camera in their thread's slot, and the slots hang on a list
 * that only grows, so it can be walked without a lock. Release empties the pointer first and scans
 * the slots second, the reverse of WithCamera, which marks first and then looks at the pointer
 * again. The error pair and the factory each have their own mutex.
 */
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

CameraModule::~CameraModule() { delete m_current.exchange(nullptr); }

int CameraModule::Refuse() {
    SetError(CAM_ERROR_BAD_CALL);
    return 0;
}

// The slot is written before m_releasing is read, while Release sets m_releasing before it reads
// the slots, so at least one side sees the other. Taking the mutex keeps the wake-up from falling
// between the waiter's check and its sleep.
void CameraModule::Leave(CameraUseSlot& slot, CCameraCore* outer) {
    slot.inside.store(outer);
    if (m_releasing.load()) {
        std::lock_guard lock(m_releaseGuard);
        m_left.notify_all();
    }
}

bool CameraModule::InUse(const CCameraCore* camera) const {
    for (const CameraUseSlot* slot = m_slots.load(); slot != nullptr; slot = slot->next) {
        if (slot->inside.load() == camera) return true;
    }
    return false;
}

CameraUseSlot& CameraModule::TakeSlot() {
    for (CameraUseSlot* slot = m_slots.load(); slot != nullptr; slot = slot->next) {
        // A failed exchange writes true into this variable, so it must start as false for each
        // slot.
        bool free = false;
        if (slot->taken.compare_exchange_strong(free, true)) return *slot;
    }
    auto* slot = new CameraUseSlot;  // kept for the process: a deletion may be reading the list
    slot->taken.store(true);
    CameraUseSlot* head = m_slots.load();
    do {
        // A failed exchange reloads head, so next has to be set again before each try.
        slot->next = head;
    } while (!m_slots.compare_exchange_weak(head, slot));
    return *slot;
}

CameraUseSlot& CameraModule::ThreadSlot() {
    // The thread's slot goes back to the free ones as the thread ends; it notes no camera then,
    // as every call leaves its mark behind when it returns.
    struct Lease {
        CameraUseSlot& slot;
        ~Lease() { slot.taken.store(false); }
    };
    thread_local Lease lease{TakeSlot()};
    return lease.slot;
}

bool CameraModule::IsCurrent(void* handle) const {
    return handle != nullptr && handle == static_cast<void*>(m_current.load());
}

void* CameraModule::Current() const { return m_current.load(); }

std::unique_ptr<CCameraCore> CameraModule::Build(CameraModelKind model, uint32_t transferBufferBytes) {
    CameraFactory factory;
    {
        // Only the copy is made under the lock; the build runs outside it and does not hold up
        // SetFactory.
        std::lock_guard lock(m_factoryGuard);
        factory = m_factory;
    }
    return factory ? factory(model, transferBufferBytes) : CreateCameraObject(model, transferBufferBytes);
}

void CameraModule::SetFactory(CameraFactory factory) {
    std::lock_guard lock(m_factoryGuard);
    m_factory = std::move(factory);
}

void CameraModule::Adopt(std::unique_ptr<CCameraCore> camera) { m_current.store(camera.release()); }

std::unique_ptr<CCameraCore> CameraModule::Release() {
    CCameraCore* const camera = m_current.exchange(nullptr);
    if (camera == nullptr) return nullptr;
    std::unique_lock lock(m_releaseGuard);
    m_releasing.store(true);
    const bool left = m_left.wait_for(lock, kReleaseBound, [&] { return !InUse(camera); });
    m_releasing.store(false);
    if (!left) {
        // The bound has passed with a call still inside, so the pointer goes back and the module
        // keeps ownership.
        m_current.store(camera);
        return nullptr;
    }
    return std::unique_ptr<CCameraCore>(camera);
}

void SetCameraFactory(CameraFactory factory) { CameraModule::Instance().SetFactory(std::move(factory)); }

}  // namespace cam_api
