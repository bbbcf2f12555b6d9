// Black balance: construction, settings and offsets.
#include "camera/balance/black_balancer_zeph.h"

#include "camera/balance/balance_func_enable.h"
#include "camera/core/camera_parameters.h"

namespace {

// Exclusive upper bound: 1023 is the largest offset that can be sent.
constexpr int32_t kOffsetLimit = 1024;

}  // namespace

CBlackBalancerZeph::CBlackBalancerZeph(const tagBALANCE_PARTS& parts, int32_t acceptCount,
                                       const BalanceEnvironment& environment)
    : COnePushBalancer(acceptCount, environment, CAM_ERROR_BB_TIMEOUT),
      m_board(parts.board, parts.errorConverter, m_errors),
      m_converter(parts.converter) {
    // Stores the default region again so that it carries the converter's actual live condition;
    // without a converter the member defaults remain.
    m_region.Store(m_converter, {0, 0, 679, 511});
}

// ---- mode and region ----

int CBlackBalancerZeph::SetMode(int mode, tagCAM_BB_MODE balanceMode) {
    Lock lock = TakeLock();
    if (!Allowed(lock, balance_func::SetMode, mode)) return 0;
    // Mode 0 is the only one accepted.
    if (balanceMode != 0) return Fail(CAM_ERROR_BB_MODE);
    m_mode = balanceMode;
    return 1;
}

int CBlackBalancerZeph::GetMode(int mode, tagCAM_BB_MODE* balanceMode) {
    Lock lock = TakeLock();
    if (!Allowed(lock, balance_func::GetMode, mode)) return 0;
    if (!balanceMode) return Fail(CAM_ERROR_BAD_CALL);
    *balanceMode = m_mode;
    return 1;
}

int CBlackBalancerZeph::SetRegion(int mode, const tagCAM_RECTANGLE_EX* region) {
    Lock lock = TakeLock();
    if (!Allowed(lock, balance_func::SetRegion, mode)) return 0;
    tagCAM_RECTANGLE_EX live{};
    uint16_t words[4];
    // Convert, write, then store: if either of the first two fails, the previous region stays in
    // force for GetRegion.
    if (!CBalanceRegion::ToSensorWords(m_converter, region, &live, words)) return Fail(CAM_ERROR_BB_REGION);
    if (!m_board.Write(cam_param::BbRegion, words, 8)) return 0;
    m_region.Store(m_converter, live);
    return 1;
}

int CBlackBalancerZeph::GetRegion(int mode, tagCAM_RECTANGLE_EX* region) {
    Lock lock = TakeLock();
    if (!Allowed(lock, balance_func::GetRegion, mode)) return 0;
    if (!region) return Fail(CAM_ERROR_BAD_CALL);
    // The region comes back in today's live condition, so its numbers can differ from those given
    // to SetRegion after a zoom or binning change.
    if (!m_region.Current(m_converter, region)) return Fail(CAM_ERROR_BB_REGION);
    return 1;
}

// ---- offsets ----

double CBlackBalancerZeph::GetOffsetCorrectionCoef(int32_t correction, int32_t binning) {
    static constexpr double kCoefficients[4] = {1, 2, 4, 8};
    // The binning setters store their value unchecked, so this range test is what keeps the table
    // index valid.
    if (correction != E_BB_CORRECTION_ON || binning < 0 || binning > 3) return 1;
    return kCoefficients[binning];
}

// The limit applies to the values as sent, after any division by the coefficient. Members change
// only once the write has succeeded, which SetSWBBMode relies on when it rolls back.
int CBlackBalancerZeph::SendRGBOffset(int32_t red, int32_t green, int32_t blue) {
    if (red >= kOffsetLimit || green >= kOffsetLimit || blue >= kOffsetLimit) return Fail(CAM_ERROR_BB_OFFSET);
    // In software mode the camera keeps zero offsets; the image processor applies them.
    const uint16_t words[3] = {static_cast<uint16_t>(m_softwareMode ? 0 : red),
                               static_cast<uint16_t>(m_softwareMode ? 0 : green),
                               static_cast<uint16_t>(m_softwareMode ? 0 : blue)};
    if (!m_board.Write(cam_param::BbOffsets, words, 6)) return 0;
    const int16_t values[3] = {static_cast<int16_t>(red), static_cast<int16_t>(green), static_cast<int16_t>(blue)};
    // Both sets take the sent values, even in software mode where the camera itself got zeros.
    // SetCorrectedRGBOffset puts the undivided values back into the current set afterwards.
    for (int k = 0; k < 3; ++k) m_current[k] = m_hardware[k] = values[k];
    return 1;
}

int CBlackBalancerZeph::SetCorrectedRGBOffset(int32_t red, int32_t green, int32_t blue, int32_t which) {
    if (which != 0 && which != 1) return Fail(CAM_ERROR_REFUSED);
    const double c = GetOffsetCorrectionCoef(m_correction, which == 0 ? m_lvBinning : m_siaBinning);
    // Adding 0.5 before the cast rounds non-negative values to nearest: 10 with coefficient 4
    // gives 3.0, so 3 is sent, while 10 with coefficient 1 gives 10.5 and stays 10.
    auto corrected = [c](int32_t v) { return static_cast<int32_t>(v / c + 0.5); };
    if (!SendRGBOffset(corrected(red), corrected(green), corrected(blue))) return 0;
    // Must follow the send, which has just overwritten the current offsets with the divided ones.
    // Without this, each later correction would divide an already divided value.
    m_current[0] = static_cast<int16_t>(red);
    m_current[1] = static_cast<int16_t>(green);
    m_current[2] = static_cast<int16_t>(blue);
    return 1;
}

int CBlackBalancerZeph::SetRGBOffset(int mode, int16_t red, int16_t green, int16_t blue) {
    Lock lock = TakeLock();
    if (!Allowed(lock, balance_func::SetBalance, mode)) return 0;
    // Tests the values as given. SendRGBOffset alone would let 1500 through with coefficient 2,
    // since it would see only 750.
    if (red >= kOffsetLimit || green >= kOffsetLimit || blue >= kOffsetLimit) return Fail(CAM_ERROR_BB_OFFSET);
    return SetCorrectedRGBOffset(red, green, blue, 0);
}

int CBlackBalancerZeph::GetRGBOffset(int mode, int16_t* red, int16_t* green, int16_t* blue) {
    Lock lock = TakeLock();
    if (!Allowed(lock, balance_func::GetBalance, mode)) return 0;
    if (!red || !green || !blue) return Fail(CAM_ERROR_BAD_CALL);
    *red = m_current[0];
    *green = m_current[1];
    *blue = m_current[2];
    return 1;
}

// Returns the divided offsets. In software mode these are what the image processor adds, not what
// the camera holds.
int CBlackBalancerZeph::GetRGBHWOffset(int16_t* red, int16_t* green, int16_t* blue) {
    Lock lock = TakeLock();
    if (!lock.owns_lock()) return 0;
    if (!red || !green || !blue) return Fail(CAM_ERROR_BAD_CALL);
    *red = m_hardware[0];
    *green = m_hardware[1];
    *blue = m_hardware[2];
    return 1;
}

int CBlackBalancerZeph::SetRGBOffsetCorrection(int32_t correction) {
    Lock lock = TakeLock();
    if (!lock.owns_lock()) return 0;
    if (correction != E_BB_CORRECTION_OFF && correction != E_BB_CORRECTION_ON) return Fail(CAM_ERROR_REFUSED);
    // Only the flag changes; the camera keeps its offsets until the next send.
    m_correction = static_cast<tagE_BB_CORRECTION>(correction);
    return 1;
}

int CBlackBalancerZeph::CorrectCurrentRGBOffset(int mode, int32_t which) {
    Lock lock = TakeLock();
    if (!lock.owns_lock()) return 0;
    if (mode != 1) return Fail(CAM_ERROR_BAD_CALL);
    if (which != 0 && which != 1) return Fail(CAM_ERROR_REFUSED);
    if (m_correction == E_BB_CORRECTION_OFF) return 1;
    // Starts from the undivided offsets, so repeated calls do not accumulate: a current 100 is
    // sent as 25 for coefficient 4, and as 50 when called again for coefficient 2.
    return SetCorrectedRGBOffset(m_current[0], m_current[1], m_current[2], which);
}

// ---- stored values ----

int CBlackBalancerZeph::SetLVBinningMode(int32_t binning) {
    Lock lock = TakeLock();
    if (!lock.owns_lock()) return 0;
    // Nothing is sent here. CorrectCurrentRGBOffset has to follow for the camera's offsets to
    // match the new binning.
    m_lvBinning = binning;
    return 1;
}

int CBlackBalancerZeph::SetSIABinningMode(int32_t binning) {
    Lock lock = TakeLock();
    if (!lock.owns_lock()) return 0;
    m_siaBinning = binning;
    return 1;
}

int CBlackBalancerZeph::SelectLUT(int32_t table) {
    Lock lock = TakeLock();
    if (!lock.owns_lock()) return 0;
    // Any value is accepted; with one other than 1 or 2, GetBBEvaluation uses the measured
    // averages even in software mode.
    m_selectedTable = table;
    return 1;
}

int CBlackBalancerZeph::SetOBCorrection(int32_t correction) {
    Lock lock = TakeLock();
    if (!lock.owns_lock()) return 0;
    // Subtracted from the table's output in GetBBEvaluation, so it matters only in software mode.
    m_obCorrection = correction;
    return 1;
}

int CBlackBalancerZeph::SetCustomBWCoefficient(double red, double green, double blue) {
    Lock lock = TakeLock();
    if (!lock.owns_lock()) return 0;
    m_coefficient[0] = red;
    m_coefficient[1] = green;
    m_coefficient[2] = blue;
    return 1;
}

int CBlackBalancerZeph::SetBBCoefficientUse(int use) {
    Lock lock = TakeLock();
    if (!lock.owns_lock()) return 0;
    m_coefficientUse = use != 0;
    return 1;
}

bool CBlackBalancerZeph::SoftwareMode() {
    Lock lock = TakeLock();
    return m_softwareMode;
}
