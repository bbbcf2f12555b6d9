// An interrupt the device says is coming: the line wakes a sleeping waiter so that the interrupt
// thread watches for it, a notice is bounded and ends when its interrupt comes, an earlier notice
// is never cut short by a later one, and the board gives the notice only for an interrupt that can
// assert the line and that is not held back by a closed acquisition gate.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>

#include "driver/framework/executor.h"
#include "driver/tests/sim_board_test_support.h"

namespace {

using namespace std::chrono_literals;
using simboardtest::Until;
using zeph::driver::SimPciBoard;
using zeph::kmdf::Interrupt;
using zeph::kmdf::InterruptLine;
using Clock = std::chrono::steady_clock;

constexpr auto kBound = 5s;  // guards a sick machine only
constexpr auto kLongNotice = std::chrono::microseconds(60s);

TEST(ExpectedInterrupts, ANoticeWakesTheWaiterIsBoundedAndALaterShorterOneNeverCutsItShort) {
    InterruptLine line;
    std::atomic<bool> stop{false};
    // Whether the notice comes before or during the wait, the waiter returns, not asserted.
    auto waited = std::async(std::launch::async, [&] { return line.WaitAsserted(stop, 60000); });
    const auto before = Clock::now();
    line.Expect(kLongNotice);
    const auto after = Clock::now();
    ASSERT_EQ(waited.wait_for(kBound), std::future_status::ready) << "the waiter slept through the notice";
    EXPECT_FALSE(waited.get());
    const auto until = line.ExpectedUntil();
    EXPECT_GE(until, before + InterruptLine::kLongestNotice);
    EXPECT_LE(until, after + InterruptLine::kLongestNotice) << "a notice longer than the longest transfer";
    line.Expect(1us);
    EXPECT_EQ(line.ExpectedUntil(), until);
}

TEST(ExpectedInterrupts, TheInterruptThreadServesAnExpectedLineOnceTheNoticeEndsAndAStopEndsTheWatch) {
    InterruptLine line;
    std::atomic<int> served{0};
    Interrupt interrupt(line, [&] {
        line.Set(false);
        ++served;
        return true;
    });
    interrupt.Connect();
    const auto before = Clock::now();
    line.Expect(kLongNotice);
    line.Set(true);
    ASSERT_TRUE(Until([&] { return served.load() == 1; }));
    // The interrupt came: the thread is not left watching to the end of the notice.
    EXPECT_LT(line.ExpectedUntil(), before);
    // Watching again: the stop ends the watch at once.
    const std::weak_ptr<const void> thread = interrupt.ThreadLifetime();
    line.Expect(kLongNotice);
    const auto stopping = Clock::now();
    EXPECT_TRUE(interrupt.Disconnect());
    EXPECT_LT(Clock::now() - stopping, kBound);
    EXPECT_TRUE(thread.expired());
    EXPECT_EQ(served.load(), 1) << "an interrupt served twice, or a watch taken for one";
}

// A one-block frame on a FIFO board; the bridge interrupt enable and the mask as the case says.
constexpr uint32_t kLineBytes = 512;
constexpr uint32_t kLines = 8;
constexpr uint32_t kFrameBytes = kLineBytes * kLines;
constexpr int kBlockStart = 6;
constexpr int kDmaEnd = 11;

TEST(ExpectedInterrupts, TheBoardGivesNoticeOnlyOfAnInterruptThatCanAssertTheLineAndEndsItWhenRaised) {
    struct Case {
        const char* name;
        bool enabled;       // bridge 0x68 bit 11
        uint32_t unmasked;  // interrupts let through 0x102C
        bool blockNotice;
        bool dmaEndNotice;
    };
    const uint32_t both = (1u << kBlockStart) | (1u << kDmaEnd);
    for (const Case& c : {Case{"block start and DMA end", true, both, true, true},
                          Case{"DMA end only", true, 1u << kDmaEnd, false, true},
                          Case{"all masked", true, 0, false, false},
                          Case{"line disabled at the bridge", false, both, false, false}}) {
        SCOPED_TRACE(c.name);
        zeph::kmdf::Bus bus;
        auto board = simboardtest::FifoBoard(bus, kLineBytes, kLines, kLines, 0xFFFFu & ~c.unmasked);
        board->Write(SimPciBoard::kBridgeSpace, 0x68, c.enabled ? 0x800u : 0u);
        // The pacing call comes after the frame is drawn, before its block is stored.
        std::atomic<bool> noticeBeforeBlock{false};
        board->SetPacing([&] { noticeBeforeBlock = board->Line().ExpectedUntil() != Clock::time_point{}; });
        const auto t0 = Clock::now();
        board->SendFrames(1);
        ASSERT_TRUE(Until([&] { return board->BlocksSent() == 1; }));
        EXPECT_EQ(board->NoticeGivenAt(kBlockStart) > t0, c.blockNotice);
        EXPECT_EQ(noticeBeforeBlock.load(), c.blockNotice) << "the frame's notice";
        EXPECT_EQ(board->Line().Asserted(), c.blockNotice) << "a notice without its interrupt, or the reverse";
        EXPECT_EQ(board->Line().ExpectedUntil(), Clock::time_point{}) << "a notice outlived its interrupt";

        // The block moved by DMA: the engine gives notice of its end before the bytes move.
        const auto t1 = Clock::now();
        simboardtest::StartDma(*board, kFrameBytes);
        ASSERT_TRUE(Until([&] { return (board->Peek(SimPciBoard::kBridgeSpace, 0xA8) & 0x1000u) != 0; }));
        EXPECT_EQ(board->NoticeGivenAt(kDmaEnd) > t1, c.dmaEndNotice);
        EXPECT_EQ(board->Line().ExpectedUntil(), Clock::time_point{}) << "a notice outlived its interrupt";
    }
}

TEST(ExpectedInterrupts, NoNoticeOfABlockHeldAtAClosedAcquisitionGate) {
    constexpr uint32_t kXalo = 0x58616C6Fu;  // stores blocks only while acquiring
    zeph::kmdf::Bus bus;
    auto board = simboardtest::FifoBoard(bus, kLineBytes, kLines, kLines, 0, kXalo);
    board->Write(SimPciBoard::kBridgeSpace, 0x68, 0x800u);
    board->SendFrames(1);
    // Drawn, then held for the gate (up to seconds, then lost): nothing to watch for meanwhile.
    ASSERT_TRUE(Until([&] { return board->EngineHoldsAFrame() && board->EngineAsleep(); }));
    EXPECT_EQ(board->BlocksSent(), 0u);
    EXPECT_EQ(board->NoticeGivenAt(kBlockStart), Clock::time_point{});
    EXPECT_EQ(board->Line().ExpectedUntil(), Clock::time_point{});
}

}  // namespace
