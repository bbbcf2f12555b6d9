// Every control code against the simulated board, with the register accesses it makes.
#include <algorithm>

#include "driver/tests/driver_test_support.h"

namespace {

using namespace drivertest;
using Access = SimPciBoard::Access;

// Sends control codes through the open handle and checks the status, the returned data and the
// registers of the simulated board. Register writes are checked along one path: StartTrace begins
// recording, a code is sent, and Writes() takes the trace and drops the reads, so a comparison
// covers just the writes, in order. Board().Write and Peek get at a register without going through
// the handle, to prepare or check its state. Board and driver keep their state for the length of a
// test, so later steps can build on earlier ones.
class Ioctls : public DriverFixture {
protected:
    std::vector<Access> Writes() {
        std::vector<Access> writes;
        for (const Access& a : Board().TakeTrace()) {
            if (a.write) writes.push_back(a);
        }
        return writes;
    }
};

TEST_F(Ioctls, RegisterWritesOfTheAcquisitionCodes) {
    Start();
    // Offset and value are those of the last write the code makes. The rows run in order on one
    // device: SET_SMPCH leaves 0x242 in 0x2030, and SET_CK_IN_EX_SEL then changes the 0x1C0 field
    // from 0x40 to 0x1C0 while 0x202 stays, giving 0x3C2. SET_BPS and PREPARE_TO_SCAN build 0x1004
    // alike, with 0x12 or the fourth word, 5, shifted up 16 bits over 0x8000.
    struct Case {
        uint32_t code;
        std::vector<uint32_t> input;
        uint32_t offset;
        uint32_t value;
    } cases[] = {
        {IOCTL_YULAD_SET_ACTIVE_REGION, {0x001F003F}, 0x1000, 0x001F003F},
        {IOCTL_YULAD_SET_BPS, {0x12}, 0x1004, 0x00128000},
        {IOCTL_YULAD_SET_SMPCH, {2}, 0x2030, 0x242},
        {IOCTL_YULAD_SET_SAMPLING_CLOCK, {0x18F}, 0x2044, 0x18F},
        {IOCTL_YULAD_SET_CK_IN_EX_SEL, {0x1C0}, 0x2030, 0x3C2},
        {IOCTL_YULAD_SET_SYNCHRONOUS_MODE, {4}, 0x2024, 0x12FE},
        {IOCTL_YULAD_SET_INTRFACTOR_TO_LOCAL, {0x0202}, 0x2100, 0x0202},
        {IOCTL_YULAD_SET_LPF, {3, 6000000}, 0x2008, 0x3200},
        {IOCTL_YULAD_SET_SAMPLING_MODE, {3}, 0x1020, 0x700000},
        {IOCTL_YULAD_ASSIGN_CHANNEL, {1, 3}, 0x2048, 0x7},
        {IOCTL_YULAD_SET_RECEIVE_STATUS, {2, 6}, 0x2114, 0x8},
        {IOCTL_YULAD_PREPARE_TO_SCAN, {1, 1, 4096, 5}, 0x1004, 0x00058000},
    };
    for (const Case& c : cases) {
        Board().StartTrace();
        const uint32_t bytes = c.code == IOCTL_YULAD_SET_INTRFACTOR_TO_LOCAL ? 2 : uint32_t(c.input.size() * 4);
        ASSERT_EQ(Ioctl(*handle_, c.code, c.input.data(), bytes), 0u) << std::hex << c.code;
        const auto writes = Writes();
        ASSERT_FALSE(writes.empty()) << std::hex << c.code;
        EXPECT_EQ(writes.back(), (Access{true, 0, c.offset, c.value})) << std::hex << c.code;
    }
    // Camera boards keep the synchronous timing; they write no register for it.
    Board().StartTrace();
    const tagYULAD_SYNCHRONOUS_TIMING timing{{1, 2, 3, 4, 5, 6, 7, 8}};
    ASSERT_EQ(Send(*handle_, IOCTL_YULAD_SET_SYNCHRONOUS_TIMING, timing), 0u);
    EXPECT_TRUE(Writes().empty());
    // The first word goes out on its own, then the other two packed together: 2 << 16 | 0xBEEF is
    // 0x0002BEEF.
    const tagYULAD_SEND_DATA send{0x1108, 2, 0xBEEF};
    Board().StartTrace();
    ASSERT_EQ(Send(*handle_, IOCTL_YULAD_SET_SEND_DATA, send), 0u);
    EXPECT_EQ(Writes(), (std::vector<Access>{{true, 0, 0x2108, 0x1108}, {true, 0, 0x210C, 0x0002BEEF}}));
}

TEST_F(Ioctls, RefusalsWithTheirStatuses) {
    Start();
    Board().StartTrace();
    const uint32_t four = 4;
    EXPECT_EQ(Ioctl(*handle_, IOCTL_YULAD_READ_DATA, &four, 4), platform::kErrorInvalidFunction);
    EXPECT_EQ(Ioctl(*handle_, IOCTL_YULAD_SET_DADT, &four, 4), platform::kErrorInvalidFunction);
    EXPECT_TRUE(Board().TakeTrace().empty());  // the board is not touched

    uint32_t out = 0;
    // Reads pass 8 bytes, writes 12 with the value at the end. The same refused space gives a
    // different status for each.
    const tagYULAD_REGISTER_ACCESS space1{1, 0, 0};
    EXPECT_EQ(Ioctl(*handle_, IOCTL_YULAD_READ_DWORD, &space1, 8, &out, 4), platform::kErrorInvalidParameter);
    EXPECT_EQ(Ioctl(*handle_, IOCTL_YULAD_WRITE_DWORD, &space1, 12), platform::kErrorGenFailure);
    const tagYULAD_REGISTER_ACCESS outside{2, 0xFD, 0};
    EXPECT_EQ(Ioctl(*handle_, IOCTL_YULAD_READ_DWORD, &outside, 8, &out, 4), platform::kErrorInvalidParameter);
    const tagYULAD_REGISTER_ACCESS end{0, SimPciBoard::kBoardWindowBytes, 0};
    EXPECT_EQ(Ioctl(*handle_, IOCTL_YULAD_WRITE_DWORD, &end, 12), platform::kErrorInvalidParameter);
    EXPECT_EQ(Ioctl(*handle_, IOCTL_YULAD_SET_SEND_DATA, &four, 4), platform::kErrorInsufficientBuffer);
    EXPECT_EQ(Word(IOCTL_YULAD_SET_SYNCHRONOUS_MODE, 3), platform::kErrorInvalidParameter);
    const tagYULAD_STATUS_SET badSend{1, 0};
    EXPECT_EQ(Send(*handle_, IOCTL_YULAD_SET_SEND_STATUS, badSend), platform::kErrorInvalidParameter);
    const tagYULAD_STATUS_SET badReceive{2, 8};
    EXPECT_EQ(Send(*handle_, IOCTL_YULAD_SET_RECEIVE_STATUS, badReceive), platform::kErrorInvalidParameter);
    const tagYULAD_CALLBACK_CONDITION unknown{0, 1300, 0, 0};
    EXPECT_EQ(Send(*handle_, IOCTL_YULAD_SET_CALLBACK_CONDITION, unknown), platform::kErrorInvalidParameter);
    uint8_t info[24];
    EXPECT_EQ(Ioctl(*handle_, IOCTL_YULAD_GET_INFO, nullptr, 0, info, 23), platform::kErrorInsufficientBuffer);
    EXPECT_EQ(Ioctl(*handle_, IOCTL_YULAD_GET_INFO, nullptr, 0, info, 24), 0u);
}

TEST_F(Ioctls, ReadsOfWordsStatusesAndVersions) {
    Start();
    Board().Write(0, 0x2100, 0x0000ABCD);
    const tagYULAD_REGISTER_ACCESS high{0, 0x2102, 0};
    uint16_t half = 0;
    ASSERT_EQ(Ioctl(*handle_, IOCTL_YULAD_READ_WORD, &high, 8, &half, 2), 0u);
    EXPECT_EQ(half, 0x0000);  // the high half of 0x2100
    const tagYULAD_REGISTER_ACCESS low{0, 0x2100, 0};
    ASSERT_EQ(Ioctl(*handle_, IOCTL_YULAD_READ_WORD, &low, 8, &half, 2), 0u);
    EXPECT_EQ(half, 0xABCD);

    uint32_t words[4] = {};
    ASSERT_EQ(Ioctl(*handle_, IOCTL_YULAD_QUERY_DRIVER_INFO, nullptr, 0, words, 16), 0u);
    EXPECT_EQ(words[3], kIdentGlid);
    EXPECT_EQ(words[1], 0x0102u << 8);

    // Send status: request flag, done bit.
    const tagYULAD_STATUS_SET request{0, 1}, clearDone{3, 8};
    ASSERT_EQ(Send(*handle_, IOCTL_YULAD_SET_SEND_STATUS, request), 0u);
    ASSERT_EQ(Send(*handle_, IOCTL_YULAD_SET_SEND_STATUS, clearDone), 0u);
    uint32_t status = 0, flag = 0;
    ASSERT_EQ(Ioctl(*handle_, IOCTL_YULAD_GET_SEND_STATUS, &flag, 4, &status, 4), 0u);
    EXPECT_EQ(status, 1u);
    flag = 3;
    ASSERT_EQ(Ioctl(*handle_, IOCTL_YULAD_GET_SEND_STATUS, &flag, 4, &status, 4), 0u);
    EXPECT_EQ(status, 8u);
    // Sending an instruction sets bit 0 beside the 8 left by the clear, so flag 3 now reads 8 | 1
    // = 9.
    const uint16_t instruction = 0x1005;
    ASSERT_EQ(Ioctl(*handle_, IOCTL_YULAD_SET_INTRFACTOR_TO_LOCAL, &instruction, 2), 0u);
    ASSERT_EQ(Ioctl(*handle_, IOCTL_YULAD_GET_SEND_STATUS, &flag, 4, &status, 4), 0u);
    EXPECT_EQ(status, 9u);

    // Receive status: the same flags but the done bit, which only the send side has.
    flag = 1;
    ASSERT_EQ(Ioctl(*handle_, IOCTL_YULAD_GET_RECEIVE_STATUS, &flag, 4, &status, 4), 0u);
    EXPECT_TRUE(status == 2u || status == 3u) << status;
    for (uint32_t refused : {3u, 9u}) {
        EXPECT_NE(Ioctl(*handle_, IOCTL_YULAD_GET_RECEIVE_STATUS, &refused, 4, &status, 4), 0u) << refused;
    }
}

TEST_F(Ioctls, ScanControlWordsAndReceiveRecords) {
    Start();
    Board().StartTrace();
    ASSERT_EQ(Word(IOCTL_YULAD_START_SCAN, 2), 0u);
    auto writes = Writes();
    EXPECT_NE(std::find(writes.begin(), writes.end(), Access{true, 0, 0x1028, 0xFFFFFFFFu}), writes.end());
    EXPECT_NE(std::find(writes.begin(), writes.end(), Access{true, 0, 0x1038, 1}), writes.end());
    // A set bit in 0x102C holds its interrupt back. The start must clear bits 1, 6, 10 and 11
    // (0xC42), which include block start (6) and DMA end (11).
    EXPECT_EQ(Board().Peek(0, 0x102C) & 0xC42u, 0u);
    EXPECT_EQ(Board().Peek(0, 0x2030) & 0x400u, 0x400u);  // start mode 2
    EXPECT_EQ(Device().ScanCounter(), 1u);
    ASSERT_EQ(Word(IOCTL_YULAD_STOP_SCAN, 1), 0u);
    // After the stop, bits 0, 6 and 10 (0x441) must be masked; bit 11 is not checked.
    EXPECT_EQ(Board().Peek(0, 0x102C) & 0x441u, 0x441u);
    EXPECT_EQ(Board().Peek(0, 0x2030) & 0x400u, 0u);

    Board().StartTrace();
    ASSERT_EQ(Word(IOCTL_YULAD_SET_DMA, 1), 0u);  // kept by the driver only
    EXPECT_TRUE(Writes().empty());
    // The write lands on the 32-bit register that holds the offset: 0x2016 becomes 0x2014, and
    // 0x77 goes out unshifted.
    const tagYULAD_REGISTER_ACCESS word{0, 0x2016, 0x77};
    ASSERT_EQ(Send(*handle_, IOCTL_YULAD_WRITE_WORD, word), 0u);
    EXPECT_EQ(Writes(), (std::vector<Access>{{true, 0, 0x2014, 0x77}}));

    Board().Write(0, 0x2118, 0x1108);
    // The second register carries two fields: 0x0003ABCD splits into 3 and 0xABCD, the reverse of
    // the packing in SET_SEND_DATA.
    Board().Write(0, 0x211C, 0x0003ABCD);
    uint16_t record[3] = {};
    ASSERT_EQ(Ioctl(*handle_, IOCTL_YULAD_GET_RECEIVE_DATA, nullptr, 0, record, 6), 0u);
    EXPECT_EQ(record[0], 0x1108);
    EXPECT_EQ(record[1], 3);
    EXPECT_EQ(record[2], 0xABCD);
    Board().CameraNotify(0x0202);
    uint16_t code = 0;
    ASSERT_EQ(Ioctl(*handle_, IOCTL_YULAD_GET_INTRFACTOR_FROM_LOCAL, nullptr, 0, &code, 2), 0u);
    EXPECT_EQ(code, 0x0202);
}

TEST_F(Ioctls, GainIsWrittenAgainWhenItsReadBackDiffers) {
    Start();
    const tagYULAD_GAIN_OFFSET gain{2, 0, 0, 600};
    Board().StartTrace();
    ASSERT_EQ(Send(*handle_, IOCTL_YULAD_SET_GAIN_OFFSET, gain), 0u);
    // A gain takes two writes when the read-back agrees; a disturbed read-back makes the driver
    // repeat the pair, hence four below.
    EXPECT_EQ(Writes().size(), 2u);
    Board().DisturbReadBack(1, 1);
    Board().StartTrace();
    ASSERT_EQ(Send(*handle_, IOCTL_YULAD_SET_GAIN_OFFSET, gain), 0u);
    const auto writes = Writes();
    ASSERT_EQ(writes.size(), 4u);
    // 600 * 40960 is 24576000; with 11665408 added and divided by 45696 as integers it gives 793,
    // so the repeat carries the full value again.
    EXPECT_EQ(writes[3].value, uint32_t((600 * 40960 + 0xB20000) / 45696));
    // Offsets are not read back; their code carries bit 12.
    const tagYULAD_GAIN_OFFSET offset{1, 1, 100, 0};
    Board().StartTrace();
    ASSERT_EQ(Send(*handle_, IOCTL_YULAD_SET_GAIN_OFFSET, offset), 0u);
    // Offset 100 becomes -20, less 1 is -21, which is 0xFEB in 12 bits; with bit 12 the word is
    // 0x1FEB.
    EXPECT_EQ(Writes(), (std::vector<Access>{{true, 0, 0x2000, 9}, {true, 0, 0x2004, 0x1000u | ((-20 - 1) & 0xFFF)}}));
}

TEST_F(Ioctls, LowPassFilterWithTheSecondConverter) {
    SimPciBoard::Options options;
    options.options = 0x80;  // second converter fitted
    Start(kIdentGeneric, options);
    // The low byte grows as the cut-off falls. It is 5 at 250000; a cut-off 250 times lower would
    // need far more than a byte holds, so it stays at 0xFF.
    const tagYULAD_LOW_PASS_FILTER cases[] = {{1, 250000}, {1, 1000}};
    const uint32_t expected[] = {0x1805, 0x18FF};
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(Send(*handle_, IOCTL_YULAD_SET_LPF, cases[i]), 0u);
        EXPECT_EQ(Board().Peek(0, 0x2008), expected[i]);
    }
    // A generic board writes the timing words it uses.
    const tagYULAD_SYNCHRONOUS_TIMING timing{{1, 2, 3, 4, 5, 6, 7, 8}};
    ASSERT_EQ(Send(*handle_, IOCTL_YULAD_SET_SYNCHRONOUS_TIMING, timing), 0u);
    EXPECT_EQ(Board().Peek(0, 0x2014), 2u);
    EXPECT_EQ(Board().Peek(0, 0x2024), 6u);
    EXPECT_EQ(Board().Peek(0, 0x202C), 8u);
    // A cut-off of 0 is refused instead of dividing by it.
    const tagYULAD_LOW_PASS_FILTER zero{1, 0};
    EXPECT_EQ(Send(*handle_, IOCTL_YULAD_SET_LPF, zero), platform::kErrorInvalidParameter);
}

TEST_F(Ioctls, TableBlocksAndDriverMemory) {
    Start();
    YULAD_MEMORY_ADDRESS address = 0;
    // Room for 4097 entries of 16 bits, one more than a table takes, so the oversized request
    // below is refused for its length while its memory is really there.
    const uint32_t size = 8194;
    ASSERT_EQ(Ioctl(*handle_, IOCTL_YULAD_ALLOC_MEMORY, &size, 4, &address, sizeof address), 0u);
    // The address comes back as a number and can be used directly, as driver and test share one
    // process.
    auto* memory = reinterpret_cast<uint16_t*>(static_cast<uintptr_t>(address));
    // The top four bits are set so that the read below can show them gone: entry 4095 is stored as
    // 0xFFFF and reads as 0x0FFF.
    for (uint32_t i = 0; i < 4097; ++i) memory[i] = static_cast<uint16_t>(0xF000 | i);
    tagYULAD_LUT_BLOCK block{2, address, 8192};
    ASSERT_EQ(Send(*handle_, IOCTL_YULAD_SET_LUT_DATA, block), 0u);
    EXPECT_EQ(Board().Table(2, 4095), 0xF000 | 4095);
    EXPECT_EQ(Board().TableWindowEnable(), 1);
    // Cleared so that the values read next can come only from the board.
    std::fill(memory, memory + 4096, 0);
    ASSERT_EQ(Send(*handle_, IOCTL_YULAD_GET_LUT_DATA, block), 0u);
    EXPECT_EQ(memory[4095], 4095);  // 12 bits on read

    // One entry too many is refused before the window is touched.
    block.length = 8194;
    Board().StartTrace();
    EXPECT_EQ(Send(*handle_, IOCTL_YULAD_SET_LUT_DATA, block), platform::kErrorInvalidParameter);
    EXPECT_TRUE(Writes().empty());
    EXPECT_EQ(Board().TableWindowEnable(), 1);
    // A short, valid length leaves the table number as the reason to refuse.
    block.table = 4;
    block.length = 16;
    EXPECT_EQ(Send(*handle_, IOCTL_YULAD_GET_LUT_DATA, block), platform::kErrorInvalidParameter);

    // Inside the block but not its start. The block must still be allocated here, so the real free
    // comes after.
    const YULAD_MEMORY_ADDRESS unknown = address + 2;
    EXPECT_EQ(Send(*handle_, IOCTL_YULAD_FREE_MEMORY, unknown), platform::kErrorGenFailure);
    ASSERT_EQ(Send(*handle_, IOCTL_YULAD_FREE_MEMORY, address), 0u);
    const uint32_t huge = YulAdDevice::kMaxAllocBytes + 1;
    EXPECT_EQ(Ioctl(*handle_, IOCTL_YULAD_ALLOC_MEMORY, &huge, 4, &address, sizeof address), platform::kErrorGenFailure);
}

}  // namespace
