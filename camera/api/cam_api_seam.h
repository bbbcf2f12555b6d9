#pragma once
// What the C interface lets its tests and benchmarks replace: the builder of camera objects.
// Not part of the public header.
#include <cstdint>
#include <functional>
#include <memory>

#include "camera/core/camera_factory.h"

namespace cam_api {

using CameraFactory = std::function<std::unique_ptr<CCameraCore>(CameraModelKind, uint32_t transferBufferBytes)>;

// Installs the builder used by creation and enumeration; an empty one restores the library's
// own (CreateCameraObject).
void SetCameraFactory(CameraFactory factory);

}  // namespace cam_api
