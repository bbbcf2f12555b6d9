// Events: a signalled word and a change counter in a (possibly shared) segment.
#include <new>

#include "platform/detail/kernel_objects_segment.h"
#include "platform/detail/kernel_objects_state.h"
#include "platform/errors.h"
#include "platform/kernel_objects.h"

namespace platform {
namespace {

using detail::ObjectType;
using detail::SharedSegment;

// Layout in the segment; shared between processes, so fixed-width words only.
struct EventWords {
    std::atomic<uint32_t> change;
    std::atomic<uint32_t> sleepers;
    std::atomic<uint32_t> signalled;
    // Not atomic, since it is written only while the segment is being initialised and just read
    // afterwards.
    uint32_t manualReset;
};
static_assert(sizeof(EventWords) == 16);

class EventState final : public Waitable::State {
public:
    EventState(EventWords* words, bool shared) : words_(words) {
        changeWord = &words->change;
        sleeperCount = &words->sleepers;
        this->shared = shared;
    }

    // Never sleeps. A manual-reset event is only looked at, so callers succeed until reset(). An
    // auto-reset event goes from 1 to 0 in one atomic exchange: of two threads that race for it,
    // one gets kWaitObject0 and the other finds 0 and gets kWaitTimeout.
    uint32_t tryTake() override {
        if (words_->manualReset) return words_->signalled.load() ? kWaitObject0 : kWaitTimeout;
        uint32_t expected = 1;
        return words_->signalled.compare_exchange_strong(expected, 0) ? kWaitObject0 : kWaitTimeout;
    }

private:
    EventWords* words_;
};

class EventImpl final : public Event {
public:
    explicit EventImpl(std::unique_ptr<SharedSegment> segment)
        : segment_(std::move(segment)),
          words_(static_cast<EventWords*>(segment_->payload())),
          state_(words_, segment_->named()) {}

    ~EventImpl() override { detail::waitForOperationsInFlight(inFlight_); }

    bool set() override {
        // A waiter may take the signal and destroy the event while this call is still publishing;
        // the count makes the destructor wait, so the words stay mapped until then.
        detail::InFlightOperation operation(inFlight_);
        // Stored before the change is published, so that a waiter roused by the change finds the
        // signal.
        words_->signalled.store(1);
        detail::publishChange(state_);
        return true;
    }

    // Publishes no change, because clearing the signal gives a waiter nothing to take.
    bool reset() override {
        words_->signalled.store(0);
        return true;
    }

    bool isSet() const override { return words_->signalled.load() != 0; }

    State& waitState() override { return state_; }

private:
    // Declared first, so it is built before the pointers taken from it and unmapped after state_
    // is gone.
    std::unique_ptr<SharedSegment> segment_;
    EventWords* words_;
    EventState state_;
    std::atomic<uint32_t> inFlight_{0};
};

std::unique_ptr<Event> makeEvent(const char* name, bool mayCreate, bool manualReset, bool initialState) {
    // The callback runs only for a fresh segment; opening an existing event leaves its kind and
    // signal untouched.
    detail::SegmentRequest request{ObjectType::Event, sizeof(EventWords), mayCreate, [&](void* payload) {
                                       auto* words = new (payload) EventWords{};
                                       words->manualReset = manualReset ? 1 : 0;
                                       words->signalled.store(initialState ? 1 : 0);
                                   }};
    bool created = true;
    std::unique_ptr<SharedSegment> segment =
        name ? SharedSegment::openNamed(name, request, &created) : SharedSegment::makeUnnamed(request);
    if (!segment) return nullptr;
    auto event = std::make_unique<EventImpl>(std::move(segment));
    setLastError(created || !mayCreate ? kErrorSuccess : kErrorAlreadyExists);
    return event;
}

}  // namespace

std::unique_ptr<Event> Event::create(bool manualReset, bool initialState, const char* name) {
    if (name && !*name) name = nullptr;
    return makeEvent(name, true, manualReset, initialState);
}

std::unique_ptr<Event> Event::open(const char* name) {
    if (!name || !*name) {
        setLastError(kErrorInvalidParameter);
        return nullptr;
    }
    return makeEvent(name, false, false, false);
}

}  // namespace platform
