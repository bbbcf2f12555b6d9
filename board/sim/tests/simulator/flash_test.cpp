// The simulated flash update: erase, writes with their test paths, checksums, reads and status.
#include "board/sim/tests/simulator/simulator_test_support.h"

namespace {

using namespace simtest;

// Takes the flash through its update cycle: source bytes go into board memory, instruction 30
// erases, a count is set and instruction 31 writes. Progress shows in two places, the status
// register and the board messages, and the helpers check both. Erase and write finish on the test
// clock, so each step has to be followed by enough time and cycles before its message is expected.
// A test path has to be chosen before the writes it affects.
class SimulatorFlash : public SimulatorTest {
protected:
    // Ids of the flash registers: 0F13 address and test path, 0F14 read, 0F30 region, 0F31 count,
    // 0F32 status, 0F33 checksum.
    static constexpr tagE_PRMID kAddress = 96, kReadByte = 97, kRegion = 91, kCount = 92, kStatus = 93,
                                kChecksum = 94;

    // A failed assertion here leaves only this helper, and the calling test goes on.
    void PutSource(CVirtualCamera& board, std::vector<uint32_t> words) {
        ASSERT_EQ(board.WriteRegister(YUL_SPACE_BOARD, 0x40000, static_cast<uint32_t>(words.size()), words.data()),
                  YUL_SUCCESS);
    }
    void Erase(CVirtualCamera& board) {
        ASSERT_EQ(board.InstructCamera(30), YUL_SUCCESS);
        // One millisecond past the second an erase takes; at exactly 1000 ms nothing has been
        // reported yet.
        ASSERT_TRUE(Clock().Step(1001));
        ASSERT_TRUE(m_recorder.WaitFor(kMsgEraseDone));
    }
    // One write of `count` bytes; the board message that completed it.
    uint32_t WriteOnce(CVirtualCamera& board, uint32_t count) {
        // Messages are only appended, so the one at this index is the first that belongs to this
        // write.
        const size_t before = m_recorder.Messages().size();
        // The count goes in as two words, low word first: 4 becomes {4, 0}.
        EXPECT_EQ(Write(board, kCount, {static_cast<uint16_t>(count), static_cast<uint16_t>(count >> 16)}),
                  YUL_SUCCESS);
        EXPECT_EQ(board.InstructCamera(31), YUL_SUCCESS);
        EXPECT_EQ(ReadBytes(board, kStatus, 1)[0], 4);  // written
        EXPECT_TRUE(Clock().Step(21));
        EXPECT_TRUE(RunCyclesUntil([&] { return m_recorder.Messages().size() > before; }, 5));
        const std::vector<uint32_t> messages = m_recorder.Messages();
        return messages.size() > before ? messages[before] : 999;
    }
};

TEST_F(SimulatorFlash, EraseFillsTheRegionsAndReportsOnceAfterASecond) {
    auto& board = Start();
    ASSERT_EQ(ReadBytes(board, kReadByte, 2), (std::vector<uint8_t>{0, 0}));  // nothing erased yet
    ASSERT_EQ(board.InstructCamera(30), YUL_SUCCESS);
    // The status already says erased, although the message follows a second later.
    EXPECT_EQ(ReadBytes(board, kStatus, 1)[0], 2);
    ASSERT_TRUE(Clock().Step(1000));
    EXPECT_EQ(m_recorder.Count(kMsgEraseDone), 0u);
    ASSERT_TRUE(Clock().Step(CCameraBoardZephSimulator::kCycleMs));
    ASSERT_TRUE(m_recorder.WaitFor(kMsgEraseDone));
    // One more cycle, to catch a message that is sent twice.
    ASSERT_TRUE(Clock().Step(CCameraBoardZephSimulator::kCycleMs));
    EXPECT_EQ(m_recorder.Count(kMsgEraseDone), 1u);
    EXPECT_EQ(ReadBytes(board, kReadByte, 2), (std::vector<uint8_t>{0xFF, 0}));
}

TEST_F(SimulatorFlash, WriteErrorTestPathFailsThreeWritesThenRecovers) {
    auto& board = Start();
    PutSource(board, {0x04030201});
    ASSERT_EQ(Write(board, kAddress, {0, 3}), YUL_SUCCESS);  // test path 3
    Erase(board);
    std::vector<uint32_t> results;
    for (int i = 0; i < 5; ++i) results.push_back(WriteOnce(board, 4));
    // The first write succeeds, the next three fail and the fifth succeeds again, so the path
    // wears off without being reset.
    EXPECT_EQ(results, (std::vector<uint32_t>{kMsgWriteDone, kMsgWriteFailed, kMsgWriteFailed, kMsgWriteFailed,
                                              kMsgWriteDone}));
}

TEST_F(SimulatorFlash, FailedWriteLeavesTheWriteErrorStatus) {
    auto& board = Start();
    ASSERT_EQ(Write(board, kAddress, {0, 4}), YUL_SUCCESS);  // test path 4
    Erase(board);
    ASSERT_EQ(WriteOnce(board, 4), kMsgWriteDone);
    ASSERT_EQ(WriteOnce(board, 4), kMsgWriteFailed);
    EXPECT_EQ(ReadBytes(board, kStatus, 1)[0], 6);
}

TEST_F(SimulatorFlash, ChecksumTestPathBiasesTheChecksum) {
    auto& board = Start();
    PutSource(board, {0x04030201});
    ASSERT_EQ(Write(board, kAddress, {0, 1}), YUL_SUCCESS);  // test path 1
    Erase(board);
    std::vector<uint8_t> low;
    for (int i = 0; i < 5; ++i) {
        WriteOnce(board, 4);
        low.push_back(ReadBytes(board, kChecksum, 4)[0]);
    }
    // The bytes 1, 2, 3 and 4 add up to 10. Writes two to four read 3, 2 and 1 too high, and the
    // fifth is right again.
    EXPECT_EQ(low, (std::vector<uint8_t>{10, 13, 12, 11, 10}));
}

TEST_F(SimulatorFlash, WriteCountBeyondTheBoardMemoryIsCut) {
    auto& board = Start();
    PutSource(board, {0x01010101});
    // Bytes are stored low first, so the single 1 lands in the very last byte of the memory. With
    // the four ones at 0x40000 the sum is 5; stopping one byte short would give 4.
    const uint32_t last = 0x01000000;
    ASSERT_EQ(board.WriteRegister(YUL_SPACE_BOARD, CCameraBoardZephSimulator::kBoardMemoryBytes - 4, 1, &last),
              YUL_SUCCESS);
    Erase(board);
    WriteOnce(board, 0xFFFFFFFFu);
    // Every byte from 0x40000 to the end of the memory, and not one more.
    EXPECT_EQ(ReadBytes(board, kChecksum, 4), (std::vector<uint8_t>{5, 0, 0, 0}));
}

TEST_F(SimulatorFlash, ReadAddressSelectsTheRegion) {
    auto& board = Start();
    PutSource(board, {0x44332211});
    Erase(board);
    ASSERT_EQ(Write(board, kRegion, {2}), YUL_SUCCESS);  // region C
    WriteOnce(board, 4);
    // The address is split: 0x80003 sends 8 as the high word and 3 as the low word, and the byte
    // is then read from the register that took the low word. The 0 beside the high word also
    // clears the test path.
    const auto readAt = [&](uint32_t address) {
        EXPECT_EQ(Write(board, kAddress, {static_cast<uint16_t>(address >> 16), 0}), YUL_SUCCESS);
        EXPECT_EQ(Write(board, kReadByte, {static_cast<uint16_t>(address)}), YUL_SUCCESS);
        return ReadBytes(board, kReadByte, 2)[0];
    };
    EXPECT_EQ(readAt(0x80000), 0x11);
    EXPECT_EQ(readAt(0x80003), 0x44);
    EXPECT_EQ(readAt(0x00000), 0xFF);     // region A, erased
    EXPECT_EQ(readAt(0x20000), 0xFF);     // no region
    EXPECT_EQ(readAt(0x390000), 0xFF);    // region B, erased
}

TEST_F(SimulatorFlash, WriteBeforeEraseStoresNothing) {
    auto& board = Start();
    // The helper still expects the written status here, so only reading the flash shows that
    // nothing was stored.
    WriteOnce(board, 4);
    EXPECT_EQ(ReadBytes(board, kReadByte, 2), (std::vector<uint8_t>{0, 0}));
}

struct RomStatusCase {
    const char* text;
    uint8_t status;
};

// GoogleTest uses this to show the case by its text when a test fails.
void PrintTo(const RomStatusCase& c, std::ostream* out) { *out << c.text; }

class SimulatorRomStatus : public SimulatorTest, public ::testing::WithParamInterface<RomStatusCase> {};

TEST_P(SimulatorRomStatus, ForcesTheFlashStatus) {
    auto& board = Start();
    // 9 is none of the forced values, so seeing it again under Auto shows that the register is
    // left alone.
    ASSERT_EQ(Write(board, 93, {9}), YUL_SUCCESS);
    SetKey("ROM Status", GetParam().text);
    ASSERT_TRUE(RunCyclesUntil([&] { return ReadBytes(board, 93, 1)[0] == GetParam().status; }, 5));
}

// Upper and lower case do not matter, and a text that is not known gives 0, the same as Idle.
INSTANTIATE_TEST_SUITE_P(Table, SimulatorRomStatus,
                         ::testing::Values(RomStatusCase{"Auto", 9}, RomStatusCase{"Idle", 0},
                                           RomStatusCase{"erasing", 1}, RomStatusCase{"Erased", 2},
                                           RomStatusCase{"WRITING", 3}, RomStatusCase{"Written", 4},
                                           RomStatusCase{"Erase Error", 5}, RomStatusCase{"Write Error", 6},
                                           RomStatusCase{"Broken", 0}));

}  // namespace
