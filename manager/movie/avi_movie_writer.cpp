/*
 * Checks the frame layout a capture announces, then passes its frames to the AVI writer with rows
 * padded to four bytes. Open settles the size of a row as it arrives and as it is stored;
 * WriteFrame repacks rows only where the two differ. A frame size of 0 marks the object as not
 * ready for frames: Close sets it, and Open replaces it only after the file has been created.
 * Close finishes the file before running the layout fix-up on its path.
 */
#include "manager/movie/avi_movie_writer.h"

#include <cstring>

#include "manager/movie/movie_reader.h"
#include "media/bmp_file.h"
#include "platform/paths.h"

// Within a destructor virtual calls stop at this class, so overrides of Close or FixLayout in a
// derived class are not reached from here.
CAVIWriter::~CAVIWriter() { Close(); }

int CAVIWriter::Refuse(const std::string& why) {
    m_error = why;
    return 0;
}

int CAVIWriter::Open(const char* path, const transfer::AVISTREAMINFOA* streamInfo, const void* options) {
    Close();
    // Cleared after Close, so an error from finishing the previous movie has to be read before
    // opening the next.
    m_error.clear();
    if (!path || !streamInfo || !options) return Refuse("no path, stream information or options");
    const transfer::AVISTREAMINFOA& info = *streamInfo;
    // Right and bottom are taken as the size itself, so the rectangle has to start at 0, 0.
    const int32_t width = info.frame.right;
    const int32_t height = info.frame.bottom;
    if (info.sampleSize == 0 || width <= 0 || height <= 0) return Refuse("the stream information gives no frame");
    // Whole-number division drops the row padding: 10 x 10 frames of 24 bits have 32-byte rows,
    // and 320 / 10 / 10 gives 3 bytes, or 24 bits. The exact row size is checked below.
    const uint32_t bits = info.sampleSize / static_cast<uint32_t>(width) / static_cast<uint32_t>(height) * 8;
    if (bits != 8 && bits != 24) return Refuse(std::to_string(bits) + "-bit frames are not written (8 or 24 bits)");
    // Frames arrive as bitmap rows padded to four bytes, or as rows without padding (width x
    // bytes each, the controller's movie frames); the file always holds padded rows.
    const uint32_t paddedRow = media::dibRowBytes(width, bits);
    const uint32_t plainRow = static_cast<uint32_t>(width) * bits / 8;
    // When the width needs no padding, as with 300-byte rows, both sizes agree and this branch is
    // taken, so nothing is repacked.
    if (info.sampleSize == paddedRow * static_cast<uint32_t>(height)) {
        m_inputRowBytes = paddedRow;
    } else if (info.sampleSize == plainRow * static_cast<uint32_t>(height)) {
        m_inputRowBytes = plainRow;
    } else {
        return Refuse("the sample size does not match " + std::to_string(width) + " x " + std::to_string(height) +
                      " frames of " + std::to_string(bits) + " bits");
    }
    if (info.rate == 0 || info.scale == 0) return Refuse("the stream information gives no frame rate");

    media::AviVideoFormat format;
    format.width = width;
    format.height = height;
    format.bitCount = static_cast<uint16_t>(bits);
    format.rate = info.rate;
    format.scale = info.scale;
    if (!m_writer.open(platform::nativePath(path), format)) {
        return Refuse(std::string("the movie cannot be created: ") + std::strerror(m_writer.error()));
    }
    transfer::AVICOMPRESSOPTIONS compression;
    // The options come as an untyped pointer; copying the bytes works at any alignment, but the
    // whole structure must be there.
    std::memcpy(&compression, options, sizeof compression);
    m_keyFrameEvery = compression.keyFrameEvery;
    m_framesWritten = 0;
    m_frameBytes = paddedRow * static_cast<uint32_t>(height);
    m_rowBytes = paddedRow;
    // Left empty when rows arrive padded, which is what WriteFrame tests to see whether it must
    // repack.
    m_padded.assign(m_inputRowBytes == paddedRow ? 0 : m_frameBytes, 0);
    m_bitCount = static_cast<uint16_t>(bits);
    m_path = path;
    if (m_path.size() >= kMoviePathChars) m_path.resize(kMoviePathChars - 1);
    return 1;
}

int CAVIWriter::WriteFrame(const uint8_t* pixels) {
    if (m_frameBytes == 0 || !m_writer.isOpen()) return Refuse("no movie is open");
    if (!pixels) return Refuse("no frame");
    // 8-bit movies mark every frame as a key frame, as their rebuilt index always did.
    const bool keyFrame = m_bitCount == 8 || (m_keyFrameEvery != 0 && m_framesWritten % m_keyFrameEvery == 0);
    if (!m_padded.empty()) {
        // Rows without padding are laid out as padded rows (the padding stays zero).
        const uint32_t rows = m_frameBytes / m_rowBytes;
        // For 24-bit frames 10 pixels wide, row y is copied from byte 30 * y to byte 32 * y.
        for (uint32_t y = 0; y < rows; ++y)
            std::memcpy(m_padded.data() + size_t(y) * m_rowBytes, pixels + size_t(y) * m_inputRowBytes, m_inputRowBytes);
        pixels = m_padded.data();
    }
    if (!m_writer.writeFrame(m_framesWritten, pixels, m_frameBytes, keyFrame)) {
        return Refuse(std::string("the frame cannot be written: ") + std::strerror(m_writer.error()));
    }
    // Counted only after success, so a frame that failed leaves its number to the next call.
    ++m_framesWritten;
    return 1;
}

// Returns 1 even when finishing fails; the reason is found in Error(), where a failed fix-up
// replaces the writer's own message. The path and frame count stay readable afterwards, and a
// second call finds the writer closed and leaves the file alone.
int CAVIWriter::Close() {
    if (m_writer.isOpen()) {
        if (!m_writer.close()) m_error = std::string("the movie was not closed cleanly: ") + std::strerror(m_writer.error());
        const media::AviFixOutcome fixed = FixLayout(m_path.c_str());
        if (fixed.result == media::AviFixResult::Failed) m_error = fixed.error;
    }
    m_frameBytes = 0;
    return 1;
}

void CAVIWriter::GetFileName(char* buffer) {
    if (buffer) std::memcpy(buffer, m_path.c_str(), m_path.size() + 1);
}

uint32_t CAVIWriter::GetFrameCount() { return m_framesWritten; }

media::AviFixOutcome CAVIWriter::FixLayout(const char* path) {
    if (!path) return {media::AviFixResult::Failed, "no path"};
    return media::fixAviLayout(platform::nativePath(path));
}

media::AviFixOutcome CAVIWriter::FixLayout24(int fd) { return media::fixAviLayout24(fd); }
media::AviFixOutcome CAVIWriter::FixLayout8(int fd) { return media::fixAviLayout8(fd); }
