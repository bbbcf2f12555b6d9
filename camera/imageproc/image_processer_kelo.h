#pragma once
// CImageProcesserKelo: the monochrome model. Tables of 4096 entries, level outputs up to 4095,
// 10-bit software tables of 4096 entries, six sharpness steps, colour modes 1 to 3 (2 and 3 take
// the raw software tables), noise reduction with its dark-frame count and the OB clamp.
#include "camera/imageproc/image_processer_zeph.h"

class CImageProcesserKelo : public CImageProcesserZeph {
public:
    static constexpr tagIP_TABLE_SIZES kSizes{4096, 4095, 0, 4096};

    explicit CImageProcesserKelo(const tagIMAGEPROC_PARTS& parts, const ImageProcessorEnvironment& environment = {});

    int SetNoiseReduction(int mode, tagCAM_IP_NOISE_REDUCTION reduction) override;
    int GetNoiseReduction(int mode, tagCAM_IP_NOISE_REDUCTION* reduction) override;
    int SetDarkImageTimes(int mode, int32_t times) override;
    int GetDarkImageTimes(int mode, int32_t* times) override;
    int IsDrakImageOnly() override;
    int GetOBClamp(int mode, int32_t* clamp) override;
    int InitializeSWLUTforRAW(int32_t correction) override;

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

private:
    tagCAM_IP_NOISE_REDUCTION m_noiseReduction = static_cast<tagCAM_IP_NOISE_REDUCTION>(0);
    int32_t m_darkImageTimes = 1;
};
