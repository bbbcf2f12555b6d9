/*
 * Exercises the frame queue, a ring of fixed-size slots that each carry a time stamp, first on one
 * thread and then between two. A producer fills WriteSlot and calls CommitWrite, or lets Push do
 * both; a consumer reads ReadSlot and calls CommitRead. CanWrite and CanRead must be true before a
 * slot is touched.
 */
#include "camera/recorder/frame_queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "camera/recorder/tests/recorder_test_support.h"

namespace {

TEST(FrameQueueTest, AllocationNeedsDataAndTwoSlots) {
    struct Case {
        const char* name;
        uint32_t dataSize;
        uint32_t count;
        size_t callerBytes;  // 0: owned memory
        bool ok;
    };
    // A slot is the data plus a 4-byte stamp, so three slots of 8 bytes need 3 x 12 = 36 bytes and
    // 35 are refused.
    const Case cases[] = {
        {"owned", 8, 2, 0, true},
        {"no data", 0, 32, 0, false},
        {"one slot", 8, 1, 0, false},
        {"caller memory that fits", 8, 3, 36, true},
        {"caller memory too small", 8, 3, 35, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CVQueue queue;
        std::vector<uint8_t> memory(c.callerBytes);
        if (c.callerBytes) queue.SetCallerMemory(memory.data(), memory.size());
        EXPECT_EQ(queue.Allocate(c.dataSize, c.count), c.ok);
        EXPECT_EQ(queue.CanWrite(), c.ok);
        if (c.ok && c.callerBytes) {
            // The stamp comes first in a slot, so the data of the first one starts just behind it.
            EXPECT_EQ(queue.WriteSlot(), memory.data() + CVQueue::kStampSize);
        }
    }
}

TEST(FrameQueueTest, FillsDrainsAndStampsInOrder) {
    rectest::TestClock clock;
    CVQueue queue(clock.clock());
    ASSERT_TRUE(queue.Allocate(4, 3));
    for (uint8_t i = 0; i < 3; ++i) {
        const uint8_t frame[4] = {i, i, i, i};
        if (i == 1) queue.SetNextStamp(77);  // preset stamps stay until changed
        if (i == 2) queue.SetNextStamp(0);   // 0: the clock at the commit
        clock.advance(10);
        ASSERT_TRUE(queue.Push(frame));
    }
    // Every allocated slot can hold a frame; none is kept free to tell a full queue from an empty
    // one.
    EXPECT_FALSE(queue.CanWrite());
    const uint8_t extra[4] = {};
    EXPECT_FALSE(queue.Push(extra));
    EXPECT_EQ(queue.Queued(), 3u);
    // The clock starts at 1000 and moves 10 before each push: 1010, then the preset 77, then 1030.
    const uint32_t stamps[] = {1010, 77, 1030};
    for (uint8_t i = 0; i < 3; ++i) {
        ASSERT_TRUE(queue.CanRead());
        EXPECT_EQ(queue.ReadStamp(), stamps[i]);
        EXPECT_EQ(queue.ReadSlot()[0], i);
        queue.CommitRead();
    }
    EXPECT_FALSE(queue.CanRead());
    EXPECT_TRUE(queue.CanWrite());
}

TEST(FrameQueueTest, DiscardDropsEverythingQueued) {
    CVQueue queue;
    ASSERT_TRUE(queue.Allocate(4, 4));
    const uint8_t frame[4] = {1, 2, 3, 4};
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(queue.Push(frame));
    queue.Discard();
    EXPECT_FALSE(queue.CanRead());
    EXPECT_EQ(queue.Queued(), 0u);
    // Four pushes fit again, so Discard gave back every slot.
    for (int i = 0; i < 4; ++i) EXPECT_TRUE(queue.Push(frame));
}

// One producer and one consumer with no lock: every frame arrives once, whole and in order.
TEST(FrameQueueTest, ProducerAndConsumerThreadsKeepEveryFrame) {
    constexpr uint32_t kFrames = 20000;
    CVQueue queue;
    ASSERT_TRUE(queue.Allocate(64, 4));
    std::atomic<bool> mismatch{false};
    std::thread consumer([&] {
        for (uint32_t expected = 0; expected < kFrames;) {
            if (!queue.CanRead()) {
                std::this_thread::yield();
                continue;
            }
            const uint8_t* slot = queue.ReadSlot();
            uint32_t first = 0;
            uint32_t last = 0;
            std::memcpy(&first, slot, 4);
            std::memcpy(&last, slot + 60, 4);
            // The number stands at both ends of the 64 bytes, so a half-written frame shows as
            // well as a lost or repeated one. The loop goes on after a mismatch, or the producer
            // would wait forever on a full queue.
            if (first != expected || last != expected) mismatch = true;
            // From here the producer may overwrite the slot, so both numbers are copied out first.
            queue.CommitRead();
            ++expected;
        }
    });
    for (uint32_t n = 0; n < kFrames;) {
        if (!queue.CanWrite()) {
            std::this_thread::yield();
            continue;
        }
        uint8_t* slot = queue.WriteSlot();
        std::memcpy(slot, &n, 4);
        std::memset(slot + 4, 0xAB, 56);
        std::memcpy(slot + 60, &n, 4);
        // Makes the slot visible to the consumer, so all its bytes must be in place before.
        queue.CommitWrite();
        ++n;
    }
    consumer.join();
    EXPECT_FALSE(mismatch.load());
}

}  // namespace
