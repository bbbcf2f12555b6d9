#pragma once
// CImageProcesserVorn: the colour model. Tables of 2048 entries, level outputs up to 1023 scaled
// by 2, three contrast modes (no linear curve), three sharpness steps, colour modes 0 and 1, no
// noise reduction, OB clamp or custom monochrome weights.
#include "camera/imageproc/image_processer_zeph.h"

class CImageProcesserVorn : public CImageProcesserZeph {
public:
    static constexpr tagIP_TABLE_SIZES kSizes{2048, 1023, 1, 1024};

    explicit CImageProcesserVorn(const tagIMAGEPROC_PARTS& parts, const ImageProcessorEnvironment& environment = {});

    std::string GetDefaultLUTFileName(tagCAM_IP_CONTRAST_MODE contrast) override;
    bool IsOutsideIPContrastModeParam(int32_t contrast) override;
    bool IsOutsizeIPSharpnessParam(int32_t sharpness) override;
    uint16_t GetIPSharpnessValueFW(int32_t sharpness) override;
    tagYULRESULT SetSpecifiedLut(int table) override;
    bool IsOutsideIPColorParam(int32_t color) override;
    uint16_t GetIPColorValueFW(int32_t color) override;
    bool GetIPColorValue(uint16_t value, tagCAM_IP_COLOR_MODE* color) override;
    int CalcSoftwareLUT(const tagCAM_IP_LEVEL_ADJUST_EX* level, int* table) override;
    bool CheckColorModeLVAndSIA(uint16_t live, uint16_t still) override;
    void GetInternalLUT(tagCAM_IP_CONTRAST_MODE contrast, int32_t index, int32_t* red, int32_t* green, int32_t* blue,
                        int32_t* bayer) override;

protected:
    CImageProcesserVorn(const tagIMAGEPROC_PARTS& parts, const tagIP_TABLE_SIZES& sizes,
                        const ImageProcessorEnvironment& environment);
};
