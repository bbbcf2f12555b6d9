#pragma once
// The state the C interface keeps for the process: the one camera object, the module error pair
// that exists without a camera, and the factory that builds camera objects. Creation, deletion
// and enumeration run one at a time; every other call marks the camera as in use while it is
// inside it, so a camera is never destroyed under a running call.
//
// The mark costs a call no write that another thread reads or writes on its own calls: each
// thread owns a slot of its own (a cache line) where it notes the camera it is inside. Deletion
// first takes the camera away, so that no new call finds it, then waits until no slot notes it.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>

#include "board/boards/virtual_camera.h"
#include "camera/api/cam_api_seam.h"
#include "camera/core/cam_error.h"
#include "camera/core/camera_core.h"

namespace cam_api {

// Room for every version text: nine characters from the head, up to 23 for the library version,
// the board's texts within kBoardVersionTextSize.
inline constexpr size_t kVersionTextRoom = kBoardVersionTextSize + 64;

// The buffer CAM_GetVersionEx's caller gives for a device's text, terminator included: nine
// characters from the head, six for the head id (device 6), 23 for this library's version
// (device 7), the board's texts (devices 8 and 10) within the board's text size.
constexpr size_t VersionTextSize(int32_t device) {
    switch (device) {
    case 6: return 7;
    case 7: return 24;
    case 8:
    case 10: return kBoardVersionTextSize;
    default: return 10;
    }
}

// One thread's note of the camera it is inside (null: none), alone on its cache line. Slots are
// kept for the process's life; a thread takes a free one at its first call and frees it as it ends.
struct alignas(64) CameraUseSlot {
    std::atomic<CCameraCore*> inside{nullptr};
    std::atomic<bool> taken{false};
    CameraUseSlot* next = nullptr;  // every slot ever made
};

class CameraModule {
public:
    static CameraModule& Instance();
    ~CameraModule();

    void SetError(tagCAM_ERROR error, tagCAM_ERROR detail = CAM_DETAIL_NONE);
    void GetError(tagCAM_ERROR* error, tagCAM_ERROR* detail) const;

    // Runs call(camera) when handle is the current camera, marked as in use by this thread for
    // the call; otherwise stores (7, 1000) in the module pair and answers 0.
    template <typename Call>
    int WithCamera(void* handle, Call&& call) {
        CameraUseSlot& slot = ThreadSlot();
        CCameraCore* const camera = m_current.load(std::memory_order_acquire);
        if (handle == nullptr || handle != static_cast<void*>(camera)) return Refuse();
        // A call made from inside another call on this thread (a report handler) keeps the outer
        // mark when it leaves.
        CCameraCore* const outer = slot.inside.load(std::memory_order_relaxed);
        slot.inside.store(camera);
        // The mark is made before the camera is looked at again: a deletion that took it away
        // meanwhile is seen here, or sees the mark.
        if (m_current.load() != camera) {
            Leave(slot, outer);
            return Refuse();
        }
        struct LeaveOnReturn {
            CameraModule& module;
            CameraUseSlot& slot;
            CCameraCore* outer;
            ~LeaveOnReturn() { module.Leave(slot, outer); }
        } leave{*this, slot, outer};
        return call(*camera);
    }

    bool IsCurrent(void* handle) const;
    void* Current() const;

    // Creation, deletion and enumeration hold this for their whole run.
    std::mutex& Lifecycle() { return m_lifecycle; }

    std::unique_ptr<CCameraCore> Build(CameraModelKind model, uint32_t transferBufferBytes);
    void SetFactory(CameraFactory factory);

    // Makes camera the current one (there must be none).
    void Adopt(std::unique_ptr<CCameraCore> camera);
    // Takes the current camera out, once no call is inside it; null, with the camera still
    // current, when calls stay inside it longer than the bound. New calls are refused meanwhile.
    std::unique_ptr<CCameraCore> Release();

private:
    CameraModule() = default;

    int Refuse();
    void Leave(CameraUseSlot& slot, CCameraCore* outer);
    bool InUse(const CCameraCore* camera) const;
    // This thread's slot, taken at its first call.
    CameraUseSlot& ThreadSlot();
    CameraUseSlot& TakeSlot();

    mutable std::mutex m_errorGuard;
    tagCAM_ERROR m_error = CAM_ERROR_NONE;
    tagCAM_ERROR m_detail = CAM_ERROR_NONE;

    std::mutex m_lifecycle;
    std::atomic<CCameraCore*> m_current{nullptr};  // owned
    std::atomic<CameraUseSlot*> m_slots{nullptr};
    // A deletion waiting for calls to leave the camera: the calls that leave then wake it.
    std::atomic<bool> m_releasing{false};
    std::mutex m_releaseGuard;
    std::condition_variable m_left;

    std::mutex m_factoryGuard;
    CameraFactory m_factory;
};

}  // namespace cam_api
