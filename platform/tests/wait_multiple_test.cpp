/*
 * Pins down a wait on several objects at once: which index it reports, what it takes, and how it
 * answers a timeout or a bad count. Success is kWaitObject0 plus the index of one object, and only
 * that object changes, in its own way: an automatic event is cleared, a mutex becomes owned by the
 * caller, a manual-reset event stays set.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <vector>

#include "platform/errors.h"
#include "platform/kernel_objects.h"
#include "platform/thread.h"

namespace {

using namespace platform;

// Ten seconds in milliseconds, for waits that should succeed much sooner; a broken wait then fails
// the test instead of hanging it. A timeout of 0 only looks at the present state.
constexpr uint32_t kBound = 10000;

std::vector<std::unique_ptr<Event>> makeEvents(size_t count, bool manualReset) {
    std::vector<std::unique_ptr<Event>> events;
    for (size_t i = 0; i < count; ++i) events.push_back(Event::create(manualReset, false));
    return events;
}

// The pointers are borrowed, so the vector of events must outlive the result.
std::vector<Waitable*> pointers(const std::vector<std::unique_ptr<Event>>& events) {
    std::vector<Waitable*> objects;
    for (const auto& event : events) objects.push_back(event.get());
    return objects;
}

TEST(WaitMultiple, LowestSignalledIndexWinsAndOnlyItIsTaken) {
    auto events = makeEvents(4, false);
    const std::vector<Waitable*> objects = pointers(events);
    // Set in the reverse of index order, so the result shows that the index decides and not which
    // signal came first.
    events[3]->set();
    events[2]->set();
    EXPECT_EQ(waitForMultipleObjects(objects, 0), kWaitObject0 + 2);
    EXPECT_FALSE(events[2]->isSet());
    EXPECT_TRUE(events[3]->isSet()) << "a higher index is left alone";
    EXPECT_EQ(waitForMultipleObjects(objects, 0), kWaitObject0 + 3);
    EXPECT_EQ(waitForMultipleObjects(objects, 0), kWaitTimeout);
}

TEST(WaitMultiple, MixedObjectsEachTakenTheirOwnWay) {
    auto manual = Event::create(true, false);
    auto automatic = Event::create(false, false);
    auto mutex = Mutex::create(false);
    Waitable* objects[] = {manual.get(), automatic.get(), mutex.get()};

    EXPECT_EQ(waitForMultipleObjects(objects, 0), kWaitObject0 + 2) << "a free mutex is signalled";
    // The release succeeds only because the wait made this thread the owner. It also leaves the
    // mutex free again at index 2, so the waits below show lower indexes winning over it.
    EXPECT_TRUE(mutex->release());

    automatic->set();
    EXPECT_EQ(waitForMultipleObjects(objects, 0), kWaitObject0 + 1);
    manual->set();
    EXPECT_EQ(waitForMultipleObjects(objects, 0), kWaitObject0);
    EXPECT_EQ(waitForMultipleObjects(objects, 0), kWaitObject0) << "a manual-reset event stays set";
}

TEST(WaitMultiple, WakesForASignalThatComesLater) {
    auto events = makeEvents(3, false);
    const std::vector<Waitable*> objects = pointers(events);
    // The event may be set before or after the wait begins; it stays set until taken, so both
    // orders pass.
    auto setter = Thread::start([&] { return events[1]->set() ? 0u : 1u; });
    EXPECT_EQ(waitForMultipleObjects(objects, kBound), kWaitObject0 + 1);
    ASSERT_TRUE(setter->join(kBound));
}

TEST(WaitMultiple, MutexReleasedByAnotherThreadWakesTheWait) {
    auto mutex = Mutex::create(false);
    auto took = Event::create(false, false);
    auto release = Event::create(false, false);
    // A mutex belongs to the thread that took it, so the other thread has to do both the taking
    // and the release.
    auto owner = Thread::start([&] {
        if (waitForSingleObject(*mutex, kBound) != kWaitObject0) return 1u;
        took->set();
        waitForSingleObject(*release, kBound);
        return mutex->release() ? 0u : 1u;
    });
    ASSERT_EQ(waitForSingleObject(*took, kBound), kWaitObject0);
    // Stays unset at index 0, so the wake can only come from the mutex at index 1.
    auto never = Event::create(false, false);
    Waitable* objects[] = {never.get(), mutex.get()};
    EXPECT_EQ(waitForMultipleObjects(objects, 0), kWaitTimeout);
    release->set();
    EXPECT_EQ(waitForMultipleObjects(objects, kBound), kWaitObject0 + 1);
    ASSERT_TRUE(owner->join(kBound));
    EXPECT_EQ(owner->exitCode(), 0u);
    EXPECT_TRUE(mutex->release());
}

TEST(WaitMultiple, TimesOutWhenNothingComes) {
    auto events = makeEvents(2, true);
    EXPECT_EQ(waitForMultipleObjects(pointers(events), 20), kWaitTimeout);
}

TEST(WaitMultiple, SixtyFourObjectsAtMost) {
    auto events = makeEvents(kMaximumWaitObjects + 1, false);
    std::vector<Waitable*> objects = pointers(events);

    setLastError(0);
    EXPECT_EQ(waitForMultipleObjects(objects, 0), kWaitFailed);
    EXPECT_EQ(lastError(), kErrorInvalidParameter);
    EXPECT_EQ(waitForMultipleObjects(std::span<Waitable* const>(), 0), kWaitFailed);

    // Now the list is exactly at the limit, and the event set is the last one in it, so the wait
    // has to cover the whole list.
    objects.pop_back();
    events[kMaximumWaitObjects - 1]->set();
    EXPECT_EQ(waitForMultipleObjects(objects, kBound), kWaitObject0 + kMaximumWaitObjects - 1);
}

}  // namespace
