#pragma once
// Codes shared by the video recorder, its writer threads and the camera that reports them.
#include <cstddef>
#include <cstdint>

// Movie formats of a recording channel (0: no recording started on the channel).
enum : uint32_t {
    kRecordFormatNone = 0,
    kRecordFormatAvi = 0x41564952,
    kRecordFormatMpeg1 = 0x4D504731,
};

// tagCAM_REC_RECORD_MODE values.
enum : int32_t {
    kRecordModeWriteThrough = 0,  // each frame is written as it comes
    kRecordModeBuffered = 1,      // frames are kept in the queue and written after the stop
};

// Events passed to the recorder's callback.
enum : int32_t {
    kRecordEventClosed = 0,           // the channel's file is closed; the recording has ended
    kRecordEventStopped = 1,          // StopRecord
    kRecordEventQueueFull = 2,        // buffered mode: no free slot
    kRecordEventDuration = 3,         // duration limit reached
    kRecordEventMovieTime = 4,        // movie time limit reached
    kRecordEventDiskReserve = 5,      // free space at or below the reserve
    kRecordEventFileSize = 6,         // file size limit reached
    kRecordEventCoderFailed = 7,      // the coder failed
};

// Failure codes of the recorder (GetFailure).
enum : uint32_t {
    kRecorderFailureNone = 0,
    kRecorderFailureArgument = 1,
    kRecorderFailureMemory = 2,
    kRecorderFailureState = 3,
    kRecorderFailureThread = 4,
};

// Writer states.
enum : int32_t {
    kWriterIdle = 0,
    kWriterRecording = 1,
    kWriterStopping = 2,
};

// Stop reasons of a writer besides the coder's own error codes.
enum : uint32_t {
    kStopReasonNone = 0,
    kStopReasonMovieTime = 0x20000001,
    kStopReasonDiskReserve = 0x20000002,
    kStopReasonFileSize = 0x20000003,
};

inline constexpr uint32_t kMovieTimeLimitMs = 7200000;
inline constexpr uint64_t kMovieFileSizeLimit = 0x78000000;
inline constexpr uint32_t kWriterStopTimeoutMs = 20000;
inline constexpr size_t kMoviePathChars = 260;  // a path must be shorter than this

// The recorder's callback: (event, channel id, user value). The user value is pointer-sized, since
// the camera passes itself in it.
using RecorderCallback = int32_t (*)(int32_t code, uint32_t channel, intptr_t user);
