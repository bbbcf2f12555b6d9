// The copy of a received live transfer into the caller's buffer: the simulator's 4:2:2 frames back
// to pixels in place, the model's decoding, the software zoom, scaling and orientation.
#include <algorithm>
#include <cstring>

#include "board/common/color_format.h"
#include "camera/balance/black_balancer_core.h"
#include "camera/balance/white_balancer_core.h"
#include "camera/exposure/exposure_controller_core.h"
#include "camera/imageproc/image_processer_core.h"
#include "camera/models/camera_zeph.h"
#include "imaging/block_copies.h"
#include "imaging/orient_in_place.h"
#include "imaging/orient_tone.h"
#include "imaging/region_operations.h"
#include "imaging/resize.h"
#include "platform/profile.h"

// [Simulator] "YUV" of the settings file, read at each start of live view.
void CCameraZeph::ReadSimulatorYuv() {
    m_simulatorYuv = false;
    if (m_boardKind != E_VIRTUAL_SIMULATOR && m_boardKind != E_VIRTUAL_EMULATOR) return;
    const std::string yuv = platform::profileString("Simulator", "YUV", "0", GetIniFilePath());
    // The simulator sends 4:2:2 for "1" (pair averages) and "2" (first pixel) only; every other
    // value leaves its frames 32-bit, so only these two are converted back.
    m_simulatorYuv = !yuv.empty() && (yuv[0] == '1' || yuv[0] == '2');
}

int CCameraZeph::CopyLVImageDataPart(const uint8_t* received, int32_t k) {
    const CameraTransferGeometry geometry = LvGeometry(m_lvImageType);
    if (!geometry.Valid() || k < 1 || k > geometry.transfers || !m_live.destination) return 0;
    uint8_t* const bufferEnd = m_transferBuffer.data() + m_transferBuffer.size();
    auto* transfer = const_cast<uint8_t*>(received);
    if (transfer < m_transferBuffer.data() || transfer >= bufferEnd) return 0;
    const size_t capacity = static_cast<size_t>(bufferEnd - transfer);
    int32_t width = geometry.words * geometry.pixelFactor;
    int32_t height = geometry.lines;
    const size_t pixelBytes = m_lvOutputFormat == 2 ? 2 : 4;
    const size_t frameBytes = size_t(width) * size_t(height) * pixelBytes;
    if (frameBytes > capacity) return 0;

    if (m_simulatorYuv && pixelBytes == 4) {
        // The pairs sit at the start of the transfer, which holds the whole 32-bit frame.
        static const CColorFormat format;
        format.YUV422ToRGB32Fast(transfer, width, height, transfer);
    }
    if (!DecodeLVImageData(transfer, width, height, capacity)) return 0;

    const uint8_t* source = transfer;
    if ((m_lvZoomId == 2 || m_lvZoomId == 3) && geometry.transfers == 1) {
        const int32_t factor = m_lvZoomId == 2 ? 2 : 4;
        const int32_t zoomedWidth = width / factor;
        const int32_t zoomedHeight = height / factor;
        int ok = 0;
        if (pixelBytes == 4) {
            ok = RegionCopy32(reinterpret_cast<uint32_t*>(m_softZoomBuffer.data()), m_softZoomBuffer.size(),
                              zoomedWidth, 0, 0, reinterpret_cast<const uint32_t*>(transfer), frameBytes, width,
                              m_softZoomX, m_softZoomY, zoomedWidth, zoomedHeight);
        } else {
            ok = RegionCopy8(m_softZoomBuffer.data(), m_softZoomBuffer.size(), zoomedWidth * 2, 0, 0, transfer,
                             frameBytes, width * 2, m_softZoomX * 2, m_softZoomY, zoomedWidth * 2, zoomedHeight);
        }
        if (!ok) return 0;
        source = m_softZoomBuffer.data();
        width = zoomedWidth;
        height = zoomedHeight;
    }

    const int32_t code = OrientationCode();
    const size_t destinationBytes = LiveDestinationLimit();
    const size_t sourceBytes = size_t(width) * height * pixelBytes;
    if (k == 1) {
        m_lvCountsInCopy = false;
        m_lvToneInCopy = pixelBytes == 4 && TonesWhileCopying(geometry.transfers, width, height);
    }

    if (geometry.transfers == 1) {
        if (m_lvToneInCopy) {
            return ToneCopyPart(m_live.destination, destinationBytes, source, sourceBytes, width, height, code, 0);
        }
        if (pixelBytes == 4) {
            return ResizeOrient32(reinterpret_cast<uint32_t*>(m_live.destination), destinationBytes, m_live.destWidth,
                                  m_live.destHeight, reinterpret_cast<const uint32_t*>(source), sourceBytes, width,
                                  height, code);
        }
        return ResizeOrient16(reinterpret_cast<uint16_t*>(m_live.destination), destinationBytes, m_live.destWidth,
                              m_live.destHeight, reinterpret_cast<const uint16_t*>(source), sourceBytes, width, height,
                              code);
    }
    if (pixelBytes != 4) return 0;
    const LivePartPlace place = PartPlace(k, width, height);
    const int32_t column = place.column;
    const int32_t row = place.row;
    if (place.strip) {
        // Full-width strips are oriented on their way in: a flip or a turn puts each strip,
        // itself turned, where the whole image's turn would take it, so no second pass is needed.
        const bool upsideDown = code == 11 || code == 12;
        const int32_t target = upsideDown ? m_live.destHeight - row - height : row;
        const size_t offset = size_t(target) * size_t(m_live.destWidth) * 4;
        if (offset >= destinationBytes) return 0;
        if (m_lvToneInCopy) {
            return ToneCopyPart(m_live.destination + offset, destinationBytes - offset, source, sourceBytes, width,
                                height, code, target);
        }
        return ResizeOrient32(reinterpret_cast<uint32_t*>(m_live.destination + offset), destinationBytes - offset,
                              width, height, reinterpret_cast<const uint32_t*>(source), sourceBytes, width, height,
                              code);
    }
    if (!PutBlock32(reinterpret_cast<uint32_t*>(m_live.destination), destinationBytes, column, row, m_live.destWidth,
                    reinterpret_cast<const uint32_t*>(source), sourceBytes, width, height)) {
        return 0;
    }
    if (k == geometry.transfers && code != 0) {
        return OrientInPlace32(reinterpret_cast<uint32_t*>(m_live.destination), destinationBytes, m_live.destWidth,
                               m_live.destHeight, code);
    }
    return 1;
}

bool CCameraZeph::TonesWhileCopying(int32_t transfers, int32_t width, int32_t height) {
    // Only 8-bit colour is toned in the copy; 16-bit grey and 10-bit fields in the frame step.
    if (LiveLutFrameKind() != kLutFrameRGB32) return false;
    if (transfers == 1) {
        if (width != m_live.destWidth || height != m_live.destHeight) return false;
    } else {
        // Every part must be a full-width strip, copied as the copy places it.
        for (int32_t k = 1; k <= transfers; ++k) {
            if (!PartPlace(k, width, height).strip) return false;
        }
    }
    // A balance calibration may change the tables in the frame step, before they are applied.
    if (m_whiteBalancer->Calibrating() || m_blackBalancer->Calibrating()) return false;
    // The exposure step sees the frame before its tables: only its count can be taken in the copy.
    const ExposureFrameRead read = m_exposure->PlanNextFrameRead(m_live.destWidth, m_live.destHeight, &m_lvCountRegion);
    if (read == ExposureFrameRead::Pixels) return false;
    if (!m_imageProcessor->TakeFrameTablesRGB32(m_lvToneTables.data())) return false;
    m_lvCountsInCopy = read == ExposureFrameRead::Count;
    if (m_lvCountsInCopy) m_lvCounts.fill(0);
    return true;
}

CCameraZeph::LivePartPlace CCameraZeph::PartPlace(int32_t k, int32_t width, int32_t height) const {
    LivePartPlace place;
    if (m_live.destHeight <= 0) return place;
    place.column = width * ((k - 1) * height / m_live.destHeight);
    place.row = ((k - 1) * height) % m_live.destHeight;
    place.strip = place.column == 0 && width == m_live.destWidth && place.row + height <= m_live.destHeight;
    return place;
}

int CCameraZeph::ExposureStepAfterTone(int* finished, tagCAM_EXP_MODE* ended) {
    ++m_lvFramesTonedInCopy;
    if (m_lvCountsInCopy) ++m_lvFramesCountedInCopy;
    return m_exposure->ExecAeControlAfterTone(this, m_live.destination, m_lvCountsInCopy ? m_lvCounts.data() : nullptr,
                                              m_lvCountsInCopy ? &m_lvCountRegion : nullptr, m_live.deliveredWidth,
                                              m_live.deliveredHeight, finished, ended);
}

int CCameraZeph::ToneCopyPart(uint8_t* destination, size_t destinationBytes, const uint8_t* source,
                              size_t sourceBytes, int32_t width, int32_t height, int32_t code, int32_t firstRow) {
    auto* const out = reinterpret_cast<uint32_t*>(destination);
    const auto* const in = reinterpret_cast<const uint32_t*>(source);
    const uint8_t* const tones = m_lvToneTables.data();
    if (!m_lvCountsInCopy) {
        return OrientToneCopy32(out, destinationBytes, in, sourceBytes, width, height, code, tones, tones + 256,
                                tones + 512);
    }
    // The rows of the counted rectangle that this part holds, in the part's own rows.
    const tagCAM_RECTANGLE_EX& r = m_lvCountRegion;
    const int32_t top = std::max(r.top, firstRow) - firstRow;
    const int32_t bottom = std::min(r.bottom, firstRow + height - 1) - firstRow;
    const int32_t rows = bottom >= top ? bottom - top + 1 : 0;
    return OrientToneCountCopy32(out, destinationBytes, in, sourceBytes, width, height, code, tones, tones + 256,
                                 tones + 512, r.left, rows ? top : 0, r.right - r.left + 1, rows, &m_lvCounts[0],
                                 &m_lvCounts[256], &m_lvCounts[512]);
}

int CCameraZeph::DecodeLVImageData(uint8_t*, int32_t, int32_t, size_t) { return 1; }
