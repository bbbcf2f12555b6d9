#pragma once
// CImageProcesserXalo: the successor colour model (the newest model uses it too). Tables of 4096
// entries, level outputs up to 1023 scaled by 4, four contrast modes, colour modes 0, 1, 4 and 5,
// the OB clamp and the custom monochrome weights of colour mode 5.
#include "camera/imageproc/image_processer_vorn.h"

class CImageProcesserXalo : public CImageProcesserVorn {
public:
    static constexpr tagIP_TABLE_SIZES kSizes{4096, 1023, 2, 1024};

    explicit CImageProcesserXalo(const tagIMAGEPROC_PARTS& parts, const ImageProcessorEnvironment& environment = {});

    int GetOBClamp(int mode, int32_t* clamp) override;
    int SetCustomBWCoefficient(double red, double green, double blue) override;
    int GetCustomBWCoefficient(double* red, double* green, double* blue) override;

    std::string GetDefaultLUTFileName(tagCAM_IP_CONTRAST_MODE contrast) override;
    bool IsOutsideIPContrastModeParam(int32_t contrast) override;
    bool IsOutsideIPColorParam(int32_t color) override;
    bool CheckColorModeLVAndSIA(uint16_t live, uint16_t still) override;
    void GetInternalLUT(tagCAM_IP_CONTRAST_MODE contrast, int32_t index, int32_t* red, int32_t* green, int32_t* blue,
                        int32_t* bayer) override;

    // A weight as the camera's word: bit 8 the whole part, bits 0 to 7 the fraction in 1/256.
    static uint16_t EncodeWeight(double weight);
    static double DecodeWeight(uint16_t word);
};
