#pragma once
// The AVI movie writer of a movie capture: uncompressed 8-bit or 24-bit frames written by the
// suite's one AVI writer, which lays the file out in its final form as it goes; closing runs the
// layout fix-up, which leaves such a file as it is and only rewrites files of the older layout.
#include <cstdint>
#include <string>
#include <vector>

#include "manager/movie/movie_writer.h"
#include "media/avi_writer.h"
#include "media/avi_writer_fixup.h"

class CAVIWriter : public CMovieWriter {
public:
    CAVIWriter() = default;
    ~CAVIWriter() override;
    CAVIWriter(const CAVIWriter&) = delete;
    CAVIWriter& operator=(const CAVIWriter&) = delete;

    // `options` are the 44-byte compression options; their key-frame interval marks every n-th
    // frame as a key frame in the index (0: none). Frames are stored uncompressed.
    int Open(const char* path, const transfer::AVISTREAMINFOA* streamInfo, const void* options) override;
    int Close() override;
    int WriteFrame(const uint8_t* pixels) override;
    void GetFileName(char* buffer) override;
    virtual uint32_t GetFrameCount();
    virtual media::AviFixOutcome FixLayout(const char* path);
    virtual media::AviFixOutcome FixLayout24(int fd);
    virtual media::AviFixOutcome FixLayout8(int fd);

    // Why the last call failed (empty after success).
    const std::string& Error() const { return m_error; }

private:
    int Refuse(const std::string& why);

    media::AviWriter m_writer;
    uint32_t m_keyFrameEvery = 0;
    uint32_t m_framesWritten = 0;
    uint32_t m_frameBytes = 0;     // a frame as the file holds it, rows padded to 4 bytes
    uint32_t m_rowBytes = 0;       // a row as the file holds it
    uint32_t m_inputRowBytes = 0;  // a row as it arrives
    std::vector<uint8_t> m_padded; // a frame of unpadded rows laid out as the file holds it
    uint16_t m_bitCount = 0;
    std::string m_path;
    std::string m_error;
};
