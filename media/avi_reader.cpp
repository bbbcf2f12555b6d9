/*
 * Opens AVI movies and delivers their video frames, either as raw chunks or as uncompressed
 * pictures. Opening parses the RIFF structure, checks the picture format and then fills one frame
 * table from the extended index, the older index or a walk through the movie data, in that order
 * of preference. The reading methods look up a frame in that table and check its chunk header
 * again before taking data. File reads are positioned and bounded by the size noted at opening,
 * and a failure returns false with its reason kept in the shared error text.
 */
#include "media/avi_reader.h"

#include "platform/copy_past_caches.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <stdexcept>

namespace media {

namespace {

// The type word at the start of a list's data, which the list's chunk size includes.
constexpr uint32_t kListTypeBytes = 4;
// Longest format chunk worth reading: a header and a full palette and channel masks, or a
// compressed format's codec set-up data after the header (a few kilobytes at most).
constexpr uint32_t kFormatReadLimit = 64 * 1024;
// Nesting of "rec " lists inside the movie data that is followed.
constexpr int kMaxRecordDepth = 4;
// Shortest stream header that older writers stored (without the frame rectangle).
constexpr uint32_t kShortStreamHeader = 48;

// Takes the characters from the low byte up, as they are stored: 0x20424944 becomes "DIB ".
// Unprintable bytes turn into question marks so that damaged ids can still go into a message.
std::string fourccText(uint32_t id) {
    std::string out;
    for (int i = 0; i < 4; ++i) {
        const char c = static_cast<char>(id >> (8 * i));
        out += (c >= 32 && c < 127) ? c : '?';
    }
    return out;
}

std::string number(uint64_t value) { return std::to_string(value); }

// Rounds an odd chunk size up to include its pad byte: 5 gives 6, and 6 stays 6. Working in 64
// bits keeps 0xFFFFFFFF from wrapping to 0.
uint64_t padded(uint64_t size) { return size + (size & 1); }

// Rows passing through the buffer go in batches of whole rows up to 1 MB (a row longer than that
// goes alone): a fixed size, small enough to stay in cache between the read and the copy.
constexpr size_t kPassBufferBytes = size_t{1} << 20;

// The buffered way pays only where rows can be stored past the caches; with plain copies the
// straight reversed read is faster.
#if defined(__SSE2__)
constexpr bool kStoresPastCaches = true;
#else
// With this false, readFrameTopDown uses the scattered read whatever the frame size.
constexpr bool kStoresPastCaches = false;
#endif

}  // namespace

AviReader::~AviReader() { close(); }

uint32_t AviReader::defaultPassedFrameBytes() {
    return static_cast<uint32_t>(platform::copyPastCachesFromBytes());
}

// Returns the reader to its unopened state, so it can be reused or closed twice. The error text
// and the content choice are left alone, since open() sets them itself and failure paths report
// after closing.
void AviReader::close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    fileSize_ = 0;
    mainHeader_ = {};
    streamHeader_ = {};
    format_ = {};
    palette_.clear();
    streamNumber_ = 0;
    haveStream_ = false;
    frameBytes_ = 0;
    movieLists_.clear();
    idx1Offset_ = 0;
    idx1Size_ = 0;
    superIndexOffset_ = 0;
    superIndexSize_ = 0;
    compressed_ = false;
    formatChunk_.clear();
    frames_.clear();
    passBuffer_ = {};
    indexSource_ = "";
}

// Keeps the message and returns false, so a check can report and leave in one statement.
bool AviReader::fail(const std::string& message) {
    error_ = message;
    return false;
}

// Reads all the bytes asked for or fails; there is no partial success.
bool AviReader::readAt(uint64_t offset, void* buffer, size_t bytes) {
    // The offset is tested first so that the subtraction cannot wrap. In a 100-byte file, 8 bytes
    // at 96 are refused because only 4 remain.
    if (offset > fileSize_ || bytes > fileSize_ - offset) {
        return fail("a read of " + number(bytes) + " bytes at " + number(offset) +
                    " runs past the end of the " + number(fileSize_) + "-byte file");
    }
    auto* at = static_cast<uint8_t*>(buffer);
    size_t done = 0;
    // A positioned read may deliver less than asked or be interrupted by a signal, so it is
    // repeated for the remainder.
    while (done < bytes) {
        const ssize_t got = ::pread(fd_, at + done, bytes - done, static_cast<off_t>(offset + done));
        if (got < 0 && errno == EINTR) continue;
        // The range was checked against the size noted at opening, so a result of zero means that
        // the file has shrunk since.
        if (got <= 0) {
            return fail(got < 0 ? std::string("read error: ") + std::strerror(errno)
                                : std::string("the file became shorter while it was read"));
        }
        done += static_cast<size_t>(got);
    }
    return true;
}

// Returns false without a message when no whole header fits before the limit, which is how the
// parsing loops notice their end. A failed read gives false too, but with a message.
bool AviReader::readChunkHeader(uint64_t offset, uint64_t limit, RiffChunkHeader& header) {
    if (offset > limit || limit - offset < sizeof header) return false;
    return readAt(offset, &header, sizeof header);
}

// The low half of an id holds the two stream digits and the high half the kind: "00dc" is
// 0x63643030, digits 0x3030 and kind 0x6364. Palette changes and other streams' chunks do not
// match.
bool AviReader::isFrameChunk(uint32_t id) const {
    const uint32_t digits = streamChunkId(streamNumber_, 0);
    const uint16_t kind = chunkKindOf(id);
    return (id & 0xFFFFu) == digits && (kind == kUncompressedVideo || kind == kCompressedVideo);
}

// Closes any earlier movie first, so one reader can open several in turn. After a failure the
// reader is closed and holds the reason.
bool AviReader::open(const std::string& path, Content content) {
    close();
    allowCompressed_ = content == Content::AnyVideo;
    error_.clear();
    path_ = path;
    // Without blocking, so that a pipe in a file's place is refused instead of waited on.
    fd_ = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd_ < 0) return fail("cannot open \"" + path + "\": " + std::strerror(errno));
    struct stat info {};
    // Only a regular file has a size that can bound the reads, so pipes, devices and folders are
    // turned away here.
    if (::fstat(fd_, &info) != 0 || !S_ISREG(info.st_mode)) {
        close();
        return fail("\"" + path + "\" is not a readable file");
    }
    // This size is the limit for later reads; bytes appended to the file afterwards are not seen.
    fileSize_ = static_cast<uint64_t>(info.st_size);
    // Every size the file gives is checked before memory is taken for it; should the system still
    // refuse the memory, the movie is refused, never the process ended.
    try {
        return openHeadersAndIndex(path);
    } catch (const std::bad_alloc&) {
    } catch (const std::length_error&) {
    }
    // Both handlers are empty and come here, where the partly filled tables are dropped before the
    // failure is reported.
    close();
    return fail("\"" + path + "\": not enough memory to read the movie's index");
}

// Needs the file open and its size set. The headers come before the indexes because the index
// readers use the stream number and the movie lists found there.
bool AviReader::openHeadersAndIndex(const std::string& path) {
    if (!parseRiffChain() || !checkFormat()) {
        const std::string reason = error_;
        close();
        return fail("\"" + path + "\": " + reason);
    }
    // The extended index covers every RIFF of the file; idx1 only the first. Without either,
    // the frames are found by walking the movie data.
    if (indexFromSuperIndex()) {
        indexSource_ = "indx";
    } else {
        // A refused index may already have added frames, which must not mix with those of the next
        // source.
        frames_.clear();
        if (indexFromIdx1()) {
            indexSource_ = "idx1";
        } else {
            frames_.clear();
            // This last resort may find nothing, so an open movie can have zero frames; the
            // reading methods check the frame number against the table.
            indexFromMovieData();
            indexSource_ = "movi";
        }
    }
    // Indexes that were tried and refused left their messages behind, although opening succeeded.
    error_.clear();
    return true;
}

// Walks the first RIFF for the header list, movie lists and older index, then the RIFFs that
// follow for more movie lists. Missing headers or a missing video stream are errors; a cut-off
// tail is not.
bool AviReader::parseRiffChain() {
    // Holds the RIFF id, its size and the form type, 12 bytes in all.
    uint32_t head[3];
    if (fileSize_ < sizeof head) return fail("the file is too short to be a movie");
    if (!readAt(0, head, sizeof head)) return false;
    if (head[0] != fourcc::kRiff || head[2] != fourcc::kAvi) return fail("not an AVI file");
    // The stored size leaves out the 8 bytes of id and size, so a size of 1000 ends at 1008. The
    // sum is made in 64 bits and cannot wrap.
    const uint64_t declaredEnd = 8 + uint64_t{head[1]};
    // A truncated file keeps what it still holds; each read below is checked on its own.
    const uint64_t riffEnd = std::min(declaredEnd, fileSize_);

    bool haveHeaderList = false;
    uint64_t pos = 12;
    RiffChunkHeader chunk;
    while (readChunkHeader(pos, riffEnd, chunk)) {
        const uint64_t data = pos + sizeof chunk;
        const uint64_t end = data + chunk.size;
        if (chunk.id == fourcc::kList) {
            uint32_t type = 0;
            if (data + kListTypeBytes > riffEnd || !readAt(data, &type, sizeof type)) break;
            if (type == fourcc::kHeaderList && !haveHeaderList) {
                // The headers must be complete, whereas a movie list that runs too far is merely
                // clipped below.
                if (end > riffEnd) return fail("the header list runs past the end of the file");
                if (!parseHeaderList(data + kListTypeBytes, end)) return false;
                haveHeaderList = true;
            } else if (type == fourcc::kMovieList) {
                // The recorded position is that of the "movi" word itself, because offsets in the
                // older index usually count from there.
                movieLists_.push_back({data, std::min(end, riffEnd)});
            }
        } else if (chunk.id == fourcc::kIndex && idx1Offset_ == 0) {
            // Zero serves as "none found", as no chunk data can start at the beginning of the
            // file. The first index wins.
            idx1Offset_ = data;
            // Keep the whole entries that the file still holds.
            const uint64_t available = std::min<uint64_t>(chunk.size, riffEnd - data);
            // Rounds down to whole 16-byte entries: 100 available bytes keep 96, or 6 entries.
            idx1Size_ = static_cast<uint32_t>(available / sizeof(AVIINDEXENTRY) * sizeof(AVIINDEXENTRY));
        }
        // Moves on by the declared size plus padding, at least past the header, so the loop
        // advances even over empty chunks.
        pos = data + padded(chunk.size);
    }
    if (!haveHeaderList) return fail("the header list is missing");
    if (!haveStream_) return fail("the movie has no video stream");

    // AVI 2.0: further RIFF chunks of form AVIX follow, each with a movie list of its own.
    pos = padded(declaredEnd);
    // The search starts from the declared end, so a truncated first RIFF puts the position beyond
    // the file and the loop is skipped. Comparing first keeps the subtraction from wrapping.
    while (pos <= fileSize_ && fileSize_ - pos >= sizeof head) {
        if (!readAt(pos, head, sizeof head)) break;
        // Anything but an AVIX RIFF ends the chain quietly, and the lists collected so far are
        // kept.
        if (head[0] != fourcc::kRiff || head[2] != fourcc::kAviExtension) break;
        const uint64_t end = std::min(pos + 8 + uint64_t{head[1]}, fileSize_);
        uint64_t inner = pos + sizeof head;
        while (readChunkHeader(inner, end, chunk)) {
            const uint64_t data = inner + sizeof chunk;
            uint32_t type = 0;
            if (chunk.id == fourcc::kList && data + kListTypeBytes <= end &&
                readAt(data, &type, sizeof type) && type == fourcc::kMovieList) {
                movieLists_.push_back({data, std::min(data + chunk.size, end)});
            }
            inner = data + padded(chunk.size);
        }
        pos += 8 + padded(uint64_t{head[1]});
    }
    return true;
}

// Reads the main header and selects the first video stream. Chunks must lie wholly inside the
// list, and unknown ones are skipped.
bool AviReader::parseHeaderList(uint64_t begin, uint64_t end) {
    bool haveMainHeader = false;
    uint32_t streamIndex = 0;
    uint64_t pos = begin;
    RiffChunkHeader chunk;
    while (readChunkHeader(pos, end, chunk)) {
        const uint64_t data = pos + sizeof chunk;
        const uint64_t chunkEnd = data + chunk.size;
        if (chunkEnd > end) {
            return fail("chunk \"" + fourccText(chunk.id) + "\" runs past the end of the header list");
        }
        if (chunk.id == fourcc::kMainHeader) {
            // A longer main header is accepted and only its first 56 bytes are read.
            if (chunk.size < sizeof mainHeader_) {
                return fail("the main header has " + number(chunk.size) + " bytes, not 56");
            }
            if (!readAt(data, &mainHeader_, sizeof mainHeader_)) return false;
            haveMainHeader = true;
        } else if (chunk.id == fourcc::kList && chunk.size >= kListTypeBytes) {
            uint32_t type = 0;
            if (!readAt(data, &type, sizeof type)) return false;
            if (type == fourcc::kStreamList) {
                // Once the video stream is found, the contents of later stream lists are not
                // parsed, so an odd audio header behind it does not stop the movie.
                if (!haveStream_) {
                    bool isVideo = false;
                    if (!parseStreamList(data + kListTypeBytes, chunkEnd, isVideo)) return false;
                    if (isVideo) {
                        haveStream_ = true;
                        // The stream's place among the stream lists gives the digits of its chunk
                        // ids: with audio first and video second the number is 1, and frames are
                        // "01db" or "01dc".
                        streamNumber_ = streamIndex;
                    }
                }
                // Streams of other types count too, or the numbers would no longer match the chunk
                // ids.
                ++streamIndex;
            }
        }
        pos = data + padded(chunk.size);
    }
    if (!haveMainHeader) return fail("the main header is missing");
    return true;
}

// Gathers the stream's chunks in locals, because the stream type must be known before the format
// can be judged. Members are set only for a video stream; other types return true with isVideo
// false.
bool AviReader::parseStreamList(uint64_t begin, uint64_t end, bool& isVideo) {
    AVISTREAMHEADER header{};
    bool haveHeader = false;
    std::vector<uint8_t> format;
    uint64_t indexOffset = 0;
    uint32_t indexSize = 0;

    uint64_t pos = begin;
    RiffChunkHeader chunk;
    while (readChunkHeader(pos, end, chunk)) {
        const uint64_t data = pos + sizeof chunk;
        if (data + chunk.size > end) {
            return fail("chunk \"" + fourccText(chunk.id) + "\" runs past the end of its stream list");
        }
        if (chunk.id == fourcc::kStreamHeader) {
            if (chunk.size < kShortStreamHeader) {
                return fail("the stream header has only " + number(chunk.size) + " bytes");
            }
            // A 48-byte header fills everything up to the frame rectangle, which stays zero from
            // the initialization above.
            if (!readAt(data, &header, std::min<size_t>(chunk.size, sizeof header))) return false;
            haveHeader = true;
        } else if (chunk.id == fourcc::kStreamFormat) {
            format.resize(std::min(chunk.size, kFormatReadLimit));
            if (!readAt(data, format.data(), format.size())) return false;
        } else if (chunk.id == fourcc::kSuperIndex) {
            // Only the place of the index is noted, since the movie lists needed to check it have
            // not been found yet.
            indexOffset = data;
            indexSize = chunk.size;
        }
        pos = data + padded(chunk.size);
    }
    if (!haveHeader) return fail("a stream list has no stream header");
    isVideo = header.fccType == fourcc::kVideoStream;
    if (!isVideo) return true;

    if (format.size() < sizeof(BITMAPINFOHEADER)) {
        return fail("the video stream's format has " + number(format.size()) +
                    " bytes, too few for a bitmap header");
    }
    std::memcpy(&format_, format.data(), sizeof format_);
    // The upper bound also keeps the subtraction that counts the palette's bytes from wrapping.
    if (format_.biSize < sizeof(BITMAPINFOHEADER) || format_.biSize > format.size()) {
        return fail("the video format's header size " + number(format_.biSize) + " is not valid");
    }
    if (format_.biBitCount <= 8 && format_.biBitCount > 0) {
        const uint32_t most = 1u << format_.biBitCount;
        // A colour count of zero means the full palette for the bit depth, 256 for 8 bits.
        const uint32_t declared = format_.biClrUsed ? format_.biClrUsed : most;
        if (declared > most) {
            return fail("the video palette claims " + number(declared) + " colours, more than " +
                        number(format_.biBitCount) + " bits can use");
        }
        // Take the colours the format chunk really holds; without any, a grey ramp.
        const size_t available = (format.size() - format_.biSize) / sizeof(RGBQUAD);
        // A chunk may hold fewer colours than declared: 400 bytes after the header give 100
        // entries, even if 256 were announced.
        palette_.resize(std::min<size_t>(declared, available));
        if (!palette_.empty()) {
            std::memcpy(palette_.data(), format.data() + format_.biSize,
                        palette_.size() * sizeof(RGBQUAD));
        } else {
            palette_.resize(most);
            for (uint32_t i = 0; i < most; ++i) {
                // Spreads the steps from 0 to 255: 4 bits give multiples of 17, 1 bit gives black
                // and white. At least two colours exist here, so the divisor is not zero.
                const auto grey = static_cast<uint8_t>(i * 255 / (most - 1));
                palette_[i] = {grey, grey, grey, 0};
            }
        }
    }
    // The format has passed its checks by now, so the stream's remaining data moves into the
    // members.
    streamHeader_ = header;
    formatChunk_ = std::move(format);
    superIndexOffset_ = indexOffset;
    superIndexSize_ = indexSize;
    return true;
}

// Accepts a format in one of two ways. Compressed video, if allowed, keeps its header as stored
// and has no fixed frame size; uncompressed video gets its frame size computed and its header
// normalized for output.
bool AviReader::checkFormat() {
    const BITMAPINFOHEADER& f = format_;
    if (f.biCompression != kBitmapRgb && f.biCompression != fourcc::kUncompressedDib) {
        if (!allowCompressed_) {
            return fail("compressed video (\"" + fourccText(f.biCompression) + "\") is not supported");
        }
        if (f.biWidth <= 0 || f.biHeight == 0 || f.biHeight == INT32_MIN) {
            return fail("the video frame size " + std::to_string(f.biWidth) + " x " +
                        std::to_string(f.biHeight) + " is not valid");
        }
        // From here on readFrame and readFrameTopDown refuse, and readChunk is the way to the
        // data.
        compressed_ = true;
        return true;
    }
    if (f.biBitCount != 8 && f.biBitCount != 24 && f.biBitCount != 32) {
        return fail(number(f.biBitCount) + "-bit video is not supported (8, 24 or 32 bits)");
    }
    // A negative height means top-down rows and is valid, but the smallest 32-bit value has no
    // positive counterpart and is refused.
    if (f.biWidth <= 0 || f.biHeight == 0 || f.biHeight == INT32_MIN) {
        return fail("the video frame size " + std::to_string(f.biWidth) + " x " +
                    std::to_string(f.biHeight) + " is not valid");
    }
    // Widened before the sign change, so the negation is done in 64 bits.
    const uint64_t rows = f.biHeight < 0 ? -static_cast<int64_t>(f.biHeight) : f.biHeight;
    const uint64_t bytes = uint64_t{dibRowBytes(f.biWidth, f.biBitCount)} * rows;
    // Frame buffers are sized from this value, so a size that the file could not even store once
    // is refused before memory is taken.
    if (bytes == 0 || bytes > fileSize_) {
        return fail("a " + std::to_string(f.biWidth) + " x " + number(rows) +
                    " frame is larger than the whole file");
    }
    frameBytes_ = static_cast<uint32_t>(bytes);
    // readFrameInto writes this header directly in front of the palette, so its size must be the
    // plain one and its colour count must match the entries that follow.
    format_.biSize = sizeof(BITMAPINFOHEADER);
    format_.biCompression = kBitmapRgb;
    format_.biSizeImage = frameBytes_;
    format_.biClrUsed = static_cast<uint32_t>(palette_.size());
    // Zero means that all colours matter, which fits a palette that turned out shorter than
    // declared.
    if (format_.biClrImportant > format_.biClrUsed) format_.biClrImportant = 0;
    return true;
}

// Follows the index of indexes to its parts and adds their entries in order. On false, frames may
// already have been added, and the caller clears them.
bool AviReader::indexFromSuperIndex() {
    if (superIndexOffset_ == 0) return false;
    // Also keeps the subtraction in the entry count below from wrapping.
    if (superIndexSize_ < kSuperIndexHeadBytes) return fail("the extended index is too short");
    AviIndexHead head;
    if (!readAt(superIndexOffset_, &head, sizeof head)) return false;
    // Entry lengths count 32-bit words, so 4 stands for the 16 bytes of AviSuperIndexEntry.
    if (head.bIndexType != kIndexOfIndexes || head.wLongsPerEntry != 4) {
        return fail("the extended index is not an index of indexes");
    }
    const uint32_t entries =
        std::min<uint32_t>(head.nEntriesInUse,
                           (superIndexSize_ - kSuperIndexHeadBytes) / sizeof(AviSuperIndexEntry));
    std::vector<AviSuperIndexEntry> parts(entries);
    if (!readAt(superIndexOffset_ + kSuperIndexHeadBytes, parts.data(),
                parts.size() * sizeof(AviSuperIndexEntry))) {
        return false;
    }
    // Each frame is a chunk of its own inside the movie data, at least a chunk header long: an
    // index that lists more frames than that, or one index part twice, is not this file's.
    uint64_t capacity = 0;
    for (const MovieList& list : movieLists_) {
        const uint64_t dataBegin = list.idPosition + kListTypeBytes;
        // With 8000 bytes of movie data, no more than 1000 chunks fit, even if all were empty.
        if (list.end > dataBegin) capacity += (list.end - dataBegin) / sizeof(RiffChunkHeader);
    }
    std::vector<uint64_t> partOffsets;
    partOffsets.reserve(parts.size());
    for (const AviSuperIndexEntry& part : parts) partOffsets.push_back(part.qwOffset);
    // Sorting a copy puts equal offsets side by side for the check, while the parts keep their
    // order, which is the order of the frames.
    std::sort(partOffsets.begin(), partOffsets.end());
    if (std::adjacent_find(partOffsets.begin(), partOffsets.end()) != partOffsets.end()) {
        return fail("the extended index lists one of its parts twice");
    }
    for (const AviSuperIndexEntry& part : parts) {
        RiffChunkHeader chunk;
        if (!readChunkHeader(part.qwOffset, fileSize_, chunk)) {
            return fail("an extended index part lies outside the file");
        }
        const uint64_t data = part.qwOffset + sizeof chunk;
        // The chunk header was read within the file, so the data position is not past the end and
        // the subtraction holds.
        if (chunk.size < kStdIndexHeadBytes || chunk.size > fileSize_ - data) {
            return fail("an extended index part runs past the end of the file");
        }
        AviIndexHead partHead;
        // A 64-bit base follows the 12-byte head; the entries' 32-bit offsets are added to it,
        // which lets a part describe data far into a large file.
        uint64_t base = 0;
        if (!readAt(data, &partHead, sizeof partHead) ||
            !readAt(data + sizeof partHead, &base, sizeof base)) {
            return false;
        }
        if (partHead.bIndexType != kIndexOfChunks || partHead.wLongsPerEntry != 2 ||
            partHead.bIndexSubType != 0 || !isFrameChunk(partHead.dwChunkId)) {
            return fail("an extended index part is not a frame index of the video stream");
        }
        const uint32_t count =
            std::min<uint32_t>(partHead.nEntriesInUse,
                               (chunk.size - kStdIndexHeadBytes) / sizeof(AviStdIndexEntry));
        // Checked for each part before its list is allocated. The frames so far never exceed the
        // capacity, so the subtraction cannot wrap.
        if (count > capacity - frames_.size()) {
            return fail("the extended index lists more frames than the movie data can hold");
        }
        std::vector<AviStdIndexEntry> list(count);
        if (!readAt(data + kStdIndexHeadBytes, list.data(), list.size() * sizeof(AviStdIndexEntry))) {
            return false;
        }
        for (const AviStdIndexEntry& entry : list) {
            // Bit 31 is split off the size: 0x80000400 is a frame of 1024 bytes that is not a key
            // frame.
            frames_.push_back({base + entry.dwOffset, entry.dwSize & ~kStdIndexNotKeyFrame,
                                (entry.dwSize & kStdIndexNotKeyFrame) == 0});
        }
    }
    if (frames_.empty()) return fail("the extended index holds no frames");
    return framesAreDistinctMovieChunks() ||
           fail("the extended index points outside the movie data or at one chunk twice");
}

// Tests frame positions only; whether the data is complete is checked when a frame is read.
bool AviReader::framesAreDistinctMovieChunks() const {
    std::vector<uint64_t> starts;
    starts.reserve(frames_.size());
    for (const FrameEntry& frame : frames_) {
        // This could wrap for a tiny offset, but it is used only after the test below has placed
        // the data inside a movie list.
        const uint64_t header = frame.dataOffset - sizeof(RiffChunkHeader);
        const bool inside = std::any_of(movieLists_.begin(), movieLists_.end(), [&](const MovieList& list) {
            // The data must lie behind the "movi" word and a chunk header. Equality with the end
            // is allowed for an empty chunk that closes the list.
            return frame.dataOffset >= list.idPosition + kListTypeBytes + sizeof(RiffChunkHeader) &&
                   frame.dataOffset <= list.end;
        });
        if (!inside) return false;
        starts.push_back(header);
    }
    std::sort(starts.begin(), starts.end());
    for (size_t i = 1; i < starts.size(); ++i) {
        // After sorting, neighbours are enough to compare. A distance below 8 bytes means
        // overlapping headers, and zero means the same chunk twice.
        if (starts[i] - starts[i - 1] < sizeof(RiffChunkHeader)) return false;
    }
    return true;
}

// Builds the table from the older index, after finding out where its offsets count from.
bool AviReader::indexFromIdx1() {
    if (idx1Offset_ == 0 || idx1Size_ == 0) return false;
    std::vector<AVIINDEXENTRY> entries(idx1Size_ / sizeof(AVIINDEXENTRY));
    if (!readAt(idx1Offset_, entries.data(), entries.size() * sizeof(AVIINDEXENTRY))) return false;

    // Offsets count from the "movi" word as a rule, from the start of the file for some
    // writers: the first frame entry tells which.
    bool haveBase = false;
    uint64_t base = 0;
    for (const AVIINDEXENTRY& entry : entries) {
        if ((entry.dwFlags & kAviIndexList) || !isFrameChunk(entry.ckid)) continue;
        std::vector<uint64_t> candidates;
        if (!movieLists_.empty()) candidates.push_back(movieLists_.front().idPosition);
        candidates.push_back(0);
        for (uint64_t candidate : candidates) {
            RiffChunkHeader chunk;
            // A candidate fits if the chunk header found there carries the entry's id. With "movi"
            // at 2044, an offset of 4 leads to the header at 2048; a writer counting from the
            // file's start would have stored 2048.
            if (readChunkHeader(candidate + entry.dwChunkOffset, fileSize_, chunk) &&
                chunk.id == entry.ckid) {
                base = candidate;
                haveBase = true;
                break;
            }
        }
        // Only the first frame entry is tried. If it fits neither base, the index is refused and
        // the movie data is walked instead.
        break;
    }
    if (!haveBase) return fail("the index does not point at the video frames");
    for (const AVIINDEXENTRY& entry : entries) {
        if ((entry.dwFlags & kAviIndexList) || !isFrameChunk(entry.ckid)) continue;
        // The table holds data positions, so the chunk header is added. The other entries are not
        // compared with their chunks here; that happens when a frame is read.
        frames_.push_back({base + entry.dwChunkOffset + sizeof(RiffChunkHeader), entry.dwChunkLength,
                           (entry.dwFlags & kAviIndexKeyFrame) != 0});
    }
    return true;
}

// Takes the movie lists in file order, so the frames come out in the order they are stored.
bool AviReader::indexFromMovieData() {
    for (const MovieList& list : movieLists_) walkMovieData(list.idPosition + kListTypeBytes, list.end, 0);
    return true;
}

// Adds the frame chunks between begin and end, entering "rec " lists by recursion. The depth limit
// bounds the stack use on a file with deep nesting; deeper lists are skipped.
void AviReader::walkMovieData(uint64_t begin, uint64_t end, int depth) {
    uint64_t pos = begin;
    RiffChunkHeader chunk;
    while (readChunkHeader(pos, end, chunk)) {
        const uint64_t data = pos + sizeof chunk;
        if (chunk.id == fourcc::kList) {
            uint32_t type = 0;
            if (depth < kMaxRecordDepth && data + kListTypeBytes <= end &&
                readAt(data, &type, sizeof type) && type == fourcc::kRecordList) {
                // The inner end is clipped to the outer one, so a record list cannot lead the walk
                // past its parent.
                walkMovieData(data + kListTypeBytes, std::min(data + chunk.size, end), depth + 1);
            }
        } else if (isFrameChunk(chunk.id)) {
            if (chunk.size > end - data) return;  // cut off: the frame is not all there
            // A chunk header does not tell key frames apart, so frames found by walking are all
            // marked as such.
            frames_.push_back({data, chunk.size, true});
        }
        pos = data + padded(chunk.size);
    }
}

bool AviReader::isKeyFrame(uint32_t frame) const {
    return frame < frames_.size() && frames_[frame].keyFrame;
}

// Returns the frame's stored bytes, for compressed and uncompressed video alike. An empty chunk
// gives empty data here; the picture before it is not repeated.
bool AviReader::readChunk(uint32_t frame, std::vector<uint8_t>& data) {
    if (!isOpen()) return fail("no movie is open");
    if (frame >= frames_.size()) {
        return fail("frame " + number(frame) + " is past the last frame (the movie has " +
                    number(frames_.size()) + ")");
    }
    const FrameEntry entry = frames_[frame];
    RiffChunkHeader chunk;
    // The first test keeps the subtraction from wrapping. The header is then read again because an
    // index entry is only the file's claim.
    if (entry.dataOffset < sizeof chunk ||
        !readChunkHeader(entry.dataOffset - sizeof chunk, fileSize_, chunk) || !isFrameChunk(chunk.id)) {
        return fail("the index entry of frame " + number(frame) + " does not point at a frame");
    }
    // The smaller claim wins: with 5000 in the index and 4800 in the chunk, 4800 bytes are read,
    // which stays inside the chunk.
    const uint32_t size = std::min(entry.size, chunk.size);
    if (entry.dataOffset > fileSize_ || fileSize_ - entry.dataOffset < size) {
        return fail("frame " + number(frame) + " is cut off at the end of the file");
    }
    try {
        data.resize(size);
    } catch (const std::bad_alloc&) {
        return fail("not enough memory for frame " + number(frame));
    }
    return readAt(entry.dataOffset, data.data(), size);
}

// Gives the frame as a bitmap in memory, and turns a failed allocation into an ordinary error.
bool AviReader::readFrame(uint32_t frame, std::vector<uint8_t>& dib) {
    if (compressed_) return fail("frames of compressed video are read with readChunk()");
    try {
        return readFrameInto(frame, dib);
    } catch (const std::bad_alloc&) {
        return fail("not enough memory for frame " + number(frame));
    }
}

// Shared by both picture readers: on success a whole frame of frameBytes_ lies at dataOffset. On
// failure dataOffset is untouched.
bool AviReader::locateFrame(uint32_t frame, uint64_t& dataOffset) {
    if (!isOpen()) return fail("no movie is open");
    if (compressed_) return fail("frames of compressed video are read with readChunk()");
    if (frame >= frames_.size()) {
        return fail("frame " + number(frame) + " is past the last frame (the movie has " +
                    number(frames_.size()) + ")");
    }
    // An empty chunk repeats the frame before it.
    uint32_t source = frame;
    while (frames_[source].size == 0 && source > 0) --source;
    // With sizes 900, 0 and 0, frame 2 resolves to frame 0. If the search stops at an empty frame
    // 0, there is no picture to show.
    const FrameEntry entry = frames_[source];
    if (entry.size == 0) return fail("frame " + number(frame) + " has no picture before it");

    RiffChunkHeader chunk;
    if (entry.dataOffset < sizeof chunk ||
        !readChunkHeader(entry.dataOffset - sizeof chunk, fileSize_, chunk) ||
        !isFrameChunk(chunk.id)) {
        return fail("the index entry of frame " + number(source) + " does not point at a frame");
    }
    const uint32_t size = std::min(entry.size, chunk.size);
    // A larger chunk is fine, as only the first frameBytes_ bytes are used.
    if (size < frameBytes_) {
        return fail("frame " + number(source) + " holds " + number(size) + " bytes, a frame needs " +
                    number(frameBytes_));
    }
    if (entry.dataOffset > fileSize_ || fileSize_ - entry.dataOffset < frameBytes_) {
        return fail("frame " + number(source) + " is cut off at the end of the file");
    }
    dataOffset = entry.dataOffset;
    return true;
}

// Writes the rows top first, whichever way they are stored. Bytes between the row length and the
// stride are not touched, and after a failed read the destination may be partly filled.
bool AviReader::readFrameTopDown(uint32_t frame, uint8_t* destination, size_t stride) {
    uint64_t offset = 0;
    if (!locateFrame(frame, offset)) return false;
    const uint32_t rowBytes = dibRowBytes(format_.biWidth, format_.biBitCount);
    // Divides without remainder, because checkFormat built the frame size from this same row
    // length.
    const uint32_t rows = frameBytes_ / rowBytes;
    if (!destination || stride < rowBytes) return fail("the destination rows are too short");
    const bool bottomUp = format_.biHeight > 0;
    // Bottom-up rows read straight into place land at falling addresses, each row's start
    // waiting on memory; a large frame goes faster through a buffer and past the caches.
    if (kStoresPastCaches && bottomUp && frameBytes_ >= passedFrameBytes_) {
        return readRowsReversedThroughBuffer(offset, destination, stride, rowBytes, rows);
    }
    // One read per batch of rows, each row going straight to its place.
    constexpr uint32_t kBatch = 512;
    iovec parts[kBatch];
    for (uint32_t first = 0; first < rows; first += kBatch) {
        const uint32_t count = std::min(kBatch, rows - first);
        for (uint32_t i = 0; i < count; ++i) {
            const uint32_t stored = first + i;
            // In a bottom-up frame of 480 rows, stored row 0 goes to row 479 and stored row 479 to
            // the top.
            const uint32_t shown = bottomUp ? rows - 1 - stored : stored;
            parts[i] = {destination + stride * shown, rowBytes};
        }
        size_t left = size_t{count} * rowBytes;
        uint64_t at = offset + uint64_t{first} * rowBytes;
        iovec* part = parts;
        int partsLeft = static_cast<int>(count);
        // A read may stop in the middle of a row, so the list of destinations is advanced to
        // exactly where it stopped.
        while (left > 0) {
            const ssize_t got = ::preadv(fd_, part, partsLeft, static_cast<off_t>(at));
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) return fail(got < 0 ? std::string("read error: ") + std::strerror(errno)
                                              : std::string("the file became shorter while it was read"));
            left -= static_cast<size_t>(got);
            at += static_cast<uint64_t>(got);
            size_t done = static_cast<size_t>(got);
            // With 1920-byte rows and 5000 bytes read, two rows are passed and the third keeps 760
            // bytes to fill, starting 1160 bytes in.
            while (partsLeft > 0 && done >= part->iov_len) {
                done -= part->iov_len;
                ++part;
                --partsLeft;
            }
            // After the last row there is no entry left to adjust.
            if (partsLeft > 0) {
                part->iov_base = static_cast<uint8_t*>(part->iov_base) + done;
                part->iov_len -= done;
            }
        }
    }
    return true;
}

bool AviReader::readRowsReversedThroughBuffer(uint64_t offset, uint8_t* destination, size_t stride,
                                               uint32_t rowBytes, uint32_t rows) {
    // Rows of 1920 bytes go 546 to a pass; a row longer than the buffer size still gets a pass of
    // its own.
    const uint32_t rowsPerPass = static_cast<uint32_t>(std::max<size_t>(1, kPassBufferBytes / rowBytes));
    try {
        // The buffer is a member, so later frames reuse it.
        passBuffer_.resize(size_t{rowsPerPass} * rowBytes);
    } catch (const std::bad_alloc&) {
        return fail("not enough memory to read a frame");
    }
    bool read = true;
    for (uint32_t first = 0; first < rows && read; first += rowsPerPass) {
        const uint32_t count = std::min(rowsPerPass, rows - first);
        // Rows are read in stored order, so the file is read forwards while the destination is
        // filled from the bottom up.
        read = readAt(offset + uint64_t{first} * rowBytes, passBuffer_.data(), size_t{count} * rowBytes);
        for (uint32_t i = 0; i < count && read; ++i) {
            platform::copyPastCaches(destination + stride * (rows - 1 - (first + i)), passBuffer_.data() + size_t{i} * rowBytes,
                           rowBytes);
        }
    }
    // Called after a failed read too, since earlier passes may already have stored rows past the
    // caches.
    platform::storesDone();
    return read;
}

// Lays out header, palette and pixels without gaps. The rows keep their stored order, which the
// sign of the header's height tells.
bool AviReader::readFrameInto(uint32_t frame, std::vector<uint8_t>& dib) {
    uint64_t offset = 0;
    if (!locateFrame(frame, offset)) return false;
    const size_t paletteBytes = palette_.size() * sizeof(RGBQUAD);
    // An 8-bit frame of 640 x 480 with 256 colours takes 40 + 1024 + 307200 = 308264 bytes.
    dib.resize(sizeof(BITMAPINFOHEADER) + paletteBytes + frameBytes_);
    std::memcpy(dib.data(), &format_, sizeof format_);
    if (paletteBytes) std::memcpy(dib.data() + sizeof format_, palette_.data(), paletteBytes);
    return readAt(offset, dib.data() + sizeof format_ + paletteBytes, frameBytes_);
}

}  // namespace media
