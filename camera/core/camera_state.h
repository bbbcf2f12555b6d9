#pragma once
// The camera state of every camera object. 0 is never entered; the function-enable tables still
// carry a column for it.
#include <cstdint>

enum tagE_CAMSTATE : int32_t {
    E_CAMSTATE_NONE = 0,
    E_CAMSTATE_STANDBY = 1,          // constructed, head in standby, or deleted
    E_CAMSTATE_NOT_INITIALIZED = 2,  // head operating; initialisation not done or failed
    E_CAMSTATE_INITIALIZING = 3,
    E_CAMSTATE_READY = 4,
    E_CAMSTATE_LIVE = 5,
    E_CAMSTATE_RECORDING = 6,        // live view runs underneath
    E_CAMSTATE_STILL = 7,
};

inline constexpr int32_t kCameraStateCount = 8;
