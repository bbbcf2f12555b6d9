#pragma once
// The picture-effect settings a frame takes from the camera's registers.
#include "board/sim/picture_effects.h"
#include "board/sim/sim_model.h"
#include "board/sim/sim_register_map.h"

// Noise level, noise reduction, sharpness, balance, output kind and grey coefficients; the tone
// tables are left for the caller. `noiseSetting` is false when the tester turned the simulated
// noise reduction off.
PictureEffectParams EffectParamsFromRegisters(CSimRegisterMap& registers, SimModel model, bool noiseSetting);
