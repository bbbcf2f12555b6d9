// The controller's command handshake with the image manager's reader in another process.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "transfer/async_command_sender.h"
#include "transfer/command_link.h"
#include "transfer/tests/support/transfer_fixture.h"
#include "transfer/zeph_shared_memory.h"

using namespace transfer;
using namespace transfertest;

namespace {

// Sends commands through SendReaderCommand against a real shared block, with a child process, a
// signal set by the test, or nobody on the answering side. Tests with a child create the block
// first, wait until the child is ready, then send and compare the line the child prints with what
// was written. The status byte left in the block shows whether the child accepted the image. The
// AsyncCommandSender tests put the same handshake on another thread and bring results back through
// promises. A failed read here is recorded and 0xFF comes back, so the caller goes on with a
// defined value.
uint8_t readerStatus(CZephSharedMemory& memory) {
    uint8_t status = 0xFF;
    EXPECT_EQ(memory.GetField(kFieldReaderStatus, &status), 1);
    return status;
}

TEST(CommandHandshake, ReaderCopiesUnderTheMutexSetsItsStatusAndAcknowledges) {
    CZephSharedMemory memory;
    ASSERT_EQ(memory.Create(0), 1);
    // The 4 matches the four commands sent below; after answering them the child prints "finished"
    // and exits.
    auto reader = startReadyChild({"reader", "4"});
    ASSERT_TRUE(reader);

    // Pre-capture image, then the full still at the largest size the block takes.
    std::string expected = writeTestImage(memory, 1360, 1024, 24, 1, kCommandPreCapture, 0);
    ASSERT_EQ(SendReaderCommand(memory, kCommandPreCapture, false), SendResult::Acknowledged);
    EXPECT_EQ(reader->readLine(kLineTimeoutMs), expected);
    EXPECT_EQ(readerStatus(memory), kStatusDone);

    // 4080 pixels of 6 bytes make 24,480 bytes a row, and 3072 rows make 75,202,560 bytes, so the
    // block made by Create(0) must have room for exactly this much. The negative height marks rows
    // stored top down.
    expected = writeTestImage(memory, 4080, -3072, 48, 2, kCommandImageFirst, 1);
    ASSERT_EQ(SendReaderCommand(memory, kCommandImageFirst, false), SendResult::Acknowledged);
    EXPECT_EQ(reader->readLine(kLineTimeoutMs), expected);
    EXPECT_EQ(readerStatus(memory), kStatusDone);

    const std::string path = "/srv/zeph/tmp/tmp20240131235959.avi";
    ASSERT_EQ(memory.SetField(kFieldMoviePath, path.c_str()), 1);
    ASSERT_EQ(SendReaderCommand(memory, kCommandRecordFile, false), SendResult::Acknowledged);
    EXPECT_EQ(reader->readLine(kLineTimeoutMs), "movie " + path);

    // No image or path goes with this command, so the child reports just its number.
    ASSERT_EQ(SendReaderCommand(memory, kCommandPostCheck, false), SendResult::Acknowledged);
    EXPECT_EQ(reader->readLine(kLineTimeoutMs), "command 8");
    EXPECT_EQ(reader->readLine(kLineTimeoutMs), "finished");
    expectCleanExit(*reader);
}

TEST(CommandHandshake, HeaderClaimingMoreThanTheDataAreaIsRefusedByTheReader) {
    CZephSharedMemory memory;
    ASSERT_EQ(memory.Create(4096), 1);
    auto reader = startReadyChild({"reader", "1"});
    ASSERT_TRUE(reader);
    // 1000 x 1000 pixels of 3 bytes claim 3,000,000 bytes in a data area of 4096. Only the header
    // is written, because the refusal has to come from its numbers.
    const SharedBitmapInfoHeader lie = bitmapHeader(1000, 1000, 24);
    ASSERT_EQ(memory.SetField(kFieldBitmapInfo, &lie), 1);
    // Acknowledged means that the reader dealt with the command, not that it took the image; the
    // refusal is in the status byte checked below.
    ASSERT_EQ(SendReaderCommand(memory, kCommandImageNext, false), SendResult::Acknowledged);
    EXPECT_EQ(reader->readLine(kLineTimeoutMs), "bad-image 4");
    EXPECT_EQ(readerStatus(memory), kStatusManagerFailed);
    expectCleanExit(*reader);
}

TEST(CommandHandshake, UnansweredCommandTimesOutAndLeavesTheBlockAsItIs) {
    CZephSharedMemory memory;
    ASSERT_EQ(memory.Create(4096), 1);
    auto reader = startReadyChild({"deaf"});
    ASSERT_TRUE(reader);
    EXPECT_EQ(SendReaderCommand(memory, kCommandImageFirst, false, 300), SendResult::TimedOut);
    // The child did see the request, so the timeout comes from the missing acknowledgement and not
    // from a lost signal.
    EXPECT_EQ(reader->readLine(kLineTimeoutMs), "request");
    uint8_t command = 0;
    ASSERT_EQ(memory.GetField(kFieldCommand, &command), 1);
    // The sender does not clear the command byte when it gives up.
    EXPECT_EQ(command, kCommandImageFirst);
    reader->writeLine("exit");
    expectCleanExit(*reader);
}

TEST(CommandHandshake, LateAcknowledgementIsNotTakenForTheNextCommand) {
    CZephSharedMemory memory;
    ASSERT_EQ(memory.Create(4096), 1);
    ASSERT_EQ(memory.Signal(kEventAck), 1);  // the reader answered the previous command too late
    // No reader runs here, so the stale signal is the only thing that could end the wait early.
    // TimedOut shows that it was cleared before the wait began.
    EXPECT_EQ(SendReaderCommand(memory, kCommandImageNext, false, 100), SendResult::TimedOut);
}

TEST(CommandHandshake, CloseCommandIsWrittenWithoutResetOrWait) {
    CZephSharedMemory memory;
    ASSERT_EQ(memory.Create(4096), 1);
    // Set beforehand as a probe: the event is auto-reset, so the zero wait below succeeds only if
    // the send neither reset nor consumed it.
    ASSERT_EQ(memory.Signal(kEventAck), 1);
    EXPECT_EQ(SendReaderCommand(memory, kCommandClose, true), SendResult::Sent);
    uint8_t command = 0;
    ASSERT_EQ(memory.GetField(kFieldCommand, &command), 1);
    EXPECT_EQ(command, kCommandClose);
    EXPECT_EQ(memory.Wait(0, kEventAck), 1) << "command 1 leaves \".Ack\" alone";
    EXPECT_EQ(memory.Wait(0, kEventRequest), 0) << "the TWAIN source polls; no request event";
}

TEST(CommandHandshake, SendOnAMissingBlockFails) {
    CZephSharedMemory memory;
    // Without a Create the command byte cannot be stored, so the result is WriteFailed and not a
    // timeout after 100 ms.
    EXPECT_EQ(SendReaderCommand(memory, kCommandImageFirst, false, 100), SendResult::WriteFailed);
}

TEST(AsyncCommandSender, CompletesOnItsOwnThreadWithTheReadersAnswer) {
    CZephSharedMemory memory;
    ASSERT_EQ(memory.Create(1 << 20), 1);
    auto reader = startReadyChild({"reader", "1"});
    ASSERT_TRUE(reader);
    const std::string expected = writeTestImage(memory, 512, 512, 8, 3, kCommandImageFirst, 0);

    AsyncCommandSender sender(memory);
    ASSERT_TRUE(sender.start());
    // Carries the callback's thread id along with the result, to prove that it did not run on the
    // test's thread.
    std::promise<std::pair<SendResult, std::thread::id>> done;
    auto answer = done.get_future();
    ASSERT_TRUE(sender.send(kCommandImageFirst, false, [&](uint8_t command, SendResult result) {
        EXPECT_EQ(command, kCommandImageFirst);
        done.set_value({result, std::this_thread::get_id()});
    }));
    // The bounded wait turns a callback that never comes into a failure instead of a hang.
    ASSERT_EQ(answer.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    const auto [result, thread] = answer.get();
    EXPECT_EQ(result, SendResult::Acknowledged);
    EXPECT_NE(thread, std::this_thread::get_id());
    EXPECT_EQ(reader->readLine(kLineTimeoutMs), expected);
    EXPECT_TRUE(sender.stop(5000));
    expectCleanExit(*reader);
}

TEST(AsyncCommandSender, StopEndsAWaitingSendAndQueuedOnesAsCancelled) {
    CZephSharedMemory memory;
    ASSERT_EQ(memory.Create(4096), 1);
    auto reader = startReadyChild({"deaf"});
    ASSERT_TRUE(reader);

    AsyncCommandSender sender(memory, kAckTimeoutMs);
    ASSERT_TRUE(sender.start());
    std::promise<SendResult> first;
    std::promise<SendResult> second;
    ASSERT_TRUE(sender.send(kCommandImageFirst, false, [&](uint8_t, SendResult r) { first.set_value(r); }));
    ASSERT_TRUE(sender.send(kCommandImageNext, false, [&](uint8_t, SendResult r) { second.set_value(r); }));
    // Waiting for this line fixes the order: stop() then meets one send that has raised its
    // request and one still queued behind it.
    ASSERT_EQ(reader->readLine(kLineTimeoutMs), "request");  // the first send is now waiting

    EXPECT_TRUE(sender.stop(5000));
    auto firstResult = first.get_future();
    auto secondResult = second.get_future();
    // A zero wait is enough because stop() must have run both callbacks by the time it returns
    // true.
    ASSERT_EQ(firstResult.wait_for(std::chrono::seconds(0)), std::future_status::ready);
    ASSERT_EQ(secondResult.wait_for(std::chrono::seconds(0)), std::future_status::ready);
    EXPECT_EQ(firstResult.get(), SendResult::Cancelled);
    EXPECT_EQ(secondResult.get(), SendResult::Cancelled);
    EXPECT_FALSE(sender.send(kCommandImageNext, false, nullptr)) << "a stopped sender takes nothing more";
    reader->writeLine("exit");
    expectCleanExit(*reader);
}

}  // namespace
