#pragma once
// The camera heads the simulator can play, and the registers it gives meaning to.
#include <cstdint>
#include <string_view>

enum class SimModel : int32_t {
    Vorn = 0,    // colour pixel-shift model
    Kelomo = 1,  // monochrome model
    Xalo = 2,    // successor colour model
    Trel = 3,    // newest colour model
};

// "Board" of the settings: only the leading name counts; anything unknown is Trel.
SimModel SimModelFromBoardName(std::string_view board);
// The model's name as the defect files use it ("Vorn", "Kelomo", "Xalo", "Trel").
const char* SimModelName(SimModel model);

inline bool IsMonochrome(SimModel model) { return model == SimModel::Kelomo; }
// The two newer heads pack their output and (Trel) frame it with head and foot packets.
inline bool PacksOutput(SimModel model) { return model == SimModel::Xalo || model == SimModel::Trel; }

// Register numbers (the camera parameter's read number).
namespace simreg {
inline constexpr uint16_t kStatus = 0x0000;
inline constexpr uint16_t kErrorCode = 0x0001;
inline constexpr uint16_t kCameraName = 0x0002;
inline constexpr uint16_t kSerial = 0x0003;
inline constexpr uint16_t kHeadId = 0x0005;
inline constexpr uint16_t kVersion = 0x0006;
inline constexpr uint16_t kSerial2 = 0x0007;
inline constexpr uint16_t kVersions1 = 0x0008;
inline constexpr uint16_t kVersions2 = 0x0009;
inline constexpr uint16_t kNoiseStep = 0x0100;
inline constexpr uint16_t kReg0101 = 0x0101;
inline constexpr uint16_t kInfo0102 = 0x0102;
inline constexpr uint16_t kAeTarget = 0x0104;
inline constexpr uint16_t kAeMeasure = 0x0105;
inline constexpr uint16_t kExposure = 0x0108;
inline constexpr uint16_t kLongLive = 0x0109;
inline constexpr uint16_t kSecondExposure = 0x010A;
inline constexpr uint16_t kWhiteMeasure = 0x0203;
inline constexpr uint16_t kWhiteGains = 0x0204;
inline constexpr uint16_t kBlackMeasure = 0x0303;
inline constexpr uint16_t kBlackOffsets = 0x0304;
inline constexpr uint16_t kInfo0401 = 0x0401;
inline constexpr uint16_t kFocusMeasure = 0x0402;
inline constexpr uint16_t kSharpness = 0x0502;
inline constexpr uint16_t kSensitivity = 0x0505;
inline constexpr uint16_t kNoiseMode = 0x0506;
inline constexpr uint16_t kOpticalBlack = 0x0509;
inline constexpr uint16_t kMonoCoefficients = 0x050A;
inline constexpr uint16_t kLiveMode = 0x0600;
inline constexpr uint16_t kLiveBinning = 0x0601;
inline constexpr uint16_t kLiveKind = 0x0602;
inline constexpr uint16_t kLiveDepth = 0x0603;
inline constexpr uint16_t kLiveExtra = 0x0604;
inline constexpr uint16_t kLiveZoomOffset = 0x0605;
inline constexpr uint16_t kLiveZoomFactor = 0x0606;
inline constexpr uint16_t kStillMode = 0x0700;
inline constexpr uint16_t kStillBinning = 0x0701;
inline constexpr uint16_t kStillKind = 0x0702;
inline constexpr uint16_t kStillDepth = 0x0703;
inline constexpr uint16_t kStillExtra = 0x0704;
inline constexpr uint16_t kPreCapture = 0x0705;
inline constexpr uint16_t kTemperatures = 0x0800;
inline constexpr uint16_t kSensorTemperature = 0x0804;  // the monochrome head's, like 0800
inline constexpr uint16_t kReg0900 = 0x0900;
inline constexpr uint16_t kLinkStatus = 0x0901;
inline constexpr uint16_t kRawMode = 0x0F01;
inline constexpr uint16_t kHeadFlags = 0x0F02;
inline constexpr uint16_t kMarkerControl = 0x0F08;
inline constexpr uint16_t kTriggerStatus = 0x0F0C;
inline constexpr uint16_t kShutterDelay = 0x0F0D;
inline constexpr uint16_t kLinkControl = 0x0F0F;
inline constexpr uint16_t kFlashReadAddress = 0x0F13;
inline constexpr uint16_t kFlashReadByte = 0x0F14;
inline constexpr uint16_t kShutterCount = 0x0F21;
inline constexpr uint16_t kFlashRegion = 0x0F30;
inline constexpr uint16_t kFlashByteCount = 0x0F31;
inline constexpr uint16_t kFlashStatus = 0x0F32;
inline constexpr uint16_t kFlashChecksum = 0x0F33;
inline constexpr uint16_t kReg0F34 = 0x0F34;
}  // namespace simreg
