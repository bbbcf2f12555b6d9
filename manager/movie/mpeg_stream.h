#pragma once
// Byte-level scanner of an MPEG-1 file beside the demultiplexer: start codes, sequence headers
// (the reader's seek points) and the presentation time stamp near the end of a system stream,
// which gives the movie's length.
#include <cstdint>
#include <string>
#include <vector>

class CMpegStream {
public:
    CMpegStream() = default;
    virtual ~CMpegStream();
    CMpegStream(const CMpegStream&) = delete;
    CMpegStream& operator=(const CMpegStream&) = delete;

    bool Open(const std::string& path);
    void Close();
    // Moves the scan position (origin SEEK_SET, SEEK_CUR or SEEK_END); the new position or -1.
    int64_t Seek(int64_t offset, int origin);
    int64_t Tell() const { return m_position; }
    int64_t GetFileSize();
    // Scans on for 00 00 01 (two or more zero bytes, then 01); leaves the position on the last
    // 00 00 01. With a limit, gives up once that many bytes were read without one.
    bool FindStartCode(int64_t limit);
    // The next sequence header (00 00 01 B3) at or after the position, positioned on it; -1 at the
    // end, or when there is none that begins before `before` (when given).
    int64_t FindNextSequenceHeader(int64_t before = -1);
    // The nearest sequence header before the position (searched in 2048-byte windows walking
    // back), positioned on it; -1 when there is none before the position.
    int64_t FindPreviousSequenceHeader();
    // The largest video presentation time stamp of the file's last blocks (90 kHz units); -1 for a
    // video elementary stream, 0 when none is found.
    int64_t ReadLastTimestamp();
    // Pictures shown after the picture the last time stamp belongs to (a system stream stamps
    // only the first picture that begins in a packet).
    int64_t CountPicturesAfterLastTimestamp();

    // In a program stream, the presentation time stamp of the first picture coded after the
    // sequence header at `header` (the first picture of its group), in 90 kHz units. A packet's
    // stamp belongs to the first picture whose data (with the headers in front of it) begins in
    // the packet; an unstamped picture is timed from the next stamped one, counted back by the
    // pictures shown between them (a group's pictures are shown in the order of their temporal
    // references). `period` is the duration of a picture in the same units. false when no stamp
    // is found within a bounded look-ahead, or the bytes are not a program stream.
    bool GroupStartStamp(int64_t header, int64_t period, int64_t& stamp);

    // Reads bytes at an offset without moving the scan position.
    bool ReadBytes(int64_t offset, void* buffer, size_t bytes) { return m_fd >= 0 && ReadAt(offset, buffer, bytes); }

private:
    int ReadByte();  // -1 at the end or on an error
    bool ReadAt(int64_t offset, void* buffer, size_t bytes);

    int m_fd = -1;
    int64_t m_size = 0;
    int64_t m_position = 0;
    std::vector<uint8_t> m_buffer;
    int64_t m_bufferStart = 0;  // file offset of m_buffer[0]
};

// Reads an MPEG-1 system-stream time-stamp field (5 bytes); false when the bytes are not one.
bool ReadMpegTimestamp(const uint8_t* field, int64_t& value);
