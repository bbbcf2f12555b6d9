// A program killed while it holds ".Mutex": the other side takes the mutex over and the next
// capture goes through.
#include <gtest/gtest.h>
#include <signal.h>

#include "transfer/command_link.h"
#include "transfer/tests/support/transfer_fixture.h"
#include "transfer/zeph_shared_memory.h"

using namespace transfer;
using namespace transfertest;

namespace {

// Starts a child that takes the mutex and kills it while it holds it.
void abandonMutex() {
    auto holder = startChild({"lock-and-hold"});
    ASSERT_TRUE(holder);
    ASSERT_EQ(holder->readLine(kLineTimeoutMs), "locked");
    holder->kill(SIGKILL);
    const auto status = holder->waitStatus(kExitTimeoutMs);
    ASSERT_TRUE(status.has_value());
    ASSERT_TRUE(WIFSIGNALED(*status));
}

TEST(AbandonedMutex, ReaderTakesItOverAndTheNextCaptureGoesThrough) {
    CZephSharedMemory memory;
    ASSERT_EQ(memory.Create(1 << 20), 1);
    abandonMutex();

    auto reader = startReadyChild({"reader", "1"});
    ASSERT_TRUE(reader);
    const std::string expected = writeTestImage(memory, 256, 256, 24, 9, kCommandImageFirst, 0);
    ASSERT_EQ(SendReaderCommand(memory, kCommandImageFirst, false, 10'000), SendResult::Acknowledged);
    EXPECT_EQ(reader->readLine(kLineTimeoutMs), expected);
    expectCleanExit(*reader);

    // The mutex is free again for everybody.
    ASSERT_EQ(memory.Lock(1000), 1);
    memory.Unlock();
}

TEST(AbandonedMutex, WriterTakesItOverForItsFlags) {
    CZephSharedMemory memory;
    ASSERT_EQ(memory.Create(4096), 1);
    abandonMutex();
    ASSERT_EQ(memory.SetFlags(kFlagController), 1);
    uint8_t flags = 0;
    ASSERT_EQ(memory.GetField(kFieldFlags, &flags), 1);
    EXPECT_EQ(flags, kFlagController);
    ASSERT_EQ(memory.Lock(1000), 1) << "the mutex was released after the flags";
    memory.Unlock();
}

}  // namespace
