#pragma once
// The monochrome model's exposure controller: ISO 100 to 6400, the gained-exposure mode, the
// sensor sensitivity mode, the real-exposure limit, an AE value offset, the AE category sent on
// every mode change, and manual times beyond 60 s.
#include "camera/exposure/exposure_controller_zeph.h"
#include "camera/exposure/exposure_time.h"

class CExposureControllerKelo : public CExposureControllerZeph {
public:
    explicit CExposureControllerKelo(const tagEXPOSURE_PARTS& parts, const ExposureEnvironment& environment = {});

    int SetMode(int mode, tagCAM_EXP_MODE exposureMode) override;
    int SetManualShutterSpeed(int mode, tagCAM_RATIONAL* speed) override;
    int SetGainedExposureMode(int mode, tagCAM_EXP_GAINED_EXPOSURE_MODE gained) override;
    int GetGainedExposureMode(int mode, tagCAM_EXP_GAINED_EXPOSURE_MODE* gained) override;
    int SetCCDSensitivityMode(int mode, tagCAM_EXP_CCD_SENSITIVITY_MODE sensitivity) override;
    int GetCCDSensitivityMode(int mode, tagCAM_EXP_CCD_SENSITIVITY_MODE* sensitivity) override;
    int SetAeValueOffset(int mode, int32_t offset) override;
    int SetRealExposureLimit(int mode, tagCAM_RATIONAL* limit) override;
    int GetRealExposureLimit(int mode, tagCAM_RATIONAL* limit) override;
    int SetCustomBWCoefficient(double red, double green, double blue) override;
    int SetAECoefficientUse(int use) override;
    int CheckGetISOValue(int32_t iso, uint16_t* code) override;
    int CheckGetISO(uint16_t code, int32_t* iso) override;
    int32_t GetAutoPauseWaitCount(int32_t width, int32_t height) override;

protected:
    int StartAutoFromManual() override;
    int WriteModeExtras(tagCAM_EXP_MODE exposureMode) override;

private:
    // The sensitivity modes that limit the exposure to 60 s.
    bool SensitivityLimitsExposure() const { return m_sensitivity == 1 || m_sensitivity == 2; }

    CExposureTimeKelomo m_times;
    int32_t m_sensitivity = 0;
};
