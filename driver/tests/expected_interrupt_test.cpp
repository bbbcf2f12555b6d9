// An interrupt the device says is coming: the line wakes a sleeping waiter so that the interrupt
// thread watches for it, an earlier notice is never cut short by a later one, and the board gives
// the notice only for an interrupt that can assert the line.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <thread>

#include "driver/board/sim_pci_board.h"
#include "driver/framework/dma.h"
#include "driver/framework/executor.h"

namespace {

using namespace std::chrono_literals;
using zeph::driver::SimPciBoard;
using zeph::kmdf::Interrupt;
using zeph::kmdf::InterruptLine;

constexpr auto kBound = 5s;  // guards a sick machine only
constexpr auto kLongNotice = std::chrono::microseconds(60s);

bool Until(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + kBound;
    while (!done() && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
    return done();
}

TEST(ExpectedInterrupts, ANoticeWakesTheWaiterAndALaterShorterOneNeverCutsItShort) {
    InterruptLine line;
    std::atomic<bool> stop{false};
    // Whether the notice comes before or during the wait, the waiter returns, not asserted.
    auto waited = std::async(std::launch::async, [&] { return line.WaitAsserted(stop, 60000); });
    const auto before = std::chrono::steady_clock::now();
    line.Expect(kLongNotice);
    ASSERT_EQ(waited.wait_for(kBound), std::future_status::ready) << "the waiter slept through the notice";
    EXPECT_FALSE(waited.get());
    const auto until = line.ExpectedUntil();
    EXPECT_GE(until, before + kLongNotice);
    line.Expect(1us);
    EXPECT_EQ(line.ExpectedUntil(), until);
}

TEST(ExpectedInterrupts, TheInterruptThreadServesAnExpectedLineAndStopsWhileWatchingIt) {
    InterruptLine line;
    std::atomic<int> served{0};
    Interrupt interrupt(line, [&] {
        line.Set(false);
        ++served;
        return true;
    });
    interrupt.Connect();
    line.Expect(kLongNotice);
    line.Set(true);
    ASSERT_TRUE(Until([&] { return served.load() == 1; }));
    // Still watching for a minute: the stop ends the watch at once.
    const std::weak_ptr<const void> thread = interrupt.ThreadLifetime();
    line.Expect(kLongNotice);
    const auto before = std::chrono::steady_clock::now();
    EXPECT_TRUE(interrupt.Disconnect());
    EXPECT_LT(std::chrono::steady_clock::now() - before, kBound);
    EXPECT_TRUE(thread.expired());
}

// A one-block frame on a FIFO board; the bridge interrupt enable and the mask as the case says.
constexpr uint32_t kGlid = 0x476C6964u;
constexpr uint32_t kLineBytes = 512;
constexpr uint32_t kLines = 8;
constexpr uint32_t kFrameBytes = kLineBytes * kLines;
constexpr uint32_t kBlockStart = 1u << 6;
constexpr uint32_t kDmaEnd = 1u << 11;

TEST(ExpectedInterrupts, TheBoardGivesNoticeOnlyOfAnInterruptThatCanAssertTheLine) {
    struct Case {
        const char* name;
        bool enabled;       // bridge 0x68 bit 11
        uint32_t unmasked;  // interrupts let through 0x102C
        bool blockNotice;
        bool dmaEndNotice;
    };
    for (const Case& c : {Case{"block start and DMA end", true, kBlockStart | kDmaEnd, true, true},
                          Case{"DMA end only", true, kDmaEnd, false, true},
                          Case{"all masked", true, 0, false, false},
                          Case{"line disabled at the bridge", false, kBlockStart | kDmaEnd, false, false}}) {
        SCOPED_TRACE(c.name);
        zeph::kmdf::Bus bus;
        SimPciBoard::Options options;
        options.identification = kGlid;
        SimPciBoard board(bus, options);
        const auto none = board.Line().ExpectedUntil();
        board.Write(SimPciBoard::kBridgeSpace, 0x68, c.enabled ? 0x800u : 0u);
        board.Write(SimPciBoard::kBoardSpace, 0x102C, 0xFFFFu & ~c.unmasked);
        board.Write(SimPciBoard::kBoardSpace, 0x1000, ((kLines - 1) << 16) | (kLineBytes / 4 - 1));
        board.Write(SimPciBoard::kBoardSpace, 0x1004, kLines << 16);
        board.SendFrames(1);
        ASSERT_TRUE(Until([&] { return board.BlocksSent() == 1; }));
        const auto afterBlock = board.Line().ExpectedUntil();
        EXPECT_EQ(afterBlock != none, c.blockNotice);
        EXPECT_EQ(board.Line().Asserted(), c.blockNotice) << "a notice without its interrupt, or the reverse";

        // The block moved by DMA: the engine gives notice of its end before the bytes move.
        const uint32_t descriptor[4] = {0x10000000u, 0xC0000u, kFrameBytes, 0x2u};
        board.WriteBuffer(SimPciBoard::kBoardSpace, 0x40000, descriptor, 4);
        board.Write(SimPciBoard::kBridgeSpace, 0xA4, 0x40000);
        board.Write(SimPciBoard::kBridgeSpace, 0xA8, 0x3u << 8);
        ASSERT_TRUE(Until([&] { return (board.Peek(SimPciBoard::kBridgeSpace, 0xA8) & 0x1000u) != 0; }));
        if (c.blockNotice) {
            EXPECT_GE(board.Line().ExpectedUntil(), afterBlock);
        } else {
            EXPECT_EQ(board.Line().ExpectedUntil() != none, c.dmaEndNotice);
        }
    }
}

}  // namespace
