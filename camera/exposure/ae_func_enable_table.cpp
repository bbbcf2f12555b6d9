// The exposure controller's function-enable table as data, the same for every model.
#include "camera/exposure/ae_func_enable_table.h"

#include "camera/core/enable_table.h"

namespace {

constexpr uint8_t kAeFuncEnable[kAeFuncRows][kAeStates] = {
    // state: manual, one-time, running, locked
    {0, 0, 0, 0},  //  0
    {1, 1, 1, 1},  //  1 SetAdjustment
    {1, 1, 1, 1},  //  2 GetAdjustment
    {1, 1, 1, 1},  //  3 RegisterEvaluateFunction
    {1, 1, 1, 1},  //  4 SetRegion
    {1, 1, 1, 1},  //  5 GetRegion
    {1, 1, 1, 0},  //  6 SetMode
    {1, 1, 1, 1},  //  7 GetMode
    {0, 0, 1, 1},  //  8 SetLock
    {0, 1, 1, 1},  //  9 GetLock
    {1, 1, 1, 1},  // 10 SetTargetValue
    {1, 1, 1, 1},  // 11 GetTargetValue
    {0, 1, 1, 1},  // 12 GetExposedStatus
    {0, 1, 1, 1},  // 13 SetAeShutterSpeed
    {0, 1, 1, 1},  // 14 GetAeShutterSpeed
    {1, 1, 0, 0},  // 15 SetManualShutterSpeed
    {1, 1, 0, 0},  // 16 GetManualShutterSpeed
    {1, 0, 1, 1},  // 17 SetOneTimeAEConditions
    {1, 1, 1, 1},  // 18 GetOneTimeAEConditions
    {0, 1, 0, 0},  // 19 StopOneTime
    {1, 1, 1, 1},  // 20
    {1, 1, 1, 1},  // 21
    {1, 1, 1, 1},  // 22
    {1, 1, 1, 1},  // 23
    {1, 1, 1, 1},  // 24
    {1, 1, 1, 1},  // 25
    {1, 1, 1, 1},  // 26 SetGainedExposureMode
    {1, 1, 1, 1},  // 27 GetGainedExposureMode
    {1, 1, 1, 1},  // 28 SetCCDSensitivityMode
    {1, 1, 1, 1},  // 29 GetCCDSensitivityMode
    {1, 1, 1, 1},  // 30 SetRealExposureLimit
    {1, 1, 1, 1},  // 31 GetRealExposureLimit
};

}  // namespace

int32_t AeFuncEnable(int32_t id, int32_t state) { return EnableEntry(kAeFuncEnable, id, state); }
