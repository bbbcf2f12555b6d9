#pragma once
// The registers a freshly powered simulated camera holds.
#include <cstdint>

#include "board/sim/sim_model.h"
#include "board/sim/sim_register_map.h"

void FillDefaultRegisters(CSimRegisterMap& registers, SimModel model, uint32_t shutterCount);
