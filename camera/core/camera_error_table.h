#pragma once
// The camera head's error codes and the error pair each one becomes.
#include <cstdint>
#include <span>

#include "camera/core/cam_error.h"

struct CameraErrorRow {
    int32_t code;
    tagCAM_ERROR error;
    tagCAM_ERROR detail;
};

// Searched from the top, first match wins; the last row is all zeros, so code 0 gives (0, 0).
std::span<const CameraErrorRow> CameraErrorTable();
