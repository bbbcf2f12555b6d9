// The colour pixel-shift model's hooks shared with its successors.
#include "camera/models/camera_vorn.h"

#include <cstring>

#include "board/boards/virtual_camera.h"
#include "camera/balance/black_balancer_core.h"
#include "camera/core/coordinates_converter.h"
#include "camera/core/error_converter.h"
#include "camera/core/func_enable_tables.h"
#include "camera/exposure/exposure_controller_core.h"

namespace {

// Supplies the model-specific answers and hooks for a camera with progress reports: which image
// sizes, binnings and zooms go together, how a size maps to an id or firmware value, and which
// settings apply at start-up. CheckHWVersion reads the firmware version into m_hardwareFlag, and
// the LUT mode choices depend on it later. The two patch steps then use those choices to prepare
// the LUT, exposure and black balance before a movie or a still starts.
struct StillSize {
    int32_t width, height;
    uint16_t firmware;
};

// Still sizes by id, searched in this order; id 5 has no size on these models.
constexpr StillSize kStillSizes[8] = {{340, 256, 0},   {680, 512, 0},   {1360, 1024, 1}, {2040, 1536, 2},
                                      {4080, 3072, 3}, {0, 0, 0},       {4140, 3072, 3}, {2070, 1536, 2}};

constexpr int32_t kParamFirmwareVersion = 8;

}  // namespace

CCameraVorn::CCameraVorn(uint32_t transferBufferSize, CameraZephEnvironment environment)
    : CCameraWithProgress(transferBufferSize, std::move(environment)) {}

int32_t CCameraVorn::GetFuncEnable(int32_t row, int32_t state) const { return FuncEnableVorn(row, state); }

int CCameraVorn::CreateCameraCommonParts() {
    m_converter = std::make_unique<CCoordinatesConverterVorn>();
    m_errorConverter = std::make_unique<CErrorConverterZeph>(m_board.get());
    return m_converter && m_errorConverter;
}

// The hardware flag: 0 for the first firmware ("V01.01"), 1 for every later one.
int CCameraVorn::CheckHWVersion() {
    if (!m_board) {
        m_hardwareFlag = 1;
        return 1;
    }
    uint16_t words[5] = {};
    int32_t bytes = 10;
    const tagYULRESULT result = m_board->GetCameraParam(kParamFirmwareVersion, words, &bytes);
    if (result != YUL_SUCCESS) return FailBoard(result);
    char text[10] = {};
    // Copies 9 of the 10 bytes, so the last one stays zero and ends the text even if the head
    // fills the whole field.
    std::memcpy(text, words, 9);
    const bool first = std::strncmp(text, "V01.01", 6) == 0;
    // Only the first six characters count: "V01.01" gives 0 and "V01.02" gives 1.
    m_hardwareFlag = first ? 0 : 1;
    m_blackBalancer->SetRGBOffsetCorrection(first ? 1 : 0);
    return 1;
}

// The defaults are applied in order and the first failure ends the run; settings already made are
// not undone.
int CCameraVorn::InitDefault() {
    if (!SetSIAShiftBitsFor16(1, 6) || !SetSIAPreCaptureMode(1, static_cast<tagCAM_SIA_PRECAPTUREMODE>(0))) return 0;
    for (int32_t channel = 0; channel < 4; ++channel) {
        const tagCAM_IP_LEVEL_ADJUST_EX level{channel, 0, DefaultLevelInputHigh(), 1.0, 0, 1023};
        if (!SetIPLuminanceLevel(1, &level)) return 0;
    }
    return SetWBMode(1, static_cast<tagCAM_WB_MODE>(2)) && SetWBRegion(1, nullptr) && SetWBRGBGain(1, 1.0, 1.0, 1.0) &&
           SetIPColor(1, CAM_IP_COLOR) && SetIPContrastMode(1, static_cast<tagCAM_IP_CONTRAST_MODE>(1));
}

int CCameraVorn::CheckLVImageSize(int32_t width, int32_t height) const { return GetLVImageSizeID(width, height) != 4; }

// Live ids are separate from still ids: 680 x 512 is 0 here but 1 in kStillSizes. 4 means no such
// size, which CheckLVImageSize relies on.
int32_t CCameraVorn::GetLVImageSizeID(int32_t width, int32_t height) const {
    if (width == 680 && height == 512) return 0;
    if (width == 1360 && height == 1024) return 1;
    if (width == 340 && height == 256) return 3;
    return 4;
}

// Binning 1 and 2 work only at zoom id 0; zoom ids 1 to 3 need binning 0.
int CCameraVorn::GetLVZoomBinningEnable(int32_t zoomId, int32_t binning) const {
    if (zoomId == 0) return binning >= 0 && binning <= 2;
    if (zoomId >= 1 && zoomId <= 3) return binning == 0;
    return 0;
}

int CCameraVorn::GetLVBinningSizeEnable(int32_t binning, int32_t sizeId) const {
    if (binning == 0 || binning == 1) return sizeId == 0 || sizeId == 1;
    if (binning == 2) return sizeId == 0 || sizeId == 1 || sizeId == 3;
    return 0;
}

int CCameraVorn::CheckSIAImageSize(int32_t width, int32_t height) const {
    return GetSIAImageSizeID(width, height) != 8;
}

// 8, one past the last row, means not found.
int32_t CCameraVorn::GetSIAImageSizeID(int32_t width, int32_t height) const {
    for (int32_t id = 0; id < 8; ++id) {
        if (kStillSizes[id].width == width && kStillSizes[id].height == height) return id;
    }
    return 8;
}

uint16_t CCameraVorn::GetSIAImageSizeValueFW(int32_t sizeId) const {
    // An id out of range also gives 0, the value of the two smallest sizes, so 0 doesn't signal an
    // error.
    return sizeId >= 0 && sizeId < 8 ? kStillSizes[sizeId].firmware : 0;
}

int CCameraVorn::GetSIABinningSizeEnable(int32_t binning, int32_t sizeId) const {
    switch (binning) {
    // Id 5 is left out because its row holds no size.
    case 0: return sizeId >= 0 && sizeId <= 7 && sizeId != 5;
    case 1: return sizeId == 0 || sizeId == 1;
    case 2: return sizeId == 0;
    default: return 0;
    }
}

int CCameraVorn::GetSIAImageSizeAcceptable(int32_t, int32_t sizeId, int32_t* width, int32_t* height) const {
    if (sizeId < 0 || sizeId > 4) return 0;
    *width = kStillSizes[sizeId].width;
    *height = kStillSizes[sizeId].height;
    return 1;
}

int CCameraVorn::GetRECFrameRate(int32_t width, int32_t binning, int32_t* rate) const {
    if (!rate) return 0;
    switch (binning) {
    case 1: *rate = 29; break;
    case 2: *rate = 57; break;
    // Width matters only here: without binning 1 or 2, a width of 1360 gives 8 and any other gives
    // 15.
    default: *rate = width == 1360 ? 8 : 15; break;
    }
    return 1;
}

// Everything not ruled out counts as shifted: CCD type 1 never is, type 0 is from size id 3
// upwards, and type 2 is at any size.
int CCameraVorn::IsSIAShiftImage(int32_t sizeId, int32_t ccdType) const {
    if (ccdType == 1) return 0;
    if (ccdType == 0 && sizeId >= 0 && sizeId <= 2) return 0;
    return 1;
}

int CCameraVorn::SelectSIAShiftImageTypeID(int32_t* type) {
    if (m_siaCCDImageType == 2) {
        m_processedShift = 0;
        *type = 6;
        return 1;
    }
    // Size ids 3 and 4 are also the transfer type ids, so the id is passed on unchanged. On a
    // refusal neither the type nor m_processedShift is touched.
    if (m_siaCCDImageType == 0 && (m_siaSizeId == 3 || m_siaSizeId == 4)) {
        m_processedShift = 1;
        *type = m_siaSizeId;
        return 1;
    }
    return 0;
}

int32_t CCameraVorn::GetIPLUTModeForLV(int32_t binning, int32_t exposureMode) const {
    static constexpr int32_t kModes[9] = {0, 0, 1, 0, 0, 1, 1, 0, 1};
    // With the first firmware, binning 1 to 3 forces mode 1 whatever the exposure mode. Otherwise
    // the table decides: exposure mode 2 gives 1, mode 3 gives 0, and one outside 0 to 8 gives 0.
    if (m_hardwareFlag.load() == 0 && binning >= 1 && binning <= 3) return 1;
    return exposureMode >= 0 && exposureMode <= 8 ? kModes[exposureMode] : 0;
}

int32_t CCameraVorn::GetIPLUTModeForSIA(int32_t binning) const {
    return m_hardwareFlag.load() == 0 && binning >= 1 && binning <= 3 ? 1 : 0;
}

int CCameraVorn::ExecLVPatchProcessInMovieStart() {
    // Manual is the starting value, used if GetMode writes nothing, since its result isn't
    // checked.
    tagCAM_EXP_MODE exposureMode = CAM_EXP_MANUAL;
    m_exposure->GetMode(1, &exposureMode);
    if (!ChangeIPLUTMode(GetIPLUTModeForLV(m_lvBinning, exposureMode), 0)) return 0;
    if (!m_blackBalancer->CorrectCurrentRGBOffset(1, 0)) return FailPart(m_blackBalancer.get());
    if (!m_exposure->ResetExposedStatus()) return FailPart(m_exposure.get());
    return 1;
}

int CCameraVorn::ExecSIAPatchProcessInCaptureStart() {
    if (!ChangeIPLUTMode(GetIPLUTModeForSIA(m_siaBinning), 0)) return 0;
    tagE_EXP_ADJUSTMENT_MODE adjustment = E_EXP_ADJUST_NONE;
    m_exposure->GetAdjustmentMode(&adjustment);
    // The adjustment mode found is recorded before a software one is switched to the camera's for
    // the still. An early return leaves the steps already done in place.
    m_expAdjustmentState = adjustment;
    if (adjustment == E_EXP_ADJUST_SOFTWARE && !ChangeEXPAdjustmentState(E_EXP_ADJUST_CAMERA)) return 0;
    if (!m_blackBalancer->CorrectCurrentRGBOffset(1, 1)) return FailPart(m_blackBalancer.get());
    return 1;
}
