/*
 * Exercises windows, each of which belongs to the thread that created it. A posted message waits
 * in that thread's queue until the thread gets and dispatches it; a sent one runs the window's
 * procedure on the owner thread and brings its return value back to the sender. An owner answers
 * sends from other threads while it is in a message call or waiting for the answer to its own
 * send, but not while it waits on an event. Tests with owner threads therefore wait until the
 * window exists before using it, and end those threads by a quit message or by letting them
 * return.
 */
#include <gtest/gtest.h>
#include <poll.h>

#include <atomic>
#include <functional>

#include "platform/errors.h"
#include "platform/kernel_objects.h"
#include "platform/message_queue.h"
#include "platform/thread.h"

namespace {

using namespace platform;

constexpr uint32_t kBound = 10000;

// A thread that owns one window and pumps its queue until told to quit.
class WindowThread {
public:
    // The window is created inside the new thread, because that thread must own it. Waiting for
    // the event keeps the local event alive until it is set, and makes window_ readable without a
    // lock once the constructor is done. The procedure is captured by value, since the thread goes
    // on after the parameter is gone.
    explicit WindowThread(WindowProc procedure) {
        auto ready = Event::create(false, false);
        thread_ = Thread::start([&, procedure] {
            window_ = createWindow(procedure);
            ready->set();
            Message message;
            while (getMessageTimeout(message, kBound) == 1) dispatchMessage(message);
            return 0u;
        });
        EXPECT_EQ(waitForSingleObject(*ready, kBound), kWaitObject0);
    }
    ~WindowThread() { stop(); }

    // May be called again, as the destructor does: once the thread has finished, nothing is posted
    // or joined. The quit goes to the thread and not to the window, because it has to end the pump
    // loop.
    void stop() {
        if (thread_ && !thread_->finished()) {
            postThreadMessage(thread_->id(), kMsgQuit, 0, 0);
            EXPECT_TRUE(thread_->join(kBound));
        }
    }
    WindowHandle window() const { return window_; }
    ThreadId id() const { return thread_->id(); }

private:
    std::unique_ptr<Thread> thread_;
    // Zero until the thread has created its window, and written only by that thread.
    WindowHandle window_ = 0;
};

TEST(Windows, PostedMessagesReachTheProcedureThroughDispatch) {
    // Keeps the latest call. A message of 0 means no call yet, since the messages used here start
    // above kMsgUser.
    struct Seen {
        WindowHandle window;
        uint32_t message;
        uintptr_t wparam;
        intptr_t lparam;
    } seen{};
    const WindowHandle window = createWindow([&](WindowHandle w, uint32_t m, uintptr_t wp, intptr_t lp) {
        seen = {w, m, wp, lp};
        return intptr_t{99};
    });
    ASSERT_NE(window, 0u);
    EXPECT_TRUE(isWindow(window));
    EXPECT_EQ(windowThreadId(window), currentThreadId());

    ASSERT_TRUE(postMessage(window, kMsgUser + 1, 5, -6));
    Message message;
    ASSERT_EQ(getMessageTimeout(message, kBound), 1);
    EXPECT_EQ(message.window, window);
    EXPECT_EQ(seen.message, 0u) << "posting alone runs nothing";
    EXPECT_EQ(dispatchMessage(message), 99);
    EXPECT_EQ(seen.window, window);
    EXPECT_EQ(seen.message, kMsgUser + 1);
    EXPECT_EQ(seen.wparam, 5u);
    EXPECT_EQ(seen.lparam, -6);

    EXPECT_EQ(sendMessage(window, kMsgUser + 2, 0, 0), 99) << "a send to an own window runs at once";
    EXPECT_EQ(seen.message, kMsgUser + 2);
    EXPECT_TRUE(destroyWindow(window));
}

TEST(Windows, DestroyedWindowRefusesEverythingAndItsHandleIsNotReused) {
    int calls = 0;
    const WindowHandle window = createWindow([&](WindowHandle, uint32_t, uintptr_t, intptr_t) {
        ++calls;
        return intptr_t{1};
    });
    ASSERT_TRUE(postMessage(window, kMsgUser, 0, 0));
    ASSERT_TRUE(destroyWindow(window));

    EXPECT_FALSE(isWindow(window));
    EXPECT_EQ(windowThreadId(window), 0u);
    EXPECT_FALSE(postMessage(window, kMsgUser, 0, 0));
    EXPECT_EQ(sendMessage(window, kMsgUser, 0, 0), 0);
    // Starts at 5, so the zero checked below shows that the failed send cleared it.
    intptr_t result = 5;
    EXPECT_FALSE(sendMessageTimeout(window, kMsgUser, 0, 0, 100, &result));
    EXPECT_EQ(result, 0);
    EXPECT_FALSE(destroyWindow(window));

    Message message;
    ASSERT_TRUE(peekMessage(message, true)) << "the message posted before still comes";
    EXPECT_EQ(dispatchMessage(message), 0) << "but reaches no procedure";
    EXPECT_EQ(calls, 0);

    // Created right after the other window was destroyed, when a recycled handle would show up.
    const WindowHandle next = createWindow([](WindowHandle, uint32_t, uintptr_t, intptr_t) { return intptr_t{0}; });
    EXPECT_NE(next, window);
    EXPECT_TRUE(destroyWindow(next));
}

TEST(Windows, SentMessagesRunOnTheOwnerThread) {
    // Atomic because the owner thread writes it while this thread reads it.
    std::atomic<ThreadId> ranOn{0};
    WindowThread owner([&](WindowHandle, uint32_t message, uintptr_t wparam, intptr_t lparam) {
        ranOn = currentThreadId();
        return static_cast<intptr_t>(message + wparam) + lparam;
    });
    EXPECT_EQ(windowThreadId(owner.window()), owner.id());
    EXPECT_EQ(sendMessage(owner.window(), kMsgUser, 10, 1), static_cast<intptr_t>(kMsgUser + 11));
    EXPECT_EQ(ranOn.load(), owner.id());

    intptr_t result = 0;
    EXPECT_TRUE(sendMessageTimeout(owner.window(), 1, 2, 3, kBound, &result));
    EXPECT_EQ(result, 6);
}

TEST(Windows, NestedSendsThroughTwoThreads) {
    // B's window asks A's window on the way; A answers while the main thread waits on B.
    WindowThread a([](WindowHandle, uint32_t, uintptr_t wparam, intptr_t) { return static_cast<intptr_t>(wparam * 2); });
    const WindowHandle windowA = a.window();
    // Declared after the other one and so destroyed first: A's window still exists for as long as
    // B's thread can send to it.
    WindowThread b([windowA](WindowHandle, uint32_t, uintptr_t wparam, intptr_t) {
        return sendMessage(windowA, kMsgUser, wparam, 0) + 1;
    });
    // B passes 20 on to A, A returns 40, and B adds 1.
    EXPECT_EQ(sendMessage(b.window(), kMsgUser, 20, 0), 41);
}

TEST(Windows, TwoThreadsSendingToEachOtherDoNotDeadlock) {
    // Each side owns a window and sends to the other's at the same time; a sender waiting for
    // its answer keeps answering what is sent to it, so both get through.
    constexpr int kRounds = 200;
    // What the two threads and the test share. The window handle is atomic because the opposite
    // thread reads it.
    struct Side {
        std::atomic<WindowHandle> window{0};
        std::unique_ptr<Event> started = Event::create(false, false);
        std::unique_ptr<Event> doneSending = Event::create(false, false);
        std::unique_ptr<Thread> thread;
    };
    Side sides[2];
    // Manual-reset, so setting it once lets both threads through.
    auto go = Event::create(true, false);
    for (int i = 0; i < 2; ++i) {
        Side& own = sides[i];
        Side& other = sides[1 - i];
        own.thread = Thread::start([&own, &other, &go] {
            own.window = createWindow([](WindowHandle, uint32_t, uintptr_t wparam, intptr_t) {
                return static_cast<intptr_t>(wparam + 1);
            });
            own.started->set();
            // Neither side may send before both windows exist; until then the other's handle could
            // still be 0.
            if (waitForSingleObject(*go, kBound) != kWaitObject0) return 1u;
            uint32_t failures = 0;
            for (int round = 0; round < kRounds; ++round) {
                intptr_t result = 0;
                // The other window answers with wparam + 1, so round 7 must bring back 8. A wrong
                // or late answer is counted, and the count becomes the thread's exit code.
                if (!sendMessageTimeout(other.window.load(), kMsgUser, round, 0, kBound, &result) || result != round + 1) {
                    ++failures;
                }
            }
            own.doneSending->set();
            Message message;
            // The other side may still be sending, so this one keeps answering until the quit
            // comes. Nothing needs dispatching: sent messages run inside the call that waits for
            // the next message.
            while (getMessageTimeout(message, kBound) == 1) {
            }
            return failures;
        });
        ASSERT_TRUE(own.thread);
    }
    for (Side& side : sides) ASSERT_EQ(waitForSingleObject(*side.started, kBound), kWaitObject0);
    go->set();
    // Both must be done before either is told to quit, because a thread that ends takes its window
    // with it and the other's remaining sends would fail.
    for (Side& side : sides) EXPECT_EQ(waitForSingleObject(*side.doneSending, kBound), kWaitObject0);
    for (Side& side : sides) {
        postThreadMessage(side.thread->id(), kMsgQuit, 0, 0);
        ASSERT_TRUE(side.thread->join(kBound));
        EXPECT_EQ(side.thread->exitCode(), 0u);
    }
}

TEST(Windows, SendToAWindowOfAnEndedThreadReturnsZero) {
    auto created = Event::create(false, false);
    auto finish = Event::create(false, false);
    std::atomic<WindowHandle> window{0};
    auto owner = Thread::start([&] {
        window = createWindow([](WindowHandle, uint32_t, uintptr_t, intptr_t) { return intptr_t{7}; });
        // Fetched on the owner thread, since it belongs to the calling thread's queue, and before
        // the test is told that the window is there.
        const int fd = messageQueueNotifyFd();
        created->set();
        // Wait until a send has arrived, then end without pumping.
        pollfd entry{fd, POLLIN, 0};
        poll(&entry, 1, static_cast<int>(kBound));
        // This wait runs no sent messages, so the procedure's 7 is never returned. The send is
        // still open when the thread ends, and the end of the thread has to release the sender
        // with 0.
        return waitForSingleObject(*finish, kBound) == kWaitObject0 ? 0u : 1u;
    });
    ASSERT_EQ(waitForSingleObject(*created, kBound), kWaitObject0);

    // Starts at -1, to tell the expected 0 from a result that was never written.
    std::atomic<intptr_t> result{-1};
    auto sender = Thread::start([&] {
        result = sendMessage(window.load(), kMsgUser, 0, 0);
        return 0u;
    });
    // Can be set before the send arrives, because the owner polls its queue first and looks at
    // this event afterwards.
    finish->set();
    ASSERT_TRUE(owner->join(kBound));
    ASSERT_TRUE(sender->join(kBound)) << "the sender was left hanging";
    EXPECT_EQ(result.load(), 0);

    EXPECT_FALSE(isWindow(window.load())) << "a thread's windows end with it";
    EXPECT_EQ(sendMessage(window.load(), kMsgUser, 0, 0), 0);
}

TEST(Windows, TimedOutSendIsWithdrawn) {
    std::atomic<int> calls{0};
    auto created = Event::create(false, false);
    auto pump = Event::create(false, false);
    std::atomic<WindowHandle> window{0};
    auto owner = Thread::start([&] {
        window = createWindow([&](WindowHandle, uint32_t, uintptr_t, intptr_t) {
            ++calls;
            return intptr_t{1};
        });
        created->set();
        // The owner is held here during the send, so nothing can answer it within its 30
        // milliseconds.
        if (waitForSingleObject(*pump, kBound) != kWaitObject0) return 1u;
        Message message;
        peekMessage(message, true);  // runs whatever was sent and not withdrawn
        return 0u;
    });
    ASSERT_EQ(waitForSingleObject(*created, kBound), kWaitObject0);

    intptr_t result = 5;
    setLastError(0);
    EXPECT_FALSE(sendMessageTimeout(window.load(), kMsgUser, 0, 0, 30, &result));
    EXPECT_EQ(lastError(), kErrorTimeout);
    EXPECT_EQ(result, 0);
    // Only now does the owner look at its queue. A message left there by the timed-out send would
    // run in that peek and raise the count to 1; joining first makes sure the peek is over before
    // the count is read.
    pump->set();
    ASSERT_TRUE(owner->join(kBound));
    EXPECT_EQ(calls.load(), 0);
}

}  // namespace
