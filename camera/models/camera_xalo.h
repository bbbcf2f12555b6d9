#pragma once
// CCameraXalo: the successor colour model. Its own image-type table with monochrome 8- and 16-bit
// types and a 4:2:2 live type, the live frame read into two alternating halves of the transfer
// buffer (the board fills one while the other is copied out), and its start-up defaults.
#include "board/common/color_format.h"
#include "camera/models/camera_vorn.h"

class CCameraXalo : public CCameraVorn {
public:
    static constexpr uint32_t kTransferBufferBytes = 0xAA0000;

    explicit CCameraXalo(uint32_t transferBufferSize = kTransferBufferBytes, CameraZephEnvironment environment = {});
    ~CCameraXalo() override;

    // The transfer geometry of an image type of this model (invalid for types it lacks).
    static CameraTransferGeometry TypeGeometry(int32_t type);
    // Capture-time correction in milliseconds by still binning and image type (0 when not listed).
    static double GetSIACorrectTime(int32_t binning, int32_t type);

    // Starts a firmware update; the steps follow the head's notifications.
    int Update(int mode, tagCAM_EST_UPDATE_DATA* data) override;
    // The tag every program that prepares update records puts in their first field.
    static constexpr uint32_t kUpdateTag = 0x5A455048;

    // The external trigger, in camera parameters 98 and 99.
    int SetExternalTriggerCondition(int mode, int enable, int f1, double delay, int f2, int f3, int f4) override;
    int GetExternalTriggerCondition(int mode, int* enable, int* f1, double* delay, int* f2, int* f3, int* f4) override;
    int SetExternalTriggerState(int mode, tagCAM_EXTERNAL_TRIGGER_STATE_EX state) override;
    int GetExternalTriggerState(int mode, tagCAM_EXTERNAL_TRIGGER_STATE_EX* state) override;

    // The successors have what the pixel-shift model lacks: these forward to the parts again.
    int SetEXPGainedExposureMode(int mode, tagCAM_EXP_GAINED_EXPOSURE_MODE gained) override;
    int GetEXPGainedExposureMode(int mode, tagCAM_EXP_GAINED_EXPOSURE_MODE* gained) override;
    int SetEXPCCDSensitivityMode(int mode, tagCAM_EXP_CCD_SENSITIVITY_MODE sensitivity) override;
    int GetEXPCCDSensitivityMode(int mode, tagCAM_EXP_CCD_SENSITIVITY_MODE* sensitivity) override;
    int SetIPNoiseReduction(int mode, tagCAM_IP_NOISE_REDUCTION reduction) override;
    int GetIPNoiseReduction(int mode, tagCAM_IP_NOISE_REDUCTION* reduction) override;
    int SetIPDarkImageTimes(int mode, int32_t times) override;
    int GetIPDarkImageTimes(int mode, int32_t* times) override;

    // Settings that change the live data, applied with live view paused and restarted (the
    // luminance level too, see LuminanceChangePausesLive).
    int SetIPColor(int mode, tagCAM_IP_COLOR_MODE color) override;
    int SetIPContrastMode(int mode, tagCAM_IP_CONTRAST_MODE contrast) override;
    int SetLVBytesAChannel(int mode, int32_t bytes) override;
    int GetLVBytesAChannel(int mode, int32_t* bytes) override;
    int SetLVShiftBitsFor16(int mode, int32_t bits) override;
    int GetLVShiftBitsFor16(int mode, int32_t* bits) override;

    // The head's firmware memory, and the behaviour mode of the service calls.
    int GetFWMemoryData(int mode, uint32_t address, uint32_t length, uint8_t* buffer) override;
    int SetBehaviorMode(int mode, tagCAM_EST_BEHAVIOR_MODE behavior, uint32_t value) override;

protected:
    bool LuminanceChangePausesLive() const override { return true; }
    const char* GetTypeID() const override { return "CCameraXalo"; }
    int CreateCameraParts() override;
    int InitDefault() override;
    int PreInit() override;
    int CheckDeviceID(int32_t device) const override { return device >= 0 && device <= 10; }
    int32_t DefaultLevelInputHigh() const override { return 4095; }

    CameraTransferGeometry LvGeometry(int32_t type) const override { return TypeGeometry(type); }
    CameraTransferGeometry SIAGeometry(int32_t type) const override { return TypeGeometry(type); }

    int32_t SelectLVImageTypeID() const override;
    int SelectSIASingleImageTypeID(int32_t* type) override;
    int SelectSIAShiftImageTypeID(int32_t* type) override;
    int CheckColorAndBytesAChannel(int32_t color, int32_t bytes) const override;
    int CheckSIAColor() override;
    int UpdateAllPacketEnd() override;
    int32_t LiveOutputFormat() const override;
    int DecodeLVImageData(uint8_t* data, int32_t width, int32_t height, size_t capacity) override;
    int CopySIAImageData(int32_t type) override;
    int32_t ResizeSIAImage(int32_t type) override;
    void ToneSIAImageData(int32_t type) override;
    int FinishSIAImage(int32_t type) override;
    int32_t StillTurnAfterCopy() override;
    // The estimate counts this model's corrections and the external trigger's delay.
    void StartSIACaptureProgressTime() override;

    // Live frames alternate between two halves of the transfer buffer.
    uint8_t* LiveReadTarget() override;
    tagYULRESULT PrepareLV(tagYULRESULT sum) override;
    tagYULRESULT PossessContinuativeLV(tagYULRESULT sum) override;
    tagYULRESULT PossessPassContinuativeLV(tagYULRESULT sum) override;
    // Frames in two halves: the head marks every second half, which keeps the halves in step.
    int32_t GetLVPassCount(int32_t count) override;

private:
    bool LiveViewRuns() const;
    // The trigger delay a capture waits, in ms: only with the delay flag on and the trigger off.
    double CaptureTriggerDelayMs();
    uint8_t* LiveHalf(int32_t half);
    // Re-arms the board into the other half and returns the half just received.
    uint8_t* SwitchLiveHalf(tagYULRESULT& sum);

    CColorFormat m_colorFormat;
    int32_t m_lvHalf = 0;  // the half the board writes the next live transfer into
    bool m_siaToneOnWidened = false;  // the still tone curve waits for the grey packet's widening
};
