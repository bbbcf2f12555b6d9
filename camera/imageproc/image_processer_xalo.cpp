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

bool CImageProcesserXalo::GetIPColorValue(uint16_t value, tagCAM_IP_COLOR_MODE* color) {
    if (IsOutsideIPColorParam(value)) return false;
    *color = static_cast<tagCAM_IP_COLOR_MODE>(value);
    return true;
}

// Live view may run 4:2:2 colour while stills are plain colour.
bool CImageProcesserXalo::CheckColorModeLVAndSIA(uint16_t live, uint16_t still) { return live == still || live == 4; }

void CImageProcesserXalo::GetInternalLUT(tagCAM_IP_CONTRAST_MODE contrast, int32_t index, int32_t* red,
                                         int32_t* green, int32_t* blue, int32_t* bayer) {
    const BuiltinCurve curve = GetBuiltinCurve(IpModel::Xalo, contrast);
    const size_t i = static_cast<size_t>(Index(index));
    *red = *green = *blue = curve.rgb[i];
    *bayer = curve.bayer[i];
}

int CImageProcesserXalo::GetOBClamp(int mode, int32_t* clamp) { return ReadOBClamp(mode, clamp); }

uint16_t CImageProcesserXalo::EncodeWeight(double weight) {
    const bool whole = weight >= 1.0;
    return static_cast<uint16_t>((whole ? 0x100 : 0) | static_cast<int32_t>(std::trunc((whole ? weight - 1.0 : weight) * 256)));
}

double CImageProcesserXalo::DecodeWeight(uint16_t word) { return (word & 0xFF) / 256.0 + ((word >> 8) & 1); }

int CImageProcesserXalo::SetCustomBWCoefficient(double red, double green, double blue) {
    Lock lock = TakeLock();
    if (!Ready(lock)) return 0;
    if (!IsWeight(red) || !IsWeight(green) || !IsWeight(blue)) return Fail(CAM_ERROR_IP_BW_COEFFICIENT);
    if (!HasBoard()) return 1;
    const uint16_t words[3] = {EncodeWeight(red), EncodeWeight(green), EncodeWeight(blue)};
    return WriteParam(cam_param::Weights, words, 6) ? 1 : 0;
}

int CImageProcesserXalo::GetCustomBWCoefficient(double* red, double* green, double* blue) {
    Lock lock = TakeLock();
    if (!Ready(lock)) return 0;
    if (!HasBoard()) return 1;
    uint16_t words[3] = {0, 0, 0};
    if (!ReadParam(cam_param::Weights, words, 6)) return 0;
    if (red) *red = DecodeWeight(words[0]);
    if (green) *green = DecodeWeight(words[1]);
    if (blue) *blue = DecodeWeight(words[2]);
    return 1;
}
