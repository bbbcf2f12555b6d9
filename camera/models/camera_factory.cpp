/*
 * Turns a model kind into a newly allocated camera, passing the transfer buffer size through to
 * it; the caller owns the result.
 */
#include "camera/core/camera_factory.h"

#include <new>

#include "camera/models/camera_kelo.h"
#include "camera/models/camera_trel.h"
#include "camera/models/camera_vorn.h"
#include "camera/models/camera_xalo.h"

// Every model by its kind.
std::unique_ptr<CCameraCore> CreateCameraObject(CameraModelKind model, uint32_t transferBufferBytes) {
    switch (model) {
    case CameraModelKind::Vorn: return std::unique_ptr<CCameraCore>(new (std::nothrow) CCameraVorn(transferBufferBytes));
    case CameraModelKind::Kelo: return std::unique_ptr<CCameraCore>(new (std::nothrow) CCameraKelo(transferBufferBytes));
    case CameraModelKind::Xalo: return std::unique_ptr<CCameraCore>(new (std::nothrow) CCameraXalo(transferBufferBytes));
    case CameraModelKind::Trel: return std::unique_ptr<CCameraCore>(new (std::nothrow) CCameraTrel(transferBufferBytes));
    // An unknown kind gives null, just as a failed allocation of the object does, so callers check
    // one result.
    default: return nullptr;
    }
}
