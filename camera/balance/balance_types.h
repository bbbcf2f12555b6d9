#pragma once
// Values shared by the white balancer, the black balancer and the focus indicator: their error
// codes, the parts they are given and where they take time from.
#include <cstdint>

#include "camera/core/cam_error.h"

class CVirtualCamera;
class CCoordinatesConverterZeph;
class CErrorConverterZeph;
class CPartClock;

// Focus indicator.
inline constexpr tagCAM_ERROR CAM_ERROR_FCS_REGION = static_cast<tagCAM_ERROR>(44);
// White balance.
inline constexpr tagCAM_ERROR CAM_ERROR_WB_AVERAGES = static_cast<tagCAM_ERROR>(45);
inline constexpr tagCAM_ERROR CAM_ERROR_WB_TIMEOUT = static_cast<tagCAM_ERROR>(46);
inline constexpr tagCAM_ERROR CAM_ERROR_WB_MODE_RANGE = static_cast<tagCAM_ERROR>(47);
inline constexpr tagCAM_ERROR CAM_ERROR_WB_REGION = static_cast<tagCAM_ERROR>(48);
inline constexpr tagCAM_ERROR CAM_ERROR_WB_GAIN = static_cast<tagCAM_ERROR>(49);
inline constexpr tagCAM_ERROR CAM_ERROR_WB_MODE_UNSUPPORTED = static_cast<tagCAM_ERROR>(50);
// Black balance.
inline constexpr tagCAM_ERROR CAM_ERROR_BB_CALIBRATED_OFFSET = static_cast<tagCAM_ERROR>(51);
inline constexpr tagCAM_ERROR CAM_ERROR_BB_TIMEOUT = static_cast<tagCAM_ERROR>(52);
inline constexpr tagCAM_ERROR CAM_ERROR_BB_MODE = static_cast<tagCAM_ERROR>(53);
inline constexpr tagCAM_ERROR CAM_ERROR_BB_REGION = static_cast<tagCAM_ERROR>(54);
inline constexpr tagCAM_ERROR CAM_ERROR_BB_OFFSET = static_cast<tagCAM_ERROR>(55);

// The camera's parts a balancer or the focus indicator works with; none is owned.
struct tagBALANCE_PARTS {
    CVirtualCamera* board;  // null: camera steps are skipped and the stored values serve
    CCoordinatesConverterZeph* converter;
    CErrorConverterZeph* errorConverter;
};

struct BalanceEnvironment {
    const CPartClock* clock = nullptr;  // null: the system clock
    uint32_t lockWaitMs = 5000;         // the bound of every wait for the part's lock
    // The bound of a synchronous calibration: its time-out and this grace, or, without a
    // time-out, syncWaitMs. A calibration that ends no other way is stopped there.
    uint32_t syncGraceMs = 5000;
    uint32_t syncWaitMs = 60000;
    uint32_t waitSliceMs = 10;  // how often the wait looks at the caller's messages
};
