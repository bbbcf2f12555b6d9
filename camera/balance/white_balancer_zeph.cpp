// The monochrome model's white balancer: it has no white balance.
#include "camera/balance/white_balancer_zeph.h"

// The base constructor adds the white balance timeout error itself, so only the accept count and
// the environment are passed on; their defaults stand in the header.
CWhiteBalancerKelo::CWhiteBalancerKelo(int32_t acceptCount, const BalanceEnvironment& environment)
    : CWhiteBalancerZeph(acceptCount, environment) {}

// The parameters are unnamed because no body here reads or writes them: the mode makes no
// difference, and after a refused getter the caller's output variables still hold their former
// values.
int CWhiteBalancerKelo::CalibrateBalance(int) { return Fail(CAM_ERROR_NOT_SUPPORTED); }
int CWhiteBalancerKelo::SetMode(int, tagCAM_WB_MODE) { return Fail(CAM_ERROR_NOT_SUPPORTED); }
int CWhiteBalancerKelo::GetMode(int, tagCAM_WB_MODE*) { return Fail(CAM_ERROR_NOT_SUPPORTED); }
int CWhiteBalancerKelo::SetRegion(int, const tagCAM_RECTANGLE_EX*) { return Fail(CAM_ERROR_NOT_SUPPORTED); }
int CWhiteBalancerKelo::GetRegion(int, tagCAM_RECTANGLE_EX*) { return Fail(CAM_ERROR_NOT_SUPPORTED); }
int CWhiteBalancerKelo::SetRGBGain(int, double, double, double) { return Fail(CAM_ERROR_NOT_SUPPORTED); }
int CWhiteBalancerKelo::GetRGBGain(int, double*, double*, double*) { return Fail(CAM_ERROR_NOT_SUPPORTED); }
int CWhiteBalancerKelo::AvePixels(int, tagCAM_AREA_AVE_EX*) { return Fail(CAM_ERROR_NOT_SUPPORTED); }
int CWhiteBalancerKelo::Calibrate() { return Fail(CAM_ERROR_NOT_SUPPORTED); }
