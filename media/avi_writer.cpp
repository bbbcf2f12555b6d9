/*
 * Writes a one-stream AVI of uncompressed 8-bit or 24-bit frames, strictly forward, within a
 * single 32-bit RIFF. open() lays down a header area of fixed size, writeFrame() appends chunks at
 * movieEnd_ and keeps their index entries in memory, and close() appends those entries and
 * rewrites the header with the final sizes and counts. movieEnd_ and index_ advance together, and
 * only after a chunk is stored, so they describe whole frames. Until close() the header on disk
 * still describes an empty movie.
 */
#include "media/avi_writer.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>

namespace media {
namespace {

static_assert(std::endian::native == std::endian::little, "the records are stored as they lie in memory");

constexpr uint32_t kFrameChunkId = streamChunkId(0, kUncompressedVideo);  // "00db"
constexpr uint32_t kEmptyChunkId = streamChunkId(0, kCompressedVideo);    // "00dc"
constexpr uint32_t kMainHeaderBytes = sizeof(AVIMAINHEADER);
constexpr uint32_t kStreamHeaderBytes = sizeof(AVISTREAMHEADER);
constexpr uint32_t kPaletteEntries = 256;
constexpr uint64_t kMaxRiffBytes = 0xFFFFFFFFull;  // the RIFF size field is 32 bits

// A zero-filled byte block for fixed offsets: whatever is not put stays 0. The put calls do not
// check bounds, so offset plus size must lie within the size given at construction. take() moves
// the bytes out, which makes it the last call.
class Builder {
public:
    explicit Builder(size_t size) : bytes_(size, 0) {}
    void put32(size_t offset, uint32_t value) { std::memcpy(&bytes_[offset], &value, 4); }
    void put(size_t offset, const void* data, size_t size) { std::memcpy(&bytes_[offset], data, size); }
    std::vector<uint8_t> take() { return std::move(bytes_); }

private:
    std::vector<uint8_t> bytes_;
};

}  // namespace

AviWriter::~AviWriter() {
    if (isOpen()) close();
}

// An error number of 0 becomes EIO, so a failed call always leaves a nonzero error_.
bool AviWriter::fail(int error) {
    error_ = error != 0 ? error : EIO;
    return false;
}

uint32_t AviWriter::framesOffset() const {
    return format_.bitCount == 8 ? kFramesOffsetWithPalette : kFramesOffset;
}

// Size the file would have if closed now: the movie data, then an 8-byte chunk header and one
// index entry per chunk.
uint64_t AviWriter::fileSize() const {
    return movieEnd_ + sizeof(RiffChunkHeader) + uint64_t{sizeof(AVIINDEXENTRY)} * index_.size();
}

bool AviWriter::open(const std::string& path, const AviVideoFormat& format, const MovieFileFactory& factory) {
    if (isOpen()) close();
    error_ = 0;
    const bool paletteOk = format.bitCount == 24 ? format.palette.empty()
                                                 : format.palette.empty() || format.palette.size() == kPaletteEntries;
    // The 0x7FFF limit lets both sides fit the 16-bit rcFrame and keeps the frame size within 32
    // bits: 32767 pixels of 24 bits make a padded row of 98304 bytes, and 32767 such rows are
    // 3221127168 bytes. Rate and scale are both divisors later, so neither may be 0.
    if (format.width <= 0 || format.height <= 0 || format.width > 0x7FFF || format.height > 0x7FFF ||
        (format.bitCount != 8 && format.bitCount != 24) || !paletteOk || format.rate == 0 || format.scale == 0) {
        return fail(EINVAL);
    }
    format_ = format;
    // An 8-bit format without a palette gets a grey ramp, where pixel value 128 shows as (128,
    // 128, 128).
    if (format_.bitCount == 8 && format_.palette.empty()) {
        format_.palette.resize(kPaletteEntries);
        for (uint32_t i = 0; i < kPaletteEntries; ++i) {
            const auto v = static_cast<uint8_t>(i);
            format_.palette[i] = RGBQUAD{v, v, v, 0};
        }
    }
    frameBytes_ = dibRowBytes(format_.width, format_.bitCount) * static_cast<uint32_t>(format_.height);
    formatBytes_ = static_cast<uint32_t>(sizeof(BITMAPINFOHEADER) + format_.palette.size() * sizeof(RGBQUAD));
    // headerArea() reads movieEnd_ and the index state, so these are reset before it is called
    // below.
    movieEnd_ = framesOffset();
    framesWritten_ = 0;
    index_.clear();

    int error = 0;
    std::unique_ptr<MovieFile> file = factory ? factory(path, error) : MovieFile::create(path, error);
    if (!file) return fail(error);
    const std::vector<uint8_t> header = headerArea(false);
    if (!file->write(0, header.data(), header.size()) || !file->publish()) {
        const int failure = file->error();
        file->close();
        return fail(failure);
    }
    file_ = std::move(file);
    return true;
}

// Positions may skip ahead but not go back. Each skipped position gets a zero-length chunk, which
// keeps chunk number and frame position equal. The data must be exactly one frame, rows padded as
// in a bitmap; such a size is a multiple of 4, so chunks need no RIFF pad byte.
bool AviWriter::writeFrame(uint32_t position, const void* data, size_t bytes, bool keyFrame) {
    if (!isOpen()) return fail(EBADF);
    if (!data || bytes != frameBytes_ || position < length()) return fail(EINVAL);
    if (position >= kMaxPositions) return fail(EFBIG);
    const uint32_t empties = position - length();
    const uint64_t added = uint64_t{empties} * (sizeof(RiffChunkHeader) + sizeof(AVIINDEXENTRY)) +
                           sizeof(RiffChunkHeader) + bytes + sizeof(AVIINDEXENTRY);
    // The RIFF size field leaves out its own 8-byte header, hence the subtraction. Counting the
    // index entries here as well reserves room for close(), and keeps the 32-bit casts of offsets
    // and sizes lossless.
    if (fileSize() + added - sizeof(RiffChunkHeader) > kMaxRiffBytes) return fail(EFBIG);

    std::vector<RiffChunkHeader> emptyChunks(empties, RiffChunkHeader{kEmptyChunkId, 0});
    const RiffChunkHeader frameChunk{kFrameChunkId, frameBytes_};
    const MovieFile::Part parts[] = {
        {emptyChunks.data(), emptyChunks.size() * sizeof(RiffChunkHeader)},
        {&frameChunk, sizeof frameChunk},
        {data, bytes},
    };
    if (!file_->write(movieEnd_, parts, 3)) {
        const int failure = file_->error();
        // Leave no partial chunk behind: the file keeps ending with the last whole frame.
        file_->truncate(movieEnd_);
        return fail(failure);
    }
    // Index offsets count from the "movi" word, 4 bytes before the first chunk. With nothing
    // written yet, position 2 and 100-byte frames, the empties get offsets 4 and 12, the frame
    // gets 20, and movieEnd_ grows by 124.
    const uint64_t movieWord = framesOffset() - 4;
    uint64_t chunk = movieEnd_;
    for (uint32_t i = 0; i < empties; ++i, chunk += sizeof(RiffChunkHeader)) {
        index_.push_back({kEmptyChunkId, kAviIndexKeyFrame, static_cast<uint32_t>(chunk - movieWord), 0});
    }
    index_.push_back({kFrameChunkId, keyFrame ? kAviIndexKeyFrame : 0u, static_cast<uint32_t>(chunk - movieWord),
                      frameBytes_});
    movieEnd_ = chunk + sizeof(RiffChunkHeader) + bytes;
    ++framesWritten_;
    return true;
}

// Carries on after a failure so that the header is still attempted and the file released; error_
// then holds the latest failure. The writer is closed afterwards whatever the result.
bool AviWriter::close() {
    if (!isOpen()) return false;
    bool ok = true;
    const RiffChunkHeader indexChunk{fourcc::kIndex, static_cast<uint32_t>(index_.size() * sizeof(AVIINDEXENTRY))};
    const MovieFile::Part parts[] = {
        {&indexChunk, sizeof indexChunk},
        {index_.data(), index_.size() * sizeof(AVIINDEXENTRY)},
    };
    bool hasIndex = file_->write(movieEnd_, parts, 2);
    // Without its index the file is cut back to the movie data, and the header is then built with
    // no index flag and a RIFF size that ends there.
    if (!hasIndex) {
        ok = fail(file_->error());
        file_->truncate(movieEnd_);
    }
    // The header area lies in blocks the file already holds, so this write needs no new space.
    const std::vector<uint8_t> header = headerArea(hasIndex);
    if (!file_->write(0, header.data(), header.size())) ok = fail(file_->error());
    if (!file_->close()) ok = fail(file_->error());
    file_.reset();
    return ok;
}

// Builds everything before the first frame chunk. Its length depends only on the bit depth, so
// close() can overwrite what open() wrote without moving a frame.
std::vector<uint8_t> AviWriter::headerArea(bool hasIndex) const {
    const uint32_t framesAt = framesOffset();
    const uint32_t streamListBytes = 4 + 8 + kStreamHeaderBytes + 8 + formatBytes_;
    const uint32_t headerListBytes = 4 + 8 + kMainHeaderBytes + 8 + streamListBytes;
    // The header list's content starts at byte 20, so this is the first byte after it: 212 without
    // a palette, 1236 with 256 entries.
    const uint32_t junkAt = 20 + headerListBytes;
    const uint32_t movieListAt = framesAt - 12;
    const uint64_t end = hasIndex ? fileSize() : movieEnd_;
    const uint32_t rate = format_.rate;
    const uint32_t scale = format_.scale;

    Builder b(framesAt);
    b.put32(0, fourcc::kRiff);
    b.put32(4, static_cast<uint32_t>(end - 8));
    b.put32(8, fourcc::kAvi);
    b.put32(12, fourcc::kList);
    b.put32(16, headerListBytes);
    b.put32(20, fourcc::kHeaderList);

    AVIMAINHEADER main{};
    // Multiplied in 64 bits before dividing: rate 30000 and scale 1001 give 33366 microseconds. A
    // very slow rate is capped at the field's maximum.
    main.dwMicroSecPerFrame = static_cast<uint32_t>(std::min<uint64_t>(1000000ull * scale / rate, 0xFFFFFFFFu));
    const uint64_t bytesPerSecond = uint64_t{frameBytes_} * rate / scale;
    main.dwMaxBytesPerSec = bytesPerSecond > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(bytesPerSecond);
    main.dwFlags = hasIndex ? kAviHasIndex : 0;
    main.dwTotalFrames = length();
    main.dwStreams = 1;
    main.dwSuggestedBufferSize = frameBytes_;
    main.dwWidth = static_cast<uint32_t>(format_.width);
    main.dwHeight = static_cast<uint32_t>(format_.height);
    b.put32(24, fourcc::kMainHeader);
    b.put32(28, kMainHeaderBytes);
    b.put(32, &main, sizeof main);

    b.put32(88, fourcc::kList);
    b.put32(92, streamListBytes);
    b.put32(96, fourcc::kStreamList);
    AVISTREAMHEADER stream{};
    stream.fccType = fourcc::kVideoStream;
    stream.dwScale = scale;
    stream.dwRate = rate;
    stream.dwLength = main.dwTotalFrames;
    stream.dwSuggestedBufferSize = frameBytes_;
    stream.rcFrame = {0, 0, static_cast<int16_t>(format_.width), static_cast<int16_t>(format_.height)};
    b.put32(100, fourcc::kStreamHeader);
    b.put32(104, kStreamHeaderBytes);
    b.put(108, &stream, sizeof stream);

    BITMAPINFOHEADER info{};
    info.biSize = sizeof(BITMAPINFOHEADER);
    info.biWidth = format_.width;
    info.biHeight = format_.height;
    info.biPlanes = 1;
    info.biBitCount = format_.bitCount;
    info.biCompression = kBitmapRgb;
    info.biSizeImage = frameBytes_;
    b.put32(164, fourcc::kStreamFormat);
    b.put32(168, formatBytes_);
    b.put(172, &info, sizeof info);
    if (!format_.palette.empty()) {
        b.put(172 + sizeof info, format_.palette.data(), format_.palette.size() * sizeof(RGBQUAD));
    }

    // The junk chunk fills the gap up to the movie list, so that the frames begin exactly at
    // framesAt; its size excludes its own 8-byte header.
    b.put32(junkAt, fourcc::kJunk);
    b.put32(junkAt + 4, movieListAt - junkAt - 8);
    b.put32(movieListAt, fourcc::kList);
    // The list size counts the "movi" word and all chunks, so it is 4 while there are no frames.
    b.put32(movieListAt + 4, static_cast<uint32_t>(movieEnd_ - framesAt + 4));
    b.put32(movieListAt + 8, fourcc::kMovieList);
    return b.take();
}

}  // namespace media
