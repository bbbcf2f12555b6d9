#pragma once
// CCameraVorn: the colour pixel-shift model's hooks that its successors inherit: the size and
// binning tables, the shift-image choice, the hardware flag from the firmware version, the LUT
// modes, the patch steps around live view and still capture, and the start-up defaults.
// The model's own type table, image-type choice and resize are in camera_vorn_model.cpp.
#include "camera/models/camera_with_progress.h"

class CCameraVorn : public CCameraWithProgress<CCameraZeph> {
public:
    static constexpr uint32_t kTransferBufferBytes = 0x550000;

    explicit CCameraVorn(uint32_t transferBufferSize = kTransferBufferBytes, CameraZephEnvironment environment = {});
    ~CCameraVorn() override;

    // The transfer geometry of an image type of this model (invalid for types it lacks).
    static CameraTransferGeometry TypeGeometry(int32_t type);
    // Capture-time correction in milliseconds by hardware flag, binning and image type.
    static double GetSIACorrectTime(int32_t hardwareFlag, int32_t binning, int32_t type);

    // Settings this model lacks or fixes.
    int SetEXPGainedExposureMode(int mode, tagCAM_EXP_GAINED_EXPOSURE_MODE gained) override;
    int GetEXPGainedExposureMode(int mode, tagCAM_EXP_GAINED_EXPOSURE_MODE* gained) override;
    int SetEXPCCDSensitivityMode(int mode, tagCAM_EXP_CCD_SENSITIVITY_MODE sensitivity) override;
    int GetEXPCCDSensitivityMode(int mode, tagCAM_EXP_CCD_SENSITIVITY_MODE* sensitivity) override;
    int SetIPNoiseReduction(int mode, tagCAM_IP_NOISE_REDUCTION reduction) override;
    int GetIPNoiseReduction(int mode, tagCAM_IP_NOISE_REDUCTION* reduction) override;
    int SetIPDarkImageTimes(int mode, int32_t times) override;
    int GetIPDarkImageTimes(int mode, int32_t* times) override;

protected:
    const char* GetTypeID() const override { return "CCameraVorn"; }
    int32_t GetFuncEnable(int32_t row, int32_t state) const override;
    int CreateCameraCommonParts() override;
    int CreateCameraParts() override;
    CameraTransferGeometry LvGeometry(int32_t type) const override { return TypeGeometry(type); }
    CameraTransferGeometry SIAGeometry(int32_t type) const override { return TypeGeometry(type); }
    int32_t SelectLVImageTypeID() const override;
    int SelectSIASingleImageTypeID(int32_t* type) override;
    int32_t ResizeSIAImage(int32_t type) override;
    void StartSIACaptureProgressTime() override;
    // Starts the progress clock: the correction time, the exposures and readouts of a single or
    // shifted capture, and a trigger delay, for each accumulated exposure.
    void StartEstimatedProgress(double correctionMs, double delayMs);
    int CheckHWVersion() override;
    int CheckDeviceID(int32_t device) const override { return device >= 0 && device <= 10 && device != 9; }
    int InitDefault() override;

    int CheckLVImageSize(int32_t width, int32_t height) const override;
    int32_t GetLVImageSizeID(int32_t width, int32_t height) const override;
    int GetLVZoomBinningEnable(int32_t zoomId, int32_t binning) const override;
    int GetLVBinningSizeEnable(int32_t binning, int32_t sizeId) const override;
    int CheckSIAImageSize(int32_t width, int32_t height) const override;
    int32_t GetSIAImageSizeID(int32_t width, int32_t height) const override;
    uint16_t GetSIAImageSizeValueFW(int32_t sizeId) const override;
    int GetSIABinningSizeEnable(int32_t binning, int32_t sizeId) const override;
    int GetSIAImageSizeAcceptable(int32_t binning, int32_t sizeId, int32_t* width, int32_t* height) const override;
    int IsOutsideSIABinningModeParam(int32_t binning) const override { return binning < 0 || binning > 2; }
    int IsOutsideSIACCDImageImageTypeParam(int32_t type) const override { return type < 0 || type > 2; }
    int IsOutsideSIAPreCaptureModeParam(int32_t mode) const override { return mode < 0 || mode > 1; }
    int GetRECFrameRate(int32_t width, int32_t binning, int32_t* rate) const override;
    int IsSIAShiftImage(int32_t sizeId, int32_t ccdType) const override;
    int SelectSIAShiftImageTypeID(int32_t* type) override;

    int32_t GetIPLUTModeForLV(int32_t binning, int32_t exposureMode) const override;
    int32_t GetIPLUTModeForSIA(int32_t binning) const override;
    int ExecLVPatchProcessInMovieStart() override;
    int ExecSIAPatchProcessInCaptureStart() override;
    // Level records of the defaults: the input range's top differs between the models.
    virtual int32_t DefaultLevelInputHigh() const { return 2047; }
};
