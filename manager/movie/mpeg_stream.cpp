#include "manager/movie/mpeg_stream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

namespace {

constexpr size_t kReadBlock = 64 * 1024;
constexpr int64_t kWindow = 2048;
constexpr uint8_t kSequenceHeaderCode = 0xB3;
constexpr uint8_t kPackCode = 0xBA;
// How far from the end the time stamp of the last picture is looked for.
constexpr int64_t kTailScanBytes = 256 * 1024;
// How far from the start the first time stamp is looked for.
constexpr int64_t kHeadScanBytes = 256 * 1024;

// Parses the MPEG-1 packet header at `p` (after its 00 00 01 id), `end` the end of the bytes
// held; the packet's time stamp when it carries one.
bool PacketTimestamp(const uint8_t* p, const uint8_t* end, int64_t& pts) {
    const uint8_t* at = p + 6;  // start code (4) and packet length (2)
    while (at < end && *at == 0xFF) ++at;
    if (at + 2 <= end && (*at & 0xC0) == 0x40) at += 2;  // buffer scale and size
    return at + 5 <= end && ReadMpegTimestamp(at, pts);
}

}  // namespace

bool ReadMpegTimestamp(const uint8_t* f, int64_t& value) {
    const bool stamp = (f[0] & 0xE0) == 0x20 && (f[0] & 1) && (f[2] & 1) && (f[4] & 1);
    if (!stamp) return false;
    value = (int64_t{f[0] & 0x0E} << 29) | (int64_t{f[1]} << 22) | (int64_t{f[2] >> 1} << 15) |
            (int64_t{f[3]} << 7) | int64_t{f[4] >> 1};
    return true;
}

CMpegStream::~CMpegStream() { Close(); }

bool CMpegStream::Open(const std::string& path) {
    Close();
    m_fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (m_fd < 0) return false;
    struct stat info {};
    if (::fstat(m_fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        Close();
        return false;
    }
    return true;
}

void CMpegStream::Close() {
    if (m_fd >= 0) ::close(m_fd);
    m_fd = -1;
    m_size = 0;
    m_position = 0;
    m_buffer.clear();
    m_bufferStart = 0;
}

int64_t CMpegStream::GetFileSize() {
    if (m_size == 0 && m_fd >= 0) {
        struct stat info {};
        if (::fstat(m_fd, &info) == 0) m_size = info.st_size;
    }
    return m_size;
}

int64_t CMpegStream::Seek(int64_t offset, int origin) {
    if (m_fd < 0) return -1;
    int64_t target = offset;
    if (origin == SEEK_CUR) target += m_position;
    else if (origin == SEEK_END) target += GetFileSize();
    if (target < 0) return -1;
    m_position = target;
    return m_position;
}

bool CMpegStream::ReadAt(int64_t offset, void* buffer, size_t bytes) {
    auto* at = static_cast<uint8_t*>(buffer);
    while (bytes > 0) {
        const ssize_t got = ::pread(m_fd, at, bytes, offset);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        at += got;
        offset += got;
        bytes -= static_cast<size_t>(got);
    }
    return true;
}

int CMpegStream::ReadByte() {
    if (m_fd < 0) return -1;
    if (m_position < m_bufferStart || m_position >= m_bufferStart + static_cast<int64_t>(m_buffer.size())) {
        m_buffer.resize(kReadBlock);
        ssize_t got;
        do {
            got = ::pread(m_fd, m_buffer.data(), kReadBlock, m_position);
        } while (got < 0 && errno == EINTR);
        m_buffer.resize(got > 0 ? static_cast<size_t>(got) : 0);
        m_bufferStart = m_position;
        if (got <= 0) return -1;
    }
    return m_buffer[static_cast<size_t>(m_position++ - m_bufferStart)];
}

bool CMpegStream::FindStartCode(int64_t limit) {
    int zeros = 0;
    int64_t read = 0;
    for (;;) {
        if (limit != 0 && read >= limit) return false;
        const int byte = ReadByte();
        if (byte < 0) return false;
        ++read;
        if (byte == 0) {
            ++zeros;
        } else if (byte == 1 && zeros >= 2) {
            m_position -= 3;
            return true;
        } else {
            zeros = 0;
        }
    }
}

int64_t CMpegStream::FindNextSequenceHeader() {
    while (FindStartCode(0)) {
        const int64_t at = m_position;
        m_position += 3;
        const int code = ReadByte();
        if (code < 0) return -1;
        if (code == kSequenceHeaderCode) {
            m_position = at;
            return at;
        }
        m_position = at + 3;  // the byte after 01 may begin the next prefix
    }
    return -1;
}

int64_t CMpegStream::FindPreviousSequenceHeader() {
    const int64_t end = m_position;
    int64_t windowEnd = end;
    // Windows of 2048 bytes walk back from the position; the last one starts at the file's start.
    while (windowEnd > 0) {
        const int64_t window = std::max<int64_t>(0, windowEnd - kWindow);
        m_position = window;
        int64_t found = -1;
        while (m_position < windowEnd && FindStartCode(windowEnd - m_position)) {
            const int64_t at = m_position;
            m_position += 3;
            const int code = ReadByte();
            if (code == kSequenceHeaderCode && at < end) found = at;  // the last one before the position
            m_position = at + 3;
        }
        if (found >= 0) {
            m_position = found;
            return found;
        }
        windowEnd = window;
    }
    m_position = end;
    return -1;
}

int64_t CMpegStream::ReadLastTimestamp() {
    if (m_fd < 0) return 0;
    uint8_t head[4];
    if (!ReadAt(0, head, 4)) return 0;
    if (head[0] == 0 && head[1] == 0 && head[2] == 1 && head[3] == kSequenceHeaderCode) return -1;
    const int64_t size = GetFileSize();
    if (size <= kWindow) return 0;
    // The video packet that starts the last picture carries the largest time stamp; it lies in the
    // last blocks of the file.
    const int64_t from = std::max<int64_t>(0, size - kTailScanBytes);
    std::vector<uint8_t> tail(static_cast<size_t>(size - from));
    if (!ReadAt(from, tail.data(), tail.size())) return 0;
    int64_t last = 0;
    const uint8_t* end = tail.data() + tail.size();
    for (const uint8_t* p = tail.data(); p + 4 <= end; ++p) {
        if (p[0] != 0 || p[1] != 0 || p[2] != 1 || (p[3] & 0xF0) != 0xE0) continue;
        int64_t pts = 0;
        if (PacketTimestamp(p, end, pts)) last = std::max(last, pts);
    }
    return last;
}

int64_t CMpegStream::CountPicturesAfterLastTimestamp() {
    if (m_fd < 0) return 0;
    const int64_t size = GetFileSize();
    const int64_t from = std::max<int64_t>(0, size - kTailScanBytes);
    std::vector<uint8_t> tail(static_cast<size_t>(size - from));
    if (tail.empty() || !ReadAt(from, tail.data(), tail.size())) return 0;
    const uint8_t* end = tail.data() + tail.size();
    // The video payload from the last stamped packet on, packet after packet.
    std::vector<uint8_t> payload;
    int64_t last = -1;
    for (const uint8_t* p = tail.data(); p + 6 <= end; ++p) {
        if (p[0] != 0 || p[1] != 0 || p[2] != 1 || (p[3] & 0xF0) != 0xE0) continue;
        const uint8_t* packetEnd = p + 6 + (p[4] << 8 | p[5]);
        if (packetEnd > end) break;
        const uint8_t* data = p + 6;
        while (data < packetEnd && *data == 0xFF) ++data;
        if (data + 2 <= packetEnd && (*data & 0xC0) == 0x40) data += 2;
        int64_t pts = 0;
        if (data + 5 <= packetEnd && ReadMpegTimestamp(data, pts)) {
            data += (*data & 0xF0) == 0x30 ? 10 : 5;
            if (pts >= last) {
                last = pts;
                payload.clear();
            }
        } else if (data < packetEnd && *data == 0x0F) {
            ++data;
        }
        if (last >= 0 && data < packetEnd) payload.insert(payload.end(), data, packetEnd);
        p = packetEnd - 1;
    }
    // Pictures are shown in the order of their temporal reference within a group: the last one
    // shown is the latest of the stamped picture's group, or of a group after it.
    bool first = true;
    int64_t base = 0;      // display place of temporal reference 0 of the current group
    int64_t latest = 0;    // latest display place, counted in pictures from the stamped one
    bool newGroup = false;
    for (size_t i = 0; i + 6 <= payload.size(); ++i) {
        if (payload[i] != 0 || payload[i + 1] != 0 || payload[i + 2] != 1) continue;
        if (payload[i + 3] == 0xB8) {
            newGroup = !first;
        } else if (payload[i + 3] == 0) {
            const int64_t reference = payload[i + 4] << 2 | payload[i + 5] >> 6;
            if (first) {
                base = -reference;  // the stamped picture is place 0
                first = false;
            } else if (newGroup) {
                base = latest + 1;
                newGroup = false;
            }
            latest = std::max(latest, base + reference);
        }
    }
    return latest;
}
