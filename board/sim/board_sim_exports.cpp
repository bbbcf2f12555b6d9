/*
 * Turns any exception thrown while constructing a board, not just a failed allocation, into null,
 * so none crosses the C boundary; deletion goes through the base class pointer.
 */
#include "board/sim/board_sim_exports.h"

#include <new>

#include "board/sim/camera_board_zeph_emulator.h"
#include "board/sim/camera_board_zeph_simulator.h"

extern "C" {

CVirtualCamera* CreateCameraBoardZephSimulator(void) {
    try {
        return new CCameraBoardZephSimulator();
    } catch (...) {
        return nullptr;
    }
}

CVirtualCamera* CreateCameraBoardZephEmulator(void) {
    try {
        return new CCameraBoardZephEmulator();
    } catch (...) {
        return nullptr;
    }
}

void DeleteCameraBoardZeph(CVirtualCamera* board) { delete board; }

}  // extern "C"
