/*
 * Pins down the message queue that belongs to each thread: who can post to it, in what order
 * messages come out, how full it may get, and how waits and the pollable descriptor behave. Most
 * tests post to their own thread and read the messages back, with helper threads where a post must
 * come from elsewhere. GoogleTest runs the tests one after another on the same thread, so they
 * share one queue, and each test has to leave it empty for the next.
 */
#include <gtest/gtest.h>
#include <poll.h>

#include <atomic>
#include <set>
#include <thread>
#include <vector>

#include "platform/errors.h"
#include "platform/kernel_objects.h"
#include "platform/message_queue.h"
#include "platform/thread.h"

namespace {

using namespace platform;

// Milliseconds. It bounds waits that should succeed, so a lost wake-up fails the test after ten
// seconds instead of hanging it.
constexpr uint32_t kBound = 10000;

// The zero timeout makes poll look once and return: 1 when the descriptor is ready, 0 when it is
// not.
bool notifyReadable(int fd) {
    pollfd entry{fd, POLLIN, 0};
    return poll(&entry, 1, 0) == 1;
}

TEST(ThreadIds, SmallNonzeroStableAndDistinct) {
    const ThreadId mine = currentThreadId();
    EXPECT_NE(mine, 0u);
    EXPECT_EQ(currentThreadId(), mine);

    // Sized before any thread starts, because each thread writes its own element through a
    // reference and the vector must not move meanwhile. The elements are read only after the
    // joins.
    std::vector<ThreadId> seen(8);
    std::vector<std::unique_ptr<Thread>> threads;
    for (size_t i = 0; i < seen.size(); ++i) {
        threads.push_back(Thread::start([&seen, i] {
            seen[i] = currentThreadId();
            return 0u;
        }));
        ASSERT_TRUE(threads.back());
    }
    // The set starts with the test's own id, so eight different thread ids bring it to nine.
    std::set<ThreadId> distinct{mine};
    for (size_t i = 0; i < threads.size(); ++i) {
        ASSERT_TRUE(threads[i]->join(kBound));
        EXPECT_EQ(seen[i], threads[i]->id()) << "the id known to the creator is the thread's own";
        distinct.insert(seen[i]);
    }
    EXPECT_EQ(distinct.size(), seen.size() + 1);
    EXPECT_LT(*distinct.rbegin(), 1u << 20) << "ids are small";
}

TEST(MessageQueue, PostingNeedsAQueueThatStillExists) {
    auto ready = Event::create(false, false);
    auto finish = Event::create(false, false);
    // The thread stays in its wait until finish is set, because its queue lasts only as long as it
    // does.
    auto thread = Thread::start([&] {
        ensureMessageQueue();
        ready->set();
        return waitForSingleObject(*finish, kBound);
    });
    ASSERT_TRUE(thread);

    // Before the thread made its queue, posting may fail; afterwards it must work.
    ASSERT_EQ(waitForSingleObject(*ready, kBound), kWaitObject0);
    EXPECT_TRUE(postThreadMessage(thread->id(), kMsgUser, 1, 2));

    finish->set();
    ASSERT_TRUE(thread->join(kBound));
    setLastError(0);
    EXPECT_FALSE(postThreadMessage(thread->id(), kMsgUser, 1, 2)) << "the queue goes with its thread";
    EXPECT_EQ(lastError(), kErrorInvalidThreadId);

    auto neverQueued = Thread::start([] { return 0u; });
    ASSERT_TRUE(neverQueued->join(kBound));
    // A thread that never made a queue gives the same error once it has ended as one whose queue
    // went with it.
    EXPECT_FALSE(postThreadMessage(neverQueued->id(), kMsgUser, 0, 0));
    EXPECT_EQ(lastError(), kErrorInvalidThreadId);
    EXPECT_FALSE(postThreadMessage(0, kMsgUser, 0, 0));

    // Threads not made by the platform get an id and lose their queue the same way.
    std::atomic<ThreadId> plainId{0};
    std::thread plain([&] {
        ensureMessageQueue();
        plainId = currentThreadId();
        postThreadMessage(plainId, kMsgUser, 0, 0);  // left behind, dropped with the queue
    });
    plain.join();
    EXPECT_NE(plainId.load(), 0u);
    EXPECT_FALSE(postThreadMessage(plainId, kMsgUser, 0, 0));
    EXPECT_EQ(lastError(), kErrorInvalidThreadId);
}

TEST(MessageQueue, FifoWithQuitAfterEarlierPosts) {
    const ThreadId me = currentThreadId();
    ASSERT_TRUE(ensureMessageQueue());
    // The cast comes before the minus sign. Negating the unsigned 1 would give 4294967295, which
    // stays positive in a 64-bit intptr_t, and the test would no longer cover negative values.
    for (uint32_t i = 1; i <= 3; ++i) ASSERT_TRUE(postThreadMessage(me, kMsgUser + i, i, -static_cast<intptr_t>(i)));
    postQuitMessage(42);

    Message message;
    for (uint32_t i = 1; i <= 3; ++i) {
        ASSERT_EQ(getMessage(message), 1);
        EXPECT_EQ(message.window, 0u);
        EXPECT_EQ(message.message, kMsgUser + i);
        EXPECT_EQ(message.wparam, i);
        EXPECT_EQ(message.lparam, -static_cast<intptr_t>(i));
    }
    // getMessage gives 1 for an ordinary message and 0 for the quit, which carries its exit code
    // in wparam.
    ASSERT_EQ(getMessage(message), 0);
    EXPECT_EQ(message.message, kMsgQuit);
    EXPECT_EQ(message.wparam, 42u);
}

TEST(MessageQueue, PeekWithAndWithoutRemoving) {
    ASSERT_TRUE(ensureMessageQueue());
    Message message;
    EXPECT_FALSE(peekMessage(message, true));
    ASSERT_TRUE(postThreadMessage(currentThreadId(), kMsgUser, 7, 8));

    ASSERT_TRUE(peekMessage(message, false));
    EXPECT_EQ(message.wparam, 7u);
    ASSERT_TRUE(peekMessage(message, true)) << "peeking without removing left it there";
    EXPECT_EQ(message.wparam, 7u);
    EXPECT_FALSE(peekMessage(message, true));
}

TEST(MessageQueue, TimeOutsAndWaitingForArrival) {
    ASSERT_TRUE(ensureMessageQueue());
    Message message;
    // 2 means that the time ran out, apart from 1 for a message and 0 for a quit.
    EXPECT_EQ(getMessageTimeout(message, 20), 2);
    EXPECT_FALSE(waitForMessage(0));

    const ThreadId me = currentThreadId();
    auto poster = Thread::start([me] { return postThreadMessage(me, kMsgUser + 5, 0, 0) ? 0u : 1u; });
    // The wait only reports the arrival and leaves the message in the queue, so the next call can
    // still take it.
    EXPECT_TRUE(waitForMessage(kBound));
    ASSERT_EQ(getMessageTimeout(message, kBound), 1);
    EXPECT_EQ(message.message, kMsgUser + 5);
    ASSERT_TRUE(poster->join(kBound));
    EXPECT_EQ(poster->exitCode(), 0u);
}

TEST(MessageQueue, LimitOfTenThousandPostedMessages) {
    ASSERT_TRUE(ensureMessageQueue());
    const ThreadId me = currentThreadId();
    // Nothing is read during this loop, so the queue holds exactly 10000 messages, with wparam 0
    // to 9999, when the next post is refused.
    for (uint32_t i = 0; i < 10000; ++i) ASSERT_TRUE(postThreadMessage(me, kMsgUser, i, 0)) << i;
    setLastError(0);
    EXPECT_FALSE(postThreadMessage(me, kMsgUser, 10000, 0));
    EXPECT_EQ(lastError(), kErrorNotEnoughQuota);
    postQuitMessage(1);  // a quit still gets through a full queue

    Message message;
    ASSERT_EQ(getMessage(message), 1);
    EXPECT_EQ(message.wparam, 0u);
    EXPECT_TRUE(postThreadMessage(me, kMsgUser, 10001, 0)) << "room again after taking one";

    // Of the 10000 posts one was taken above, so 9999 come out before the quit. The loop removes
    // the quit without counting it, and only the post numbered 10001, made after the quit, is
    // left.
    uint32_t count = 0;
    while (peekMessage(message, true) && message.message != kMsgQuit) ++count;
    EXPECT_EQ(message.message, kMsgQuit) << "the quit came after every earlier post";
    EXPECT_EQ(count, 9999u);
    ASSERT_TRUE(peekMessage(message, true));
    EXPECT_EQ(message.wparam, 10001u);
}

TEST(MessageQueue, ManyPostersKeepEachOnesOrder) {
    constexpr uint32_t kPosters = 8;
    constexpr uint32_t kEach = 1000;
    ASSERT_TRUE(ensureMessageQueue());
    const ThreadId me = currentThreadId();
    std::vector<std::unique_ptr<Thread>> posters;
    // 8 posters with 1000 messages each make 8000, below the limit of 10000, so no post can be
    // refused even if the reader falls far behind.
    for (uint32_t p = 0; p < kPosters; ++p) {
        // The poster number is captured by value, since the loop may have moved on before the
        // thread reads it.
        posters.push_back(Thread::start([me, p] {
            for (uint32_t i = 0; i < kEach; ++i) {
                if (!postThreadMessage(me, kMsgUser + p, i, 0)) return 1u;
            }
            return 0u;
        }));
    }
    // The next number expected from each poster. Messages of different posters may mix freely, but
    // each poster's own must arrive as 0, 1, 2 and so on.
    std::vector<uint32_t> next(kPosters, 0);
    Message message;
    for (uint32_t received = 0; received < kPosters * kEach; ++received) {
        ASSERT_EQ(getMessageTimeout(message, kBound), 1);
        // The message number tells who posted it. A number below kMsgUser would wrap to a huge
        // value and fail the range check before it is used as an index.
        const uint32_t poster = message.message - kMsgUser;
        ASSERT_LT(poster, kPosters);
        ASSERT_EQ(message.wparam, next[poster]) << "poster " << poster;
        ++next[poster];
    }
    for (auto& poster : posters) {
        ASSERT_TRUE(poster->join(kBound));
        EXPECT_EQ(poster->exitCode(), 0u);
    }
    EXPECT_FALSE(peekMessage(message, true));
}

TEST(MessageQueue, NotifyDescriptorFollowsTheQueue) {
    const int fd = messageQueueNotifyFd();
    ASSERT_GE(fd, 0);
    EXPECT_EQ(messageQueueNotifyFd(), fd);
    EXPECT_FALSE(notifyReadable(fd));

    ASSERT_TRUE(postThreadMessage(currentThreadId(), kMsgUser, 1, 0));
    ASSERT_TRUE(postThreadMessage(currentThreadId(), kMsgUser, 2, 0));
    // Readable means that the queue is not empty, not that something new came: after two posts and
    // one removal it must still be readable.
    EXPECT_TRUE(notifyReadable(fd));
    Message message;
    ASSERT_TRUE(peekMessage(message, true));
    EXPECT_TRUE(notifyReadable(fd)) << "one message is still waiting";
    ASSERT_TRUE(peekMessage(message, true));
    EXPECT_FALSE(notifyReadable(fd));

    // A post from another thread wakes an outside loop polling the descriptor.
    const ThreadId me = currentThreadId();
    auto poster = Thread::start([me] { return postThreadMessage(me, kMsgUser, 3, 0) ? 0u : 1u; });
    // An empty queue makes this poll sleep until the post arrives; if the post came first, poll
    // returns at once. Both orders give 1.
    pollfd entry{fd, POLLIN, 0};
    EXPECT_EQ(poll(&entry, 1, static_cast<int>(kBound)), 1);
    ASSERT_TRUE(poster->join(kBound));
    ASSERT_TRUE(peekMessage(message, true));
    EXPECT_EQ(message.wparam, 3u);
}

}  // namespace
