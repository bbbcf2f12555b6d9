#pragma once
// CCameraTrel: the newest colour model. Every transfer is framed by a HEAD and a FOOT packet from
// which the camera keeps the image information of the last frame; its own type tables with the
// two packet lines, its own large still sizes, and 2 bytes per channel in colour.
#include <mutex>

#include "camera/core/image_packet_marker.h"
#include "camera/models/camera_xalo.h"

class CCameraTrel : public CCameraXalo {
public:
    static constexpr uint32_t kTransferBufferBytes = 0xAA5500;

    explicit CCameraTrel(uint32_t transferBufferSize = kTransferBufferBytes, CameraZephEnvironment environment = {});
    ~CCameraTrel() override;

    static CameraTransferGeometry LiveTypeGeometry(int32_t type);
    static CameraTransferGeometry StillTypeGeometry(int32_t type);

    // Without a board there is no head to initialise: the call fails with an error.
    int InitCamera(int mode, void* kind) override;
    int GetImageInformation(CAM_IMAGE_INFO* record) override;
    int SetBehaviorMode(int mode, tagCAM_EST_BEHAVIOR_MODE behavior, uint32_t value) override;

protected:
    const char* GetTypeID() const override { return "CCameraTrel"; }
    // Live view goes on: the level applies from the next frame.
    bool LuminanceChangePausesLive() const override { return false; }
    int CreateCameraParts() override;

    CameraTransferGeometry LvGeometry(int32_t type) const override { return LiveTypeGeometry(type); }
    CameraTransferGeometry SIAGeometry(int32_t type) const override { return StillTypeGeometry(type); }
    int SelectSIAShiftImageTypeID(int32_t* type) override;
    int GetSIAImageSizeAcceptable(int32_t binning, int32_t sizeId, int32_t* width, int32_t* height) const override;
    int CheckColorAndBytesAChannel(int32_t color, int32_t bytes) const override;
    int UpdateAllPacketEnd() override;
    // The pre-initialisation step of the successor model is not this head's.
    int PreInit() override { return 1; }
    tagYULRESULT PowerOnHead() override;
    tagYULRESULT StartHeadInitialisation() override;

    int DecodeLVImageData(uint8_t* data, int32_t width, int32_t height, size_t capacity) override;
    const CAM_FRAME_INFO* SetLvInformation() override;
    const CAM_FRAME_INFO* SetRecInformation() override;
    int32_t ResizeSIAImage(int32_t type) override;
    int CopySIAImageData(int32_t type) override;

private:
    // Keeps the HEAD packet's information and moves the pixel lines to the start of the transfer;
    // 0 when the transfer carries no valid HEAD packet (a bad frame).
    int TakeImageInformation(uint8_t* transfer, size_t transferBytes, size_t pixelBytes);
    // The still transfer in the buffer, once per transfer.
    int TakeStillInformation(int32_t type);

    CImagePacketMarker m_marker;
    mutable std::mutex m_infoMutex;
    CAM_IMAGE_INFO m_imageInfo{};
    // The frame information of the last reported live and recorded frames (report thread only).
    CAM_FRAME_INFO m_lvInformation{};
    CAM_FRAME_INFO m_recInformation{};
    // Converts the last transferred frame's head into `target`, which keeps its value when the
    // head's codes are outside what the head may send.
    const CAM_FRAME_INFO* TakeFrameInformation(CAM_FRAME_INFO& target);
    int32_t m_strippedTransfer = -1;  // the still transfer whose head is already taken
};
