#include "camera/core/camera_factory.h"

// No camera model is built into the library yet.
std::unique_ptr<CCameraCore> CreateCameraObject(CameraModelKind, uint32_t) { return nullptr; }
