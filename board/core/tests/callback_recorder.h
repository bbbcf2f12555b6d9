#pragma once
// Records callback deliveries and lets a test wait, with a bound, for a number of them.
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "board/core/yul_types.h"
#include "platform/message_queue.h"

struct CallbackCall {
    int tag;  // which test callback ran
    uint32_t message;
    YUL_PARAM wparam;
    YUL_PARAM lparam;
    void* pointer1;
    void* pointer2;
    void* userData;
    platform::ThreadId thread;
};

class CallbackRecorder {
public:
    void record(int tag, uint32_t message, YUL_PARAM wparam, YUL_PARAM lparam, void* p1, void* p2, void* user) {
        std::lock_guard lock(mutex_);
        calls_.push_back({tag, message, wparam, lparam, p1, p2, user, platform::currentThreadId()});
        changed_.notify_all();
    }
    bool waitFor(size_t count, int ms = 5000) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::milliseconds(ms), [&] { return calls_.size() >= count; });
    }
    std::vector<CallbackCall> calls() {
        std::lock_guard lock(mutex_);
        return calls_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<CallbackCall> calls_;
};

// Test callbacks: the user data is the recorder.
template <int Tag>
tagYULRESULT recordingCallback(uint32_t message, YUL_PARAM wparam, YUL_PARAM lparam, void* p1, void* p2, void* user) {
    static_cast<CallbackRecorder*>(user)->record(Tag, message, wparam, lparam, p1, p2, user);
    return YUL_SUCCESS;
}
