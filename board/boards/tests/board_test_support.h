#pragma once
// Shared pieces of the board tests: a callback recorder that waits on a condition, and board
// classes that open the test hooks.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

#include "board/boards/camera_board_glid.h"
#include "board/boards/yul_ad.h"
#include "board/testing/scripted_board.h"

namespace boardtest {

constexpr uint32_t kWaitMs = 5000;

struct Delivery {
    uint32_t message;
    YUL_PARAM wparam;
    YUL_PARAM lparam;
    void* pointer2;
    void* userData;
};

// Records every callback; tests wait for a count with a bound.
class Recorder {
public:
    static tagYULRESULT Callback(uint32_t message, YUL_PARAM wparam, YUL_PARAM lparam, void*, void* pointer2,
                                 void* userData) {
        auto* self = static_cast<Recorder*>(current());
        if (self) self->add({message, wparam, lparam, pointer2, userData});
        return YUL_SUCCESS;
    }
    Recorder() { current() = this; }
    ~Recorder() { current() = nullptr; }

    void add(const Delivery& delivery) {
        std::lock_guard lock(mutex_);
        deliveries_.push_back(delivery);
        changed_.notify_all();
    }
    bool waitCount(size_t count, uint32_t timeoutMs = kWaitMs) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                 [&] { return deliveries_.size() >= count; });
    }
    std::vector<Delivery> deliveries() {
        std::lock_guard lock(mutex_);
        return deliveries_;
    }
    size_t count() {
        std::lock_guard lock(mutex_);
        return deliveries_.size();
    }

private:
    static Recorder*& current() {
        static Recorder* instance = nullptr;
        return instance;
    }
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Delivery> deliveries_;
};

// The scan front with its test hooks reachable.
class TestAd : public CYulAd {
public:
    using CYulAd::SetReadTimeout;
    using CYulAd::WakeWaitThread;
};

// The real board with its test hooks reachable.
class TestBoard : public CCameraBoardGlid {
public:
    using CCameraBoardGlid::SetCommandMutexBound;
    using CCameraBoardGlid::SetInstructionBound;
    using CCameraBoardGlid::SetReadTimeout;
};

}  // namespace boardtest
