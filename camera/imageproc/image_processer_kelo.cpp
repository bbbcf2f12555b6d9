/*
 * Fills in what the shared base CImageProcesserZeph needs from a model: file names, valid ranges,
 * camera words, the built-in curve and the way look-up tables are composed. The noise-reduction
 * and dark-frame setters and getters take the lock and check Ready before touching the members.
 * With a board present, those getters refresh the member from the camera; without one they answer
 * from the value last stored.
 */
#include "camera/imageproc/image_processer_kelo.h"

#include <algorithm>

#include "camera/core/camera_parameters.h"
#include "camera/imageproc/builtin_curves.h"

namespace {

// Indexed by the sharpness step. The words do not follow the order of the steps: step 0 is sent as
// 2 and step 3 as 0.
constexpr uint16_t kSharpnessValues[] = {2, 3, 4, 0, 1, 5};

bool IsDarkImageCount(int32_t times) { return times == 1 || times == 2 || times == 4 || times == 8; }

}  // namespace

CImageProcesserKelo::CImageProcesserKelo(const tagIMAGEPROC_PARTS& parts, const ImageProcessorEnvironment& environment)
    : CImageProcesserZeph(parts, kSizes, environment) {}

std::string CImageProcesserKelo::GetDefaultLUTFileName(tagCAM_IP_CONTRAST_MODE contrast) {
    switch (contrast) {
    case 0: return "DefaultLutLowKelomo.dat";
    case 2: return "DefaultLutHighKelomo.dat";
    case 3: return "DefaultLutLinearKelomo.dat";
    default: return "DefaultLutKelomo.dat";
    }
}

bool CImageProcesserKelo::IsOutsideIPContrastModeParam(int32_t contrast) { return contrast < 0 || contrast > 3; }

bool CImageProcesserKelo::IsOutsizeIPSharpnessParam(int32_t sharpness) { return sharpness < 0 || sharpness > 5; }

uint16_t CImageProcesserKelo::GetIPSharpnessValueFW(int32_t sharpness) {
    // The 0 for a step out of range is also the word of step 3, so a caller must check the range
    // itself to tell them apart.
    return IsOutsizeIPSharpnessParam(sharpness) ? 0 : kSharpnessValues[sharpness];
}

// The monochrome head uses the red and Bayer tables only.
tagYULRESULT CImageProcesserKelo::SetSpecifiedLut(int table) {
    // Green and blue count as done without a write; a request for any other table rebuilds and
    // writes red and Bayer together.
    if (table == 1 || table == 2) return YUL_SUCCESS;
    const int16_t* all = UserTable(kUserRGB);
    const int16_t* red = UserTable(0);
    for (int hardware : {0, 3}) {
        const int16_t* d = DefaultTable(hardware);
        int16_t* h = HardwareTableData(hardware);
        // Each entry runs through the default curve, then the red user table, then the common one:
        // with d[i] = 100, red[100] = 120 and all[120] = 130, the camera gets 130. The Bayer table
        // takes the red adjustment too.
        for (int32_t i = 0; i < m_sizes.length; ++i) h[i] = all[Index(red[Index(d[i])])];
    }
    const int16_t* const tables[4] = {HardwareTableData(0), nullptr, nullptr, HardwareTableData(3)};
    return WriteTables(tables);
}

bool CImageProcesserKelo::IsOutsideIPColorParam(int32_t color) { return color < 1 || color > 3; }

uint16_t CImageProcesserKelo::GetIPColorValueFW(int32_t color) { return static_cast<uint16_t>(color); }

bool CImageProcesserKelo::GetIPColorValue(uint16_t value, tagCAM_IP_COLOR_MODE* color) {
    if (value < 1 || value > 3) return false;
    *color = static_cast<tagCAM_IP_COLOR_MODE>(value);
    return true;
}

bool CImageProcesserKelo::CheckColorModeLVAndSIA(uint16_t live, uint16_t still) { return live == still; }

// The three display channels stay equal: a red record is applied to green and blue as well.
int CImageProcesserKelo::CalcSoftwareLUT(const tagCAM_IP_LEVEL_ADJUST_EX* level, int* table) {
    if (!CalcSWUserLUT(*level, table)) return 0;
    CalcSWLUT(*table, kSoftwareLength8);
    // The copies differ from the record only in their channel. Each CalcSWLUT call reads *table,
    // so it has to follow the CalcSWUserLUT call for the same channel.
    if (level->channel == 1) {
        for (int32_t channel : {2, 3}) {
            tagCAM_IP_LEVEL_ADJUST_EX copy = *level;
            copy.channel = channel;
            CalcSWUserLUT(copy, table);
            CalcSWLUT(*table, kSoftwareLength8);
        }
    }
    return 1;
}

void CImageProcesserKelo::GetInternalLUT(tagCAM_IP_CONTRAST_MODE contrast, int32_t index, int32_t* red,
                                         int32_t* green, int32_t* blue, int32_t* bayer) {
    GetBuiltinCurveEntry(IpModel::Kelo, contrast, index, red, green, blue, bayer);
}

int CImageProcesserKelo::InitializeSWLUTforRAW(int32_t correction) {
    Lock lock = TakeLock();
    if (!Ready(lock)) return 0;
    // Written from the correction given, not from the inputs: the frame step recomputes.
    m_dirty8 = m_dirty10 = true;
    for (int c = 0; c < 3; ++c) m_computed10[c] = 0;
    const int16_t* gain = GainTable();
    for (int c = 0; c < 3; ++c) {
        uint8_t* t8 = SoftwareData8(c);
        // The correction counts in 10-bit steps, so it is divided by 16 here: 160 adds 10 to each
        // gain entry, and a gain of 250 ends at the limit of 255.
        for (int j = 0; j < kSoftwareLength8; ++j) t8[j] = static_cast<uint8_t>(std::clamp((correction >> 4) + gain[j], 0, 255));
        int16_t* t10 = SoftwareData10(c);
        // A straight line shifted by the correction: with 160, entry 0 is 160, entry 863 reaches
        // 1023 and the later ones stay there.
        for (int j = 0; j < m_sizes.length10; ++j) t10[j] = static_cast<int16_t>(std::clamp(correction + j, 0, 1023));
    }
    return 1;
}

// ---- noise reduction and dark frames: stored once the camera has taken them ----

int CImageProcesserKelo::SetNoiseReduction(int mode, tagCAM_IP_NOISE_REDUCTION reduction) {
    Lock lock = TakeLock();
    if (!Ready(lock, mode)) return 0;
    if (reduction < 0 || reduction > 3) return Fail(CAM_ERROR_IP_NOISE_REDUCTION);
    const uint16_t word = static_cast<uint16_t>(reduction);
    if (!m_params.Write(cam_param::NoiseReduction, &word, 2)) return 0;
    m_noiseReduction = reduction;
    return 1;
}

int CImageProcesserKelo::GetNoiseReduction(int mode, tagCAM_IP_NOISE_REDUCTION* reduction) {
    Lock lock = TakeLock();
    if (!Ready(lock, mode)) return 0;
    if (!reduction) return Fail(CAM_ERROR_REFUSED);
    if (HasBoard()) {
        uint16_t word = 0;
        if (!m_params.Read(cam_param::NoiseReduction, &word, 2)) return 0;
        // Checked before the member is assigned, so an unknown word from the camera leaves the
        // last good setting in place.
        if (word > 3) return Fail(CAM_ERROR_CAMERA_UNKNOWN);
        m_noiseReduction = static_cast<tagCAM_IP_NOISE_REDUCTION>(word);
    }
    *reduction = m_noiseReduction;
    return 1;
}

int CImageProcesserKelo::SetDarkImageTimes(int mode, int32_t times) {
    Lock lock = TakeLock();
    if (!Ready(lock, mode)) return 0;
    if (!IsDarkImageCount(times)) return Fail(CAM_ERROR_IP_DARK_TIMES);
    // The camera takes the count itself (1, 2, 4 or 8), not a step number.
    const uint16_t word = static_cast<uint16_t>(times);
    if (!m_params.Write(cam_param::DarkImageTimes, &word, 2)) return 0;
    m_darkImageTimes = times;
    return 1;
}

int CImageProcesserKelo::GetDarkImageTimes(int mode, int32_t* times) {
    Lock lock = TakeLock();
    if (!Ready(lock, mode)) return 0;
    if (!times) return Fail(CAM_ERROR_REFUSED);
    if (HasBoard()) {
        uint16_t word = 0;
        if (!m_params.Read(cam_param::DarkImageTimes, &word, 2)) return 0;
        if (!IsDarkImageCount(word)) return Fail(CAM_ERROR_CAMERA_UNKNOWN);
        m_darkImageTimes = word;
    }
    *times = m_darkImageTimes;
    return 1;
}

int CImageProcesserKelo::IsDrakImageOnly() {
    Lock lock = TakeLock();
    // Answers from the stored mode without asking the camera, so a change made elsewhere shows
    // only after GetNoiseReduction has read it back.
    return m_noiseReduction == 3 ? 1 : 0;
}

int CImageProcesserKelo::GetOBClamp(int mode, int32_t* clamp) { return ReadOBClamp(mode, clamp); }
