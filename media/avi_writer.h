#pragma once
// Writes an uncompressed single-stream RIFF AVI file (AVI 1.0 with an "idx1" index) in its final
// layout: the header area is written when the file is opened and again, with the final counts,
// when it is closed; frames are appended in between and the index follows them.
//
// Layout (offsets in bytes):
//   0     "RIFF" size "AVI "
//   12    "LIST" size "hdrl": "avih" (56 bytes), "LIST" size "strl": "strh" (56), "strf"
//         (a 40-byte bitmap information header, then 256 palette entries for 8 bits)
//   then  "JUNK" padding up to the movie list
//   F-12  "LIST" size "movi", frames from F = 2048 (24 bits) or 4096 (8 bits) as "00db" chunks
//   then  "idx1": one 16-byte entry per stream position, offsets counted from the "movi" word
// A stream position that received no frame holds an empty "00dc" chunk.
//
// When a frame cannot be written (a full disk), the file is cut back to the last whole frame, so
// that closing it still leaves a file that readers open with every frame written so far; when
// even the index cannot be written, the header says so and readers walk the movie list.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "media/avi_format.h"
#include "media/bmp_file.h"
#include "media/movie_file.h"

namespace media {

struct AviVideoFormat {
    int32_t width = 0;
    int32_t height = 0;            // rows are stored bottom row first
    uint16_t bitCount = 24;        // 8 or 24
    uint32_t rate = 0;             // frames per second = rate / scale
    uint32_t scale = 1;
    std::vector<RGBQUAD> palette;  // 8 bits: 256 entries, or none for the grey ramp
};

class AviWriter {
public:
    static constexpr uint32_t kFramesOffset = 2048;
    static constexpr uint32_t kFramesOffsetWithPalette = 4096;
    // Bounds the index kept in memory and the empty positions a late frame may leave behind.
    static constexpr uint32_t kMaxPositions = 1u << 22;

    AviWriter() = default;
    ~AviWriter();  // closes an open file properly
    AviWriter(const AviWriter&) = delete;
    AviWriter& operator=(const AviWriter&) = delete;

    // Creates the file (through `factory` when given) and writes its header area. An older file of
    // the same name is replaced only when this succeeds.
    bool open(const std::string& path, const AviVideoFormat& format, const MovieFileFactory& factory = {});
    // Writes one frame of frameBytes() bytes at stream position `position`, which must not lie
    // before length(); the positions skipped stay empty. The index marks the frame as a key frame
    // unless `keyFrame` is false.
    bool writeFrame(uint32_t position, const void* data, size_t bytes, bool keyFrame = true);
    // Writes the index and the final header area, then closes the file.
    bool close();

    bool isOpen() const { return file_ != nullptr; }
    // errno of the last failure, 0 when there was none.
    int error() const { return error_; }
    uint32_t frameBytes() const { return frameBytes_; }
    uint32_t length() const { return static_cast<uint32_t>(index_.size()); }
    uint32_t framesWritten() const { return framesWritten_; }
    // Size the file has once closed.
    uint64_t fileSize() const;

private:
    bool fail(int error);
    uint32_t framesOffset() const;
    std::vector<uint8_t> headerArea(bool hasIndex) const;

    AviVideoFormat format_;
    std::unique_ptr<MovieFile> file_;
    uint32_t frameBytes_ = 0;
    uint32_t formatBytes_ = 0;
    uint64_t movieEnd_ = 0;  // end of the last whole chunk of the movie list
    uint32_t framesWritten_ = 0;
    std::vector<AVIINDEXENTRY> index_;
    int error_ = 0;
};

}  // namespace media
