// The emulator's exposure waits, on the test clock.
#include "board/sim/tests/simulator/simulator_test_support.h"

namespace {

using namespace simtest;

// Checks how long the emulator holds a still or live frame before delivering it. The helpers
// prepare a board with a buffer, and the still helper also starts the capture and runs one cycle.
// From then on time moves only when a test moves the clock, so a message that arrives without that
// proves there was no wait. Where a wait is expected, the test looks for a waiter of exactly that
// many milliseconds.
class EmulatorWaits : public SimulatorTest {
protected:
    CCameraBoardZephEmulator& StartStill(const char* model, uint16_t numerator, uint16_t denominator, uint16_t mode) {
        auto& board = Start<CCameraBoardZephEmulator>(model);
        SetKey("Effect", "0");
        // The denominator goes first: 2 and 1 as arguments mean two seconds and are written as {1,
        // 2}. Exposure and mode must be set before instruction 16 starts the capture.
        EXPECT_EQ(Write(board, 19, {denominator, numerator}), YUL_SUCCESS);
        EXPECT_EQ(Write(board, 61, {mode}), YUL_SUCCESS);
        m_buffer.assign(4096, 0);
        EXPECT_EQ(board.PrepareToScan(0, 4096, 1, 0, 0, 1, 0), YUL_SUCCESS);
        EXPECT_EQ(board.ReadData(m_buffer.data(), nullptr, 0), YUL_SUCCESS);
        EXPECT_EQ(board.InstructCamera(16), YUL_SUCCESS);
        EXPECT_TRUE(Clock().Step(CCameraBoardZephSimulator::kCycleMs));
        return board;
    }
    CCameraBoardZephEmulator& StartLive(const char* model) {
        auto& board = Start<CCameraBoardZephEmulator>(model);
        m_buffer.assign(4096, 0);
        EXPECT_EQ(board.PrepareToScan(0, 4096, 1, 0, 0, 1, 0), YUL_SUCCESS);
        EXPECT_EQ(board.ReadData(m_buffer.data(), nullptr, 0), YUL_SUCCESS);
        return board;
    }

    // The board fills this after ReadData has returned, so it has to outlive the helper that hands
    // it over.
    std::vector<uint8_t> m_buffer;
};

TEST_F(EmulatorWaits, ShortExposureIsNotWaitedFor) {
    // 1/100 s would be 10 ms, but the clock stands still after the helper's one cycle.
    StartStill("Vorn", 1, 100, 1);
    EXPECT_TRUE(m_recorder.WaitFor(kMsgPartReady));
}

TEST_F(EmulatorWaits, AccumulatedExposureWaitsNineTimesItsTime) {
    StartStill("Vorn", 2, 1, 3);
    // Two seconds are 2000 ms, and mode 3 makes that nine times as long, 18000 ms.
    ASSERT_TRUE(Clock().WaitForWaiterOf(18000, kWaitMs));
    Clock().Advance(17999);
    EXPECT_EQ(m_recorder.Count(kMsgPartReadyAccumulated), 0u);
    // The waiter is known by its full length, not by what is left. Finding it after 17999 ms shows
    // that the wait has not ended early.
    EXPECT_TRUE(Clock().WaitForWaiterOf(18000, kWaitMs));
    Clock().Advance(1);
    EXPECT_TRUE(m_recorder.WaitFor(kMsgPartReadyAccumulated));
}

TEST_F(EmulatorWaits, StopInstructionCutsTheExposureAndEndsTheCapture) {
    auto& board = StartStill("Vorn", 2, 1, 3);
    ASSERT_TRUE(Clock().WaitForWaiterOf(18000, kWaitMs));
    ASSERT_EQ(board.InstructCamera(17), YUL_SUCCESS);
    // The clock has not moved, so only the stop can have released the wait. The cycles that follow
    // would bring out a part sent by mistake.
    ASSERT_TRUE(Clock().WaitForNoWaiterOf(18000, kWaitMs));
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(Clock().Step(CCameraBoardZephSimulator::kCycleMs));
    EXPECT_EQ(m_recorder.Count(kMsgPartReadyAccumulated), 0u);
    // The stop does not shorten the next capture's exposure.
    ASSERT_EQ(board.InstructCamera(16), YUL_SUCCESS);
    ASSERT_TRUE(Clock().Step(CCameraBoardZephSimulator::kCycleMs));
    EXPECT_TRUE(Clock().WaitForWaiterOf(18000, kWaitMs));
}

TEST_F(EmulatorWaits, LongExposuresAreNotFolded) {
    StartStill("Vorn", 70, 1, 1);
    // 70000 does not fit in 16 bits; cut to that width it would become 4464.
    EXPECT_TRUE(Clock().WaitForWaiterOf(70000, kWaitMs));
}

TEST_F(EmulatorWaits, ZeroDenominatorMeansNoWait) {
    StartStill("Xalo", 1, 0, 1);
    EXPECT_TRUE(m_recorder.WaitFor(kMsgPartReady));
}

TEST_F(EmulatorWaits, VornLiveFramesAreNeverDelayed) {
    auto& board = StartLive("Vorn");
    ASSERT_EQ(Write(board, 20, {1}), YUL_SUCCESS);  // long live exposure on
    // Two seconds, which this head must ignore even with long live exposure switched on.
    ASSERT_EQ(Write(board, 19, {1, 2}), YUL_SUCCESS);
    ASSERT_EQ(board.InstructCamera(11), YUL_SUCCESS);
    ASSERT_TRUE(Clock().Step(CCameraBoardZephSimulator::kCycleMs));
    EXPECT_TRUE(m_recorder.WaitFor(kMsgPacketDone));
}

TEST_F(EmulatorWaits, LongLiveExposureWaitsTheShorterOfItsTwoTimes) {
    auto& board = StartLive("Kelomo");
    ASSERT_EQ(Write(board, 20, {1}), YUL_SUCCESS);
    ASSERT_EQ(Write(board, 19, {10, 1}), YUL_SUCCESS);  // 100 ms
    ASSERT_EQ(Write(board, 21, {20, 1}), YUL_SUCCESS);  // 50 ms
    ASSERT_EQ(board.InstructCamera(11), YUL_SUCCESS);
    ASSERT_TRUE(Clock().Step(CCameraBoardZephSimulator::kCycleMs));
    // The shorter of 100 and 50 ms is waited for, not their sum and not the first one written.
    ASSERT_TRUE(Clock().WaitForWaiterOf(50, kWaitMs));
    EXPECT_EQ(m_recorder.Count(kMsgPacketDone), 0u);
    Clock().Advance(50);
    EXPECT_TRUE(m_recorder.WaitFor(kMsgPacketDone));
}

TEST_F(EmulatorWaits, LiveExposureWithoutASecondTimeIsNotWaitedFor) {
    auto& board = StartLive("Trel");
    ASSERT_EQ(Write(board, 20, {1}), YUL_SUCCESS);
    // One second by itself. The second time has no usable value and counts as no wait, which makes
    // it the shorter of the two.
    ASSERT_EQ(Write(board, 19, {1, 1}), YUL_SUCCESS);
    ASSERT_EQ(Write(board, 21, {0, 1}), YUL_SUCCESS);  // zero denominator
    ASSERT_EQ(board.InstructCamera(11), YUL_SUCCESS);
    ASSERT_TRUE(Clock().Step(CCameraBoardZephSimulator::kCycleMs));
    EXPECT_TRUE(m_recorder.WaitFor(kMsgPacketDone));
}

}  // namespace
