// The simulated board's engine watches a short while for the DMA start of a block waiting in the
// FIFO before it sleeps: within a frame as after its last block, ending on a start, on the block
// read from board memory, on a stop, or on its bound.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <thread>

#include "driver/board/sim_pci_board.h"
#include "driver/framework/dma.h"

namespace {

using zeph::driver::SimPciBoard;
using Counts = SimPciBoard::WatchCounts;

constexpr uint32_t kGlid = 0x476C6964u;  // a FIFO board: blocks are taken by DMA on channel 1
constexpr uint32_t kLineBytes = 512;
constexpr uint32_t kLines = 8;
constexpr uint32_t kBlockLines = 4;  // a frame of two blocks
constexpr uint32_t kBlockBytes = kLineBytes * kBlockLines;
constexpr uint32_t kFifo = 0xC0000;
constexpr uint32_t kDescriptor = 0x40000;
constexpr auto kLongWatch = std::chrono::seconds(60);  // only an event ends the watch in time

// The engine's watch and sleep are seen through its counters only: looked at, never slept on.
bool Until(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!done() && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
    return done();
}

std::unique_ptr<SimPciBoard> FrameBoard(zeph::kmdf::Bus& bus) {
    SimPciBoard::Options options;
    options.identification = kGlid;
    auto board = std::make_unique<SimPciBoard>(bus, options);
    board->Write(SimPciBoard::kBoardSpace, 0x102C, 0xFFFFu);  // no interrupt waits for its acknowledgement
    board->Write(SimPciBoard::kBoardSpace, 0x1000, ((kLines - 1) << 16) | (kLineBytes / 4 - 1));
    board->Write(SimPciBoard::kBoardSpace, 0x1004, kBlockLines << 16);
    return board;
}

void StartDma(SimPciBoard& board) {
    const uint32_t descriptor[4] = {0x10000000u, kFifo, kBlockBytes, 0x2u};  // one block, last descriptor
    board.WriteBuffer(SimPciBoard::kBoardSpace, kDescriptor, descriptor, 4);
    board.Write(SimPciBoard::kBridgeSpace, 0xA4, kDescriptor);
    board.Write(SimPciBoard::kBridgeSpace, 0xA8, 0x3u << 8);
}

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
