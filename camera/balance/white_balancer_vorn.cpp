// White balance of the colour models: gains, region and the one-push calibration.
#include "camera/balance/balance_func_enable.h"
#include "camera/balance/wb_gain_code.h"
#include "camera/balance/white_balancer_zeph.h"
#include "camera/core/camera_parameters.h"
#include "camera/core/image_packet_marker.h"

namespace {

constexpr double kGainLowest = 0.1;
constexpr double kGainHighest = 5.0;

// Both limits are allowed. NaN fails both comparisons and so is no gain.
bool IsGain(double gain) { return gain >= kGainLowest && gain <= kGainHighest; }

}  // namespace

CWhiteBalancerVorn::CWhiteBalancerVorn(const tagBALANCE_PARTS& parts, int32_t acceptCount,
                                       const BalanceEnvironment& environment)
    : CWhiteBalancerZeph(acceptCount, environment),
      m_board(parts.board, parts.errorConverter, m_errors),
      m_converter(parts.converter) {
    // The default is the whole live field, 680 x 512 with inclusive ends. It is only stored here;
    // nothing is sent to the camera.
    m_region.Store(m_converter, {0, 0, 679, 511});
}

// ---- settings ----

int CWhiteBalancerVorn::SetMode(int mode, tagCAM_WB_MODE balanceMode) {
    // The lock is held until the method returns, so no other thread can start a calibration
    // between the check in Allowed and the change.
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
    // A region that does not convert fails before anything is written. The camera is written first
    // and the region stored only if that succeeds, so GetRegion does not report one the camera
    // refused.
    if (!CBalanceRegion::ToSensorWords(m_converter, region, &live, words)) return Fail(CAM_ERROR_WB_REGION);
    if (!m_board.Write(cam_param::WbRegion, words, 8)) return 0;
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

// Shared by the setter and the calibration; it takes no lock itself. All three gains are checked
// before the write, so one bad value leaves the camera and the stored gains as they were.
int CWhiteBalancerVorn::WriteGains(double red, double green, double blue) {
    if (!IsGain(red) || !IsGain(green) || !IsGain(blue)) return Fail(CAM_ERROR_WB_GAIN);
    const uint16_t words[3] = {EncodeWhiteBalanceGain(red), EncodeWhiteBalanceGain(green), EncodeWhiteBalanceGain(blue)};
    if (!m_board.Write(cam_param::WbGains, words, 6)) return 0;
    // Stores what the words mean and not what was asked for: 1.999 is kept as 2.0.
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

// The calibration and AvePixels both read through this method, so a model with another source only
// has to replace it, as CWhiteBalancerTrel does.
int CWhiteBalancerVorn::ReadAverages(tagCAM_AREA_AVE_EX* averages) {
    return m_board.ReadAverages(cam_param::WbAverages, averages) ? 1 : 0;
}

int CWhiteBalancerVorn::AvePixels(int mode, tagCAM_AREA_AVE_EX* averages) {
    Lock lock = TakeLock();
    if (!Allowed(lock, balance_func::AvePixels, mode)) return 0;
    if (!averages) return Fail(CAM_ERROR_BAD_CALL);
    // Without a source the call succeeds and leaves *averages untouched.
    if (!HasAverageSource()) return 1;
    return ReadAverages(averages);
}

// ---- calibration ----

int CWhiteBalancerVorn::Calibrate() {
    // Without a source the calibration counts as done and the present gains stay.
    if (!HasAverageSource()) return 1;
    tagCAM_AREA_AVE_EX a{};
    if (!ReadAverages(&a)) return 0;
    // Red and blue are divisors, so zero must be caught here. A zero green needs no test: it gives
    // gains of 0, which WriteGains refuses.
    if (a.red == 0 || a.blue == 0) return Fail(CAM_ERROR_WB_AVERAGES);
    const double green = a.green;
    // Green stays at 1.0 and the other two are scaled to it: averages of 100, 200 and 50 give 2.0,
    // 1.0 and 4.0.
    if (!WriteGains(green / a.red, 1.0, green / a.blue)) {
        // A gain out of range here means unusable averages, such as 200 / 10 = 20, and is reported
        // as that. A failed board write keeps its own error.
        if (m_errors.Error() == CAM_ERROR_WB_GAIN) return Fail(CAM_ERROR_WB_AVERAGES);
        return 0;
    }
    return 1;
}

// ---- newest model: averages from the image information ----

CWhiteBalancerTrel::CWhiteBalancerTrel(const tagBALANCE_PARTS& parts, const CAM_IMAGE_INFO* information,
                                       int32_t acceptCount, const BalanceEnvironment& environment)
    : CWhiteBalancerVorn(parts, acceptCount, environment), m_information(information) {}

// The head measures the averages into the FOOT packet's value 7 (red in bits 0-7, green in 8-15,
// blue in 16-23), as the focus indicator reads them; bytes 44 to 55 of the record stay unwritten.
int CWhiteBalancerTrel::ReadAverages(tagCAM_AREA_AVE_EX* averages) {
    // 0x003264C8 gives red 200, green 100 and blue 50. No board read is involved, so this cannot
    // fail.
    const uint32_t word = m_information->foot7;
    *averages = {static_cast<uint8_t>(word & 0xFF), static_cast<uint8_t>((word >> 8) & 0xFF),
                 static_cast<uint8_t>((word >> 16) & 0xFF)};
    return 1;
}

int CWhiteBalancerTrel::AvePixels(int mode, tagCAM_AREA_AVE_EX* averages) {
    Lock lock = TakeLock();
    // This model does not ask Allowed; it needs only the lock and call mode 1.
    if (!lock.owns_lock()) return 0;
    if (mode != 1) return Fail(CAM_ERROR_BAD_CALL);
    if (!averages) return Fail(CAM_ERROR_BAD_CALL);
    if (!HasAverageSource()) return 1;
    return ReadAverages(averages);
}
