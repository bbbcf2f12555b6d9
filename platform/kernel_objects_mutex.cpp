// Mutexes: a process-shared, robust, recursive pthread mutex, so that an owner that dies hands
// the mutex on as abandoned, plus a change counter for waits on several objects.
#include <pthread.h>

#include <cerrno>
#include <ctime>
#include <new>

#include "platform/detail/kernel_objects_segment.h"
#include "platform/detail/kernel_objects_state.h"
#include "platform/errors.h"
#include "platform/kernel_objects.h"

namespace platform {
namespace {

using detail::ObjectType;
using detail::SharedSegment;

struct MutexWords {
    std::atomic<uint32_t> change;
    std::atomic<uint32_t> sleepers;
    pthread_mutex_t mutex;
};

bool initialiseMutex(pthread_mutex_t* mutex) {
    pthread_mutexattr_t attributes;
    if (pthread_mutexattr_init(&attributes) != 0) return false;
    bool ok = pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE) == 0 &&
              pthread_mutexattr_setpshared(&attributes, PTHREAD_PROCESS_SHARED) == 0 &&
              pthread_mutexattr_setrobust(&attributes, PTHREAD_MUTEX_ROBUST) == 0 &&
              pthread_mutex_init(mutex, &attributes) == 0;
    pthread_mutexattr_destroy(&attributes);
    return ok;
}

class MutexState final : public Waitable::State {
public:
    MutexState(MutexWords* words, bool shared, std::atomic<int>* heldHere) : words_(words), heldHere_(heldHere) {
        changeWord = &words->change;
        sleeperCount = &words->sleepers;
        this->shared = shared;
        needsRecheck = true;  // an owner's death wakes pthread waiters, not our change word
    }

    uint32_t tryTake() override { return taken(pthread_mutex_trylock(&words_->mutex)); }

    uint32_t waitOne(int64_t deadlineNs) override {
        if (deadlineNs == detail::kNoDeadline) return taken(pthread_mutex_lock(&words_->mutex));
        timespec deadline{};
        deadline.tv_sec = static_cast<time_t>(deadlineNs / 1'000'000'000);
        deadline.tv_nsec = static_cast<long>(deadlineNs % 1'000'000'000);
        return taken(pthread_mutex_clocklock(&words_->mutex, CLOCK_MONOTONIC, &deadline));
    }

private:
    uint32_t taken(int rc) {
        switch (rc) {
            case 0:
                heldHere_->fetch_add(1);
                return kWaitObject0;
            case EOWNERDEAD:
                // The owner ended without releasing: ours now, reported as abandoned.
                pthread_mutex_consistent(&words_->mutex);
                heldHere_->fetch_add(1);
                return kWaitAbandoned0;
            case EBUSY:
            case ETIMEDOUT:
                return kWaitTimeout;
            default:
                setLastError(kErrorGenFailure);
                return kWaitFailed;
        }
    }

    MutexWords* words_;
    std::atomic<int>* heldHere_;
};

class MutexImpl final : public Mutex {
public:
    explicit MutexImpl(std::unique_ptr<SharedSegment> segment)
        : segment_(std::move(segment)),
          words_(static_cast<MutexWords*>(segment_->payload())),
          state_(words_, segment_->named(), &heldHere_) {}

    ~MutexImpl() override {
        detail::waitForOperationsInFlight(inFlight_);
        // A thread of ours still owning the mutex links it by address in its robust list;
        // unmapping would leave that list pointing at nothing.
        if (heldHere_.load() > 0) segment_->keepMappingAfterClose();
    }

    bool release() override {
        detail::InFlightOperation operation(inFlight_);
        if (pthread_mutex_unlock(&words_->mutex) != 0) {
            setLastError(kErrorNotOwner);
            return false;
        }
        heldHere_.fetch_sub(1);
        detail::publishChange(state_);
        return true;
    }

    State& waitState() override { return state_; }

    // Counts the ownership taken while the new mutex was set up.
    void adoptInitialOwnership() { heldHere_.fetch_add(1); }

private:
    std::unique_ptr<SharedSegment> segment_;
    MutexWords* words_;
    std::atomic<int> heldHere_{0};
    MutexState state_;
    std::atomic<uint32_t> inFlight_{0};
};

std::unique_ptr<Mutex> makeMutex(const char* name, bool mayCreate, bool initialOwner) {
    bool initialised = true;
    bool ownedFromStart = false;
    // Ownership is taken under the creation guard, so no other process can lock the new mutex first.
    detail::SegmentRequest request{ObjectType::Mutex, sizeof(MutexWords), mayCreate, [&](void* payload) {
                                       auto* words = new (payload) MutexWords{};
                                       initialised = initialiseMutex(&words->mutex);
                                       ownedFromStart = initialised && initialOwner &&
                                                        pthread_mutex_lock(&words->mutex) == 0;
                                   }};
    bool created = true;
    std::unique_ptr<SharedSegment> segment =
        name ? SharedSegment::openNamed(name, request, &created) : SharedSegment::makeUnnamed(request);
    if (!segment) return nullptr;
    if (!initialised) {
        setLastError(kErrorGenFailure);
        return nullptr;
    }
    // The owner flag counts only for a new mutex, as it did on the original system.
    auto mutex = std::make_unique<MutexImpl>(std::move(segment));
    if (ownedFromStart) mutex->adoptInitialOwnership();
    setLastError(created || !mayCreate ? kErrorSuccess : kErrorAlreadyExists);
    return mutex;
}

}  // namespace

std::unique_ptr<Mutex> Mutex::create(bool initialOwner, const char* name) {
    if (name && !*name) name = nullptr;
    return makeMutex(name, true, initialOwner);
}

std::unique_ptr<Mutex> Mutex::open(const char* name) {
    if (!name || !*name) {
        setLastError(kErrorInvalidParameter);
        return nullptr;
    }
    return makeMutex(name, false, false);
}

}  // namespace platform
