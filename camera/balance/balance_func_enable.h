#pragma once
// The balancers' function-enable table: rows are operations, columns the calibration state
// (0 idle, 1 calibrating). While a calibration runs, nothing that changes the balance is allowed.
#include <cstdint>

enum tagE_BB_CALIB_STATE : int32_t {
    E_BB_IDLE = 0,
    E_BB_CALIBRATING = 1,
};

namespace balance_func {
inline constexpr int32_t CalibrateBalance = 0;
inline constexpr int32_t SetMode = 1;
inline constexpr int32_t SetRegion = 2;
inline constexpr int32_t SetBalance = 3;  // gains or offsets
inline constexpr int32_t GetMode = 4;
inline constexpr int32_t GetRegion = 5;
inline constexpr int32_t GetBalance = 6;
inline constexpr int32_t AvePixels = 7;
}  // namespace balance_func

// 1 enabled, 0 refused (also outside the table).
int32_t BalanceFuncEnable(int32_t row, int32_t state);
