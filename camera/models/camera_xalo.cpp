// The successor colour model.
#include "camera/models/camera_xalo.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "board/boards/virtual_camera.h"
#include "camera/balance/black_balancer_core.h"
#include "camera/balance/focus_indicator_zeph.h"
#include "camera/balance/black_balancer_zeph.h"
#include "camera/balance/white_balancer_zeph.h"
#include "camera/exposure/exposure_controller_vorn.h"
#include "camera/imageproc/image_processer_xalo.h"
#include "imaging/block_copies.h"
#include "imaging/orient_in_place.h"
#include "imaging/resize.h"

namespace {

constexpr int32_t kParamStatus = 0;
constexpr tagE_INSID kInstructionNextLive = 15;
constexpr tagCAM_ERROR kErrorStillColor = static_cast<tagCAM_ERROR>(139);
constexpr uint16_t kDebugAddress = 209;

// Words per line, lines, transfers and pixels per word of each image type.
constexpr CameraTypeRow kTypes[] = {
    {0, 340, 256, 1, 1},   {1, 680, 512, 1, 1},   {2, 1360, 512, 2, 1},  {3, 680, 1536, 3, 1},
    {4, 1360, 768, 12, 1}, {5, 1434, 525, 2, 1},  {6, 1434, 630, 15, 1}, {16, 170, 256, 1, 2},
    {17, 340, 512, 1, 2},  {18, 680, 1024, 1, 2}, {19, 85, 256, 1, 4},   {20, 170, 512, 1, 4},
    {21, 340, 1024, 1, 4}, {22, 170, 1536, 3, 4}, {23, 340, 3072, 3, 4}, {24, 170, 256, 1, 2},
    {25, 340, 512, 1, 2},  {26, 680, 1024, 1, 2}, {27, 340, 1536, 3, 2}, {28, 680, 1536, 6, 2},
};

}  // namespace

CCameraXalo::CCameraXalo(uint32_t transferBufferSize, CameraZephEnvironment environment)
    : CCameraVorn(transferBufferSize, std::move(environment)) {}

// The model's parts go before the base runs its teardown.
CCameraXalo::~CCameraXalo() { Exit(); }

CameraTransferGeometry CCameraXalo::TypeGeometry(int32_t type) { return TypeGeometryFrom(kTypes, type); }

int CCameraXalo::CreateCameraParts() {
    const tagEXPOSURE_PARTS exposure{m_board.get(), m_converter.get(), m_errorConverter.get()};
    const tagBALANCE_PARTS balance{m_board.get(), m_converter.get(), m_errorConverter.get()};
    const tagIMAGEPROC_PARTS processor{m_board.get(), m_converter.get(), m_errorConverter.get()};
    m_exposure = std::make_unique<CExposureControllerXalo>(exposure);
    m_focus = std::make_unique<CFocusIndicatorZeph>(balance);
    m_whiteBalancer = std::make_unique<CWhiteBalancerVorn>(balance, 3);
    m_blackBalancer = std::make_unique<CBlackBalancerZeph>(balance, 3);
    m_imageProcessor = std::make_unique<CImageProcesserXalo>(processor);
    return m_exposure && m_focus && m_whiteBalancer && m_blackBalancer && m_imageProcessor;
}

int CCameraXalo::PreInit() { return WriteCameraWord(kParamStatus, 2); }

int CCameraXalo::InitDefault() {
    if (!CCameraVorn::InitDefault()) return 0;
    if (!m_exposure->SetGainedExposureMode(1, static_cast<tagCAM_EXP_GAINED_EXPOSURE_MODE>(0))) {
        return FailPart(m_exposure.get());
    }
    tagCAM_RATIONAL limit{1, 4};
    if (!m_exposure->SetRealExposureLimit(1, &limit)) return FailPart(m_exposure.get());
    if (!m_imageProcessor->SetCustomBWCoefficient(0.299, 0.587, 0.114)) return FailPart(m_imageProcessor.get());
    if (!m_exposure->SetCustomBWCoefficient(0.299, 0.587, 0.114)) return FailPart(m_exposure.get());
    if (!m_blackBalancer->SetCustomBWCoefficient(0.299, 0.587, 0.114)) return FailPart(m_blackBalancer.get());
    int32_t clamp = 0;
    if (!m_imageProcessor->GetOBClamp(1, &clamp)) return FailPart(m_imageProcessor.get());
    m_imageProcessor->SetOBCorrection(clamp);
    m_blackBalancer->SetOBCorrection(clamp);
    if (!SetExternalTriggerCondition(1, 0, 0, 0.0, 0, 0, 0) ||
        !SetExternalTriggerState(1, static_cast<tagCAM_EXTERNAL_TRIGGER_STATE_EX>(0))) {
        return 0;
    }
    // The head's debug register 209 of kind 4 starts with its two low bits clear.
    const auto kind = static_cast<tagCAM_DEBUG_REGISTER_EX>(4);
    uint16_t debug = 0;
    if (!GetCameraDebugReg(1, kind, kDebugAddress, &debug)) return 0;
    return SetCameraDebugReg(1, kind, kDebugAddress, static_cast<uint16_t>(debug & ~3u));
}

// ---------------------------------------------------------------- settings forwarded again

int CCameraXalo::SetEXPGainedExposureMode(int mode, tagCAM_EXP_GAINED_EXPOSURE_MODE gained) {
    return CCameraZeph::SetEXPGainedExposureMode(mode, gained);
}
int CCameraXalo::GetEXPGainedExposureMode(int mode, tagCAM_EXP_GAINED_EXPOSURE_MODE* gained) {
    return CCameraZeph::GetEXPGainedExposureMode(mode, gained);
}
int CCameraXalo::SetEXPCCDSensitivityMode(int mode, tagCAM_EXP_CCD_SENSITIVITY_MODE sensitivity) {
    return CCameraZeph::SetEXPCCDSensitivityMode(mode, sensitivity);
}
int CCameraXalo::GetEXPCCDSensitivityMode(int mode, tagCAM_EXP_CCD_SENSITIVITY_MODE* sensitivity) {
    return CCameraZeph::GetEXPCCDSensitivityMode(mode, sensitivity);
}
int CCameraXalo::SetIPNoiseReduction(int mode, tagCAM_IP_NOISE_REDUCTION reduction) {
    return CCameraZeph::SetIPNoiseReduction(mode, reduction);
}
int CCameraXalo::GetIPNoiseReduction(int mode, tagCAM_IP_NOISE_REDUCTION* reduction) {
    return CCameraZeph::GetIPNoiseReduction(mode, reduction);
}
int CCameraXalo::SetIPDarkImageTimes(int mode, int32_t times) { return CCameraZeph::SetIPDarkImageTimes(mode, times); }
int CCameraXalo::GetIPDarkImageTimes(int mode, int32_t* times) { return CCameraZeph::GetIPDarkImageTimes(mode, times); }

// ---------------------------------------------------------------- image types

int32_t CCameraXalo::SelectLVImageTypeID() const {
    if (m_lvCCDImageType == 1) return 5;
    const bool binned = m_lvBinning == 2;
    const bool large = m_lvBinning == 0 && m_lvZoomId == 0 && m_lvSizeId == 1;
    const auto pick = [&](int32_t binnedType, int32_t largeType, int32_t normalType) {
        return binned ? binnedType : large ? largeType : normalType;
    };
    switch (m_colorMode) {
    case CAM_IP_COLOR_YUV422: return pick(16, 18, 17);
    case CAM_IP_MONOCHROME:
    case CAM_IP_MONOCHROME_CUSTOM: return m_lvBytesPerChannel == 2 ? pick(24, 26, 25) : pick(19, 21, 20);
    default: return pick(0, 2, 1);
    }
}

int CCameraXalo::SelectSIASingleImageTypeID(int32_t* type) {
    if (m_siaCCDImageType == 1) {
        *type = 5;
        return 1;
    }
    if (m_siaCCDImageType != 0) return 0;
    int32_t index = 0;  // colour types 1, 2, 0 and their monochrome twins
    // The full-sensor pre-capture image is taken only ahead of shifted images; a plain size keeps
    // its own type with pre-capture on.
    if (m_siaSizeId == 1) {
        index = 1;
    } else if (m_siaSizeId == 2) {
        index = 2;
    } else if (m_siaSizeId == 0) {
        index = m_siaBinning == 2 ? 0 : 1;
    } else if (m_preCaptureMode == 1) {
        index = 2;
    } else {
        return 0;
    }
    static constexpr int32_t kColour[3] = {0, 1, 2};
    static constexpr int32_t kMono8[3] = {19, 20, 21};
    static constexpr int32_t kMono16[3] = {24, 25, 26};
    if (m_colorMode == CAM_IP_COLOR) {
        *type = kColour[index];
    } else if (m_colorMode == CAM_IP_MONOCHROME || m_colorMode == CAM_IP_MONOCHROME_CUSTOM) {
        *type = m_siaBytesPerChannel == 2 ? kMono16[index] : kMono8[index];
    } else {
        return 0;
    }
    return 1;
}

int CCameraXalo::SelectSIAShiftImageTypeID(int32_t* type) {
    if (!CCameraVorn::SelectSIAShiftImageTypeID(type)) return 0;
    if (*type == 6) return 1;
    if (m_colorMode == CAM_IP_MONOCHROME || m_colorMode == CAM_IP_MONOCHROME_CUSTOM) {
        *type = (*type == 3 ? 22 : 23) + (m_siaBytesPerChannel == 2 ? 5 : 0);
    }
    return 1;
}

int CCameraXalo::CheckColorAndBytesAChannel(int32_t color, int32_t bytes) const {
    if (bytes == 1) return 1;
    return bytes == 2 && color != CAM_IP_COLOR && color != CAM_IP_COLOR_YUV422;
}

int CCameraXalo::CheckSIAColor() {
    if (m_colorMode == CAM_IP_COLOR_YUV422) return Fail(kErrorStillColor);
    return 1;
}

// Grey at 2 bytes a channel is one 16-bit value a pixel. Colour at 2 bytes a channel (the newest
// head only) stays one 32-bit word a pixel, its three channels in 10-bit fields, so the copy and
// the orientation move whole words.
int32_t CCameraXalo::LiveOutputFormat() const {
    const bool grey = m_colorMode == CAM_IP_MONOCHROME || m_colorMode == CAM_IP_MONOCHROME_CUSTOM;
    return grey && m_lvBytesPerChannel == 2 ? 2 : 1;
}

// ---------------------------------------------------------------- decoding and finishing

int CCameraXalo::DecodeLVImageData(uint8_t* data, int32_t width, int32_t height, size_t capacity) {
    const size_t pixels = size_t(width) * size_t(height);
    switch (m_colorMode) {
    case CAM_IP_MONOCHROME:
    case CAM_IP_MONOCHROME_CUSTOM:
        if (m_lvBytesPerChannel == 2) {
            if (pixels * 2 > capacity) return 0;
            auto* values = reinterpret_cast<uint16_t*>(data);
            const int32_t shift = m_lvShiftBits & 31;
            for (size_t i = 0; i < pixels; ++i) values[i] = static_cast<uint16_t>(values[i] << shift);
            return 1;
        }
        return ExpandGray8ToRGB32(reinterpret_cast<uint32_t*>(data), capacity, data, pixels, width, height);
    case CAM_IP_COLOR_YUV422:
        if (pixels * 4 > capacity) return 0;
        m_colorFormat.YUV422ToRGB32InPlace(data, width, height);
        return 1;
    default: return 1;
    }
}

namespace {

// Widens 16-bit grey values (10 significant bits) into words with the value in each of three 10-bit
// fields, the form the 2-bytes-per-channel still copy takes. Works from the last pixel backwards,
// so `values` may be the start of `words`.
int ExpandGray16ToPacked30(uint32_t* words, size_t wordBytes, const uint16_t* values, size_t valueBytes,
                           size_t pixels) {
    if (pixels > valueBytes / 2 || pixels > wordBytes / 4) return 0;
    for (size_t i = pixels; i-- > 0;) words[i] = std::min<uint32_t>(values[i], 0x3FF) * 0x100401u;
    return 1;
}

}  // namespace

// Grey packets of the large and shifted types are widened aside first (8-bit to 32-bit pixels,
// 16-bit to three 10-bit fields); the smaller grey types were widened in place by ResizeSIAImage.
int CCameraXalo::CopySIAImageData(int32_t type) {
    const bool grey8 = type >= 21 && type <= 23;
    const bool grey16 = type >= 26 && type <= 28;
    if ((!grey8 && !grey16) || m_siaCCDImageType != 0) return CCameraVorn::CopySIAImageData(type);
    const bool tone = std::exchange(m_siaToneOnWidened, false);
    const CameraTransferGeometry geometry = TypeGeometry(type);
    const int32_t width = geometry.words * geometry.pixelFactor;
    const size_t pixels = size_t(width) * size_t(geometry.lines);
    if (m_decodeBuffer.size() < pixels * 4) m_decodeBuffer.resize(pixels * 4);
    auto* words = reinterpret_cast<uint32_t*>(m_decodeBuffer.data());
    const int expanded =
        grey8 ? ExpandGray8ToRGB32(words, m_decodeBuffer.size(), m_transferBuffer.data(), m_transferBuffer.size(),
                                   width, geometry.lines)
              : ExpandGray16ToPacked30(words, m_decodeBuffer.size(),
                                       reinterpret_cast<const uint16_t*>(m_transferBuffer.data()),
                                       m_transferBuffer.size(), pixels);
    if (!expanded) return 0;
    if (tone) ApplySIAToneCurve(m_decodeBuffer.data(), m_decodeBuffer.size(), type);
    return CopySIAPacket(type, m_decodeBuffer.data(), m_decodeBuffer.size());
}

// The large grey packets still hold a byte or a 16-bit word a pixel here: the curve reads 32-bit
// pixels, so it runs once the copy has widened them.
void CCameraXalo::ToneSIAImageData(int32_t type) {
    if ((type >= 21 && type <= 23) || (type >= 26 && type <= 28)) {
        m_siaToneOnWidened = true;
        return;
    }
    CCameraVorn::ToneSIAImageData(type);
}

int32_t CCameraXalo::ResizeSIAImage(int32_t type) {
    const CameraTransferGeometry geometry = TypeGeometry(type);
    const int32_t width = geometry.words * geometry.pixelFactor;
    const int32_t height = geometry.lines;
    if (type == 19 || type == 20) {
        ExpandGray8ToRGB32(reinterpret_cast<uint32_t*>(m_transferBuffer.data()), m_transferBuffer.size(),
                           m_transferBuffer.data(), size_t(width) * height, width, height);
        type = type == 19 ? 0 : 1;
    } else if (type == 24 || type == 25) {
        ExpandGray16ToPacked30(reinterpret_cast<uint32_t*>(m_transferBuffer.data()), m_transferBuffer.size(),
                               reinterpret_cast<const uint16_t*>(m_transferBuffer.data()), m_transferBuffer.size(),
                               size_t(width) * height);
        type = type == 24 ? 0 : 1;
    }
    if (m_siaSizeId == 0 && type == 1) type = ShrinkSIAImage(1, 0);
    return type;
}

// A sensor readout reaches the destination as the sensor gave it, in 32-bit words.
int32_t CCameraXalo::StillTurnAfterCopy() { return m_siaCCDImageType != 0 ? 0 : OrientationCode(); }

int CCameraXalo::FinishSIAImage(int32_t) {
    const int32_t code = StillTurnAfterCopy();
    if (code == 0 || !m_still.destination) return 1;
    const uint32_t known = m_still.Capacity();
    const size_t bytes = known ? std::min<size_t>(known, StillDestinationBytes()) : StillDestinationBytes();
    // Three 16-bit channels a pixel at 2 bytes per channel, else 24-bit rows.
    if (m_siaBytesPerChannel == 2) {
        return OrientInPlace48(reinterpret_cast<uint16_t*>(m_still.destination), bytes, m_still.destWidth,
                               m_still.destHeight, code);
    }
    return OrientInPlace24(m_still.destination, bytes, m_still.destWidth, m_still.destHeight, code);
}

// ---------------------------------------------------------------- live frame reading

uint8_t* CCameraXalo::LiveHalf(int32_t half) {
    const CameraTransferGeometry geometry = LvGeometry(m_lvImageType);
    size_t factor = 1;
    if ((m_colorMode == CAM_IP_MONOCHROME || m_colorMode == CAM_IP_MONOCHROME_CUSTOM) && m_lvBytesPerChannel == 1) {
        factor = 4;
    } else if (m_colorMode == CAM_IP_COLOR_YUV422) {
        factor = 2;
    }
    const size_t offset = half ? factor * geometry.packetBytes : 0;
    // A second half that would not fit falls back to the one buffer.
    if (offset + factor * geometry.packetBytes > m_transferBuffer.size()) return m_transferBuffer.data();
    return m_transferBuffer.data() + offset;
}

uint8_t* CCameraXalo::LiveReadTarget() {
    if (LvGeometry(m_lvImageType).transfers != 1) return m_transferBuffer.data();
    return LiveHalf(m_lvHalf);
}

uint8_t* CCameraXalo::SwitchLiveHalf(tagYULRESULT& sum) {
    uint8_t* const received = LiveHalf(m_lvHalf);
    m_lvHalf ^= 1;
    sum = static_cast<tagYULRESULT>(sum + ArmLiveTransfer());
    return received;
}

tagYULRESULT CCameraXalo::PrepareLV(tagYULRESULT sum) {
    // The next transfer is already armed into the free half; the board keeps sending frames, which
    // live view passes over until the caller's buffer is there.
    return sum;
}

tagYULRESULT CCameraXalo::PossessContinuativeLV(tagYULRESULT sum) {
    const CameraTransferGeometry geometry = LvGeometry(m_lvImageType);
    if (geometry.transfers != 1) return CCameraVorn::PossessContinuativeLV(sum);
    sum = static_cast<tagYULRESULT>(sum + m_board->InstructCamera(kInstructionNextLive));
    uint8_t* const received = SwitchLiveHalf(sum);
    if (!CopyLVImageDataPart(received, 1)) m_live.boardFailure = YUL_FAILED;
    return sum;
}

tagYULRESULT CCameraXalo::PossessPassContinuativeLV(tagYULRESULT sum) {
    const CameraTransferGeometry geometry = LvGeometry(m_lvImageType);
    if (geometry.transfers == 1) {
        sum = static_cast<tagYULRESULT>(sum + m_board->InstructCamera(kInstructionNextLive));
        SwitchLiveHalf(sum);
        return sum;
    }
    if (geometry.transfers == 2) {
        sum = static_cast<tagYULRESULT>(sum + ArmLiveTransfer());
        sum = static_cast<tagYULRESULT>(sum + m_board->InstructCamera(kInstructionNextLive));
    }
    return sum;
}

int32_t CCameraXalo::GetLVPassCount(int32_t count) {
    const CameraTransferGeometry geometry = LvGeometry(m_lvImageType);
    if (count != 0 || geometry.transfers != 2) return count;
    const bool secondPending = m_live.transfersReceived == 1;
    uint8_t* const data = m_transferBuffer.data() + (secondPending ? geometry.packetBytes : 0);
    const bool marked = (data[3] & 0x80) != 0;
    if (marked && secondPending) {
        // The mark is the head's, not the picture's.
        const size_t pixels = std::min<size_t>(174080, geometry.packetBytes / 4);
        auto* words = reinterpret_cast<uint32_t*>(data);
        for (size_t i = 0; i < pixels; ++i) words[i] &= 0x00FFFFFFu;  // the fourth byte, whole words at a time
        return 0;
    }
    if (marked) return 1;  // a second half where a first one belongs
    if (secondPending) {
        m_live.transfersReceived = 0;  // a first half where the second belongs: start the frame again
        return 1;
    }
    return 0;
}
