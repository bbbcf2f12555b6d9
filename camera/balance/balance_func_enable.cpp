#include "camera/balance/balance_func_enable.h"

#include "camera/core/enable_table.h"

namespace {

constexpr int32_t kTable[8][2] = {
    {1, 0},  // CalibrateBalance
    {1, 0},  // SetMode
    {1, 0},  // SetRegion
    {1, 0},  // SetBalance
    {1, 1},  // GetMode
    {1, 1},  // GetRegion
    {1, 1},  // GetBalance
    {1, 1},  // AvePixels
};

}  // namespace

int32_t BalanceFuncEnable(int32_t row, int32_t state) { return EnableEntry(kTable, row, state); }
