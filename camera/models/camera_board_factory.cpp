/*
 * Packs the settings path, data folder and shared clock into one options value and constructs the
 * board that the class asks for, handing ownership to the caller.
 */
#include "camera/models/camera_board_factory.h"

#include <new>

#include "board/boards/camera_board_glid.h"
#include "board/sim/camera_board_zeph_emulator.h"
#include "board/sim/camera_board_zeph_simulator.h"

std::unique_ptr<CVirtualCamera> MakeCameraBoard(CameraBoardClass board, const std::string& settingsFile,
                                                const std::string& dataFolder, std::shared_ptr<CSimClock> clock) {
    const SimulatorOptions options{settingsFile, dataFolder, std::move(clock)};
    switch (board) {
    case CameraBoardClass::Simulator: return std::unique_ptr<CVirtualCamera>(new (std::nothrow) CCameraBoardZephSimulator(options));
    case CameraBoardClass::Emulator: return std::unique_ptr<CVirtualCamera>(new (std::nothrow) CCameraBoardZephEmulator(options));
    // A value outside the enum also gives the real board, which takes none of the options.
    default: return std::unique_ptr<CVirtualCamera>(new (std::nothrow) CCameraBoardGlid());
    }
}
