#pragma once
// The sizes of the HEAD and FOOT packets that frame an image of the newest camera head: written by
// the board simulator, read by the camera.
#include <cstddef>

inline constexpr size_t kHeadPacketBytes = 112;
inline constexpr size_t kFootPacketBytes = 64;
