/*
 * Loads a register map with start values: first the texts, status and extra registers that depend
 * on the model, then the values common to the four heads. Each register written here is replaced
 * whole, so a second run on a used map resets these contents and lengths but leaves other
 * registers as they were.
 */
#include "board/sim/sim_register_defaults.h"

#include <initializer_list>

namespace {

// The length of the list becomes the length of the register, which is what CSimRegisterMap::Has
// compares against.
void Set(CSimRegisterMap& registers, uint16_t reg, std::initializer_list<uint8_t> bytes) {
    registers.Write(reg, bytes.begin(), bytes.size());
}

struct HeadTexts {
    const char* name;
    const char* headId;
};

HeadTexts TextsFor(SimModel model) {
    switch (model) {
    case SimModel::Vorn: return {"W5912C", "W5912X"};
    case SimModel::Kelomo: return {"R8162C", "R8162X"};
    case SimModel::Xalo: return {"R5874C", "R5874X"};
    case SimModel::Trel: return {"R6147C", "R6147X"};
    }
    // Reached only for a value outside the enumerators, which then gets the Trel texts.
    return {"R6147C", "R6147X"};
}

}  // namespace

void FillDefaultRegisters(CSimRegisterMap& registers, SimModel model, uint32_t shutterCount) {
    using namespace simreg;
    const HeadTexts texts = TextsFor(model);
    registers.WriteText(kCameraName, texts.name);
    registers.WriteText(kHeadId, texts.headId);
    const bool older = model == SimModel::Vorn || model == SimModel::Kelomo;
    Set(registers, kStatus, {static_cast<uint8_t>(older ? 0x63 : 0xE1), 0x00});
    // On a fresh map of another model these registers do not exist until something writes them or
    // a read extends them.
    if (model == SimModel::Trel) {
        Set(registers, kHeadFlags, {0x00});
        Set(registers, kLiveExtra, {0x00});
        Set(registers, kStillExtra, {0x00});
    }

    Set(registers, kMarkerControl, {0x00});
    Set(registers, kReg0101, {0x00});
    // Read as a fraction this has denominator 0, so FractionMs returns no value for it.
    Set(registers, kSecondExposure, {0x00, 0x00, 0x00, 0x00});
    registers.WriteText(kSerial, "1A12345");
    registers.WriteText(kVersion, "V01.01.01");
    registers.WriteText(kSerial2, "1A12345");
    registers.WriteText(kVersions1, "V01.02.01 V01.03.01 V01.04.01");
    registers.WriteText(kVersions2, "V01.05.01 V01.06.01");
    Set(registers, kSharpness, {0x10});
    Set(registers, kNoiseMode, {0x00, 0x00});
    // The null source stores four zero bytes. This cuts a longer old value to size, which SetU32
    // alone would not do, as it can only extend a register.
    registers.Write(kShutterCount, nullptr, 4);
    registers.SetU32(kShutterCount, 0, shutterCount);
    Set(registers, kAeMeasure, {0x64, 0x64, 0x64, 0x64});
    Set(registers, kAeTarget, {0x32, 0x32});
    Set(registers, kFocusMeasure, {0x32, 0x32, 0x00});
    Set(registers, kBlackMeasure, {0x00, 0x00, 0x00});
    Set(registers, kWhiteMeasure, {0x00, 0x00, 0x00});
    Set(registers, kTemperatures, {0x00, 0x00});
    Set(registers, kOpticalBlack, {0x00});
    Set(registers, kMonoCoefficients, {0x4C, 0x00, 0x96, 0x00, 0x1D, 0x00});
    Set(registers, kNoiseStep, {0x01});
    Set(registers, kTriggerStatus, {0x00});
    Set(registers, kFlashStatus, {0x00});
    Set(registers, kFlashByteCount, {0x00, 0x00, 0x00, 0x00});
    Set(registers, kFlashChecksum, {0x00, 0x00, 0x00, 0x00});
    Set(registers, kReg0F34, {0x00, 0x00, 0x00, 0x00});
    Set(registers, kSensitivity, {0x02});
    Set(registers, kBlackOffsets, {0, 0, 0, 0, 0, 0});
    Set(registers, kRawMode, {0x00});
    Set(registers, kPreCapture, {0x00});
    // As a fraction this is 1/1, so FractionMs gives 1000.
    Set(registers, kExposure, {0x01, 0x00, 0x01, 0x00});
    Set(registers, kLiveZoomOffset, {0x00, 0x00, 0x00, 0x00});
    Set(registers, kLiveZoomFactor, {0x00});
    Set(registers, kReg0900, {0x00, 0x00});
    Set(registers, kLinkStatus, {0x00, 0x00, 0x00, 0x00});
    Set(registers, kLinkControl, {0x00, 0x00, 0x00, 0x00});
}
