// The simulated board's engine watches a short while for the DMA start of a block waiting in the
// FIFO before it sleeps: within a frame as after its last block, ending on a start, on the block
// read from board memory, on a stop, or on its bound.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>

#include "driver/tests/sim_board_test_support.h"

namespace {

using simboardtest::kFifo;
using simboardtest::Until;
using zeph::driver::SimPciBoard;
using Counts = SimPciBoard::WatchCounts;

constexpr uint32_t kLineBytes = 512;
constexpr uint32_t kLines = 8;
constexpr uint32_t kBlockLines = 4;  // a frame of two blocks
constexpr uint32_t kBlockBytes = kLineBytes * kBlockLines;
constexpr auto kLongWatch = std::chrono::seconds(60);  // only an event ends the watch in time

// No interrupt waits for its acknowledgement.
std::unique_ptr<SimPciBoard> FrameBoard(zeph::kmdf::Bus& bus) {
    return simboardtest::FifoBoard(bus, kLineBytes, kLines, kBlockLines, 0xFFFFu);
}

void StartDma(SimPciBoard& board) { simboardtest::StartDma(board, kBlockBytes); }

TEST(SimBoardDmaWatch, TheFirstBlockOfAFrameIsWatchedForAndTheWatchEndsOnAnEvent) {
    enum class Ends { DmaStart, RegisterCopyRead, Stop };
    struct Case {
        const char* name;
        Ends ends;
    };
    for (const Case& c : {Case{"a DMA start", Ends::DmaStart}, Case{"the block read by registers", Ends::RegisterCopyRead},
                          Case{"a stop", Ends::Stop}}) {
        SCOPED_TRACE(c.name);
        zeph::kmdf::Bus bus;
        auto board = FrameBoard(bus);
        board->SetDmaWatchBound(kLongWatch);
        board->SendFrames(1);
        // The second block waits for the first to be taken: the engine watches meanwhile.
        ASSERT_TRUE(Until([&] { return board->DmaWatches().started == 1 && board->BlocksSent() == 1; }))
            << "no watch within the frame";
        switch (c.ends) {
        case Ends::DmaStart:
            StartDma(*board);
            ASSERT_TRUE(Until([&] { return board->DmaWatches().byDmaStart == 1; }));
            break;
        case Ends::RegisterCopyRead:
            board->Read(SimPciBoard::kBoardSpace, kFifo + kBlockBytes - 4);  // its last word
            ASSERT_TRUE(Until([&] { return board->DmaWatches().byRead == 1; }));
            break;
        case Ends::Stop: {
            const std::weak_ptr<const void> engine = board->EngineLifetime();
            board.reset();
            EXPECT_TRUE(engine.expired()) << "the board's teardown left the engine watching";
            continue;
        }
        }
        // Taken, the first block makes way for the second, sent without waiting for the bound.
        ASSERT_TRUE(Until([&] { return board->BlocksSent() == 2; }));
        const Counts counts = board->DmaWatches();
        EXPECT_EQ(counts.byBound, 0u);
        EXPECT_EQ(board->BlocksOverwritten(), 0u);
    }
}

TEST(SimBoardDmaWatch, AWatchNothingEndsStopsAtItsBoundAndTheEngineSleeps) {
    zeph::kmdf::Bus bus;
    auto board = FrameBoard(bus);
    board->SendFrames(1);
    ASSERT_TRUE(Until([&] { return board->DmaWatches().byBound == 1 && board->EngineAsleep(); }))
        << "the engine still watches past its bound";
    EXPECT_EQ(board->DmaWatches().started, 1u) << "a block is watched for once";
    EXPECT_EQ(board->BlocksSent(), 1u);
    // Asleep, the engine still answers a start at once.
    StartDma(*board);
    EXPECT_TRUE(Until([&] { return board->BlocksSent() == 2; }));
}

}  // namespace
