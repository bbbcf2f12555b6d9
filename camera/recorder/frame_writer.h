#pragma once
// The writer of one recording channel: its frame queue, its coder and the thread that takes the
// queued frames, time-stamps them, writes them through the coder and stops the recording at the
// movie time limit, the disk reserve or the file size limit.
//
// Set-up calls run on the starting thread while the writer is idle; from Open on, the writer
// thread alone uses the coder until it closes it and the writer is idle again. Everything the
// thread uses lives in a shared core, so a thread that overruns its stop bound keeps it alive
// until it ends instead of using freed memory.
#include <cstdint>
#include <functional>
#include <memory>

#include "camera/recorder/frame_queue.h"
#include "camera/recorder/movie_coder.h"
#include "camera/recorder/recorder_events.h"

namespace platform {
class Thread;
}

// Makes the coder of a movie format; null for a format it does not know.
using CoderFactory = std::function<std::unique_ptr<CVCoder>(uint32_t format, uint32_t bitRate)>;

class CDOviru {
public:
    struct Settings {
        uint32_t channel = 0;
        RecorderClock clock;
        CoderFactory coders;
        std::shared_ptr<RecorderEventSink> events;
        uint32_t stopTimeoutMs = kWriterStopTimeoutMs;
        int32_t delayMs = -1;  // below 0: [SERVE] DELAY of ".\DOviru.ini"
    };

    explicit CDOviru(Settings settings);
    ~CDOviru();  // StopThread
    CDOviru(const CDOviru&) = delete;
    CDOviru& operator=(const CDOviru&) = delete;

    bool StartThread();
    // Asks the thread to end and waits up to the stop bound. False when it did not end in time;
    // it is then left to end on its own with what it uses.
    bool StopThread();

    // ---- set-up, while idle ----
    void SetFrameRate(uint32_t rate);
    void SetColorDepth(uint32_t depth);
    // Replaces the coder by a new one for the format and sets it up; the coder frame size becomes
    // its input frame size. False for a format without a coder.
    bool CreateCoder(uint32_t format, CoderSize size, uint32_t bitRate);
    uint32_t GetCoderFrameSize() const;
    void SetMovieTimeLimit(uint32_t ms);
    // The file's full path (shorter than 260 characters). Nothing is deleted here: the coder
    // replaces an older file only once the new one has been started.
    bool SetPath(const char* name);
    void SetDiskReserve(uint64_t bytes);
    void SetCallerBuffer(uint8_t* buffer, uint32_t size);
    void SetInterval(uint32_t ms);
    void SetRecordMode(int32_t mode);
    // Sets up the queue and opens the coder; the writer then records.
    bool Open(const char* name);
    // Opens the coder on a new file and lets the thread write the frames still queued into it.
    bool WriteBuffered(const char* name);

    // ---- while recording ----
    int32_t GetState() const;
    // Recording to stopping; true when it was recording.
    bool RequestStop();
    // Lets the thread finish the file (only while stopping); with discard the queued frames are
    // dropped first.
    void Finish(bool discard);
    // Producer side of the queue (the recorder's frame thread).
    CVQueue& Queue();
    // Wakes the thread for a committed frame (write-through mode).
    void FrameCommitted();
    void SetNextStamp(uint32_t time);

    uint32_t GetFramesWritten() const;

    struct Core;

private:
    std::shared_ptr<Core> m_core;
    std::unique_ptr<platform::Thread> m_thread;
};
