#pragma once
// Layout and codes of the "ViewShared_Memory" block: a 2592-byte header, then the data area.
#include <cstddef>
#include <cstdint>

#include "transfer/avi_records.h"
#include "transfer/bitmap_header.h"
#include "transfer/exif_info.h"

namespace transfer {

inline constexpr const char* kSharedBlockName = "ViewShared_Memory";
inline constexpr uint32_t kHeaderSize = 2592;
// 4080 x 3072 pixels x 3 channels x 2 bytes: the largest still image.
inline constexpr uint32_t kDefaultDataSize = 75'202'560;
inline constexpr uint32_t kMoviePathSize = 260;

#pragma pack(push, 1)

struct SharedBlockHeader {
    int64_t captureTime;                    // field 1: seconds since 1970 UTC, set with field 9
    uint8_t reserved8[4];
    uint8_t flags;                          // field 2: attachment flags
    uint8_t readerStatus;                   // field 3
    uint8_t command;                        // field 4
    uint8_t reserved15;
    int32_t reservedValue;                  // field 5
    AVISTREAMINFOA streamInfo;              // field 6
    AVICOMPRESSOPTIONS compressOptions;     // field 7
    tagEXIFINFO imageInfo;                  // field 8
    char moviePath[kMoviePathSize];         // field 10
    uint8_t autoLevel;                      // field 11
    uint8_t movieFormat;                    // field 12
    uint8_t reserved2550[2];
    SharedBitmapInfoHeader bitmapInfo;      // field 9
};

#pragma pack(pop)

static_assert(sizeof(SharedBlockHeader) == kHeaderSize);
static_assert(offsetof(SharedBlockHeader, captureTime) == 0);
static_assert(offsetof(SharedBlockHeader, flags) == 12);
static_assert(offsetof(SharedBlockHeader, readerStatus) == 13);
static_assert(offsetof(SharedBlockHeader, command) == 14);
static_assert(offsetof(SharedBlockHeader, reservedValue) == 16);
static_assert(offsetof(SharedBlockHeader, streamInfo) == 20);
static_assert(offsetof(SharedBlockHeader, compressOptions) == 160);
static_assert(offsetof(SharedBlockHeader, imageInfo) == 204);
static_assert(offsetof(SharedBlockHeader, moviePath) == 2288);
static_assert(offsetof(SharedBlockHeader, autoLevel) == 2548);
static_assert(offsetof(SharedBlockHeader, movieFormat) == 2549);
static_assert(offsetof(SharedBlockHeader, bitmapInfo) == 2552);

// Field numbers of the typed get and set operations.
enum SharedField : int {
    kFieldCaptureTime = 1,
    kFieldFlags = 2,
    kFieldReaderStatus = 3,
    kFieldCommand = 4,
    kFieldReservedValue = 5,
    kFieldStreamInfo = 6,
    kFieldCompressOptions = 7,
    kFieldImageInfo = 8,
    kFieldBitmapInfo = 9,
    kFieldMoviePath = 10,
    kFieldAutoLevel = 11,
    kFieldMovieFormat = 12,
};

// Attachment flags (field 2).
enum : uint8_t {
    kFlagTwainSource = 0x01,
    kFlagController = 0x02,
    kFlagImageManager = 0x04,
};

// Commands (field 4), written by the controller.
enum : uint8_t {
    kCommandNone = 0,
    kCommandClose = 1,
    kCommandPreCapture = 2,
    kCommandImageFirst = 3,
    kCommandImageNext = 4,
    kCommandCloseDocument = 5,
    kCommandMovieFrame = 6,
    kCommandMovieEnd = 7,
    kCommandPostCheck = 8,
    kCommandRecordFile = 9,
};

// Reader status (field 3).
enum : uint8_t {
    kStatusDone = 0,
    kStatusTwainRefused = 1,
    kStatusManagerFailed = 2,
    kStatusMovieOpenFailed = 3,
};

// Event indices, in creation order.
enum SharedEvent : int {
    kEventRequest = 0,     // ".Event"
    kEventAck = 1,         // ".Ack"
    kEventEnd = 2,         // ".EndEvent"
    kEventStartAck = 3,    // ".StartAck"
    kEventTwain = 4,       // ".TwainEvent"
};
inline constexpr int kEventCount = 5;

// Time limits of the handshake.
inline constexpr uint32_t kAckTimeoutMs = 20'000;
inline constexpr uint32_t kStartAckTimeoutMs = 10'000;
inline constexpr uint32_t kTwainLockTimeoutMs = 10'000;
inline constexpr uint32_t kTwainPollIntervalMs = 100;
// Flag changes wait for the mutex with a bound, so that a stuck peer cannot hang us.
inline constexpr uint32_t kFlagsLockTimeoutMs = 10'000;

}  // namespace transfer
