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

// Parses the header of the packet at `p` (its 00 00 01 id), `end` the end of the bytes held: the
// packet's time stamp when it carries one, and where its data begins. Program streams of MPEG-1
// and the packets of MPEG-2 systems (transport streams) are both read.
bool ParsePacketHeader(const uint8_t* p, const uint8_t* end, int64_t& pts, bool& stamped, const uint8_t*& data) {
    stamped = false;
    const uint8_t* at = p + 6;  // start code (4) and packet length (2)
    if (at < end && (*at & 0xC0) == 0x80) {  // MPEG-2: flags, header length, then the fields
        if (at + 3 > end) return false;
        const bool hasPts = (at[1] & 0x80) != 0;
        data = at + 3 + at[2];
        if (data > end) return false;
        stamped = hasPts && at + 8 <= end && ReadMpegTimestamp(at + 3, pts);
        return true;
    }
    while (at < end && *at == 0xFF) ++at;
    if (at + 2 <= end && (*at & 0xC0) == 0x40) at += 2;  // buffer scale and size
    if (at >= end) return false;
    if ((*at & 0xE0) == 0x20) {  // a stamp (0010) or a stamp and a decoding stamp (0011)
        if (at + 5 > end) return false;
        stamped = ReadMpegTimestamp(at, pts);
        data = at + ((*at & 0xF0) == 0x30 ? 10 : 5);
    } else {
        data = at + 1;  // 0000 1111: no stamps
    }
    return data <= end;
}

bool PacketTimestamp(const uint8_t* p, const uint8_t* end, int64_t& pts) {
    bool stamped = false;
    const uint8_t* data = nullptr;
    return ParsePacketHeader(p, end, pts, stamped, data) && stamped;
}

bool IsVideoPacket(uint8_t id) { return (id & 0xF0) == 0xE0; }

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

int64_t CMpegStream::FindNextSequenceHeader(int64_t before) {
    for (;;) {
        // Bounded: a prefix that completes at `before` - 1 begins a header before it.
        const int64_t limit = before < 0 ? 0 : before + 2 - m_position;
        if (before >= 0 && limit <= 0) return -1;
        if (!FindStartCode(limit)) return -1;
        const int64_t at = m_position;
        if (before >= 0 && at >= before) return -1;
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
        const uint8_t* data = nullptr;
        int64_t pts = 0;
        bool stamped = false;
        if (!ParsePacketHeader(p, packetEnd, pts, stamped, data)) data = packetEnd;
        if (stamped && pts >= last) {
            last = pts;
            payload.clear();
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

namespace {

// One picture met by the scan of GroupStartStamp.
struct ScannedPicture {
    int group;          // groups of pictures begun since the header (0: the header's own)
    int reference;      // temporal reference: its place in its group's showing order
    bool stamped;
    int64_t stamp;
};

// Follows the video data of a program stream and notes each picture with its group, temporal
// reference and stamp.
class PictureScan {
public:
    explicit PictureScan(int64_t header) : header_(header) {}

    // The start code `code` whose prefix began at file offset `at`, with the bytes after it.
    void StartCode(int64_t at, uint8_t code, const uint8_t* after, const uint8_t* end) {
        const bool accessUnitHeader = code == 0xB3 || code == 0xB8 || code == 0x00;
        if (accessUnitHeader && !unitOpen_) {  // an access unit begins here
            unitOpen_ = true;
            unitStamped_ = packetStampFree_;
            unitStamp_ = packetStamp_;
            packetStampFree_ = false;
        }
        if (at < header_) {
            if (code == 0x00) unitOpen_ = false;
            return;
        }
        if (code == 0xB8 && started_) ++group_;
        if (code == 0xB3 && at == header_) started_ = true;
        if (code != 0x00) return;
        unitOpen_ = false;
        if (!started_ || after + 2 > end) return;
        pictures.push_back({std::max(group_, 0), after[0] << 2 | after[1] >> 6, unitStamped_, unitStamp_});
    }
    void Packet(bool stamped, int64_t stamp) {
        packetStampFree_ = stamped;
        packetStamp_ = stamp;
    }

    std::vector<ScannedPicture> pictures;

private:
    int64_t header_;
    bool started_ = false;
    int group_ = -1;  // the header's own group header makes it 0
    bool unitOpen_ = false;
    bool unitStamped_ = false;
    int64_t unitStamp_ = 0;
    bool packetStampFree_ = false;
    int64_t packetStamp_ = 0;
};

constexpr int64_t kGroupScanBack = 64 * 1024;     // a packet is at most 64 KB long
constexpr int64_t kGroupScanAhead = 1024 * 1024;  // how far a stamped picture is looked for
constexpr size_t kGroupScanPictures = 64;

}  // namespace

bool CMpegStream::GroupStartStamp(int64_t header, int64_t period, int64_t& stamp) {
    if (m_fd < 0 || header < 0 || period <= 0) return false;
    const int64_t from = std::max<int64_t>(0, header - kGroupScanBack);
    const int64_t to = std::min<int64_t>(GetFileSize(), header + kGroupScanAhead);
    if (to <= header) return false;
    std::vector<uint8_t> bytes(static_cast<size_t>(to - from));
    if (!ReadAt(from, bytes.data(), bytes.size())) return false;
    const uint8_t* base = bytes.data();
    const uint8_t* end = base + bytes.size();
    // The last pack header before the sequence header: the packets are walked from there.
    const uint8_t* p = nullptr;
    for (const uint8_t* q = base + (header - from); q-- > base;) {
        if (q + 4 <= end && q[0] == 0 && q[1] == 0 && q[2] == 1 && q[3] == kPackCode) {
            p = q;
            break;
        }
    }
    if (!p) return false;
    PictureScan scan(header);
    int zeros = 0;
    while (p + 4 <= end && scan.pictures.size() < kGroupScanPictures) {
        if (p[0] != 0 || p[1] != 0 || p[2] != 1) return false;  // lost the packet layer
        const uint8_t id = p[3];
        if (id == 0xB9) break;  // end of the program
        if (id == kPackCode) {  // pack header: MPEG-1 12 bytes, MPEG-2 14 and its stuffing
            if (p + 14 > end) break;
            p += (p[4] & 0xC0) == 0x40 ? 14 + (p[13] & 7) : 12;
            continue;
        }
        if (id < 0xBB || p + 6 > end) return false;
        const uint8_t* next = p + 6 + (p[4] << 8 | p[5]);
        if (next > end) break;
        if (IsVideoPacket(id)) {
            int64_t pts = 0;
            bool stamped = false;
            const uint8_t* data = nullptr;
            if (!ParsePacketHeader(p, next, pts, stamped, data)) return false;
            scan.Packet(stamped, pts);
            // Start codes of the video data, whose prefixes may run on from the packet before.
            for (const uint8_t* d = data; d < next; ++d) {
                if (*d == 0) {
                    ++zeros;
                    continue;
                }
                if (*d == 1 && zeros >= 2 && d + 1 < next) {
                    scan.StartCode(from + (d - 2 - base), d[1], d + 2, next);
                }
                zeros = 0;
            }
        }
        p = next;
    }
    if (scan.pictures.empty()) return false;
    const ScannedPicture& first = scan.pictures.front();
    // Pictures shown before a picture of group g: every picture of the groups before it, then its
    // temporal reference. The groups before the stamped picture's are complete by then.
    std::vector<int> groupSizes;
    for (const ScannedPicture& picture : scan.pictures) {
        if (picture.group >= int(groupSizes.size())) groupSizes.resize(size_t(picture.group) + 1, 0);
        if (!picture.stamped) {
            ++groupSizes[size_t(picture.group)];
            continue;
        }
        int64_t shownBefore = picture.reference;
        for (int g = 0; g < picture.group; ++g) shownBefore += groupSizes[size_t(g)];
        stamp = picture.stamp - (shownBefore - first.reference) * period;
        return true;
    }
    return false;
}
