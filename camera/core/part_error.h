#pragma once
// The (error, detail) pair every part object of a camera keeps. Setters fail on the caller's
// thread while the frame step may fail on the task thread, so the pair is stored as one atomic
// value: a reader never sees the error of one failure with the detail of another.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>

#include "board/core/yul_types.h"
#include "camera/core/cam_error.h"

class CErrorConverterZeph;

class CPartError {
public:
    struct Pair {
        tagCAM_ERROR error;
        tagCAM_ERROR detail;
    };

    // Stores the pair; always 0, so a failing operation can `return Fail(...)`.
    int Fail(tagCAM_ERROR error, tagCAM_ERROR detail = CAM_DETAIL_NONE) {
        Store({error, detail});
        return 0;
    }
    // A board result turned into the camera's pair by the converter (board error without one); 0.
    int FailBoard(tagYULRESULT result, CErrorConverterZeph* converter);

    Pair Load() const {
        const uint64_t packed = m_pair.load();
        return {static_cast<tagCAM_ERROR>(static_cast<int32_t>(packed >> 32)),
                static_cast<tagCAM_ERROR>(static_cast<int32_t>(packed & 0xFFFFFFFFu))};
    }
    void Store(Pair pair) {
        m_pair.store((static_cast<uint64_t>(static_cast<uint32_t>(pair.error)) << 32) |
                     static_cast<uint32_t>(pair.detail));
    }
    tagCAM_ERROR Error() const { return Load().error; }

    // The caller's copies: 0 for a null pointer, else 1.
    int Get(tagCAM_ERROR* error) const {
        if (!error) return 0;
        *error = Error();
        return 1;
    }
    int GetDetail(tagCAM_ERROR* error, tagCAM_ERROR* detail) const {
        if (!error || !detail) return 0;
        const Pair pair = Load();
        *error = pair.error;
        *detail = pair.detail;
        return 1;
    }

private:
    std::atomic<uint64_t> m_pair{static_cast<uint32_t>(CAM_DETAIL_NONE)};  // no error, no detail
};

// Takes a part object's lock within its bound. On a time-out the pair records an internal error
// and the returned lock is not owned, so callers test owns_lock() and answer 0.
template <class Mutex>
std::unique_lock<Mutex> TakePartLock(Mutex& mutex, uint32_t waitMs, CPartError& errors) {
    std::unique_lock<Mutex> lock(mutex, std::defer_lock);
    if (!lock.try_lock_for(std::chrono::milliseconds(waitMs))) errors.Fail(CAM_ERROR_INTERNAL);
    return lock;
}
