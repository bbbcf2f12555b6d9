/*
 * Checks the Thread wrapper against real threads: name, id, priority, bounded join, waitable
 * handle, message queue, and what happens when the handle is dropped or the thread abandoned.
 * Events hold a body at a known point while the test looks at the thread, then let it go. Bodies
 * that are joined within their test capture locals by reference; bodies that may outlive their
 * handle share ownership of the events, which then last until the final user is gone. The waits
 * inside the bodies are bounded too, so a failed test does not leave one blocked.
 */
#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/errors.h"
#include "platform/kernel_objects.h"
#include "platform/message_queue.h"
#include "platform/thread.h"
#include "platform/ticks.h"

namespace {

using namespace platform;

// Used where a wait should succeed, so its full length is spent only on failure; 20 serves where a
// timeout is expected.
constexpr uint32_t kBound = 10000;

// Linux keeps 16 bytes for a thread name, the terminator included, so 15 characters remain.
TEST(Thread, NameIsSetAndCutToFifteenCharacters) {
    std::string seen;
    auto thread = Thread::start(
        [&] {
            char name[32] = {};
            pthread_getname_np(pthread_self(), name, sizeof name);
            seen = name;
            return 0u;
        },
        "ZephThreadNameLongerThanFifteen");
    ASSERT_TRUE(thread);
    ASSERT_TRUE(thread->join(kBound));
    EXPECT_EQ(seen, "ZephThreadNameL");
}

TEST(Thread, JoinIsBoundedAndTheHandleIsWaitable) {
    auto release = Event::create(true, false);
    // 17 shows that the body saw the event; 1 would show that its own wait ran out.
    auto thread = Thread::start([&] { return waitForSingleObject(*release, kBound) == kWaitObject0 ? 17u : 1u; });
    ASSERT_TRUE(thread);
    EXPECT_FALSE(thread->join(20));
    EXPECT_FALSE(thread->finished());
    EXPECT_EQ(waitForSingleObject(*thread, 0), kWaitTimeout);

    // Never set, so the result kWaitObject0 + 1 can only come from the thread at index 1.
    auto other = Event::create(false, false);
    Waitable* objects[] = {other.get(), thread.get()};
    release->set();
    EXPECT_EQ(waitForMultipleObjects(objects, kBound), kWaitObject0 + 1);
    EXPECT_TRUE(thread->finished());
    EXPECT_EQ(thread->exitCode(), 17u);
    // An ended thread stays signalled.
    EXPECT_EQ(waitForSingleObject(*thread, 0), kWaitObject0);
    EXPECT_TRUE(thread->join(0));
    EXPECT_TRUE(thread->join(0));
}

TEST(Thread, JoiningAThreadTheMomentItEndsNeverHangs) {
    // The joiner sees the end as early as it can and joins at once, racing the thread's last
    // steps (under load the ending thread can be interrupted inside them); each join runs on
    // a helper thread so that a hang is reported, not suffered.
    for (int round = 0; round < 1000; ++round) {
        auto thread = Thread::start([] { return 0u; });
        ASSERT_TRUE(thread);
        auto joined = Event::create(true, false);
        // Plain pointers, since the joiner takes over the Thread and may delete it before
        // release() below runs; release() only forgets the pointer and does not touch the object.
        Thread* ending = thread.get();
        Event* done = joined.get();
        std::thread joiner([done, ending] {
            while (!ending->finished()) {
            }
            delete ending;  // joins an ended thread at once
            done->set();
        });
        (void)thread.release();
        if (waitForSingleObject(*joined, kBound) != kWaitObject0) {
            joiner.detach();
            (void)joined.release();  // the joiner may still set it
            FAIL() << "the join hung in round " << round;
        }
        // The joiner may still be inside set() when the wait returns; joining it first keeps the
        // event alive until it is out.
        joiner.join();
    }
}

TEST(Thread, IdIsKnownBeforeTheBodyRuns) {
    auto mayRun = Event::create(true, false);
    std::atomic<ThreadId> inside{0};
    auto thread = Thread::start([&] {
        // Holds the body back until the test has read the id from outside.
        waitForSingleObject(*mayRun, kBound);
        inside = currentThreadId();
        return 0u;
    });
    ASSERT_TRUE(thread);
    const ThreadId known = thread->id();
    EXPECT_NE(known, 0u);
    mayRun->set();
    ASSERT_TRUE(thread->join(kBound));
    EXPECT_EQ(inside.load(), known);
}

TEST(Thread, PrioritiesAreTakenOrRefusedWithoutHarm) {
    const ThreadPriority all[] = {ThreadPriority::Idle,        ThreadPriority::Lowest,  ThreadPriority::BelowNormal,
                                  ThreadPriority::Normal,      ThreadPriority::AboveNormal, ThreadPriority::Highest,
                                  ThreadPriority::TimeCritical};
    auto release = Event::create(true, false);
    // Which priorities are granted depends on the rights of the process, so both answers are
    // accepted and only the reported priority has to agree with them.
    for (ThreadPriority start : all) {
        auto thread = Thread::start([&] { return waitForSingleObject(*release, kBound) == kWaitObject0 ? 0u : 1u; },
                                    "prio", start);
        ASSERT_TRUE(thread);
        // Refused at start means the thread runs at normal priority.
        EXPECT_TRUE(thread->priority() == start || thread->priority() == ThreadPriority::Normal);
        for (ThreadPriority next : all) {
            const ThreadPriority before = thread->priority();
            if (thread->setPriority(next)) {
                EXPECT_EQ(thread->priority(), next);
            } else {
                EXPECT_EQ(thread->priority(), before) << "a refused priority changes nothing";
            }
        }
        // A value outside the table is always refused.
        const ThreadPriority before = thread->priority();
        EXPECT_FALSE(thread->setPriority(static_cast<ThreadPriority>(7)));
        EXPECT_EQ(lastError(), kErrorInvalidParameter);
        EXPECT_EQ(thread->priority(), before);

        release->set();
        ASSERT_TRUE(thread->join(kBound));
        EXPECT_EQ(thread->exitCode(), 0u);
        EXPECT_FALSE(thread->setPriority(ThreadPriority::Normal)) << "an ended thread takes no priority";
        // Without the reset the next round's body would run through at once, and setPriority would
        // meet an ended thread.
        release->reset();
    }
}

TEST(Thread, DestroyingARunningThreadLetsItFinish) {
    // Shared with the body, which can still be using the events after the test has returned.
    auto release = std::make_shared<std::unique_ptr<Event>>(Event::create(true, false));
    auto ended = std::make_shared<std::unique_ptr<Event>>(Event::create(true, false));
    auto thread = Thread::start([release, ended] {
        waitForSingleObject(**release, kBound);
        (*ended)->set();
        return 0u;
    });
    ASSERT_TRUE(thread);
    // The body is still held here, since release is set only afterwards.
    thread.reset();
    (*release)->set();
    EXPECT_EQ(waitForSingleObject(**ended, kBound), kWaitObject0);
}

TEST(Thread, ALetGoThreadEndsWhenItComesBackFromOutsideItsOwner) {
    // The owner's state: the thread only touches it after the outside call returns.
    struct Owner {
        std::atomic<int> touchedAfterCall{0};
    };
    auto owner = std::make_unique<Owner>();
    auto entered = std::make_shared<std::unique_ptr<Event>>(Event::create(true, false));
    auto release = std::make_shared<std::unique_ptr<Event>>(Event::create(true, false));
    // self is a plain pointer to state that goes before the thread does, so the increment after
    // the outside call must not run.
    auto thread = Thread::start([entered, release, self = owner.get()] {
        ensureMessageQueue();
        callOutsideOwner([&] {
            (*entered)->set();
            waitForSingleObject(**release, kBound);
        });
        ++self->touchedAfterCall;  // never reached once the owner let the thread go
        return 0u;
    });
    ASSERT_TRUE(thread);
    // entered is set after ensureMessageQueue(), so the queue exists before the two posts.
    ASSERT_EQ(waitForSingleObject(**entered, kBound), kWaitObject0);
    ASSERT_TRUE(postThreadMessage(thread->id(), kMsgUser, 1, 2));
    ASSERT_TRUE(postThreadMessage(thread->id(), kMsgUser, 3, 4));

    EXPECT_FALSE(thread->join(20));
    EXPECT_TRUE(thread->abandon(kBound)) << "the thread is outside its owner's code";
    const std::vector<Message> left = closeThreadQueue(thread->id());
    ASSERT_EQ(left.size(), 2u) << "the owner gets back what it posted";
    EXPECT_EQ(left[1].wparam, 3u);
    EXPECT_FALSE(postThreadMessage(thread->id(), kMsgUser, 0, 0)) << "closed to posts";
    // A weak pointer watches the thread's state without keeping it, and has to be taken before the
    // handle goes.
    const std::weak_ptr<const void> life = thread->lifetime();
    const ThreadId id = thread->id();
    thread.reset();
    owner.reset();  // gone while the thread still waits outside
    EXPECT_FALSE(life.expired());

    (*release)->set();
    // Polls up to 500 times with 10 ms between, about five seconds, as no handle is left to wait
    // on.
    for (int i = 0; i < 500 && !life.expired(); ++i) sleepMs(10);
    EXPECT_TRUE(life.expired()) << "the thread ended and dropped its state";
    EXPECT_FALSE(postThreadMessage(id, kMsgUser, 0, 0));
}

TEST(Thread, AbandonTellsWhenTheThreadIsStillInsideItsOwner) {
    auto release = std::make_shared<std::unique_ptr<Event>>(Event::create(true, false));
    auto thread = Thread::start([release] {
        waitForSingleObject(**release, kBound);  // in the owner's own code
        return 0u;
    });
    ASSERT_TRUE(thread);
    // The body waits directly, not through callOutsideOwner, so abandon runs out of time and
    // answers false.
    EXPECT_FALSE(thread->abandon(20));
    (*release)->set();
    EXPECT_TRUE(thread->abandon(kBound)) << "an ended thread is out of its owner's code";
    EXPECT_TRUE(thread->join(kBound));
    EXPECT_EQ(thread->exitCode(), 0u);
}

TEST(Thread, AnExceptionEndsOnlyTheThread) {
    // The return type is spelled out because a body that only throws would be deduced as void.
    auto thread = Thread::start([]() -> uint32_t { throw std::runtime_error("test"); });
    ASSERT_TRUE(thread);
    ASSERT_TRUE(thread->join(kBound));
    EXPECT_EQ(thread->exitCode(), 0xFFFFFFFFu);
}

TEST(Thread, QueueGoesWithTheThread) {
    auto ready = Event::create(false, false);
    std::atomic<int> received{0};
    auto thread = Thread::start([&] {
        ensureMessageQueue();
        ready->set();
        // kMsgUser is counted and kMsgQuit ends the loop, so received stops at 1.
        Message message;
        while (getMessageTimeout(message, kBound) == 1) ++received;
        return 0u;
    });
    // Posting has to wait until the thread has made its queue.
    ASSERT_EQ(waitForSingleObject(*ready, kBound), kWaitObject0);
    ASSERT_TRUE(postThreadMessage(thread->id(), kMsgUser, 0, 0));
    ASSERT_TRUE(postThreadMessage(thread->id(), kMsgQuit, 0, 0));
    ASSERT_TRUE(thread->join(kBound));
    EXPECT_EQ(received.load(), 1);
    EXPECT_FALSE(postThreadMessage(thread->id(), kMsgUser, 0, 0));
}

}  // namespace
