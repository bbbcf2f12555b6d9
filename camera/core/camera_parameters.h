/*
 * Holds compile-time numbers only, with no state and no order of use. The ids rise through the
 * list but leave gaps, for instance 14 is followed by 16, so they are keys and not positions in a
 * dense array. As inline constants they can be included by many source files without duplicate
 * definitions.
 */
#pragma once
// The camera parameter ids (tagE_PRMID) the camera's part objects read and write, named once.
#include <cstdint>

namespace cam_param {

inline constexpr int32_t Iso = 11;
inline constexpr int32_t AeCategory = 12;
inline constexpr int32_t AeRegion = 13;
inline constexpr int32_t AeStep = 14;
inline constexpr int32_t AeAreaAverage = 16;
inline constexpr int32_t ExposureStatus = 18;
inline constexpr int32_t Shutter = 19;
inline constexpr int32_t GainedExposure = 20;
inline constexpr int32_t RealLimit = 21;
inline constexpr int32_t WbRegion = 23;
inline constexpr int32_t WbAverages = 25;
inline constexpr int32_t WbGains = 26;
inline constexpr int32_t BbRegion = 30;
inline constexpr int32_t BlackLevel = 31;
inline constexpr int32_t BbAverages = 32;
inline constexpr int32_t BbOffsets = 33;
inline constexpr int32_t FocusRegion = 37;
inline constexpr int32_t FocusMeasure = 38;
inline constexpr int32_t Matrix = 41;
inline constexpr int32_t ChromaKey = 42;
inline constexpr int32_t Sharpness = 43;
// Only the first of four neighbouring ids has a name. A channel offset added to it must stay
// within 0 to 3, because 44 + 4 is already Contrast.
inline constexpr int32_t ToneTableRed = 44;  // then green 45, blue 46, Bayer 47
inline constexpr int32_t Contrast = 48;
inline constexpr int32_t Sensitivity = 49;
inline constexpr int32_t NoiseReduction = 50;
inline constexpr int32_t DarkImageTimes = 51;
inline constexpr int32_t OBClamp = 52;
inline constexpr int32_t ColorLive = 55;
inline constexpr int32_t ColorStill = 63;
inline constexpr int32_t Orientation = 65;
inline constexpr int32_t Process = 80;
inline constexpr int32_t IsoGain = 81;
inline constexpr int32_t Weights = 89;

}  // namespace cam_param
