/*
 * Checks which thread may take and release a mutex, and what the next waiter learns when an owner
 * ends without releasing it. Ownership belongs to a thread, so a second thread is needed to see
 * the mutex from outside, and waitFromOtherThread does that for single waits. The wait result
 * carries the answer: kWaitObject0 for a normal take, kWaitTimeout while another thread holds it,
 * and kWaitAbandoned0 for a take from an owner that ended.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/errors.h"
#include "platform/kernel_objects.h"
#include "platform/thread.h"

namespace {

using namespace platform;

constexpr uint32_t kBound = 10000;

// Runs one wait on another thread and gives its result.
uint32_t waitFromOtherThread(Waitable& object, uint32_t timeoutMs, bool releaseAfter = true) {
    // Starts as a failure, so a thread that never got as far as its wait cannot look like a
    // success.
    std::atomic<uint32_t> result{kWaitFailed};
    auto thread = Thread::start([&] {
        result = waitForSingleObject(object, timeoutMs);
        // The thread ends right after this. Without the release it would leave the mutex abandoned
        // and change what later waits report. The cast needs the object to be a Mutex unless
        // releaseAfter is false.
        if (releaseAfter && (result == kWaitObject0 || result == kWaitAbandoned0)) {
            static_cast<Mutex&>(object).release();
        }
        return 0u;
    });
    EXPECT_TRUE(thread->join(kBound));
    return result.load();
}

TEST(Mutex, RecursiveForItsOwnerOnly) {
    auto mutex = Mutex::create(true);
    ASSERT_TRUE(mutex);
    // Creation took the first hold and this wait takes the second, so two releases are needed
    // before another thread can get in.
    EXPECT_EQ(waitForSingleObject(*mutex, 0), kWaitObject0) << "the owner takes it again";
    EXPECT_EQ(waitFromOtherThread(*mutex, 20), kWaitTimeout);

    EXPECT_TRUE(mutex->release());
    EXPECT_EQ(waitFromOtherThread(*mutex, 0), kWaitTimeout) << "still held once";
    EXPECT_TRUE(mutex->release());
    setLastError(0);
    EXPECT_FALSE(mutex->release()) << "released more often than taken";
    EXPECT_EQ(lastError(), kErrorNotOwner);
    EXPECT_EQ(waitFromOtherThread(*mutex, 0), kWaitObject0);
}

TEST(Mutex, ReleaseByANonOwnerFails) {
    auto mutex = Mutex::create(false);
    ASSERT_TRUE(mutex);
    EXPECT_EQ(waitForSingleObject(*mutex, 0), kWaitObject0);
    std::atomic<bool> released{true};
    std::atomic<uint32_t> error{0};
    auto other = Thread::start([&] {
        // The error is read on the same thread, directly after the release that failed.
        released = mutex->release();
        error = lastError();
        return 0u;
    });
    ASSERT_TRUE(other->join(kBound));
    EXPECT_FALSE(released.load());
    EXPECT_EQ(error.load(), kErrorNotOwner);
    // The refused release did not use up this thread's hold.
    EXPECT_TRUE(mutex->release());
}

TEST(Mutex, ThreadEndingWithoutReleaseAbandonsIt) {
    auto mutex = Mutex::create(false);
    // The thread ends while it owns the mutex, and its exit code shows that it really got it.
    auto owner = Thread::start([&] { return waitForSingleObject(*mutex, kBound); });
    ASSERT_TRUE(owner->join(kBound));
    ASSERT_EQ(owner->exitCode(), kWaitObject0);

    EXPECT_EQ(waitForSingleObject(*mutex, kBound), kWaitAbandoned0);
    EXPECT_EQ(waitFromOtherThread(*mutex, 0), kWaitTimeout) << "the abandoned mutex now belongs to us";
    EXPECT_TRUE(mutex->release());
    EXPECT_EQ(waitForSingleObject(*mutex, 0), kWaitObject0) << "abandonment is reported once";
    EXPECT_TRUE(mutex->release());
}

TEST(Mutex, AbandonmentReachesAWaitOnSeveralObjects) {
    auto mutex = Mutex::create(false);
    auto took = Event::create(false, false);
    auto finish = Event::create(false, false);
    auto owner = Thread::start([&] {
        const uint32_t result = waitForSingleObject(*mutex, kBound);
        took->set();
        waitForSingleObject(*finish, kBound);
        return result;  // ends still owning the mutex
    });
    ASSERT_EQ(waitForSingleObject(*took, kBound), kWaitObject0);

    auto never = Event::create(true, false);
    std::atomic<uint32_t> result{kWaitFailed};
    auto waiter = Thread::start([&] {
        // The event is never set, so only the mutex at index 1 can end the wait, which gives
        // kWaitAbandoned0 + 1.
        Waitable* objects[] = {never.get(), mutex.get()};
        result = waitForMultipleObjects(objects, kBound);
        // The waiter owns the mutex now and has to release it, or its own end would abandon it
        // again.
        if (result == kWaitAbandoned0 + 1) mutex->release();
        return 0u;
    });
    // The waiter may or may not have begun its wait by now; the result must be the same either
    // way.
    finish->set();
    ASSERT_TRUE(owner->join(kBound));
    ASSERT_TRUE(waiter->join(kBound));
    EXPECT_EQ(result.load(), kWaitAbandoned0 + 1);
}

TEST(Mutex, NextOwnerMayCloseTheMutexWhileTheReleaseIsStillRunning) {
    std::atomic<Mutex*> handedOver{nullptr};
    std::atomic<bool> owned{false};
    std::atomic<bool> stop{false};
    std::thread releaser([&] {
        while (!stop.load()) {
            Mutex* mutex = handedOver.exchange(nullptr);
            if (!mutex || waitForSingleObject(*mutex, kBound) != kWaitObject0) continue;
            // Set after the take and before the release. The main thread therefore asks for the
            // mutex only once the releaser owns it, and can get it only through that release.
            owned = true;
            mutex->release();
        }
    });
    // The unique_ptr destroys the mutex at the end of each round, perhaps while the releaser is
    // still inside release(). That call must not touch the object once it has let the next owner
    // in. The overlap depends on timing, hence the many rounds.
    for (int round = 0; round < 20000; ++round) {
        auto mutex = Mutex::create(false);
        owned = false;
        handedOver.store(mutex.get());
        while (!owned.load()) std::this_thread::yield();
        ASSERT_EQ(waitForSingleObject(*mutex, kBound), kWaitObject0);
        ASSERT_TRUE(mutex->release());
    }
    stop = true;
    releaser.join();
}

TEST(Mutex, NamedMutexIgnoresTheOwnerFlagWhenItExists) {
    auto first = Mutex::create(true, "named-mutex");
    ASSERT_TRUE(first);
    EXPECT_EQ(lastError(), kErrorSuccess);
    std::atomic<uint32_t> createError{0};
    std::atomic<uint32_t> waitResult{kWaitFailed};
    auto other = Thread::start([&] {
        // The create succeeds and gives a handle to the existing object; only the error code, read
        // before any other call, says that it was not new.
        auto second = Mutex::create(true, "named-mutex");
        createError = lastError();
        waitResult = second ? waitForSingleObject(*second, 0) : kWaitFailed;
        return 0u;
    });
    ASSERT_TRUE(other->join(kBound));
    EXPECT_EQ(createError.load(), kErrorAlreadyExists);
    EXPECT_EQ(waitResult.load(), kWaitTimeout) << "the first creator still owns it";

    auto opened = Mutex::open("named-mutex");
    ASSERT_TRUE(opened);
    EXPECT_TRUE(opened->release()) << "ownership is the object's, whichever handle releases";
    // The mutex was held once, and the release through the other handle used that up.
    EXPECT_FALSE(first->release());
}

}  // namespace
