/*
 * Writes movie frames to an AVI file, turning the time of each frame into its position in the
 * stream. SetBitCount comes before SetImageSize, which sizes the stored frame from the bit count,
 * and both come before Open, which hands the format to the writer. WriteFrame then takes the
 * inherited frame time, works out the position, greys the frame if needed and passes it on. A
 * failed open or write leaves its code in m_lastError.
 */
#include "camera/recorder/avi_coder.h"

#include <cerrno>

#include "camera/recorder/yuv_convert.h"
#include "media/bmp_file.h"

using media::dibRowBytes;

CVCAVIR::CVCAVIR(RecorderClock clock, media::MovieFileFactory fileFactory)
    : CVCoder(std::move(clock)), m_fileFactory(std::move(fileFactory)) {}

// A file still open when the coder goes is closed properly rather than left half made.
CVCAVIR::~CVCAVIR() = default;

// The result is the size of the 24-bit frame the caller delivers, while m_imageBytes is what goes
// to the file: 5 by 2 pixels at 8 bits give 32 and 16, rows being padded to 4 bytes.
uint32_t CVCAVIR::SetImageSize(CoderSize size) {
    if (size.cx < 0 || size.cy < 0) size = {0, 0};
    m_width = size.cx;
    m_height = size.cy;
    m_imageBytes = dibRowBytes(m_width, m_bitCount) * static_cast<uint32_t>(m_height);
    return dibRowBytes(m_width, 24) * static_cast<uint32_t>(m_height);
}

uint32_t CVCAVIR::SetBitCount(uint32_t bits) {
    m_bitCount = bits == 8 ? 8 : 24;
    return m_bitCount;
}

int CVCAVIR::Open(const char* fileName) {
    m_lastError = 0;
    if (!fileName) {
        m_lastError = EINVAL;
        return 0;
    }
    media::AviVideoFormat format;
    format.width = m_width;
    format.height = m_height;
    format.bitCount = static_cast<uint16_t>(m_bitCount);
    format.rate = m_frameRate;
    if (!m_writer.open(fileName, format, m_fileFactory)) {
        m_lastError = static_cast<uint32_t>(m_writer.error());
        return 0;
    }
    m_frameIndex = 0;
    m_startTime = m_frameTime = Now();
    return 1;
}

void CVCAVIR::ConvertToGrey(uint8_t* frame) const {
    const uint32_t sourceRow = dibRowBytes(m_width, 24);
    const uint32_t greyRow = dibRowBytes(m_width, 8);
    // Each grey row lies at or before its source row, and each grey byte before its pixel.
    for (int32_t y = 0; y < m_height; ++y) {
        const uint8_t* source = frame + static_cast<size_t>(y) * sourceRow;
        uint8_t* grey = frame + static_cast<size_t>(y) * greyRow;
        for (int32_t x = 0; x < m_width; ++x, source += 3) {
            grey[x] = RecordedLuma(source);
        }
        // The conversion is in place, so the padding would otherwise carry leftover colour bytes
        // into the file.
        for (uint32_t x = static_cast<uint32_t>(m_width); x < greyRow; ++x) grey[x] = 0;
    }
}

int CVCAVIR::WriteFrame(uint8_t* frame) {
    if (!m_writer.isOpen() || !frame) {
        m_lastError = m_writer.isOpen() ? EINVAL : EBADF;
        return 0;
    }
    const uint32_t framesWritten = m_writer.framesWritten();
    // Time counts from the first frame written, not from Open, so that frame lands at position 0.
    if (framesWritten == 0) m_startTime = m_frameTime;
    const uint32_t elapsed = m_frameTime - m_startTime;
    uint64_t position = uint64_t{elapsed} * m_frameRate / 1000;
    // Positions must rise: at a rate of 30, frames at 100 ms and 110 ms both work out at 3, so the
    // second moves to 4.
    if (framesWritten > 0 && position <= m_frameIndex) position = uint64_t{m_frameIndex} + 1;
    if (position > 0xFFFFFFFFu) {
        m_lastError = EFBIG;
        return 0;
    }
    if (m_bitCount == 8) ConvertToGrey(frame);
    if (!m_writer.writeFrame(static_cast<uint32_t>(position), frame, m_imageBytes)) {
        m_lastError = static_cast<uint32_t>(m_writer.error());
        return 0;
    }
    m_frameIndex = static_cast<uint32_t>(position);
    return 1;
}

uint64_t CVCAVIR::GetFileSize() { return m_writer.framesWritten() == 0 ? 0 : m_writer.fileSize(); }

int CVCAVIR::Close() {
    m_frameIndex = 0;
    if (!m_writer.isOpen()) return 0;
    if (!m_writer.close()) {
        m_lastError = static_cast<uint32_t>(m_writer.error());
        return 0;
    }
    return 1;
}
