// The TWAIN source's polling reader in another process, fed by the controller in TWAIN mode.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "transfer/command_link.h"
#include "transfer/tests/support/transfer_fixture.h"
#include "transfer/twain_reader.h"
#include "transfer/zeph_shared_memory.h"

using namespace transfer;
using namespace transfertest;

namespace {

// The block is created and flagged before the child starts, and startReadyChild returns only after
// the child has printed "ready", so the first command is not sent to a child that is still
// starting.
TEST(TwainReader, PollsTransfersRefusesDeepImagesAndClearsEachCommand) {
    CZephSharedMemory memory;
    ASSERT_EQ(memory.Create(1 << 20), 1);
    ASSERT_EQ(memory.SetFlags(kFlagTwainSource | kFlagController), 1);
    auto twain = startReadyChild({"twain", "3"});
    ASSERT_TRUE(twain);

    // The image goes into the block before its command, since the command is what announces it.
    // Its 640 * 480 = 307200 pixel bytes fit the 1 MiB data area, and the expected line carries
    // their hash.
    const std::string expected = writeTestImage(memory, 640, 480, 8, 5, kCommandImageFirst, 0);
    ASSERT_EQ(SendReaderCommand(memory, kCommandImageFirst, true, 10'000), SendResult::Acknowledged);
    EXPECT_EQ(twain->readLine(kLineTimeoutMs), expected);
    uint8_t status = 0xFF;
    ASSERT_EQ(memory.GetField(kFieldReaderStatus, &status), 1);
    EXPECT_EQ(status, kStatusDone);

    // The layout itself is valid, so the refusal comes from the depth: TwainCanTransferNatively
    // takes 8 and 24 bits only. A refusal is still acknowledged, which leaves the status to tell
    // it from a finished transfer.
    writeTestImage(memory, 100, 100, 48, 6, kCommandImageNext, 0);
    ASSERT_EQ(SendReaderCommand(memory, kCommandImageNext, true, 10'000), SendResult::Acknowledged);
    EXPECT_EQ(twain->readLine(kLineTimeoutMs), "refused");
    ASSERT_EQ(memory.GetField(kFieldReaderStatus, &status), 1);
    EXPECT_EQ(status, kStatusTwainRefused);

    // Sent rather than Acknowledged: a close has no transfer behind it that would end by setting
    // the acknowledge event.
    EXPECT_EQ(SendReaderCommand(memory, kCommandClose, true), SendResult::Sent);
    EXPECT_EQ(twain->readLine(kLineTimeoutMs), "close");
    EXPECT_EQ(twain->readLine(kLineTimeoutMs), "stopped");
    expectCleanExit(*twain);

    uint8_t command = 0xFF;
    ASSERT_EQ(memory.GetField(kFieldCommand, &command), 1);
    EXPECT_EQ(command, kCommandNone);
    EXPECT_EQ(memory.Wait(0, kEventRequest), 0) << "TWAIN mode never sets the request event";
}

TEST(TwainReader, PollerStopsPromptlyAndIgnoresOtherCommands) {
    CZephSharedMemory memory;
    ASSERT_EQ(memory.Create(4096), 1);
    // Atomic because the handler runs on the polling thread, and declared before the poller so
    // that it outlives that thread's use of it.
    std::atomic<int> notices{0};
    TwainCommandPoller poller(memory, [&](TwainCommandPoller::Notice) { ++notices; }, 5);
    ASSERT_TRUE(poller.start());
    // A movie command means nothing to the TWAIN source; it is still cleared.
    const uint8_t movie = kCommandMovieFrame;
    ASSERT_EQ(memory.SetField(kFieldCommand, &movie), 1);
    // The poller signals nothing when it clears a command, so look again until it has (bounded).
    uint8_t command = movie;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (command != kCommandNone && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        memory.GetField(kFieldCommand, &command);
    }
    EXPECT_EQ(command, kCommandNone);
    // TakeCommand clears the field before the poller decides whether to give notice, so the count
    // checked below is final only once stop has joined the thread.
    EXPECT_TRUE(poller.stop(5000));
    EXPECT_FALSE(poller.running());
    EXPECT_EQ(notices.load(), 0);
}

}  // namespace
