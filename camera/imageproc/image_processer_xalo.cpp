/*
 * Adapts the colour model to its successor: a linear contrast mode, two more colour modes, the OB
 * clamp and custom monochrome weights. The weights are kept only in the camera, as three words
 * that EncodeWeight and DecodeWeight convert, so without a board nothing is stored.
 */
#include "camera/imageproc/image_processer_xalo.h"

#include <cmath>

#include "camera/core/camera_parameters.h"
#include "camera/imageproc/builtin_curves.h"

namespace {

// From 0 up to the largest double below 2.
bool IsWeight(double weight) { return weight >= 0.0 && weight < 2.0; }

}  // namespace

CImageProcesserXalo::CImageProcesserXalo(const tagIMAGEPROC_PARTS& parts, const ImageProcessorEnvironment& environment)
    : CImageProcesserVorn(parts, kSizes, environment) {}

std::string CImageProcesserXalo::GetDefaultLUTFileName(tagCAM_IP_CONTRAST_MODE contrast) {
    switch (contrast) {
    case 0: return "DefaultLutLowXalo.dat";
    case 2: return "DefaultLutHighXalo.dat";
    case 3: return "DefaultLutLinearXalo.dat";
    default: return "DefaultLutXalo.dat";
    }
}

bool CImageProcesserXalo::IsOutsideIPContrastModeParam(int32_t contrast) { return contrast < 0 || contrast > 3; }

bool CImageProcesserXalo::IsOutsideIPColorParam(int32_t color) {
    return color != 0 && color != 1 && color != 4 && color != 5;
}

// Live view may run 4:2:2 colour while stills are plain colour.
bool CImageProcesserXalo::CheckColorModeLVAndSIA(uint16_t live, uint16_t still) { return live == still || live == 4; }

void CImageProcesserXalo::GetInternalLUT(tagCAM_IP_CONTRAST_MODE contrast, int32_t index, int32_t* red,
                                         int32_t* green, int32_t* blue, int32_t* bayer) {
    GetBuiltinCurveEntry(IpModel::Xalo, contrast, index, red, green, blue, bayer);
}

int CImageProcesserXalo::GetOBClamp(int mode, int32_t* clamp) { return ReadOBClamp(mode, clamp); }

uint16_t CImageProcesserXalo::EncodeWeight(double weight) {
    const bool whole = weight >= 1.0;
    // Bit 8 holds the whole part and the low byte the fraction in 1/256 steps, cut off: 1.5
    // becomes 0x180. The weight must be below 2, since 2.0 would come out as 0x100, the word for
    // 1.0.
    return static_cast<uint16_t>((whole ? 0x100 : 0) | static_cast<int32_t>(std::trunc((whole ? weight - 1.0 : weight) * 256)));
}

// Bits above bit 8 are ignored. A weight may read back slightly smaller than it was set: 0.3 is
// sent as 76 and returns as 0.296875.
double CImageProcesserXalo::DecodeWeight(uint16_t word) { return (word & 0xFF) / 256.0 + ((word >> 8) & 1); }

int CImageProcesserXalo::SetCustomBWCoefficient(double red, double green, double blue) {
    Lock lock = TakeLock();
    if (!Ready(lock)) return 0;
    // All three are checked before anything is written, and a NaN is refused because it fails both
    // comparisons.
    if (!IsWeight(red) || !IsWeight(green) || !IsWeight(blue)) return Fail(CAM_ERROR_IP_BW_COEFFICIENT);
    if (!HasBoard()) return 1;
    const uint16_t words[3] = {EncodeWeight(red), EncodeWeight(green), EncodeWeight(blue)};
    return m_params.Write(cam_param::Weights, words, 6) ? 1 : 0;
}

int CImageProcesserXalo::GetCustomBWCoefficient(double* red, double* green, double* blue) {
    Lock lock = TakeLock();
    if (!Ready(lock)) return 0;
    // Without a board the call succeeds and the outputs keep the caller's values.
    if (!HasBoard()) return 1;
    uint16_t words[3] = {0, 0, 0};
    if (!m_params.Read(cam_param::Weights, words, 6)) return 0;
    // A null pointer skips that weight.
    if (red) *red = DecodeWeight(words[0]);
    if (green) *green = DecodeWeight(words[1]);
    if (blue) *blue = DecodeWeight(words[2]);
    return 1;
}
