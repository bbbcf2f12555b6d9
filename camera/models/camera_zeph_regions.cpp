// The measuring regions of auto exposure, focus, white and black balance as the application
// sees them. While a recording runs at another live width than the one the application chose,
// the parts hold their regions in the recording's geometry; reading one scales it back.
#include "camera/balance/black_balancer_core.h"
#include "camera/balance/focus_indicator_core.h"
#include "camera/balance/white_balancer_core.h"
#include "camera/core/func_enable_tables.h"
#include "camera/exposure/exposure_controller_core.h"
#include "camera/models/camera_zeph.h"
#include "camera/models/camera_zeph_part_call.h"
#include "camera/models/record_region_scaling.h"

// A region read from a part, in the live geometry of the application.
#define ZEPH_REGION_GET(row, part, region)                                                             \
    do {                                                                                               \
        if (!ZEPH_PART_CALL(row, part, GetRegion(mode, region))) return 0;                             \
        if (RecordingGeometry() && (region) != nullptr) {                                              \
            *(region) = ScaleRecordRegion(*(region), m_lvWidth, m_savedCondition.width,                \
                                          m_savedCondition.height);                                    \
        }                                                                                              \
        return 1;                                                                                      \
    } while (0)

int CCameraZeph::GetEXPAeRegion(int mode, tagCAM_RECTANGLE_EX* region) {
    ZEPH_REGION_GET(func_row::GetEXPAeRegion, m_exposure.get(), region);
}

int CCameraZeph::GetFCSRegion(int mode, tagCAM_RECTANGLE_EX* region) {
    ZEPH_REGION_GET(func_row::GetFCSRegion, m_focus.get(), region);
}

int CCameraZeph::GetWBRegion(int mode, tagCAM_RECTANGLE_EX* region) {
    ZEPH_REGION_GET(func_row::GetWBRegion, m_whiteBalancer.get(), region);
}

int CCameraZeph::GetBBRegion(int mode, tagCAM_RECTANGLE_EX* region) {
    ZEPH_REGION_GET(func_row::GetBBRegion, m_blackBalancer.get(), region);
}
