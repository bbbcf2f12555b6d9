// The white balancer's error pair and completion event, and the monochrome model's balancer.
#include "camera/balance/balance_clock.h"
#include "camera/balance/white_balancer_zeph.h"

namespace {

const CBalanceClock& ClockOf(const BalanceEnvironment& environment) {
    return environment.clock ? *environment.clock : CSystemBalanceClock::Instance();
}

}  // namespace

CWhiteBalancerZeph::CWhiteBalancerZeph(int32_t acceptCount, const BalanceEnvironment& environment)
    : m_clock(ClockOf(environment)), m_environment(environment), m_request(acceptCount, m_clock) {}

int CWhiteBalancerZeph::Initialize(void*) { return 1; }

int CWhiteBalancerZeph::Fail(tagCAM_ERROR error) { return FailPair(error, CAM_DETAIL_NONE); }

int CWhiteBalancerZeph::FailPair(tagCAM_ERROR error, tagCAM_ERROR detail) {
    return m_errors.Fail(error, detail);
}

int CWhiteBalancerZeph::GetLastError(tagCAM_ERROR* error) { return m_errors.Get(error); }

int CWhiteBalancerZeph::GetDetailError(tagCAM_ERROR* error, tagCAM_ERROR* detail) {
    return m_errors.GetDetail(error, detail);
}

bool CWhiteBalancerZeph::SignalCalibrationEnd() { return m_request.SignalEnd(); }

// ---- monochrome model: no white balance ----

CWhiteBalancerKelo::CWhiteBalancerKelo(int32_t acceptCount, const BalanceEnvironment& environment)
    : CWhiteBalancerZeph(acceptCount, environment) {}

int CWhiteBalancerKelo::CalibrateBalance(int) { return Fail(CAM_ERROR_NOT_SUPPORTED); }
int CWhiteBalancerKelo::SetMode(int, tagCAM_WB_MODE) { return Fail(CAM_ERROR_NOT_SUPPORTED); }
int CWhiteBalancerKelo::GetMode(int, tagCAM_WB_MODE*) { return Fail(CAM_ERROR_NOT_SUPPORTED); }
int CWhiteBalancerKelo::SetRegion(int, const tagCAM_RECTANGLE_EX*) { return Fail(CAM_ERROR_NOT_SUPPORTED); }
int CWhiteBalancerKelo::GetRegion(int, tagCAM_RECTANGLE_EX*) { return Fail(CAM_ERROR_NOT_SUPPORTED); }
int CWhiteBalancerKelo::SetRGBGain(int, double, double, double) { return Fail(CAM_ERROR_NOT_SUPPORTED); }
int CWhiteBalancerKelo::GetRGBGain(int, double*, double*, double*) { return Fail(CAM_ERROR_NOT_SUPPORTED); }
int CWhiteBalancerKelo::AvePixels(int, tagCAM_AREA_AVE_EX*) { return Fail(CAM_ERROR_NOT_SUPPORTED); }
int CWhiteBalancerKelo::NotifyCalibrationRequestAcceptance() { return 1; }

int CWhiteBalancerKelo::ExecCalibrationProcess(int* done) {
    if (done) *done = 0;
    return 1;
}

int CWhiteBalancerKelo::StopCalibration() { return 1; }
int CWhiteBalancerKelo::SetTimeout(uint32_t) { return 1; }
