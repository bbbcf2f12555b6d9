/*
 * Gives the colour model's ranges, file names and camera words, and leaves the table work to
 * helpers of the base class. CImageProcesserXalo derives from this class and replaces some of
 * these rules, so a change here can reach that model as well.
 */
#include "camera/imageproc/image_processer_vorn.h"

#include "camera/imageproc/builtin_curves.h"

CImageProcesserVorn::CImageProcesserVorn(const tagIMAGEPROC_PARTS& parts, const ImageProcessorEnvironment& environment)
    : CImageProcesserZeph(parts, kSizes, environment) {}

// Lets a derived class keep these rules while choosing its own table sizes.
CImageProcesserVorn::CImageProcesserVorn(const tagIMAGEPROC_PARTS& parts, const tagIP_TABLE_SIZES& sizes,
                                         const ImageProcessorEnvironment& environment)
    : CImageProcesserZeph(parts, sizes, environment) {}

std::string CImageProcesserVorn::GetDefaultLUTFileName(tagCAM_IP_CONTRAST_MODE contrast) {
    switch (contrast) {
    case 0: return "DefaultLutLowVorn.dat";
    case 2: return "DefaultLutHighVorn.dat";
    default: return "DefaultLutVorn.dat";
    }
}

bool CImageProcesserVorn::IsOutsideIPContrastModeParam(int32_t contrast) { return contrast < 0 || contrast > 2; }

bool CImageProcesserVorn::IsOutsizeIPSharpnessParam(int32_t sharpness) { return sharpness < 0 || sharpness > 2; }

uint16_t CImageProcesserVorn::GetIPSharpnessValueFW(int32_t sharpness) {
    // Steps 0, 1 and 2 become 0x00, 0x10 and 0x20. A step out of range gives 0, the same word as
    // step 0.
    return static_cast<uint16_t>(IsOutsizeIPSharpnessParam(sharpness) ? 0 : sharpness * 0x10);
}

tagYULRESULT CImageProcesserVorn::SetSpecifiedLut(int table) { return SetSpecifiedLutColor(table); }

bool CImageProcesserVorn::IsOutsideIPColorParam(int32_t color) { return color != 0 && color != 1; }

uint16_t CImageProcesserVorn::GetIPColorValueFW(int32_t color) { return static_cast<uint16_t>(color); }

bool CImageProcesserVorn::GetIPColorValue(uint16_t value, tagCAM_IP_COLOR_MODE* color) {
    // The check is virtual: a derived class that accepts more colour modes also widens the words
    // accepted here. On failure *color is left unchanged.
    if (IsOutsideIPColorParam(value)) return false;
    *color = static_cast<tagCAM_IP_COLOR_MODE>(value);
    return true;
}

bool CImageProcesserVorn::CheckColorModeLVAndSIA(uint16_t live, uint16_t still) { return live == still; }

int CImageProcesserVorn::CalcSoftwareLUT(const tagCAM_IP_LEVEL_ADJUST_EX* level, int* table) {
    // A refused level record ends here, before CalcSWLUT recomputes the software table from it.
    if (!CalcSWUserLUT(*level, table)) return 0;
    CalcSWLUT(*table, kSoftwareLength8);
    return 1;
}

void CImageProcesserVorn::GetInternalLUT(tagCAM_IP_CONTRAST_MODE contrast, int32_t index, int32_t* red,
                                         int32_t* green, int32_t* blue, int32_t* bayer) {
    GetBuiltinCurveEntry(IpModel::Vorn, contrast, index, red, green, blue, bayer);
}
