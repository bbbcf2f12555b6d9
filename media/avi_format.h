#pragma once
// Records of RIFF AVI files as stored on disk, shared by the movie readers and writers.
//
// All values are little-endian; the records keep the stored byte layout, which is also their
// natural layout (the sizes and offsets are checked below), so they need no packing and their
// fields can be used in place. Chunk sizes never include the 8-byte chunk header, and a chunk
// of odd size is followed by one pad byte.
#include <cstddef>
#include <cstdint>

namespace media {

constexpr uint32_t makeFourCC(char a, char b, char c, char d) {
    return static_cast<uint32_t>(static_cast<uint8_t>(a)) |
           static_cast<uint32_t>(static_cast<uint8_t>(b)) << 8 |
           static_cast<uint32_t>(static_cast<uint8_t>(c)) << 16 |
           static_cast<uint32_t>(static_cast<uint8_t>(d)) << 24;
}

namespace fourcc {
inline constexpr uint32_t kRiff = makeFourCC('R', 'I', 'F', 'F');
inline constexpr uint32_t kList = makeFourCC('L', 'I', 'S', 'T');
inline constexpr uint32_t kJunk = makeFourCC('J', 'U', 'N', 'K');
inline constexpr uint32_t kAvi = makeFourCC('A', 'V', 'I', ' ');
inline constexpr uint32_t kAviExtension = makeFourCC('A', 'V', 'I', 'X');  // RIFF past the first
inline constexpr uint32_t kHeaderList = makeFourCC('h', 'd', 'r', 'l');
inline constexpr uint32_t kMainHeader = makeFourCC('a', 'v', 'i', 'h');
inline constexpr uint32_t kStreamList = makeFourCC('s', 't', 'r', 'l');
inline constexpr uint32_t kStreamHeader = makeFourCC('s', 't', 'r', 'h');
inline constexpr uint32_t kStreamFormat = makeFourCC('s', 't', 'r', 'f');
inline constexpr uint32_t kStreamName = makeFourCC('s', 't', 'r', 'n');
inline constexpr uint32_t kSuperIndex = makeFourCC('i', 'n', 'd', 'x');
inline constexpr uint32_t kExtendedList = makeFourCC('o', 'd', 'm', 'l');
inline constexpr uint32_t kExtendedHeader = makeFourCC('d', 'm', 'l', 'h');
inline constexpr uint32_t kMovieList = makeFourCC('m', 'o', 'v', 'i');
inline constexpr uint32_t kRecordList = makeFourCC('r', 'e', 'c', ' ');
inline constexpr uint32_t kIndex = makeFourCC('i', 'd', 'x', '1');
inline constexpr uint32_t kVideoStream = makeFourCC('v', 'i', 'd', 's');
inline constexpr uint32_t kAudioStream = makeFourCC('a', 'u', 'd', 's');
inline constexpr uint32_t kUncompressedDib = makeFourCC('D', 'I', 'B', ' ');
inline constexpr uint32_t kThumbnail = makeFourCC('t', 'h', 'm', 'b');
}  // namespace fourcc

// Stream data chunk ids: two decimal digits of the stream number, then a two-letter kind.
constexpr uint16_t chunkKind(char a, char b) {
    return static_cast<uint16_t>(static_cast<uint8_t>(a) | static_cast<uint8_t>(b) << 8);
}
inline constexpr uint16_t kUncompressedVideo = chunkKind('d', 'b');
inline constexpr uint16_t kCompressedVideo = chunkKind('d', 'c');
inline constexpr uint16_t kPaletteChange = chunkKind('p', 'c');
inline constexpr uint16_t kAudioData = chunkKind('w', 'b');

constexpr uint32_t streamChunkId(uint32_t stream, uint16_t kind) {
    return makeFourCC(static_cast<char>('0' + stream / 10 % 10), static_cast<char>('0' + stream % 10),
                      0, 0) |
           static_cast<uint32_t>(kind) << 16;
}
constexpr uint16_t chunkKindOf(uint32_t id) { return static_cast<uint16_t>(id >> 16); }

// Main header flags.
inline constexpr uint32_t kAviHasIndex = 0x00000010;
inline constexpr uint32_t kAviMustUseIndex = 0x00000020;
inline constexpr uint32_t kAviIsInterleaved = 0x00000100;
inline constexpr uint32_t kAviTrustChunkType = 0x00000800;
inline constexpr uint32_t kAviWasCaptureFile = 0x00010000;

// Index entry flags.
inline constexpr uint32_t kAviIndexList = 0x00000001;
inline constexpr uint32_t kAviIndexKeyFrame = 0x00000010;

// Extended (2.0) index kinds.
inline constexpr uint8_t kIndexOfIndexes = 0x00;
inline constexpr uint8_t kIndexOfChunks = 0x01;
// Standard index entries: bit 31 of the size marks a frame that is not a key frame.
inline constexpr uint32_t kStdIndexNotKeyFrame = 0x80000000u;

struct RiffChunkHeader {
    uint32_t id;
    uint32_t size;
};

// Contents of the "avih" chunk (56 bytes).
struct AVIMAINHEADER {
    uint32_t dwMicroSecPerFrame;
    uint32_t dwMaxBytesPerSec;
    uint32_t dwPaddingGranularity;
    uint32_t dwFlags;
    uint32_t dwTotalFrames;         // frames in the first RIFF only
    uint32_t dwInitialFrames;
    uint32_t dwStreams;
    uint32_t dwSuggestedBufferSize;
    uint32_t dwWidth;
    uint32_t dwHeight;
    uint32_t dwReserved[4];
};

struct AviFrameRect {
    int16_t left;
    int16_t top;
    int16_t right;
    int16_t bottom;
};

// Contents of the "strh" chunk (56 bytes).
struct AVISTREAMHEADER {
    uint32_t fccType;
    uint32_t fccHandler;
    uint32_t dwFlags;
    uint16_t wPriority;
    uint16_t wLanguage;
    uint32_t dwInitialFrames;
    uint32_t dwScale;               // rate / scale = samples per second
    uint32_t dwRate;
    uint32_t dwStart;
    uint32_t dwLength;
    uint32_t dwSuggestedBufferSize;
    uint32_t dwQuality;
    uint32_t dwSampleSize;
    AviFrameRect rcFrame;
};

// One entry of the "idx1" chunk. The offset is that of the chunk header, counted from the
// "movi" word of the movie list (some writers count from the start of the file).
struct AVIINDEXENTRY {
    uint32_t ckid;
    uint32_t dwFlags;
    uint32_t dwChunkOffset;
    uint32_t dwChunkLength;
};

// Contents of the "dmlh" chunk.
struct AviExtendedHeader {
    uint32_t dwTotalFrames;         // frames of the whole file
    uint32_t dwFuture[61];
};

// Head of an "indx" chunk (index of indexes) and of an "ix##" chunk (index of chunks).
struct AviIndexHead {
    uint16_t wLongsPerEntry;
    uint8_t bIndexSubType;
    uint8_t bIndexType;
    uint32_t nEntriesInUse;
    uint32_t dwChunkId;
};

// An "indx" chunk: the head, three reserved words, then these entries.
struct AviSuperIndexEntry {
    uint64_t qwOffset;              // file position of an "ix##" chunk header
    uint32_t dwSize;                // its size including the header
    uint32_t dwDuration;            // frames it indexes
};

// An "ix##" chunk: the head, the base offset and a reserved word, then these entries.
struct AviStdIndexEntry {
    uint32_t dwOffset;              // data position (after the chunk header) from the base offset
    uint32_t dwSize;                // data size; bit 31 set for frames that are not key frames
};

inline constexpr size_t kSuperIndexHeadBytes = sizeof(AviIndexHead) + 3 * 4;
inline constexpr size_t kStdIndexHeadBytes = sizeof(AviIndexHead) + 8 + 4;

static_assert(sizeof(RiffChunkHeader) == 8);
static_assert(sizeof(AVIMAINHEADER) == 56);
static_assert(offsetof(AVIMAINHEADER, dwTotalFrames) == 16);
static_assert(offsetof(AVIMAINHEADER, dwWidth) == 32);
static_assert(sizeof(AVISTREAMHEADER) == 56);
static_assert(offsetof(AVISTREAMHEADER, dwScale) == 20);
static_assert(offsetof(AVISTREAMHEADER, dwLength) == 32);
static_assert(offsetof(AVISTREAMHEADER, rcFrame) == 48);
static_assert(sizeof(AVIINDEXENTRY) == 16);
static_assert(sizeof(AviExtendedHeader) == 248);
static_assert(sizeof(AviIndexHead) == 12);
static_assert(sizeof(AviSuperIndexEntry) == 16 && offsetof(AviSuperIndexEntry, dwSize) == 8);
static_assert(sizeof(AviStdIndexEntry) == 8);
static_assert(kSuperIndexHeadBytes == 24 && kStdIndexHeadBytes == 24);

}  // namespace media
