#include "camera/core/camera_factory.h"

#include <new>

#include "camera/models/camera_xalo.h"

// The successor colour model is built; the other models join in their own time and answer null
// until then.
std::unique_ptr<CCameraCore> CreateCameraObject(CameraModelKind model, uint32_t transferBufferBytes) {
    switch (model) {
    case CameraModelKind::Xalo: return std::unique_ptr<CCameraCore>(new (std::nothrow) CCameraXalo(transferBufferBytes));
    default: return nullptr;
    }
}
