#pragma once
// Test doubles of the recorder tests: a clock the test moves, a log of the recorder's events, and a
// coder that keeps what it is given.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/tests/support/read_file.h"
#include "camera/recorder/ffmpeg_api.h"
#include "camera/recorder/movie_coder.h"
#include "camera/recorder/video_recorder.h"

namespace rectest {

constexpr auto kWaitBound = std::chrono::seconds(20);

struct TestClock {
    std::shared_ptr<std::atomic<uint32_t>> now = std::make_shared<std::atomic<uint32_t>>(1000);
    RecorderClock clock() const {
        auto value = now;
        return [value] { return value->load(); };
    }
    void set(uint32_t ms) const { now->store(ms); }
    void advance(uint32_t ms) const { now->fetch_add(ms); }
};

// The events the recorder reports. The callback asks the recorder whether anything still runs, as
// the camera's callback does, so a report given while the recorder holds its lock would hang.
class EventLog {
public:
    struct Event {
        int32_t code;
        uint32_t channel;
    };

    void attach(CVideoRecoder& recorder) {
        recorder_ = &recorder;
        recorder.SetCallback(&EventLog::Callback, reinterpret_cast<intptr_t>(this));
    }

    std::vector<Event> events() const {
        std::lock_guard lock(mutex_);
        return events_;
    }
    std::vector<int32_t> codesOf(uint32_t channel) const {
        std::vector<int32_t> codes;
        for (const Event& e : events()) {
            if (e.channel == channel) codes.push_back(e.code);
        }
        return codes;
    }
    // Waits (bounded) until the channel has reported `code` `count` times.
    bool waitFor(uint32_t channel, int32_t code, int count = 1) const {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, kWaitBound, [&] {
            int seen = 0;
            for (const Event& e : events_) seen += e.channel == channel && e.code == code;
            return seen >= count;
        });
    }

private:
    static int32_t Callback(int32_t code, uint32_t channel, intptr_t user) {
        auto* self = reinterpret_cast<EventLog*>(user);
        self->recorder_->AskRunning(-1);
        {
            std::lock_guard lock(self->mutex_);
            self->events_.push_back({code, channel});
        }
        self->changed_.notify_all();
        return 0;
    }

    CVideoRecoder* recorder_ = nullptr;
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::vector<Event> events_;
};

// What a fake coder saw; shared with the test, which may outlive the coder or not.
struct CoderRecord {
    std::mutex mutex;
    std::condition_variable changed;
    int opens = 0;
    int closes = 0;
    std::vector<std::string> names;
    std::vector<uint32_t> frameTimes;
    std::vector<std::vector<uint8_t>> frames;
    std::vector<uint32_t> startTimes;
    bool destroyed = false;

    // Behaviour.
    int openResult = 1;
    int failWriteNumber = 0;        // 1-based write that fails (0: none)
    uint32_t failError = 28;        // the error a failed write leaves
    uint64_t fileSizeEstimate = 0;
    bool holdWrites = false;        // writes wait until released
    bool writerWaiting = false;

    size_t frameCount() {
        std::lock_guard lock(mutex);
        return frames.size();
    }
    void release() {
        {
            std::lock_guard lock(mutex);
            holdWrites = false;
        }
        changed.notify_all();
    }
    bool waitUntil(const std::function<bool()>& condition) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, kWaitBound, condition);
    }
};

class FakeCoder : public CVCoder {
public:
    // `yuv`: frames in the MPEG-1 coder's layout, else in the AVI coder's.
    FakeCoder(RecorderClock clock, std::shared_ptr<CoderRecord> record, bool yuv = false)
        : CVCoder(std::move(clock)), record_(std::move(record)), yuv_(yuv) {}
    ~FakeCoder() override {
        std::lock_guard lock(record_->mutex);
        record_->destroyed = true;
        record_->changed.notify_all();
    }

    uint32_t SetImageSize(CoderSize size) override {
        const auto w = static_cast<uint32_t>(size.cx);
        const auto h = static_cast<uint32_t>(size.cy);
        frameBytes_ = yuv_ ? w * h + 2 * ((w + 1) / 2) * ((h + 1) / 2) : (3 * w + 3) / 4 * 4 * h;
        return yuv_ ? (frameBytes_ + 3) / 4 * 4 : frameBytes_;
    }
    int Open(const char* name) override {
        std::lock_guard lock(record_->mutex);
        ++record_->opens;
        record_->names.push_back(name ? name : "");
        m_lastError = 0;
        m_startTime = m_frameTime = Now();
        return record_->openResult;
    }
    int SetStartTime(uint32_t time) override {
        std::lock_guard lock(record_->mutex);
        record_->startTimes.push_back(time);
        return CVCoder::SetStartTime(time);
    }
    int WriteFrame(uint8_t* frame) override {
        std::unique_lock lock(record_->mutex);
        record_->writerWaiting = true;
        record_->changed.notify_all();
        record_->changed.wait_for(lock, kWaitBound, [&] { return !record_->holdWrites; });
        record_->writerWaiting = false;
        ++writes_;
        if (writes_ == record_->failWriteNumber) {
            m_lastError = record_->failError;
            return 0;
        }
        m_lastError = 0;
        record_->frameTimes.push_back(m_frameTime);
        record_->frames.emplace_back(frame, frame + frameBytes_);
        record_->changed.notify_all();
        return 1;
    }
    int Close() override {
        std::lock_guard lock(record_->mutex);
        ++record_->closes;
        return 1;
    }
    uint64_t GetFileSize() override {
        std::lock_guard lock(record_->mutex);
        return record_->fileSizeEstimate;
    }

private:
    std::shared_ptr<CoderRecord> record_;
    bool yuv_;
    uint32_t frameBytes_ = 0;
    int writes_ = 0;  // over every file the coder opens
};

// A binding of FFmpeg libraries that do not exist: MPEG-1 without its libraries.
inline std::unique_ptr<FfmpegApi> MissingFfmpeg() {
    return FfmpegApi::Load({"libzeph-absent-util.so.1", "libzeph-absent-codec.so.1", "libzeph-absent-format.so.1"});
}

// A 32-bit frame whose every pixel tells its position and the frame number.
inline std::vector<uint8_t> TestFrame(int32_t width, int32_t height, uint8_t number) {
    std::vector<uint8_t> frame(static_cast<size_t>(width) * height * 4);
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            uint8_t* p = &frame[(static_cast<size_t>(y) * width + x) * 4];
            p[0] = static_cast<uint8_t>(x);
            p[1] = static_cast<uint8_t>(y);
            p[2] = number;
            p[3] = 0xEE;
        }
    }
    return frame;
}

}  // namespace rectest
