#pragma once
// The colour models' exposure controllers: ISO 200 to 3200 on every colour model; the successor
// model (Xalo) adds the gained-exposure mode, a real-exposure limit of 0.01 to 10 s and custom
// monochrome weights, and steps every fifth frame; the newest model (Trel) takes its area average
// from the camera's image information record.
#include "camera/core/image_packet_marker.h"
#include "camera/exposure/exposure_controller_zeph.h"
#include "camera/exposure/exposure_time.h"

class CExposureControllerVorn : public CExposureControllerZeph {
public:
    explicit CExposureControllerVorn(const tagEXPOSURE_PARTS& parts, const ExposureEnvironment& environment = {});

    int SetMode(int mode, tagCAM_EXP_MODE exposureMode) override;
    int SetManualShutterSpeed(int mode, tagCAM_RATIONAL* speed) override;
    // Not offered: answer 0 and leave the error pair as it is.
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
    // The colour models' wait-count rule; weightsChanged counts as an exposure setting change.
    int32_t ColourWaitCount(const tagAE_WAIT_SNAPSHOT& now, bool weightsChanged);

    CExposureTimeVorn m_times;
};

class CExposureControllerXalo : public CExposureControllerVorn {
public:
    explicit CExposureControllerXalo(const tagEXPOSURE_PARTS& parts, const ExposureEnvironment& environment = {});

    int SetGainedExposureMode(int mode, tagCAM_EXP_GAINED_EXPOSURE_MODE gained) override;
    int GetGainedExposureMode(int mode, tagCAM_EXP_GAINED_EXPOSURE_MODE* gained) override;
    int SetRealExposureLimit(int mode, tagCAM_RATIONAL* limit) override;
    int GetRealExposureLimit(int mode, tagCAM_RATIONAL* limit) override;
    int SetCustomBWCoefficient(double red, double green, double blue) override;
    int SetAECoefficientUse(int use) override;
    int GetAvePixelsData(tagCAM_AREA_AVE_EX* averages) override;
    int32_t GetAutoPauseWaitCount(int32_t width, int32_t height) override;

protected:
    // The camera's averages, before the weights.
    virtual int ReadAreaAverages(tagCAM_AREA_AVE_EX* averages);

    double m_weights[3] = {1.0, 1.0, 1.0};
    int32_t m_weightsInUse = 0;
};

class CExposureControllerTrel : public CExposureControllerXalo {
public:
    // `imageInfo` is the camera's record of the last frame; it outlives the controller.
    CExposureControllerTrel(const tagEXPOSURE_PARTS& parts, const CAM_IMAGE_INFO* imageInfo,
                            const ExposureEnvironment& environment = {});

protected:
    int ReadAreaAverages(tagCAM_AREA_AVE_EX* averages) override;

private:
    const CAM_IMAGE_INFO* m_imageInfo;
};
