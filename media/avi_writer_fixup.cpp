/*
 * Rewrites the header area of an AVI file in place and leaves the frame data where it is. The
 * path-taking entry opens the file, reads the format size at byte 168 and passes the descriptor to
 * one of two passes, which can also be called directly. Each pass works through a Patch: it reads
 * and checks the file, queues its edits in memory and calls apply() last, so a return before that
 * leaves the file untouched.
 */
#include "media/avi_writer_fixup.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>
#include <vector>

#include "media/avi_format.h"
#include "media/bmp_file.h"

namespace media {
namespace {

constexpr uint32_t kMovieListAt24 = 2036;   // the movie list header, frames from 2048
constexpr uint32_t kHeaderSpan24 = 2008;    // header list and the chunk after it end at 2036
constexpr uint32_t kLibraryRiffSize8 = 164; // what the library leaves in an 8-bit file
// The format data ends where the junk chunk starts, 172 + 1064 = 1236, and the junk ends where the
// movie list starts, 1236 + 8 + 2840 = 4084. Changing one of these numbers means changing its
// neighbours.
constexpr uint32_t kFormatAt = 172;
constexpr uint32_t kFormatBytes8 = 1064;
constexpr uint32_t kJunkAt8 = 1236;
constexpr uint32_t kJunkBytes8 = 2840;
constexpr uint32_t kMovieListAt8 = 4084;
constexpr uint32_t kFramesAt8 = 4096;

uint64_t padded(uint64_t size) { return size + (size & 1); }

// A file open for patching: reads checked against its size; writes collected until apply().
class Patch {
public:
    explicit Patch(int fd) : fd_(fd) {
        struct stat info {};
        if (::fstat(fd, &info) == 0) size_ = static_cast<uint64_t>(info.st_size);
    }
    uint64_t size() const { return size_; }
    bool read(uint64_t offset, void* out, size_t bytes) const {
        // Comparing the offset first keeps the subtraction from wrapping. When fstat failed the
        // size is 0, so both passes stop at their first read.
        if (offset > size_ || bytes > size_ - offset) return false;
        auto* at = static_cast<uint8_t*>(out);
        while (bytes > 0) {
            const ssize_t got = ::pread(fd_, at, bytes, static_cast<off_t>(offset));
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) return false;
            at += got;
            offset += static_cast<uint64_t>(got);
            bytes -= static_cast<size_t>(got);
        }
        return true;
    }
    bool read32(uint64_t offset, uint32_t& value) const { return read(offset, &value, sizeof value); }
    void write(uint64_t offset, const void* data, size_t bytes) {
        const auto* b = static_cast<const uint8_t*>(data);
        edits_.push_back({offset, std::vector<uint8_t>(b, b + bytes)});
    }
    void write32(uint64_t offset, uint32_t value) { write(offset, &value, sizeof value); }
    // Writes the edits in the order they were queued, so the later of two overlapping edits wins;
    // fix24 depends on this. Edits before a failing one have already reached the file.
    AviFixOutcome apply() const {
        for (const Edit& edit : edits_) {
            const uint8_t* at = edit.bytes.data();
            size_t left = edit.bytes.size();
            uint64_t offset = edit.offset;
            while (left > 0) {
                const ssize_t put = ::pwrite(fd_, at, left, static_cast<off_t>(offset));
                if (put < 0 && errno == EINTR) continue;
                if (put <= 0) {
                    return {AviFixResult::Failed, std::string("writing the movie's header area failed: ") +
                                                      std::strerror(put < 0 ? errno : EIO)};
                }
                at += put;
                offset += static_cast<uint64_t>(put);
                left -= static_cast<size_t>(put);
            }
        }
        if (::fsync(fd_) != 0 && errno != EINVAL) {
            return {AviFixResult::Failed, std::string("the movie could not be flushed: ") + std::strerror(errno)};
        }
        return {AviFixResult::Fixed, {}};
    }

private:
    struct Edit {
        uint64_t offset;
        std::vector<uint8_t> bytes;
    };
    int fd_;
    uint64_t size_ = 0;
    std::vector<Edit> edits_;
};

AviFixOutcome unchanged() { return {AviFixResult::Unchanged, {}}; }

bool isFrameChunk(uint32_t id) {
    return id == streamChunkId(0, kUncompressedVideo) || id == streamChunkId(0, kCompressedVideo);
}

// Grows the empty chunk behind the header list over the old movie list header and writes a new
// list header at 2036. With a header list of 300 bytes that chunk lies at 320 and the old list at
// 328; the shift is 1708, and the chunk's data then runs from 328 to 2036.
AviFixOutcome fix24(Patch& file) {
    uint32_t headerList = 0, next = 0, listId = 0, movieBytes = 0, movieType = 0;
    if (!file.read32(16, headerList)) return unchanged();
    // A header list that reaches past byte 2008 leaves no room before the movie list's place.
    if (headerList > kHeaderSpan24) return unchanged();
    const uint64_t h = headerList;
    if (!file.read32(h + 24, next) || next != 0) return unchanged();
    if (!file.read32(h + 28, listId) || !file.read32(h + 32, movieBytes) || !file.read32(h + 36, movieType) ||
        listId != fourcc::kList || movieType != fourcc::kMovieList) {
        return unchanged();
    }
    const uint32_t shift = kHeaderSpan24 - headerList;
    // The list, moved, must still hold its "movi" word before byte 2048.
    if (movieBytes < shift + 4) return unchanged();
    const uint64_t indexAt = h + 36 + padded(movieBytes);
    uint32_t indexId = 0, indexBytes = 0;
    if (!file.read32(indexAt, indexId) || indexId != fourcc::kIndex || !file.read32(indexAt + 4, indexBytes)) {
        return unchanged();
    }
    const uint64_t entries = indexBytes / sizeof(AVIINDEXENTRY);
    // The reads above reached indexAt + 8, so the subtraction cannot wrap, and the allocation
    // below stays within the file's own size.
    if (entries * sizeof(AVIINDEXENTRY) > file.size() - (indexAt + 8)) return unchanged();
    std::vector<AVIINDEXENTRY> index;
    try {
        index.resize(entries);
    } catch (const std::bad_alloc&) {
        return {AviFixResult::Failed, "not enough memory for the movie's index"};
    }
    if (!file.read(indexAt + 8, index.data(), index.size() * sizeof(AVIINDEXENTRY))) return unchanged();
    for (AVIINDEXENTRY& entry : index) {
        if (entry.dwChunkOffset < shift) return unchanged();  // would point before the movie list
        // Entries count from the "movi" word, which moves up while the frames stay: with a shift
        // of 1708, an entry of 1712 becomes 4.
        entry.dwChunkOffset -= shift;
    }

    file.write32(h + 24, shift);
    const uint8_t zeros[12] = {};
    // The zeros must be queued before the new list header, because the two overlap when the shift
    // is under 12: with a shift of 4 the zeros cover 2032 to 2044 and the header starts at 2036.
    file.write(h + 28, zeros, sizeof zeros);
    const uint32_t list[3] = {fourcc::kList, movieBytes - shift, fourcc::kMovieList};
    file.write(kMovieListAt24, list, sizeof list);
    file.write(indexAt + 8, index.data(), index.size() * sizeof(AVIINDEXENTRY));
    return file.apply();
}

AviFixOutcome fix8(Patch& file) {
    AVIMAINHEADER main{};
    uint32_t riffSize = 0;
    if (!file.read(32, &main, sizeof main) || !file.read32(4, riffSize)) return unchanged();
    // A successful pass replaces this RIFF size with a larger one, so a second run stops here.
    if (riffSize != kLibraryRiffSize8 || file.size() < kFramesAt8) return unchanged();

    // Walk the frames the main header counts; odd-sized chunks are followed by their pad byte.
    std::vector<AVIINDEXENTRY> index;
    uint64_t pos = kFramesAt8;
    for (uint32_t n = 0; n < main.dwTotalFrames; ++n) {
        RiffChunkHeader chunk;
        if (!file.read(pos, &chunk, sizeof chunk) || chunk.size > file.size() - pos - sizeof chunk) {
            return unchanged();
        }
        // Only frame chunks are indexed; the index says how many there are.
        if (isFrameChunk(chunk.id)) {
            try {
                // Offsets count from the "movi" word at 4092, so a chunk at 4096 gets 4. The cast
                // can lose bits only in a file that the 32-bit check after the loop refuses.
                index.push_back({chunk.id, kAviIndexKeyFrame, static_cast<uint32_t>(pos - (kMovieListAt8 + 8)), chunk.size});
            } catch (const std::bad_alloc&) {
                return {AviFixResult::Failed, "not enough memory for the movie's index"};
            }
        }
        pos += sizeof chunk + padded(chunk.size);
    }
    // The index starts at pos, right behind the last chunk. One frame of 100 bytes gives pos =
    // 4204 and end = 4204 + 8 + 16 = 4228, so the RIFF size becomes 4220 and the movie list size
    // 112.
    const uint64_t end = pos + 8 + uint64_t{sizeof(AVIINDEXENTRY)} * index.size();
    if (end - 8 > 0xFFFFFFFFu) return unchanged();

    file.write32(4, static_cast<uint32_t>(end - 8));
    // Both enclosing lists must end at the junk chunk: the header list counts from byte 20, 20 +
    // 1216 = 1236, and the stream list from byte 96, 96 + 1140 = 1236.
    file.write32(16, 1216);
    file.write32(92, 1140);
    BITMAPINFOHEADER info{};
    info.biSize = sizeof info;
    info.biWidth = static_cast<int32_t>(main.dwWidth);
    info.biHeight = static_cast<int32_t>(main.dwHeight);
    info.biPlanes = 1;
    info.biBitCount = 8;
    info.biCompression = kBitmapRgb;
    info.biSizeImage = main.dwSuggestedBufferSize;
    std::vector<uint8_t> format(kFormatBytes8);
    std::memcpy(format.data(), &info, sizeof info);
    for (uint32_t i = 0; i < 256; ++i) {
        const RGBQUAD grey{static_cast<uint8_t>(i), static_cast<uint8_t>(i), static_cast<uint8_t>(i), 0};
        std::memcpy(format.data() + sizeof info + i * sizeof grey, &grey, sizeof grey);
    }
    file.write(kFormatAt, format.data(), format.size());
    file.write32(kJunkAt8, fourcc::kJunk);
    file.write32(kJunkAt8 + 4, kJunkBytes8);
    const uint32_t list[3] = {fourcc::kList, static_cast<uint32_t>(pos - (kMovieListAt8 + 8)), fourcc::kMovieList};
    file.write(kMovieListAt8, list, sizeof list);
    const uint32_t indexHead[2] = {fourcc::kIndex, static_cast<uint32_t>(index.size() * sizeof(AVIINDEXENTRY))};
    file.write(pos, indexHead, sizeof indexHead);
    file.write(pos + 8, index.data(), index.size() * sizeof(AVIINDEXENTRY));
    return file.apply();
}

}  // namespace

AviFixOutcome fixAviLayout24(int fd) {
    Patch file(fd);
    return fix24(file);
}

AviFixOutcome fixAviLayout8(int fd) {
    Patch file(fd);
    return fix8(file);
}

AviFixOutcome fixAviLayout(const std::string& path) {
    // O_NONBLOCK keeps the open from waiting on a special file before the regular-file check
    // below.
    const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return {AviFixResult::Failed, "cannot open \"" + path + "\": " + std::strerror(errno)};
    struct stat info {};
    AviFixOutcome outcome;
    uint32_t formatBytes = 0;
    Patch probe(fd);
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        outcome = {AviFixResult::Failed, "\"" + path + "\" is not a regular file"};
    } else if (probe.read32(168, formatBytes) && formatBytes == kFormatBytes8) {
        outcome = fixAviLayout8(fd);
    } else if (formatBytes == sizeof(BITMAPINFOHEADER)) {
        outcome = fixAviLayout24(fd);
    }
    if (::close(fd) != 0 && outcome.result == AviFixResult::Fixed) {
        outcome = {AviFixResult::Failed, std::string("closing the movie failed: ") + std::strerror(errno)};
    }
    return outcome;
}

}  // namespace media
