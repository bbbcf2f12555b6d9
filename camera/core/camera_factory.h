#pragma once
// Builds the camera object of one model. The C interface owns the one camera of the process and
// chooses the model from the prefix of the camera name.
#include <cstdint>
#include <memory>

#include "camera/core/camera_core.h"

enum class CameraModelKind { Vorn, Kelo, Xalo, Trel };

// An uninitialised camera object of the model with a transfer buffer of the given size; null when
// the object cannot be built.
std::unique_ptr<CCameraCore> CreateCameraObject(CameraModelKind model, uint32_t transferBufferBytes);
