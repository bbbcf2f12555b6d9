#pragma once
// The movie coder of one recording channel: turns the channel's frames into a movie file. Created
// per start by the channel's writer, opened on the starting thread, then fed and closed only by
// the channel's writer thread.
#include <cstdint>
#include <utility>

#include "camera/recorder/recorder_clock.h"

struct CoderSize {
    int32_t cx;
    int32_t cy;
};

class CVCoder {
public:
    explicit CVCoder(RecorderClock clock) : m_clock(clock ? std::move(clock) : DefaultRecorderClock()) {}
    virtual ~CVCoder() = default;
    CVCoder(const CVCoder&) = delete;
    CVCoder& operator=(const CVCoder&) = delete;

    // Creates the movie file; 1 or 0.
    virtual int Open(const char* fileName) { (void)fileName; return 0; }
    virtual int SetStartTime(uint32_t time) { m_startTime = time; return 1; }
    // Encodes and writes one frame at the current frame time; 1 or 0.
    virtual int WriteFrame(uint8_t* frame) { (void)frame; return 0; }
    virtual int SetFrameTime(uint32_t time) { m_frameTime = time; return 1; }
    virtual int Close() { return 0; }
    // Estimated size of the file in bytes.
    virtual uint64_t GetFileSize() { return 0; }
    virtual uint32_t GetFrameIndex() { return m_frameIndex; }
    // Bytes of one input frame of that size.
    virtual uint32_t SetImageSize(CoderSize size) { (void)size; return 0; }
    // The rate accepted and stored.
    virtual uint32_t SetFrameRate(uint32_t rate) {
        m_frameRate = rate >= 1 && rate <= 59 ? rate : 60;
        return m_frameRate;
    }
    // The bit count used.
    virtual uint32_t SetBitCount(uint32_t bits) { (void)bits; return 24; }
    // 0 when nothing failed.
    virtual uint32_t GetLastError() { return m_lastError; }

protected:
    uint32_t Now() const { return m_clock(); }

    uint32_t m_lastError = 0;
    uint32_t m_frameIndex = 0;
    uint32_t m_frameRate = 60;
    uint32_t m_startTime = 0;
    uint32_t m_frameTime = 0;

private:
    RecorderClock m_clock;
};
