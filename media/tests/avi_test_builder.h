/*
 * A test fills in a Movie, and build turns it into the bytes of a finished file: header lists
 * first, then the frames, then the index. The pieces go through Bytes, which appends to one
 * buffer; open leaves a size field at zero and close fills it in, so an inner chunk must be closed
 * before the list around it. For Extended movies the super index is reserved with the headers and
 * patched once each movie list's place and size are known.
 */
#pragma once
// Builds small AVI files in memory for the movie tests, in the layouts real writers produce:
// idx1 counted from "movi" or from the file start, no index at all, "rec " lists, an audio
// stream ahead of the video, and the 2.0 layout with an extended index and an AVIX RIFF.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "media/avi_format.h"
#include "media/bmp_file.h"

namespace avitest {

// FromMovieList and FromFileStart differ only in what build adds to each idx1 offset. None writes
// no idx1 and clears the header flag. Extended writes a super index and a chunk index per movie
// list, plus an idx1 if all frames are in the first RIFF.
enum class IndexKind { FromMovieList, FromFileStart, None, Extended };

// build stores each frame with the length it has and does not compare it with width, height and
// bits, so a test can also supply frames of other sizes. rate must not be zero, since build
// divides by it.
struct Movie {
    int32_t width = 4;
    int32_t height = 2;  // negative for top-down frames
    uint16_t bits = 24;
    std::vector<media::RGBQUAD> palette;      // stored after the format header
    std::vector<std::vector<uint8_t>> frames;    // each frame's stored rows
    IndexKind index = IndexKind::FromMovieList;
    bool recordLists = false;                    // wrap each frame in a "rec " list
    bool audioFirst = false;                     // an audio stream as stream 0
    uint32_t framesInFirstRiff = 0;              // Extended: the rest go to an AVIX RIFF (0: all)
    uint32_t superIndexRepeats = 1;              // Extended: the first part listed this many times
    uint32_t rate = 10;
    uint32_t scale = 1;
};

// The stored size of one frame of the movie.
inline size_t frameSize(const Movie& m) {
    const int32_t rows = m.height < 0 ? -m.height : m.height;
    // Widening the row size to size_t first keeps the product from wrapping at 32 bits. The
    // default movie has 2 rows of 12 bytes, so 24.
    return size_t{media::dibRowBytes(m.width, m.bits)} * rows;
}

// A frame whose every byte depends on the frame number and position.
inline std::vector<uint8_t> patternFrame(const Movie& m, uint32_t n) {
    std::vector<uint8_t> frame(frameSize(m));
    // The sum is cut to its low byte: frame 2 starts 75, 82, 89. Neighbouring frames differ by 37
    // at each position, so a mixed-up frame or a shifted read shows.
    for (size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<uint8_t>(n * 37 + i * 7 + 1);
    return frame;
}

class Bytes {
public:
    size_t size() const { return data.size(); }
    void u8(uint8_t v) { data.push_back(v); }
    void u16(uint16_t v) { raw(&v, 2); }
    void u32(uint32_t v) { raw(&v, 4); }
    void u64(uint64_t v) { raw(&v, 8); }
    void raw(const void* p, size_t n) {
        const auto* b = static_cast<const uint8_t*>(p);
        data.insert(data.end(), b, b + n);
    }
    // Overwrites bytes already appended; at + 4 must not pass the end of the data.
    void set32(size_t at, uint32_t v) { std::memcpy(data.data() + at, &v, 4); }
    void set64(size_t at, uint64_t v) { std::memcpy(data.data() + at, &v, 8); }
    // Opens a chunk (or a RIFF/LIST with its form type); returns where its size goes.
    size_t open(uint32_t id, uint32_t type = 0) {
        u32(id);
        const size_t sizeAt = size();
        u32(0);
        if (type) u32(type);
        return sizeAt;
    }
    void close(size_t sizeAt) {
        // The size leaves out the id and the size field but includes a list's type word. With the
        // size field at 104 and 5 data bytes, size() is 113 and 113 - 104 - 4 gives 5. The pad
        // byte comes afterwards, so only the enclosing list counts it.
        set32(sizeAt, static_cast<uint32_t>(size() - sizeAt - 4));
        if (size() % 2) u8(0);
    }
    std::vector<uint8_t> data;
};

inline std::vector<uint8_t> build(const Movie& m) {
    using namespace media;
    const uint32_t videoStream = m.audioFirst ? 1 : 0;
    const uint32_t frameId = streamChunkId(videoStream, kUncompressedVideo);
    const uint32_t count = static_cast<uint32_t>(m.frames.size());
    const bool extended = m.index == IndexKind::Extended;
    // With 5 frames and framesInFirstRiff at 2, the first RIFF gets 2 and the AVIX RIFF 3. Zero,
    // or a number not below the count, keeps them all in the first.
    const uint32_t firstCount =
        extended && m.framesInFirstRiff && m.framesInFirstRiff < count ? m.framesInFirstRiff : count;

    Bytes b;
    const size_t riff = b.open(fourcc::kRiff, fourcc::kAvi);
    const size_t hdrl = b.open(fourcc::kList, fourcc::kHeaderList);
    AVIMAINHEADER main{};
    main.dwMicroSecPerFrame = 1000000 * m.scale / m.rate;
    main.dwFlags = m.index == IndexKind::None ? 0 : kAviHasIndex;
    // Counts the first RIFF only; the stream header's dwLength below covers the whole movie.
    main.dwTotalFrames = firstCount;
    main.dwStreams = m.audioFirst ? 2 : 1;
    main.dwWidth = static_cast<uint32_t>(m.width);
    main.dwHeight = static_cast<uint32_t>(m.height < 0 ? -m.height : m.height);
    const size_t avih = b.open(fourcc::kMainHeader);
    b.raw(&main, sizeof main);
    b.close(avih);

    if (m.audioFirst) {
        const size_t strl = b.open(fourcc::kList, fourcc::kStreamList);
        AVISTREAMHEADER audio{};
        audio.fccType = fourcc::kAudioStream;
        audio.dwScale = 1;
        audio.dwRate = 8000;
        audio.dwSampleSize = 1;
        const size_t strh = b.open(fourcc::kStreamHeader);
        b.raw(&audio, sizeof audio);
        b.close(strh);
        const size_t strf = b.open(fourcc::kStreamFormat);
        for (int i = 0; i < 4; ++i) b.u32(0);  // a 16-byte wave format
        b.close(strf);
        b.close(strl);
    }

    const size_t strl = b.open(fourcc::kList, fourcc::kStreamList);
    AVISTREAMHEADER video{};
    video.fccType = fourcc::kVideoStream;
    video.fccHandler = fourcc::kUncompressedDib;
    video.dwScale = m.scale;
    video.dwRate = m.rate;
    video.dwLength = count;
    video.dwSuggestedBufferSize = static_cast<uint32_t>(frameSize(m));
    video.rcFrame = {0, 0, static_cast<int16_t>(m.width), static_cast<int16_t>(main.dwHeight)};
    const size_t strh = b.open(fourcc::kStreamHeader);
    b.raw(&video, sizeof video);
    b.close(strh);
    BITMAPINFOHEADER format{};
    format.biSize = sizeof format;
    format.biWidth = m.width;
    // The sign stays here to mark top-down rows, while the main header and the frame rectangle get
    // the positive height.
    format.biHeight = m.height;
    format.biPlanes = 1;
    format.biBitCount = m.bits;
    format.biSizeImage = static_cast<uint32_t>(frameSize(m));
    format.biClrUsed = static_cast<uint32_t>(m.palette.size());
    const size_t strf = b.open(fourcc::kStreamFormat);
    b.raw(&format, sizeof format);
    if (!m.palette.empty()) b.raw(m.palette.data(), m.palette.size() * sizeof(RGBQUAD));
    b.close(strf);
    size_t superEntries = 0;
    if (extended) {
        const size_t indx = b.open(fourcc::kSuperIndex);
        b.u16(4);
        b.u8(0);
        b.u8(kIndexOfIndexes);
        // Two parts with superIndexRepeats at 3 give 4 entries: the first part three times, then
        // the second.
        const uint32_t parts = (firstCount < count ? 2 : 1) + m.superIndexRepeats - 1;
        b.u32(parts);
        b.u32(frameId);
        b.u32(0), b.u32(0), b.u32(0);
        superEntries = b.size();
        // Zeroed 16-byte entries, patched later through superEntries. Room for two is kept even
        // when only one is counted.
        for (uint32_t i = 0; i < std::max<uint32_t>(parts, 2); ++i) b.u64(0), b.u32(0), b.u32(0);
        b.close(indx);
    }
    b.close(strl);
    b.close(hdrl);

    // Frames, then for 2.0 files the part's chunk index at the end of its movie list.
    auto writeMovieList = [&](uint32_t from, uint32_t to, size_t superEntry,
                              std::vector<uint32_t>& offsets) {
        const size_t movi = b.open(fourcc::kList, fourcc::kMovieList);
        const size_t moviWord = movi + 4;
        std::vector<uint64_t> dataAt;
        for (uint32_t n = from; n < to; ++n) {
            size_t rec = 0;
            if (m.recordLists) rec = b.open(fourcc::kList, fourcc::kRecordList);
            // Taken before the chunk is opened, so it points at the chunk's id and, with record
            // lists, past the "rec " header. The first frame gets 4 without a record list and 16
            // with one.
            offsets.push_back(static_cast<uint32_t>(b.size() - moviWord));
            const size_t chunk = b.open(frameId);
            dataAt.push_back(b.size());
            b.raw(m.frames[n].data(), m.frames[n].size());
            b.close(chunk);
            if (m.recordLists) b.close(rec);
        }
        if (extended) {
            const size_t ixAt = b.size();
            const size_t ix = b.open(makeFourCC('i', 'x', '0', static_cast<char>('0' + videoStream)));
            b.u16(2);
            b.u8(0);
            b.u8(kIndexOfChunks);
            b.u32(to - from);
            b.u32(frameId);
            // The chunk index points at frame data rather than chunk headers. Measured from the
            // part's first frame, the first entry is 0 and the others fit 32 bits; a part without
            // frames uses 0.
            const uint64_t base = dataAt.empty() ? 0 : dataAt.front();
            b.u64(base);
            b.u32(0);
            for (uint32_t n = from; n < to; ++n) {
                b.u32(static_cast<uint32_t>(dataAt[n - from] - base));
                b.u32(static_cast<uint32_t>(m.frames[n].size()));
            }
            b.close(ix);
            // Must follow the close, so that the size covers the whole index chunk with its 8-byte
            // header: 56 bytes for 3 frames.
            b.set64(superEntry, ixAt);
            b.set32(superEntry + 8, static_cast<uint32_t>(b.size() - ixAt));
            b.set32(superEntry + 12, to - from);
        }
        b.close(movi);
        return moviWord;
    };

    std::vector<uint32_t> offsets;
    const size_t moviWord = writeMovieList(0, firstCount, superEntries, offsets);
    if (extended && m.superIndexRepeats > 1) {
        // The repeats come after the first part and push a second part further down.
        const size_t entryBytes = 16;
        std::vector<uint8_t> first(b.data.begin() + superEntries, b.data.begin() + superEntries + entryBytes);
        for (uint32_t i = 1; i < m.superIndexRepeats; ++i) {
            std::memcpy(b.data.data() + superEntries + i * entryBytes, first.data(), entryBytes);
        }
        // The first part's entry could be copied only after writeMovieList had filled it in.
        // Moving superEntries to the last copy makes the + 16 further down land on the second
        // part's entry.
        superEntries += (m.superIndexRepeats - 1) * entryBytes;
    }
    if (m.index == IndexKind::FromMovieList || m.index == IndexKind::FromFileStart ||
        (extended && firstCount == count)) {
        const size_t idx1 = b.open(fourcc::kIndex);
        for (uint32_t n = 0; n < firstCount; ++n) {
            b.u32(frameId);
            b.u32(kAviIndexKeyFrame);
            // Adding the position of the "movi" word turns the list offset into a file offset.
            b.u32(m.index == IndexKind::FromFileStart ? static_cast<uint32_t>(offsets[n] + moviWord)
                                                      : offsets[n]);
            b.u32(static_cast<uint32_t>(m.frames[n].size()));
        }
        b.close(idx1);
    }
    // Closed before the AVIX RIFF opens, so the two stand side by side and the first one's size
    // leaves the second out.
    b.close(riff);

    if (firstCount < count) {
        const size_t avix = b.open(fourcc::kRiff, fourcc::kAviExtension);
        std::vector<uint32_t> more;
        writeMovieList(firstCount, count, superEntries + 16, more);
        b.close(avix);
    }
    return b.data;
}

}  // namespace avitest
