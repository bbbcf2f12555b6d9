#pragma once
// Builds the board a camera runs on: the real board, the board simulator or the emulator. Kept
// apart so that the simulator's own headers stay out of the camera's files.
#include <memory>
#include <string>

#include "board/boards/virtual_camera.h"
#include "board/sim/sim_clock.h"

enum class CameraBoardClass { Real, Simulator, Emulator };

// Null when the board cannot be built. The simulator and the emulator read [Simulator] of
// `settingsFile` and keep their data files in `dataFolder`.
std::unique_ptr<CVirtualCamera> MakeCameraBoard(CameraBoardClass board, const std::string& settingsFile,
                                                const std::string& dataFolder, std::shared_ptr<CSimClock> clock);
