#pragma once
// The camera's video recorder: recording channels, each with its own writer thread, that cut the
// recording's rectangle out of every live frame, convert it for the channel's movie format and
// queue it for the writer.
//
// Channels are identified by a 32-bit id chosen by the caller. A channel record is made by
// StartRecord or by a trimming setter (which the camera calls before it starts); its writer
// thread is started by the first StartRecord. Every other operation fails on an unknown id.
// All operations return 1 for success and 0 for failure; a failure stores its code where one is
// named (GetFailure).
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "camera/core/cam_types.h"
#include "camera/recorder/frame_writer.h"
#include "camera/recorder/recorder_types.h"

class CVideoRecoder {
public:
    // What tests replace; the defaults serve the camera.
    struct Options {
        RecorderClock clock;                              // default: the recorder clock
        CoderFactory coders;                              // default: AVI and MPEG-1 coders
        uint32_t writerStopTimeoutMs = kWriterStopTimeoutMs;
        int32_t writerDelayMs = -1;                       // below 0: [SERVE] DELAY of ".\DOviru.ini"
    };

    CVideoRecoder();
    explicit CVideoRecoder(Options options);
    ~CVideoRecoder();
    CVideoRecoder(const CVideoRecoder&) = delete;
    CVideoRecoder& operator=(const CVideoRecoder&) = delete;

    int AllChannel();
    uint32_t ForChannel(int index);
    int AskRunning(int index);
    int SetCallback(RecorderCallback callback, intptr_t user);
    int SetColorDepth(int depth);
    int SetImageSize(int32_t width, int32_t height);
    int GetImageSize(int32_t* width, int32_t* height);
    uint32_t GetFailure();
    int SetFrameTime();

    int StartRecord(uint32_t channel, uint32_t duration, uint32_t interval, int32_t recordMode, uint8_t* buffer,
                    uint32_t bufferSize, const char* fileName, uint32_t format, const tagCAM_DISK_SIZE_EX* diskReserve,
                    uint32_t bitRate, uint32_t frameRate);
    // `frame`: width x height 32-bit pixels (blue, green, red, fourth byte), top row first.
    int ContinueRecord(const uint8_t* frame);
    int StopRecord(uint32_t channel, int discard);
    int GetRecordProgress(uint32_t channel, void* reserved, uint32_t* elapsed, uint32_t* duration,
                          uint32_t* waitingBytes, uint32_t* bufferSize);
    int GetRecordState(uint32_t channel, uint32_t* framesQueued, uint32_t* framesDropped, tagCAM_DISK_SIZE_EX* bytes);
    int ResetRecordState(uint32_t channel);
    int SetTrimmingPart(uint32_t channel, const tagCAM_RECTANGLE_EX* rectangle);
    int SetTrimmingRegion(uint32_t channel, const tagCAM_RECTANGLE_EX* rectangle);
    int GetTrimmingRegion(uint32_t channel, tagCAM_RECTANGLE_EX* rectangle);
    int FlushBuffer(uint32_t channel, const char* fileName);
    // The movie format of the channel's last start; kRecordFormatNone for a channel that has not
    // started (or that does not exist).
    uint32_t GetFormat(uint32_t channel);

    // 24-bit rows (padded to 4 bytes, top row first) to planar YUV 4:2:0; the size is that of the
    // rectangle (right and bottom exclusive, as a trimming part), or of the image when it is null.
    // 0 for a null pointer.
    int YuvConvert(const tagCAM_RECTANGLE_EX* rectangle, const uint8_t* source, uint8_t* destination);

private:
    // Rectangles with right and bottom exclusive.
    struct Rect {
        int32_t left = 0;
        int32_t top = 0;
        int32_t right = 0;
        int32_t bottom = 0;
        bool Empty() const { return right <= left || bottom <= top; }
        int32_t Width() const { return right - left; }
        int32_t Height() const { return bottom - top; }
    };

    struct Channel {
        uint32_t id = 0;
        uint32_t format = kRecordFormatNone;
        int32_t recordMode = kRecordModeWriteThrough;
        uint32_t slotSize = 0;
        uint32_t bufferSize = 0;
        uint32_t startTime = 0;
        uint32_t lastFrameTime = 0;
        uint32_t duration = 0;
        uint32_t framesQueued = 0;
        uint32_t framesDropped = 0;
        Rect part;
        Rect region;
        std::unique_ptr<CDOviru> writer;
    };

    // A stop the frame thread or a caller decided on, reported and finished outside the lock.
    struct PendingStop {
        Channel* channel;
        int32_t code;
        bool discard;
    };

    Channel* Find(uint32_t id);
    Channel* FindOrMake(uint32_t id);
    bool AnyRecording() const;
    int Fail(uint32_t failure);
    void QueueFrame(Channel& channel, const uint8_t* frame);
    void RaiseStops(const std::vector<PendingStop>& stops);

    Options m_options;
    std::shared_ptr<RecorderEventSink> m_events;
    std::mutex m_mutex;
    std::vector<std::unique_ptr<Channel>> m_channels;  // newest first
    int32_t m_width = 0;
    int32_t m_height = 0;
    size_t m_workBytes = 0;
    uint32_t m_colorDepth = 24;
    std::unique_ptr<uint8_t[]> m_work;
    std::atomic<uint32_t> m_failure{kRecorderFailureNone};
};
