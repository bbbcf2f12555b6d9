// White balance of the colour models: gains, region and the one-push calibration.
#include <chrono>
#include <cstring>

#include "board/boards/virtual_camera.h"
#include "camera/balance/balance_func_enable.h"
#include "camera/balance/wb_gain_code.h"
#include "camera/balance/white_balancer_zeph.h"
#include "camera/core/camera_parameters.h"
#include "camera/core/error_converter.h"
#include "camera/core/image_packet_marker.h"

namespace {

constexpr double kGainLowest = 0.1;
constexpr double kGainHighest = 5.0;

bool IsGain(double gain) { return gain >= kGainLowest && gain <= kGainHighest; }

}  // namespace

CWhiteBalancerVorn::CWhiteBalancerVorn(const tagBALANCE_PARTS& parts, int32_t acceptCount,
                                       const BalanceEnvironment& environment)
    : CWhiteBalancerZeph(acceptCount, environment),
      m_board(parts.board),
      m_converter(parts.converter),
      m_errorConverter(parts.errorConverter) {
    m_region.Store(m_converter, {0, 0, 679, 511});
}

CWhiteBalancerVorn::Lock CWhiteBalancerVorn::TakeLock() {
    Lock lock(m_lock, std::defer_lock);
    if (!lock.try_lock_for(std::chrono::milliseconds(m_environment.lockWaitMs))) Fail(CAM_ERROR_INTERNAL);
    return lock;
}

bool CWhiteBalancerVorn::Allowed(Lock& lock, int32_t row, int mode) {
    if (!lock.owns_lock()) return false;
    if (!BalanceFuncEnable(row, m_request.Calibrating() ? 1 : 0)) return Fail(CAM_ERROR_NOT_ENABLED);
    if (mode != 1) return Fail(CAM_ERROR_BAD_CALL);
    return true;
}

int CWhiteBalancerVorn::FailBoard(tagYULRESULT result) {
    tagCAM_ERROR error = CAM_ERROR_BOARD;
    tagCAM_ERROR detail = CAM_DETAIL_NONE;
    if (m_errorConverter) m_errorConverter->ConvertCameraBoardFuncError(result, &error, &detail);
    return FailPair(error, detail);
}

// ---- settings ----

int CWhiteBalancerVorn::SetMode(int mode, tagCAM_WB_MODE balanceMode) {
    Lock lock = TakeLock();
    if (!Allowed(lock, balance_func::SetMode, mode)) return 0;
    if (balanceMode == 0 || balanceMode == 1) return Fail(CAM_ERROR_WB_MODE_UNSUPPORTED);
    if (balanceMode != 2) return Fail(CAM_ERROR_WB_MODE_RANGE);
    m_mode = balanceMode;
    return 1;
}

int CWhiteBalancerVorn::GetMode(int mode, tagCAM_WB_MODE* balanceMode) {
    Lock lock = TakeLock();
    if (!Allowed(lock, balance_func::GetMode, mode)) return 0;
    if (!balanceMode) return Fail(CAM_ERROR_BAD_CALL);
    *balanceMode = m_mode;
    return 1;
}

int CWhiteBalancerVorn::SetRegion(int mode, const tagCAM_RECTANGLE_EX* region) {
    Lock lock = TakeLock();
    if (!Allowed(lock, balance_func::SetRegion, mode)) return 0;
    tagCAM_RECTANGLE_EX live{};
    uint16_t words[4];
    if (!CBalanceRegion::ToSensorWords(m_converter, region, &live, words)) return Fail(CAM_ERROR_WB_REGION);
    if (m_board) {
        const tagYULRESULT result = m_board->SetCameraParam(static_cast<tagE_PRMID>(cam_param::WbRegion), words, 8);
        if (result != YUL_SUCCESS) return FailBoard(result);
    }
    m_region.Store(m_converter, live);
    return 1;
}

int CWhiteBalancerVorn::GetRegion(int mode, tagCAM_RECTANGLE_EX* region) {
    Lock lock = TakeLock();
    if (!Allowed(lock, balance_func::GetRegion, mode)) return 0;
    if (!region) return Fail(CAM_ERROR_BAD_CALL);
    if (!m_region.Current(m_converter, region)) return Fail(CAM_ERROR_WB_REGION);
    return 1;
}

int CWhiteBalancerVorn::WriteGains(double red, double green, double blue) {
    if (!IsGain(red) || !IsGain(green) || !IsGain(blue)) return Fail(CAM_ERROR_WB_GAIN);
    const uint16_t words[3] = {EncodeWhiteBalanceGain(red), EncodeWhiteBalanceGain(green), EncodeWhiteBalanceGain(blue)};
    if (m_board) {
        const tagYULRESULT result = m_board->SetCameraParam(static_cast<tagE_PRMID>(cam_param::WbGains), words, 6);
        if (result != YUL_SUCCESS) return FailBoard(result);
    }
    for (int k = 0; k < 3; ++k) m_gain[k] = DecodeWhiteBalanceGain(words[k]);
    return 1;
}

int CWhiteBalancerVorn::SetRGBGain(int mode, double red, double green, double blue) {
    Lock lock = TakeLock();
    if (!Allowed(lock, balance_func::SetBalance, mode)) return 0;
    return WriteGains(red, green, blue);
}

int CWhiteBalancerVorn::GetRGBGain(int mode, double* red, double* green, double* blue) {
    Lock lock = TakeLock();
    if (!Allowed(lock, balance_func::GetBalance, mode)) return 0;
    if (!red || !green || !blue) return Fail(CAM_ERROR_BAD_CALL);
    *red = m_gain[0];
    *green = m_gain[1];
    *blue = m_gain[2];
    return 1;
}

int CWhiteBalancerVorn::ReadAverages(tagCAM_AREA_AVE_EX* averages) {
    uint8_t bytes[4] = {0, 0, 0, 0};
    int32_t count = 4;
    uint16_t words[2] = {0, 0};
    const tagYULRESULT result = m_board->GetCameraParam(static_cast<tagE_PRMID>(cam_param::WbAverages), words, &count);
    if (result != YUL_SUCCESS) return FailBoard(result);
    std::memcpy(bytes, words, 4);
    *averages = {bytes[0], bytes[1], bytes[2]};
    return 1;
}

int CWhiteBalancerVorn::AvePixels(int mode, tagCAM_AREA_AVE_EX* averages) {
    Lock lock = TakeLock();
    if (!Allowed(lock, balance_func::AvePixels, mode)) return 0;
    if (!averages) return Fail(CAM_ERROR_BAD_CALL);
    if (!HasAverageSource()) return 1;
    return ReadAverages(averages);
}

int CWhiteBalancerVorn::SetTimeout(uint32_t ms) {
    m_timeoutMs = ms;
    return 1;
}

// ---- calibration ----

int CWhiteBalancerVorn::CalibrateBalance(int mode) {
    {
        Lock lock = TakeLock();
        if (!lock.owns_lock()) return 0;
        if (!BalanceFuncEnable(balance_func::CalibrateBalance, m_request.Calibrating() ? 1 : 0)) {
            return Fail(CAM_ERROR_NOT_ENABLED);
        }
        if (mode != 0 && mode != 1) return Fail(CAM_ERROR_BAD_CALL);
        if (mode == 1) m_request.ResetEnd();
        m_request.Start(m_timeoutMs);
        if (mode == 0) return 1;
    }
    // Waiting without the lock: the task thread needs it to run the calibration step.
    if (!m_request.WaitForSynchronousEnd(m_timeoutMs, m_environment)) {
        StopCalibration();
        return Fail(CAM_ERROR_WB_TIMEOUT);
    }
    // Ended by the calibration step: its result; still running (the caller is quitting): 1.
    return m_request.Calibrating() ? 1 : m_lastCalibrationResult.load();
}

int CWhiteBalancerVorn::NotifyCalibrationRequestAcceptance() {
    m_request.NotifyFrame();
    return 1;
}

int CWhiteBalancerVorn::Calibrate() {
    if (!HasAverageSource()) return 1;
    tagCAM_AREA_AVE_EX a{};
    if (!ReadAverages(&a)) return 0;
    if (a.red == 0 || a.blue == 0) return Fail(CAM_ERROR_WB_AVERAGES);
    const double green = a.green;
    if (!WriteGains(green / a.red, 1.0, green / a.blue)) {
        if (m_errors.Error() == CAM_ERROR_WB_GAIN) return Fail(CAM_ERROR_WB_AVERAGES);
        return 0;
    }
    return 1;
}

int CWhiteBalancerVorn::ExecCalibrationProcess(int* done) {
    int ended = 0;
    int result = 1;
    {
        Lock lock = TakeLock();
        if (!lock.owns_lock()) return 0;
        if (!m_request.Calibrating()) {
            ended = 0;
        } else if (m_request.TimedOut()) {
            Fail(CAM_ERROR_WB_TIMEOUT);
            m_request.Stop();
            ended = 1;
            result = 0;
        } else if (m_request.ReadyToCalibrate()) {
            result = Calibrate();
            m_request.Stop();
            ended = 1;
        }
        if (ended) m_lastCalibrationResult = result;
    }
    if (done) *done = ended;
    return result;
}

int CWhiteBalancerVorn::StopCalibration() {
    Lock lock = TakeLock();
    m_request.Stop();
    return 1;
}

// ---- newest model: averages from the image information ----

CWhiteBalancerTrel::CWhiteBalancerTrel(const tagBALANCE_PARTS& parts, const CAM_IMAGE_INFO* information,
                                       int32_t acceptCount, const BalanceEnvironment& environment)
    : CWhiteBalancerVorn(parts, acceptCount, environment), m_information(information) {}

int CWhiteBalancerTrel::ReadAverages(tagCAM_AREA_AVE_EX* averages) {
    static_assert(sizeof(CAM_IMAGE_INFO) > 46);
    const auto* bytes = reinterpret_cast<const uint8_t*>(m_information);
    *averages = {bytes[46], bytes[45], bytes[44]};
    return 1;
}

int CWhiteBalancerTrel::AvePixels(int mode, tagCAM_AREA_AVE_EX* averages) {
    Lock lock = TakeLock();
    if (!lock.owns_lock()) return 0;
    if (mode != 1) return Fail(CAM_ERROR_BAD_CALL);
    if (!averages) return Fail(CAM_ERROR_BAD_CALL);
    if (!HasAverageSource()) return 1;
    return ReadAverages(averages);
}
