// The colour pixel-shift model itself: its parts, its image-type table and choice, the resize of
// a quarter-size still and the estimate of a still capture's duration.
#include <cmath>
#include <cstring>

#include "camera/balance/black_balancer_zeph.h"
#include "camera/balance/focus_indicator_zeph.h"
#include "camera/balance/white_balancer_zeph.h"
#include "camera/core/func_enable_tables.h"
#include "camera/exposure/exposure_controller_vorn.h"
#include "camera/imageproc/image_processer_vorn.h"
#include "camera/models/camera_vorn.h"
#include "imaging/resize.h"

namespace {

// Words per line (one colour pixel per word), lines and transfers of image types 0 to 6.
constexpr CameraTypeRow kTypes[] = {{0, 340, 256, 1, 1},   {1, 680, 512, 1, 1},  {2, 1360, 512, 2, 1},
                                    {3, 680, 1536, 3, 1},  {4, 1360, 768, 12, 1}, {5, 1434, 525, 2, 1},
                                    {6, 1434, 630, 15, 1}};

// About 66.67 ms. The estimate uses it twice: as the floor for a short exposure and as the fixed
// time added after each exposure.
constexpr double kMinimumExposureMs = 200.0 / 3.0;

}  // namespace

// Virtual calls made from here reach no further than this class, because a derived part is already
// destroyed. A subclass whose overrides the teardown needs must call Exit() in its own destructor,
// as CCameraXalo does; Exit() then runs again here.
CCameraVorn::~CCameraVorn() { Exit(); }

CameraTransferGeometry CCameraVorn::TypeGeometry(int32_t type) { return TypeGeometryFrom(kTypes, type); }

int CCameraVorn::CreateCameraParts() {
    // The parts receive raw pointers and the camera keeps ownership, so the board and both
    // converters must exist before this runs.
    const tagEXPOSURE_PARTS exposure{m_board.get(), m_converter.get(), m_errorConverter.get()};
    const tagBALANCE_PARTS balance{m_board.get(), m_converter.get(), m_errorConverter.get()};
    const tagIMAGEPROC_PARTS processor{m_board.get(), m_converter.get(), m_errorConverter.get()};
    m_exposure = std::make_unique<CExposureControllerVorn>(exposure);
    m_focus = std::make_unique<CFocusIndicatorZeph>(balance);
    m_whiteBalancer = std::make_unique<CWhiteBalancerVorn>(balance, 3);
    m_blackBalancer = std::make_unique<CBlackBalancerZeph>(balance, 3);
    m_imageProcessor = std::make_unique<CImageProcesserVorn>(processor);
    return m_exposure && m_focus && m_whiteBalancer && m_blackBalancer && m_imageProcessor;
}

int32_t CCameraVorn::SelectLVImageTypeID() const {
    // The order of the tests decides: a sensor readout wins over binning, and binning 2 wins over
    // zoom and size. Binning 0, zoom 0 and size 1 give type 2, which arrives in two transfers;
    // what is left, binning 1 included, gets type 1.
    if (m_lvCCDImageType == 1) return 5;
    if (m_lvBinning == 2) return 0;
    if (m_lvBinning == 0 && m_lvZoomId == 0 && m_lvSizeId == 1) return 2;
    return 1;
}

int CCameraVorn::SelectSIASingleImageTypeID(int32_t* type) {
    if (m_siaCCDImageType == 1) {
        *type = 5;
        return 1;
    }
    if (m_siaCCDImageType != 0) return 0;
    // The full-sensor pre-capture image is taken only ahead of shifted images; a plain size keeps
    // its own type with pre-capture on.
    if (m_siaSizeId == 1) {
        *type = 1;
    } else if (m_siaSizeId == 2) {
        *type = 2;
    } else if (m_siaSizeId == 0) {
        *type = m_siaBinning == 2 ? 0 : 1;
    } else if (m_preCaptureMode == 1) {
        *type = 2;
    } else {
        // *type stays unset here, so the caller must check the result before using it.
        return 0;
    }
    return 1;
}

// A 340 x 256 still taken at full binning arrives as 680 x 512 and is scaled down in place.
int32_t CCameraVorn::ResizeSIAImage(int32_t type) {
    // With binning 2 a size 0 still is already type 0, 340 x 256, and passes through unchanged.
    if (m_siaSizeId != 0 || type != 1) return type;
    return ShrinkSIAImage(1, 0);
}

double CCameraVorn::GetSIACorrectTime(int32_t hardwareFlag, int32_t binning, int32_t type) {
    static constexpr double kCorrection[2][3][7] = {
        {{0, 360, 450, 1500, 2310, 490, 2710}, {0, 230, 0, 0, 0, 490, 2710}, {150, 0, 0, 0, 0, 490, 2710}},
        {{0, 270, 400, 1430, 2250, 420, 2640}, {0, 190, 0, 0, 0, 420, 2640}, {120, 0, 0, 0, 0, 420, 2640}},
    };
    // Keeps the indexes inside the table. A type above 6, such as the successor's 16 to 28, yields
    // no correction.
    if (hardwareFlag < 0 || hardwareFlag > 1 || binning < 0 || binning > 2 || type < 0 || type > 6) return 0;
    return kCorrection[hardwareFlag][binning][type];
}

void CCameraVorn::StartSIACaptureProgressTime() {
    const int32_t flag = m_hardwareFlag.load();
    // Shifted types look up binning 0, since the other rows hold 0 for types 3 and 4. Both image
    // types must have been selected before this call.
    const bool shift = IsSIAShiftImage(m_siaSizeId, m_siaCCDImageType);
    StartEstimatedProgress(shift ? GetSIACorrectTime(flag, 0, m_shiftImageType)
                                 : GetSIACorrectTime(flag, m_siaBinning, m_singleImageType),
                           0);
}

void CCameraVorn::StartEstimatedProgress(double correctionMs, double delayMs) {
    CCameraZeph::StartSIACaptureProgressTime();
    tagCAM_RATIONAL speed{0, 1};
    double exposure = kMinimumExposureMs;
    // If the shutter speed can't be read or has a zero denominator, the minimum stands. 1/100 s is
    // 10 ms and is raised to 66.67; 1/4 s gives 250.
    if (m_exposure && m_exposure->GetShutterSpeed(&speed) && speed.denominator != 0) {
        exposure = std::max(kMinimumExposureMs, double(speed.numerator) / double(speed.denominator) * 1000.0);
    }
    const double count = m_accumulateMode != 0 ? std::max(m_accumulateTimes, 1) : 1;
    // A shifted image is nine exposures and its readouts.
    const double once = IsSIAShiftImage(m_siaSizeId, m_siaCCDImageType)
                            ? correctionMs + 9 * (exposure + kMinimumExposureMs) + 400.0 / 3.0
                            : correctionMs + exposure + kMinimumExposureMs;
    // The trigger delay counts once per accumulated exposure. With hardware flag 0, binning 0,
    // type 1 and 1/4 s, one exposure takes 360 + 250 + 66.67 = 676.67 ms, and four take about
    // 2707. Shifted type 3 takes 1500 + 9 * 316.67 + 133.33 = 4483.33 ms.
    StartProgressClock((once + delayMs) * count, static_cast<int32_t>(count));
}

// ---------------------------------------------------------------- settings this model lacks

int CCameraVorn::SetEXPGainedExposureMode(int, tagCAM_EXP_GAINED_EXPOSURE_MODE gained) {
    if (!Enabled(func_row::SetEXPGainedExposureMode)) return 0;
    // Mode 0 is accepted without touching the exposure part; any other value fails with error 37.
    return gained == 0 ? 1 : Fail(static_cast<tagCAM_ERROR>(37));
}

int CCameraVorn::GetEXPGainedExposureMode(int, tagCAM_EXP_GAINED_EXPOSURE_MODE* gained) {
    // Unlike the sensitivity and noise reduction getters below, this one reports success, matching
    // the one mode the setter accepts.
    if (gained) *gained = static_cast<tagCAM_EXP_GAINED_EXPOSURE_MODE>(0);
    return 1;
}

int CCameraVorn::SetEXPCCDSensitivityMode(int, tagCAM_EXP_CCD_SENSITIVITY_MODE) { return NotSupported(); }

int CCameraVorn::GetEXPCCDSensitivityMode(int, tagCAM_EXP_CCD_SENSITIVITY_MODE* sensitivity) {
    // The output is set to 0 even though the call reports failure, so a caller that ignores the
    // result still reads a defined value.
    if (sensitivity) *sensitivity = static_cast<tagCAM_EXP_CCD_SENSITIVITY_MODE>(0);
    return NotSupported();
}

int CCameraVorn::SetIPNoiseReduction(int, tagCAM_IP_NOISE_REDUCTION) { return NotSupported(); }

int CCameraVorn::GetIPNoiseReduction(int, tagCAM_IP_NOISE_REDUCTION* reduction) {
    if (reduction) *reduction = static_cast<tagCAM_IP_NOISE_REDUCTION>(0);
    return NotSupported();
}

int CCameraVorn::SetIPDarkImageTimes(int, int32_t) { return NotSupported(); }

// Here the caller's variable is left as it was.
int CCameraVorn::GetIPDarkImageTimes(int, int32_t*) { return NotSupported(); }
