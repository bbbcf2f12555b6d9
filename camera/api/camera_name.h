#pragma once
// Camera names: a model prefix followed by the board number ("Xalo:1").
#include <cstdint>
#include <optional>
#include <string_view>

#include "camera/core/camera_factory.h"

namespace cam_api {

struct CameraModel {
    CameraModelKind kind;
    const char* prefix;
    uint32_t transferBufferBytes;
};

struct ParsedCameraName {
    const CameraModel* model;  // null: the prefix names no model
    int32_t boardIndex;        // -1: the board number is not a whole number in range
};

inline constexpr int32_t kHighestBoardNumber = 10;

// The model by the name's prefix (compared exactly) and the board index: the whole number after
// the prefix minus 1. Nothing after the prefix, or 0, gives index 0; anything but a number from
// 0 to kHighestBoardNumber is refused.
ParsedCameraName ParseCameraName(const char* name);

// The model prefix of a camera-head id (version device 6); null for a head no model drives.
const char* PrefixOfHeadId(std::string_view headId);

// The model the enumeration probes every board with.
const CameraModel& ProbeModel();

}  // namespace cam_api
