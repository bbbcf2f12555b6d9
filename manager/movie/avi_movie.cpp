/*
 * Keeps a movie's path and open flag, and walks the file's top-level RIFF chunks to read or store
 * a single 32-bit value. Opening only records the path; the frame size stays 0 x 0 unless a
 * derived class fills it in. The two chunk methods open the path anew on each call and pass the
 * descriptor to the avithumb functions, which work at absolute offsets. Storing looks for an
 * existing chunk first and inserts one only when none is found.
 */
#include "manager/movie/avi_movie.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include "media/avi_format.h"
#include "platform/paths.h"

namespace {

constexpr uint64_t kFourGiB = uint64_t{1} << 32;
// Largest file the chunk is appended to: the RIFF size must stay well inside 32 bits.
constexpr uint64_t kMaxThumbFileBytes = 1073741812;
constexpr uint32_t kThumbChunkBytes = 12;

// Goes on after short reads until the whole range is in. Reaching the end of the file first counts
// as failure, which is how the chunk walks below come to an end.
bool ReadAll(int fd, uint64_t offset, void* buffer, size_t bytes) {
    auto* at = static_cast<uint8_t*>(buffer);
    while (bytes > 0) {
        const ssize_t got = ::pread(fd, at, bytes, static_cast<off_t>(offset));
        if (got <= 0) return false;
        at += got;
        offset += static_cast<uint64_t>(got);
        bytes -= static_cast<size_t>(got);
    }
    return true;
}

bool WriteAll(int fd, uint64_t offset, const void* buffer, size_t bytes) {
    const auto* at = static_cast<const uint8_t*>(buffer);
    while (bytes > 0) {
        const ssize_t put = ::pwrite(fd, at, bytes, static_cast<off_t>(offset));
        if (put <= 0) return false;
        at += put;
        offset += static_cast<uint64_t>(put);
        bytes -= static_cast<size_t>(put);
    }
    return true;
}

// A failed fstat gives 0, which PutThumbChunk then refuses, since a RIFF chunk ends at byte 8 or
// later.
uint64_t FileSize(int fd) {
    struct stat info {};
    return ::fstat(fd, &info) == 0 ? static_cast<uint64_t>(info.st_size) : 0;
}

// Chunks of odd size are followed by a pad byte.
uint64_t Padded(uint64_t size) { return size + (size & 1); }

}  // namespace

namespace avithumb {

int HasAvixRiff(int fd) {
    uint64_t pos = 0;
    for (;;) {
        uint32_t head[3];
        if (!ReadAll(fd, pos, head, sizeof head)) return 0;
        if (head[2] == media::fourcc::kAviExtension) return 1;
        // The size field leaves out the 8 bytes of id and size: a chunk at 0 with size 1001 is
        // padded to 1002, so the next one starts at 1010.
        pos += 8 + Padded(head[1]);
    }
}

int FindThumbChunk(int fd, uint32_t* value, uint64_t* position) {
    if (fd < 0 || !value || HasAvixRiff(fd)) return 0;
    const uint64_t size = FileSize(fd);
    if (size >= kFourGiB) return 0;
    uint32_t head[3];
    if (!ReadAll(fd, 0, head, sizeof head) || head[0] != media::fourcc::kRiff) return 0;
    uint64_t pos = sizeof head;
    for (;;) {
        media::RiffChunkHeader chunk;
        if (!ReadAll(fd, pos, &chunk, sizeof chunk) || chunk.id == media::fourcc::kRiff) return 0;
        if (chunk.id == media::fourcc::kThumbnail) {
            if (position) *position = pos + sizeof chunk;
            return ReadAll(fd, pos + sizeof chunk, value, sizeof *value) ? 1 : 0;
        }
        // Steps over a chunk whole, so a LIST is passed without looking at the chunks inside it.
        pos += sizeof chunk + Padded(chunk.size);
    }
}

int PutThumbChunk(int fd, uint32_t value) {
    if (fd < 0 || HasAvixRiff(fd)) return 0;
    const uint64_t size = FileSize(fd);
    if (size >= kFourGiB || size > kMaxThumbFileBytes) return 0;
    uint32_t old = 0;
    uint64_t at = 0;
    if (FindThumbChunk(fd, &old, &at)) return WriteAll(fd, at, &value, sizeof value) ? 1 : 0;

    uint32_t riffSize = 0;
    if (!ReadAll(fd, 4, &riffSize, sizeof riffSize)) return 0;
    const uint64_t riffEnd = uint64_t{riffSize} + 8;
    if (riffEnd > size) return 0;
    // The bytes behind the RIFF chunk must be in memory before the new chunk is written over their
    // start. With a RIFF size of 1000 in a file of 1108 bytes, the chunk goes to 1008 and the 100
    // bytes after it move to 1020.
    std::vector<uint8_t> after(size - riffEnd);
    if (!after.empty() && !ReadAll(fd, riffEnd, after.data(), after.size())) return 0;
    const uint32_t chunk[3] = {media::fourcc::kThumbnail, 4, value};
    if (!WriteAll(fd, riffEnd, chunk, sizeof chunk)) return 0;
    if (!after.empty() && !WriteAll(fd, riffEnd + kThumbChunkBytes, after.data(), after.size())) return 0;
    // The size is raised last, here from 1000 to 1012, so it takes in the new chunk only once that
    // has been written.
    const uint32_t grown = riffSize + kThumbChunkBytes;
    return WriteAll(fd, 4, &grown, sizeof grown) ? 1 : 0;
}

}  // namespace avithumb

int CAVI::Open(const char* path) {
    if (!path) return 0;
    m_path = path;
    if (m_path.size() >= kMoviePathChars) m_path.resize(kMoviePathChars - 1);
    m_open = true;
    return 1;
}

int CAVI::Close() {
    m_width = m_height = 0;
    m_path.clear();
    m_open = false;
    return 1;
}

// Copies up to kMoviePathChars bytes with the terminator, the limit Open cuts the path to; the
// buffer must have room for that.
void CAVI::GetFileName(char* buffer) {
    if (!buffer) return;
    std::memcpy(buffer, m_path.c_str(), m_path.size() + 1);
}

MovieFrameSize CAVI::GetFrameSize() { return {m_width, m_height}; }

int CAVI::ReadThumbChunk(uint32_t* value) {
    if (!value || !m_open) return 0;
    const int fd = ::open(platform::nativePath(m_path).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    const int found = avithumb::FindThumbChunk(fd, value, nullptr);
    ::close(fd);
    return found;
}

int CAVI::WriteThumbChunk(uint32_t value) {
    if (!m_open) return 0;
    const int fd = ::open(platform::nativePath(m_path).c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) return 0;
    const int written = avithumb::PutThumbChunk(fd, value);
    ::close(fd);
    return written;
}
