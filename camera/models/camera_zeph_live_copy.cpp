// The copy of a received live transfer into the caller's buffer: the simulator's 4:2:2 frames back
// to pixels, the model's decoding, the software zoom, scaling and orientation.
#include <sys/stat.h>

#include <algorithm>
#include <cstring>

#include "board/common/color_format.h"
#include "camera/imageproc/image_processer_core.h"
#include "camera/models/camera_zeph.h"
#include "imaging/block_copies.h"
#include "imaging/orient_in_place.h"
#include "imaging/region_operations.h"
#include "imaging/resize.h"
#include "platform/profile.h"

// [Simulator] "YUV" of the settings file, read again only when the file changes: the tester may
// edit it while live view runs, and the simulator reads it every cycle.
bool CCameraZeph::SimulatorSendsYuv() {
    if (m_boardKind != E_VIRTUAL_SIMULATOR && m_boardKind != E_VIRTUAL_EMULATOR) return false;
    const std::string file = GetIniFilePath();
    struct stat info {};
    const bool exists = ::stat(file.c_str(), &info) == 0;
    const int64_t stamp = exists ? int64_t(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec : -1;
    // A settings write replaces the file: its inode tells a change that the clock's grain may hide.
    const int64_t size = exists ? (int64_t(info.st_ino) << 20) ^ int64_t(info.st_size) : -1;
    if (stamp != m_yuvStamp || size != m_yuvFileSize) {
        m_yuvStamp = stamp;
        m_yuvFileSize = size;
        const std::string yuv = platform::profileString("Simulator", "YUV", "0", file);
        // The simulator sends 4:2:2 for "1" (pair averages) and "2" (first pixel) only; every other
        // value leaves its frames 32-bit, so only these two are converted back.
        m_simulatorYuv = !yuv.empty() && (yuv[0] == '1' || yuv[0] == '2');
    }
    return m_simulatorYuv;
}

int CCameraZeph::CopyLVImageDataPart(const uint8_t* received, int32_t k) {
    const CameraTransferGeometry geometry = LvGeometry(m_lvImageType);
    if (!geometry.Valid() || k < 1 || k > geometry.transfers || !m_lvDestination) return 0;
    uint8_t* const bufferEnd = m_transferBuffer.data() + m_transferBuffer.size();
    auto* transfer = const_cast<uint8_t*>(received);
    if (transfer < m_transferBuffer.data() || transfer >= bufferEnd) return 0;
    const size_t capacity = static_cast<size_t>(bufferEnd - transfer);
    int32_t width = geometry.words * geometry.pixelFactor;
    int32_t height = geometry.lines;
    const size_t pixelBytes = m_lvOutputFormat == 2 ? 2 : 4;
    const size_t frameBytes = size_t(width) * size_t(height) * pixelBytes;
    if (frameBytes > capacity) return 0;

    if (SimulatorSendsYuv()) {
        if (m_decodeBuffer.size() < size_t(width) * height * 4) m_decodeBuffer.resize(size_t(width) * height * 4);
        static const CColorFormat format;
        format.YUV422ToRGB32Fast(transfer, width, height, m_decodeBuffer.data());
        std::memcpy(transfer, m_decodeBuffer.data(), size_t(width) * height * 4);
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
    const uint32_t capacityKnown = m_lvCapacity.load();
    const size_t destinationBytes = capacityKnown ? std::min<size_t>(capacityKnown, LiveDestinationBytes())
                                                  : LiveDestinationBytes();
    const size_t sourceBytes = size_t(width) * height * pixelBytes;

    if (geometry.transfers == 1) {
        if (pixelBytes == 4) {
            return ResizeOrient32(reinterpret_cast<uint32_t*>(m_lvDestination), destinationBytes, m_lvDestWidth,
                                  m_lvDestHeight, reinterpret_cast<const uint32_t*>(source), sourceBytes, width,
                                  height, code);
        }
        return ResizeOrient16(reinterpret_cast<uint16_t*>(m_lvDestination), destinationBytes, m_lvDestWidth,
                              m_lvDestHeight, reinterpret_cast<const uint16_t*>(source), sourceBytes, width, height,
                              code);
    }
    if (pixelBytes != 4) return 0;
    const int32_t column = width * ((k - 1) * height / m_lvDestHeight);
    const int32_t row = ((k - 1) * height) % m_lvDestHeight;
    if (column == 0 && width == m_lvDestWidth && row + height <= m_lvDestHeight) {
        // Full-width strips are oriented on their way in: a flip or a turn puts each strip,
        // itself turned, where the whole image's turn would take it, so no second pass is needed.
        const bool upsideDown = code == 11 || code == 12;
        const int32_t target = upsideDown ? m_lvDestHeight - row - height : row;
        const size_t offset = size_t(target) * size_t(m_lvDestWidth) * 4;
        if (offset >= destinationBytes) return 0;
        return ResizeOrient32(reinterpret_cast<uint32_t*>(m_lvDestination + offset), destinationBytes - offset, width,
                              height, reinterpret_cast<const uint32_t*>(source), sourceBytes, width, height, code);
    }
    if (!PutBlock32(reinterpret_cast<uint32_t*>(m_lvDestination), destinationBytes, column, row, m_lvDestWidth,
                    reinterpret_cast<const uint32_t*>(source), sourceBytes, width, height)) {
        return 0;
    }
    if (k == geometry.transfers && code != 0) {
        return OrientInPlace32(reinterpret_cast<uint32_t*>(m_lvDestination), destinationBytes, m_lvDestWidth,
                               m_lvDestHeight, code);
    }
    return 1;
}

int CCameraZeph::DecodeLVImageData(uint8_t*, int32_t, int32_t, size_t) { return 1; }
