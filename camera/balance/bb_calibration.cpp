// Black balance: the averages, the software mode and the one-push calibration.
#include <algorithm>

#include "camera/balance/balance_func_enable.h"
#include "camera/balance/black_balancer_zeph.h"
#include "camera/core/camera_parameters.h"
#include "camera/imageproc/shared_table.h"

namespace {

constexpr uint32_t kTableEntriesNeeded = 256;  // indexed by an 8-bit average

int32_t Byte(int32_t v) { return std::clamp(v, 0, 255); }

}  // namespace

// Takes no lock itself: AvePixels calls it with the lock held. The output is written only on
// success.
int CBlackBalancerZeph::GetBBEvaluation(tagCAM_AREA_AVE_EX* averages) {
    tagCAM_AREA_AVE_EX measured{};
    if (!m_board.ReadAverages(cam_param::BbAverages, &measured)) return 0;
    int32_t red = measured.red;
    int32_t green = measured.green;
    int32_t blue = measured.blue;
    if (m_softwareMode) {
        // The camera holds zero offsets: what the frames show is the table's output plus the
        // offsets the image processor adds. Kept within 0..255 whatever the offsets are.
        if (m_selectedTable == 1 && m_table8) {
            // The red average alone indexes the table, and all three channels get the same result.
            // Offsets are on a scale 16 times the 8-bit one, hence the shifts: entry 20, hardware
            // offset 64 and correction 32 give 20 + 4 - 2 = 22.
            red = green = blue =
                Byte(ReadSharedEntry(m_table8, measured.red) + (m_hardware[0] >> 4) - (m_obCorrection >> 4));
        } else if (m_selectedTable == 2 && m_table16) {
            // Here the terms are added unshifted: entry 100, offset 64 and correction 32 give 132.
            red = green = blue = Byte(m_hardware[0] + ReadSharedEntry(m_table16, measured.red) - m_obCorrection);
        }
    }
    // The weighted sum is truncated, then clamped, since custom weights need not add up to 1. With
    // the default weights, 100, 150 and 50 give 123.65, so every channel becomes 123.
    if (m_coefficientUse) {
        red = green = blue = Byte(static_cast<int32_t>(red * m_coefficient[0] + green * m_coefficient[1] +
                                                       blue * m_coefficient[2]));
    }
    *averages = {red, green, blue};
    return 1;
}

int CBlackBalancerZeph::AvePixels(int mode, tagCAM_AREA_AVE_EX* averages) {
    Lock lock = TakeLock();
    if (!Allowed(lock, balance_func::AvePixels, mode)) return 0;
    if (!averages) return Fail(CAM_ERROR_BAD_CALL);
    if (!m_board.Present()) return 1;
    return GetBBEvaluation(averages);
}

int CBlackBalancerZeph::SetSWBBMode(int on, const uint8_t* table8, uint32_t entries8, const int16_t* table16,
                                    uint32_t entries16) {
    Lock lock = TakeLock();
    if (!lock.owns_lock()) return 0;
    // Checked before anything is stored, so a refused call leaves the old tables and mode. The
    // tables are kept as pointers, not copied, and must outlive their use here.
    if ((table8 && entries8 < kTableEntriesNeeded) || (table16 && entries16 < kTableEntriesNeeded)) {
        return Fail(CAM_ERROR_REFUSED);
    }
    m_table8 = table8;
    m_table16 = table16;
    if (on == 1 && !m_softwareMode) {
        // The camera gets zero offsets; the remembered ones stay as current and hardware offsets.
        const int16_t remembered[3] = {m_hardware[0], m_hardware[1], m_hardware[2]};
        // Set before sending, because SendRGBOffset looks at the flag to decide whether the camera
        // gets zeros. A failed write leaves the stored offsets alone, so only the flag is rolled
        // back.
        m_softwareMode = true;
        if (!SendRGBOffset(remembered[0], remembered[1], remembered[2])) {
            m_softwareMode = false;
            return 0;
        }
    } else if (on == 0 && m_softwareMode) {
        m_softwareMode = false;
        if (!SendRGBOffset(m_hardware[0], m_hardware[1], m_hardware[2])) {
            m_softwareMode = true;  // the camera still holds zero offsets
            return 0;
        }
    }
    return 1;
}

// ---- calibration ----

int CBlackBalancerZeph::Calibrate() {
    if (!m_board.Present()) return 1;
    uint16_t word = 0;
    if (!m_board.Read(cam_param::BlackLevel, &word, 2)) return 0;
    const int32_t present = word & 0xFF;
    tagCAM_AREA_AVE_EX a{};
    if (!GetBBEvaluation(&a)) return 0;
    // The brightest channel decides, scaled by 16 to offset units; all three channels then share
    // one offset.
    const int32_t highest = std::max({a.red, a.green, a.blue}) * 16;
    const double c = GetOffsetCorrectionCoef(m_correction, m_lvBinning);
    // With coefficient 2, a highest average of 10 and a black level of 4, this is 2 * 160 - 64 =
    // 256. SetCorrectedRGBOffset then sends 128 and keeps 256 as current. A negative result
    // becomes 0.
    const int32_t offset = std::max(0, static_cast<int32_t>(c * highest) - 16 * present);
    if (!SetCorrectedRGBOffset(offset, offset, offset, 0)) {
        // Lets the caller tell a calibration result beyond the limit from an offset set by hand
        // that is too large.
        if (m_errors.Error() == CAM_ERROR_BB_OFFSET) return Fail(CAM_ERROR_BB_CALIBRATED_OFFSET);
        return 0;
    }
    return 1;
}
