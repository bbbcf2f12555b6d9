#pragma once
// C entry points that make the simulated boards, for callers that choose the board at run time.
// The board is owned by the caller, who calls Exit and then destroys it (with delete, or with
// DeleteCameraBoardZeph across a library boundary).
#include "board/boards/virtual_camera.h"

extern "C" {

// A new simulator or emulator reading "Camstack.ini" of the board library's folder; null when
// memory is short.
CVirtualCamera* CreateCameraBoardZephSimulator(void);
CVirtualCamera* CreateCameraBoardZephEmulator(void);
// Destroys a board made by the functions above (a null board is ignored).
void DeleteCameraBoardZeph(CVirtualCamera* board);

}  // extern "C"
