// The attachment flags are changed by three programs; each change is made under the mutex.
#include <gtest/gtest.h>

#include "transfer/tests/support/transfer_fixture.h"
#include "transfer/zeph_shared_memory.h"

using namespace transfer;
using namespace transfertest;

namespace {

// Three processes toggle different bits of the same byte. A change made from a stale copy would
// undo a neighbour's bit, which its owner notices on the next read.
TEST(AttachmentFlags, ConcurrentWritersLoseNoBit) {
    constexpr int kToggles = 20000;
    CZephSharedMemory memory;
    ASSERT_EQ(memory.Create(4096), 1);
    auto twain = startReadyChild({"toggle", std::to_string(kFlagTwainSource), std::to_string(kToggles)});
    auto manager = startReadyChild({"toggle", std::to_string(kFlagImageManager), std::to_string(kToggles)});
    ASSERT_TRUE(twain && manager);
    twain->writeLine("go");
    manager->writeLine("go");
    int lost = 0;
    for (int i = 0; i < kToggles; ++i) {
        uint8_t flags = 0;
        ASSERT_EQ(memory.SetFlags(kFlagController), 1);
        ASSERT_EQ(memory.GetField(kFieldFlags, &flags), 1);
        // Only this process changes this bit, so finding it clear right after setting it means
        // another writer put an old value back.
        if (!(flags & kFlagController)) ++lost;
        ASSERT_EQ(memory.ClearFlags(kFlagController), 1);
        ASSERT_EQ(memory.GetField(kFieldFlags, &flags), 1);
        if (flags & kFlagController) ++lost;
    }
    // The loop ends with the bit cleared; it is set once more for the final check, as the children
    // do with theirs.
    ASSERT_EQ(memory.SetFlags(kFlagController), 1);
    EXPECT_EQ(lost, 0);
    // The children set their bits for the last time before they print this line, so reading both
    // lines first makes the value below final: 1 + 2 + 4 = 7.
    EXPECT_EQ(twain->readLine(kLineTimeoutMs), "done 0");
    EXPECT_EQ(manager->readLine(kLineTimeoutMs), "done 0");

    uint8_t flags = 0;
    ASSERT_EQ(memory.GetField(kFieldFlags, &flags), 1);
    EXPECT_EQ(flags, kFlagTwainSource | kFlagController | kFlagImageManager);
    twain->writeLine("exit");
    manager->writeLine("exit");
    expectCleanExit(*twain);
    expectCleanExit(*manager);
}

// SetFlags works under the mutex itself, so here it runs inside a hold the same thread already has
// and must neither block nor give that hold away.
TEST(AttachmentFlags, SetFlagsWorksWhileTheCallerHoldsTheMutex) {
    CZephSharedMemory memory;
    ASSERT_EQ(memory.Create(4096), 1);
    // The image manager's announcement: lock, set its flag, signal ".StartAck", unlock.
    ASSERT_EQ(memory.Lock(1000), 1);
    ASSERT_EQ(memory.SetFlags(kFlagImageManager), 1);
    ASSERT_EQ(memory.Signal(kEventStartAck), 1);
    memory.Unlock();
    // The event is already signalled, so a time-out of 0 is enough.
    EXPECT_EQ(memory.Wait(0, kEventStartAck), 1);

    // Another process has to try the mutex: this thread could pass its own leftover hold without
    // noticing.
    auto child = startReadyChild({"toggle", std::to_string(kFlagTwainSource), "1"});
    ASSERT_TRUE(child);
    child->writeLine("go");
    EXPECT_EQ(child->readLine(kLineTimeoutMs), "done 0") << "the mutex must be free after the announcement";
    child->writeLine("exit");
    expectCleanExit(*child);
    uint8_t flags = 0;
    ASSERT_EQ(memory.GetField(kFieldFlags, &flags), 1);
    EXPECT_EQ(flags, kFlagImageManager | kFlagTwainSource);
}

}  // namespace
