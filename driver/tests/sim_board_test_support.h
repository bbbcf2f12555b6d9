#pragma once
// Shared pieces of the tests that drive the simulated board's registers directly: a FIFO board
// set up for small frames, a one-descriptor DMA, and a wait that only looks (never sleeps), for
// the engine's and the interrupt thread's short watches.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>

#include "driver/board/sim_pci_board.h"
#include "driver/framework/dma.h"

namespace simboardtest {

using zeph::driver::SimPciBoard;

constexpr uint32_t kGlid = 0x476C6964u;  // a FIFO board: blocks are taken by DMA on channel 1
constexpr uint32_t kFifo = 0xC0000;
constexpr uint32_t kDescriptor = 0x40000;

inline bool Until(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);  // a sick machine only
    while (!done() && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
    return done();
}

// Frames of `lines` lines of `lineBytes` in blocks of `blockLines`; interrupts whose bit is set in
// `mask` neither assert the line nor wait for their acknowledgement.
inline std::unique_ptr<SimPciBoard> FifoBoard(zeph::kmdf::Bus& bus, uint32_t lineBytes, uint32_t lines,
                                              uint32_t blockLines, uint32_t mask, uint32_t identification = kGlid) {
    SimPciBoard::Options options;
    options.identification = identification;
    auto board = std::make_unique<SimPciBoard>(bus, options);
    board->Write(SimPciBoard::kBoardSpace, 0x102C, mask);
    board->Write(SimPciBoard::kBoardSpace, 0x1000, ((lines - 1) << 16) | (lineBytes / 4 - 1));
    board->Write(SimPciBoard::kBoardSpace, 0x1004, blockLines << 16);
    return board;
}

// One descriptor from the FIFO to bus address 0x10000000, the last of its chain.
inline void StartDma(SimPciBoard& board, uint32_t bytes) {
    const uint32_t descriptor[4] = {0x10000000u, kFifo, bytes, 0x2u};
    board.WriteBuffer(SimPciBoard::kBoardSpace, kDescriptor, descriptor, 4);
    board.Write(SimPciBoard::kBridgeSpace, 0xA4, kDescriptor);
    board.Write(SimPciBoard::kBridgeSpace, 0xA8, 0x3u << 8);
}

}  // namespace simboardtest
