// A reader of the block beside another process of the user that cuts the block's object short
// and restores it, over and over: every access may fail, none may end the reader.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "transfer/tests/support/transfer_fixture.h"

using namespace transfer;

namespace {

constexpr uint32_t kDataSize = 1 << 20;
constexpr int kRounds = 20'000;
constexpr auto kRoundsBound = std::chrono::seconds(30);

TEST(HostileWriter, AReaderSurvivesTheBlockCutShortAndRestoredAtAnyMoment) {
    CZephSharedMemory memory;
    ASSERT_EQ(memory.Create(kDataSize), 1);
    const auto header = transfertest::bitmapHeader(512, 512, 8);
    const auto pixels = transfertest::makePattern(512 * 512, 5);
    const char path[] = "/captures/tmp20260101000000.avi";
    // A cut down to nothing wipes the header too: the reader's test puts it back.
    const auto writeCapture = [&] {
        WriteImage(memory, header, pixels.data());
        memory.SetField(kFieldMoviePath, path);
    };
    writeCapture();

    auto writer = transfertest::startReadyChild({"cut-block", std::to_string(kDataSize)});
    ASSERT_TRUE(writer);
    // What the image manager and the TWAIN source read, as often as the test can.
    std::vector<uint8_t> copy(pixels.size());
    long refused = 0, whole = 0;
    const auto deadline = std::chrono::steady_clock::now() + kRoundsBound;
    for (int round = 0; round < kRounds && std::chrono::steady_clock::now() < deadline; ++round) {
        uint8_t byte = 0;
        std::string moviePath;
        const auto layout = ReadImageLayout(memory);
        const bool results[] = {memory.GetField(kFieldAutoLevel, &byte) == 1, ReadMoviePath(memory, moviePath),
                                memory.TakeCommand(byte) == 1, memory.SetField(kFieldReaderStatus, &byte) == 1,
                                layout && ReadImagePixels(memory, *layout, copy.data())};
        for (const bool ok : results) (ok ? whole : refused) += 1;
        if (!layout) writeCapture();
    }
    ASSERT_TRUE(writer->writeLine("stop"));
    const auto cuts = writer->readLine(transfertest::kLineTimeoutMs);
    ASSERT_TRUE(cuts && cuts->rfind("cuts ", 0) == 0) << cuts.value_or("nothing");
    transfertest::expectCleanExit(*writer);
    EXPECT_GT(refused, 0) << "the writer never cut the block under the reader";
    EXPECT_GT(whole, 0) << "the block never came back whole";
    // Once the writer has stopped, the restored block reads whole again.
    writeCapture();
    const auto layout = ReadImageLayout(memory);
    ASSERT_TRUE(layout);
    ASSERT_TRUE(ReadImagePixels(memory, *layout, copy.data()));
    EXPECT_EQ(copy, pixels);
}

}  // namespace
