#pragma once
// The process-wide log task of the device objects: callers format a line and queue it; one
// idle-priority thread writes the lines to the log file, so callers never touch the file.
//
// The queue is bounded (the ring's 2048 lines): when the writer falls behind, new lines are
// dropped and counted, and the count is written to the file once there is room again, rather
// than overwriting lines that were not written yet. The task runs while any object holds a
// share, whichever object started it.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

class YulLogTask {
public:
    static YulLogTask& instance();

    // Takes a share; the first share starts the writer with the given longest sleep. False when
    // the writer could not be started.
    bool acquire(uint32_t intervalMs);
    // Gives a share back; the last one flushes and stops the writer (bounded; a writer that does
    // not end is reported and left to finish on its own).
    void release();
    int32_t shares() const;
    // True while the writer runs and has its file open.
    bool running() const;

    void setLevel(int32_t level);
    int32_t level() const;
    // Used by the next start of the writer.
    void setFileName(const std::string& name);
    std::string fileName() const;
    // Lines in the queue and characters per line; 3 for bad values.
    int32_t setBufferSize(int32_t lines, int32_t characters);
    int32_t lineLength() const;
    int32_t lineCapacity() const;

    // Queues `text` cut to the line length (at most length - 3 characters). False when nothing
    // runs or the line was dropped.
    bool queueLine(const char* text);
    // Writes everything out at once.
    void flush();
    // Waits until every line queued before the call is written and flushed (for tests and shutdown).
    bool waitWritten(uint32_t timeoutMs);
    uint64_t droppedLines() const;
    // Size after which the file starts again from empty (500,000,000 bytes).
    void setWrapSize(uint64_t bytes);

    // Bound of the writer's stop: 12 waits of this many milliseconds.
    void setStopWaitMs(uint32_t ms);

    // Puts every setting back as it is at process start (level, buffer size, file name, wrap
    // size, stop bound, drop counts), so that one user's settings do not reach the next, as
    // between tests. False, changing nothing, while a share is held.
    bool restoreDefaults();

    struct State;

private:
    YulLogTask();
    std::shared_ptr<State> state_;
};
