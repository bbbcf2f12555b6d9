/*
 * Translates camera register bytes into the numbers the picture effects work with.
 * EffectParamsFromRegisters does the reading and passes the bytes to helpers that depend on their
 * arguments only. Kelomo has its own rules in each helper and takes neither an output kind nor
 * white gains from the registers.
 */
#include "board/sim/effect_settings.h"

#include <algorithm>

namespace {

// Only Kelomo adds the sensitivity: step 3 with sensitivity 2 gives 15 + 200 = 215. Steps outside
// the tables count as 0.
int32_t NoiseLevel(SimModel model, uint8_t step, uint8_t sensitivity) {
    if (model != SimModel::Kelomo) {
        switch (step) {
        case 1: return 20;
        case 2: return 40;
        case 3: return 80;
        case 4: return 160;
        default: return 0;
        }
    }
    const int32_t level = step >= 1 && step <= 6 ? 5 * step : 0;
    const int32_t iso = sensitivity == 1 ? 100 : sensitivity == 2 ? 200 : 0;
    return level + iso;
}

// The noise mode matters only when the sharpness code is 1; with another code the result is 5
// whatever the mode.
int32_t NoiseReduction(SimModel model, bool noiseSetting, uint8_t sharpnessCode, uint8_t noiseMode) {
    if (model != SimModel::Kelomo || !noiseSetting) return 0;
    if (sharpnessCode != 1) return 5;
    return noiseMode == 1 || noiseMode == 2 ? 0 : 2;
}

int32_t Sharpness(SimModel model, uint8_t code) {
    if (model == SimModel::Kelomo) {
        switch (code) {
        case 0: return 0;
        case 2: return -1;
        case 3: return 1;
        case 4: return 2;
        case 5: return 3;
        // Code 1 lands here, as do codes above 5.
        default: return -2;
        }
    }
    if (code == 0) return -1;
    return code == 32 ? 1 : 0;
}

}  // namespace

PictureEffectParams EffectParamsFromRegisters(CSimRegisterMap& registers, SimModel model, bool noiseSetting) {
    using namespace simreg;
    PictureEffectParams params;
    const bool colour = model != SimModel::Kelomo;
    params.outputKind = colour ? registers.Byte(kLiveKind, 0) : 0;
    const uint8_t sharpnessCode = registers.Byte(kSharpness, 0);
    params.noiseLevel = NoiseLevel(model, registers.Byte(kNoiseStep, 0), registers.Byte(kSensitivity, 0));
    params.noiseReduction = NoiseReduction(model, noiseSetting, sharpnessCode, registers.Byte(kNoiseMode, 0));
    // Each full 16 of the optical black byte adds one, so 40 adds 2 and 255 adds 15.
    params.noiseLevel = std::min(params.noiseLevel + registers.Byte(kOpticalBlack, 0) / 16, 255);
    params.sharpness = Sharpness(model, sharpnessCode);
    for (size_t k = 0; k < 3; ++k) params.balance.black[k] = registers.U16(kBlackOffsets, 2 * k) >> 4;
    // Gains exist once the camera has written them; until then they are 1.0.
    if (colour && registers.Has(kWhiteGains, 6)) {
        const std::vector<uint8_t> gains = registers.Bytes(kWhiteGains);
        // The odd byte holds the whole part and the even byte 128ths: the bytes 64, 1 give 1.5.
        for (size_t k = 0; k < 3; ++k) params.balance.gain[k] = gains[2 * k + 1] + gains[2 * k] / 128.0;
    }
    if (params.outputKind == 5) {
        const std::vector<uint8_t> c = [&] {
            std::vector<uint8_t> bytes(6, 0);
            registers.Read(kMonoCoefficients, bytes.data(), bytes.size());
            return bytes;
        }();
        // Unlike the gains, the fraction is in 256ths and only the lowest bit of the odd byte
        // counts: 128, 0 gives 0.5.
        for (size_t k = 0; k < 3; ++k) params.coefficients[k] = (c[2 * k + 1] & 1) + c[2 * k] / 256.0;
    }
    return params;
}
