// The measuring regions of auto exposure, focus, white and black balance as the application
// sees them. While a recording runs at another live width than the one the application chose,
// the parts hold their regions in the recording's geometry; reading one scales it back.
#include "camera/balance/black_balancer_core.h"
#include "camera/balance/focus_indicator_core.h"
#include "camera/balance/white_balancer_core.h"
#include "camera/core/func_enable_tables.h"
#include "camera/exposure/exposure_controller_core.h"
#include "camera/models/camera_zeph.h"
#include "camera/models/record_region_scaling.h"

// A region read from a part, back in the live geometry of the application.
int CCameraZeph::RegionForApplication(tagCAM_RECTANGLE_EX* region) const {
    if (RecordingGeometry() && region != nullptr) {
        const tagCAM_LV_CONDITION start = m_recording.Condition();
        *region = ScaleRecordRegion(*region, m_lvWidth, start.width, start.height);
    }
    return 1;
}

int CCameraZeph::GetEXPAeRegion(int mode, tagCAM_RECTANGLE_EX* region) {
    return Forward(func_row::GetEXPAeRegion, m_exposure.get(),
                   [&](auto& object) { return object.GetRegion(mode, region); }) &&
           RegionForApplication(region);
}

int CCameraZeph::GetFCSRegion(int mode, tagCAM_RECTANGLE_EX* region) {
    return Forward(func_row::GetFCSRegion, m_focus.get(),
                   [&](auto& object) { return object.GetRegion(mode, region); }) &&
           RegionForApplication(region);
}

int CCameraZeph::GetWBRegion(int mode, tagCAM_RECTANGLE_EX* region) {
    return Forward(func_row::GetWBRegion, m_whiteBalancer.get(),
                   [&](auto& object) { return object.GetRegion(mode, region); }) &&
           RegionForApplication(region);
}

int CCameraZeph::GetBBRegion(int mode, tagCAM_RECTANGLE_EX* region) {
    return Forward(func_row::GetBBRegion, m_blackBalancer.get(),
                   [&](auto& object) { return object.GetRegion(mode, region); }) &&
           RegionForApplication(region);
}
