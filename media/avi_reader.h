#pragma once
// Reads the frames of the first video stream of a RIFF AVI file (AVI 1.0, and AVI 2.0 files
// whose frames lie past the first RIFF), as packed device-independent bitmaps.
//
// Every size and offset is checked against the file before it is used: a truncated or malformed
// file gives a clear error, never a read outside what the file holds. Uncompressed frames of
// 8 bits (with a palette), 24 bits and 32 bits are served as bitmaps; on request, the chunks of a
// compressed stream are served as stored, for a decoder.
#include <cstdint>
#include <string>
#include <vector>

#include "media/avi_format.h"
#include "media/bmp_file.h"

namespace media {

class AviReader {
public:
    AviReader() = default;
    ~AviReader();
    AviReader(const AviReader&) = delete;
    AviReader& operator=(const AviReader&) = delete;

    enum class Content {
        Uncompressed,  // frames served as bitmaps by readFrame()
        AnyVideo,      // compressed video too, its chunks served by readChunk() for a decoder
    };

    // Opens the file and reads its headers and its frame index; false with error() on failure.
    bool open(const std::string& path, Content content = Content::Uncompressed);
    void close();
    bool isOpen() const { return fd_ >= 0; }

    // What went wrong in the last failed call.
    const std::string& error() const { return error_; }
    // Bytes of the open file.
    uint64_t fileSize() const { return fileSize_; }

    const AVIMAINHEADER& mainHeader() const { return mainHeader_; }
    const AVISTREAMHEADER& streamHeader() const { return streamHeader_; }
    // The stream's frame format (biSize 40, biSizeImage = one frame's bytes).
    const BITMAPINFOHEADER& format() const { return format_; }
    const std::vector<RGBQUAD>& palette() const { return palette_; }
    // Number of the stream among all streams of the file (its chunks are "nndb" or "nndc").
    uint32_t streamNumber() const { return streamNumber_; }
    // Frames that the index (or, without one, the movie data) holds.
    uint32_t frameCount() const { return static_cast<uint32_t>(frames_.size()); }
    // Where the frame list came from: "indx", "idx1" or "movi".
    const char* indexSource() const { return indexSource_; }

    // True for a compressed stream opened with Content::AnyVideo; format() then holds the
    // stream's own header (biCompression names the codec).
    bool compressed() const { return compressed_; }
    // The stream's format chunk as stored (at most a header, a palette and a little more): a
    // decoder finds its set-up data after the header.
    const std::vector<uint8_t>& formatChunk() const { return formatChunk_; }
    // The stored data of frame n's chunk (empty for a repeat marker), and whether the index marks
    // it as a key frame (every frame when the movie data was walked).
    bool readChunk(uint32_t frame, std::vector<uint8_t>& data);
    bool isKeyFrame(uint32_t frame) const;

    // The rows of frame n, top row first, row y at destination + y x stride (stride at least the
    // stored row size); the header and palette are format() and palette(). Rows read straight into
    // place, except those of frames of passedFrameBytes() and more stored bottom row first where
    // the processor can store past its caches: these pass through a buffer of whole rows up to
    // 1 MB and go on to their places past the caches, which a frame that large would not stay in.
    bool readFrameTopDown(uint32_t frame, uint8_t* destination, size_t stride);
    // By default a quarter of the processor's largest cache (shared with other cores and with the
    // file data passing through); tests set smaller sizes.
    uint32_t passedFrameBytes() const { return passedFrameBytes_; }
    void setPassedFrameBytes(uint32_t bytes) { passedFrameBytes_ = bytes; }

    // Frame n as a packed bitmap: the 40-byte header, its palette, then the rows as stored.
    // An empty frame (a repeat marker) gives the last frame before it that has data.
    bool readFrame(uint32_t frame, std::vector<uint8_t>& dib);

private:
    struct FrameEntry {
        uint64_t dataOffset;  // first byte after the chunk header
        uint32_t size;
        bool keyFrame;
    };
    struct MovieList {
        uint64_t idPosition;  // position of the "movi" word; idx1 offsets count from here
        uint64_t end;
    };

    bool fail(const std::string& message);
    bool openHeadersAndIndex(const std::string& path);
    bool readFrameInto(uint32_t frame, std::vector<uint8_t>& dib);
    // Checks frame n's index entry and chunk; its data offset, or false with error().
    bool locateFrame(uint32_t frame, uint64_t& dataOffset);
    bool framesAreDistinctMovieChunks() const;
    bool readAt(uint64_t offset, void* buffer, size_t bytes);
    bool readRowsReversedThroughBuffer(uint64_t offset, uint8_t* destination, size_t stride, uint32_t rowBytes,
                                       uint32_t rows);
    bool readChunkHeader(uint64_t offset, uint64_t limit, RiffChunkHeader& header);
    bool parseRiffChain();
    bool parseHeaderList(uint64_t begin, uint64_t end);
    bool parseStreamList(uint64_t begin, uint64_t end, bool& isVideo);
    bool checkFormat();
    bool indexFromSuperIndex();
    bool indexFromIdx1();
    bool indexFromMovieData();
    void walkMovieData(uint64_t begin, uint64_t end, int depth);
    bool isFrameChunk(uint32_t id) const;
    static uint32_t defaultPassedFrameBytes();

    int fd_ = -1;
    uint64_t fileSize_ = 0;
    std::string path_;
    std::string error_;

    AVIMAINHEADER mainHeader_{};
    AVISTREAMHEADER streamHeader_{};
    BITMAPINFOHEADER format_{};
    std::vector<RGBQUAD> palette_;
    uint32_t streamNumber_ = 0;
    bool haveStream_ = false;
    uint32_t frameBytes_ = 0;

    std::vector<MovieList> movieLists_;
    uint64_t idx1Offset_ = 0;  // data position of the idx1 chunk; 0 when there is none
    uint32_t idx1Size_ = 0;
    uint64_t superIndexOffset_ = 0;
    uint32_t superIndexSize_ = 0;

    bool allowCompressed_ = false;
    bool compressed_ = false;
    std::vector<uint8_t> formatChunk_;
    std::vector<FrameEntry> frames_;
    std::vector<uint8_t> passBuffer_;  // rows of large frames on their way to the caller
    uint32_t passedFrameBytes_ = defaultPassedFrameBytes();
    const char* indexSource_ = "";
};

}  // namespace media
