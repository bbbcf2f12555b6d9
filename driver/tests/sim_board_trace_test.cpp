// The simulated board's register trace as tests wait on it.
#include <future>

#include "driver/tests/driver_test_support.h"

namespace {

using namespace drivertest;

TEST(SimBoardTrace, AWaitForAWriteWithTheTraceOffAnswersAtOnce) {
    zeph::kmdf::Bus bus;
    SimPciBoard board(bus, BoardOf(kIdentGlid));
    board.Write(SimPciBoard::kBoardSpace, 0x2014, 0x3BC);  // not traced: the trace is off
    // Asked with a bound longer than the check: only an answer at once passes.
    std::future<bool> found = std::async(std::launch::async, [&board] {
        return board.WaitWritten(Wrote(SimPciBoard::kBoardSpace, 0x2014, 0x3BC), 4 * kWaitBoundMs);
    });
    ASSERT_EQ(found.wait_for(std::chrono::milliseconds(kWaitBoundMs)), std::future_status::ready);
    EXPECT_FALSE(found.get());

    board.StartTrace();
    board.Write(SimPciBoard::kBoardSpace, 0x2014, 0x3BC);
    EXPECT_TRUE(board.WaitWritten(Wrote(SimPciBoard::kBoardSpace, 0x2014, 0x3BC), kWaitBoundMs));
}

}  // namespace
