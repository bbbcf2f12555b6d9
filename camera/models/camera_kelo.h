#pragma once
// CCameraKelo: the monochrome cooled model. Grey frames of 8 or 16 bits, its own size, binning and
// CCD readout tables, the resize of stills taken at a larger size, and its start-up defaults.
#include "camera/models/camera_with_progress.h"

class CCameraKelo : public CCameraWithProgress<CCameraZeph> {
public:
    static constexpr uint32_t kTransferBufferBytes = 0x550000;

    explicit CCameraKelo(uint32_t transferBufferSize = kTransferBufferBytes, CameraZephEnvironment environment = {});
    ~CCameraKelo() override;

    // The transfer geometry of an image type of this model (invalid for types it lacks).
    static CameraTransferGeometry TypeGeometry(int32_t type);
    // Capture-time correction in milliseconds by binning and image type.
    static double GetSIACorrectTime(int32_t binning, int32_t type);

    // The light-path shutter.
    int SetLightPathShutterState(int mode, tagCAM_LIGHTPATH_SHUTTER_STATE state) override;
    int GetLightPathShutterState(int mode, tagCAM_LIGHTPATH_SHUTTER_STATE* state) override;
    int GetLightPathShutterCounter(int mode, uint32_t* count) override;


    // The colour mode changes the still's transfer size, the black level and the tone curves.
    int SetIPColor(int mode, tagCAM_IP_COLOR_MODE color) override;

    // Settings this model lacks or fixes.
    int SetBBRGBOffset(int mode, int16_t red, int16_t green, int16_t blue) override;
    int SetEXPMode(int mode, tagCAM_EXP_MODE exposureMode) override;
    int SetIP3x4Matrix(int, tagCAM_EST_DECIMAL (*)[4]) override { return NotSupported(); }
    int GetIP3x4Matrix(int, tagCAM_EST_DECIMAL (*)[4]) override { return NotSupported(); }
    int SetIPChromaKeyMatrix(int, tagCAM_EST_DECIMAL (*)[2]) override { return NotSupported(); }
    int GetIPChromaKeyMatrix(int, tagCAM_EST_DECIMAL (*)[2]) override { return NotSupported(); }

protected:
    const char* GetTypeID() const override { return "CCameraKelo"; }
    // The cooled sensor: its temperature (kind 4) and a signed 16-bit cooling target.
    CoolingDescription Cooling() const override;
    int32_t TemperatureParameter(tagCAM_TEMPERATURE_TYPE_EX type) const override;
    int32_t GetFuncEnable(int32_t row, int32_t state) const override;
    int CreateCameraCommonParts() override;
    int CreateCameraParts() override;
    int CheckInit(uint16_t status) override;
    int CheckHWVersion() override;
    // The sensor is mounted upside down: 0 and 3, 1 and 2 trade places.
    int32_t MountRotate(int32_t orientation) const override;
    int CheckDeviceID(int32_t device) const override { return device >= 0 && device <= 10 && device != 9; }
    int InitDefault() override;
    int WarmupDMA() override;

    CameraTransferGeometry LvGeometry(int32_t type) const override { return TypeGeometry(type); }
    CameraTransferGeometry SIAGeometry(int32_t type) const override { return TypeGeometry(type); }

    int CheckLVImageSize(int32_t width, int32_t height) const override;
    int32_t GetLVImageSizeID(int32_t width, int32_t height) const override;
    int GetLVZoomBinningEnable(int32_t zoomId, int32_t binning) const override;
    int GetLVBinningSizeEnable(int32_t binning, int32_t sizeId) const override;
    int CheckSIAImageSize(int32_t width, int32_t height) const override;
    int32_t GetSIAImageSizeID(int32_t width, int32_t height) const override;
    uint16_t GetSIAImageSizeValueFW(int32_t sizeId) const override;
    int GetSIABinningSizeEnable(int32_t binning, int32_t sizeId) const override;
    int GetSIAImageSizeAcceptable(int32_t binning, int32_t sizeId, int32_t* width, int32_t* height) const override;
    int IsOutsideSIABinningModeParam(int32_t binning) const override { return binning < 0 || binning > 3; }
    int IsOutsideSIACCDImageImageTypeParam(int32_t type) const override;
    int IsOutsideSIAPreCaptureModeParam(int32_t mode) const override { return mode != 0; }
    uint16_t GetSIACCDImageTypeValueFW(int32_t type) const override;
    int GetRECFrameRate(int32_t width, int32_t binning, int32_t* rate) const override;

    int32_t SelectLVImageTypeID() const override;
    int SelectSIASingleImageTypeID(int32_t* type) override;
    int SelectSIAShiftImageTypeID(int32_t*) override { return 0; }
    int IsSIAShiftImage(int32_t, int32_t) const override { return 0; }
    int CheckColorAndBytesAChannel(int32_t color, int32_t bytes) const override;
    int32_t GetIPLUTModeForLV(int32_t binning, int32_t exposureMode) const override;

    int DecodeLVImageData(uint8_t* data, int32_t width, int32_t height, size_t capacity) override;
    void MaskTopAndBottomOfSIAImageData(uint8_t* buffer, int32_t width, int32_t height, int32_t lines) override;
    int CheckSIANoiseReductionAndAccumulateMode() override;
    int CopySIAImageData(int32_t type) override;
    int32_t ResizeSIAImage(int32_t type) override;
    void StartSIACaptureProgressTime() override;
    int IsCaptureDarkImageOnly() override;
    int CaptureDarkImageOnly() override;
    int StopDarkImageOnly() override;
    void PluginGetSIAImageInfo(tagPLUGIN_IMAGE* record) override;
    void ExecOBCorection() override;
    int ExecLVPatchProcessInMovieStart() override;
    int ExecSIAPatchProcessInCaptureStart() override;
    void CompleteLightPathShutterChange() override;
    void SetErrorLightPathShutter() override;

private:
    static constexpr uint32_t kNoShutterTimer = 0;
    void ShutterTimedOut(uint32_t timerId);

    // 0 to 2: the shutter stands; 3 to 5: moving to 0 to 2; 6: the last change failed.
    std::atomic<int32_t> m_shutterStatus{0};
    std::atomic<uint32_t> m_shutterTimer{kNoShutterTimer};
    // The frame buffer of the live start that warms up the transfer after initialisation.
    std::vector<uint8_t> m_warmupFrame;
    // The software tone tables for the black balancer, on (1) or off (0).
    int SetSoftwareBlackBalance(int on);
    // Bytes of one grey destination line and of the whole still destination.
    size_t StillLineBytes() const;
    size_t GreyDestinationBytes() const;
};
