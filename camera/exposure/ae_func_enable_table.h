#pragma once
// The exposure controller's function-enable table: rows are function ids 0 to 31, columns the
// controller states 0 (manual), 1 (one-time running), 2 (AE running) and 3 (AE locked).
#include <cstdint>

namespace ae_func {
inline constexpr int32_t SetAdjustment = 1;
inline constexpr int32_t GetAdjustment = 2;
inline constexpr int32_t RegisterEvaluateFunction = 3;
inline constexpr int32_t SetRegion = 4;
inline constexpr int32_t GetRegion = 5;
inline constexpr int32_t SetMode = 6;
inline constexpr int32_t GetMode = 7;
inline constexpr int32_t SetLock = 8;
inline constexpr int32_t GetLock = 9;
inline constexpr int32_t SetTargetValue = 10;
inline constexpr int32_t GetTargetValue = 11;
inline constexpr int32_t GetExposedStatus = 12;
inline constexpr int32_t SetAeShutterSpeed = 13;
inline constexpr int32_t GetAeShutterSpeed = 14;
inline constexpr int32_t SetManualShutterSpeed = 15;
inline constexpr int32_t GetManualShutterSpeed = 16;
inline constexpr int32_t SetOneTimeAEConditions = 17;
inline constexpr int32_t GetOneTimeAEConditions = 18;
inline constexpr int32_t StopOneTime = 19;
inline constexpr int32_t SetGainedExposureMode = 26;
inline constexpr int32_t GetGainedExposureMode = 27;
inline constexpr int32_t SetCCDSensitivityMode = 28;
inline constexpr int32_t GetCCDSensitivityMode = 29;
inline constexpr int32_t SetRealExposureLimit = 30;
inline constexpr int32_t GetRealExposureLimit = 31;
}  // namespace ae_func

inline constexpr int32_t kAeFuncRows = 32;
inline constexpr int32_t kAeStates = 4;

// 1 enabled, 0 refused (also outside the table).
int32_t AeFuncEnable(int32_t id, int32_t state);
