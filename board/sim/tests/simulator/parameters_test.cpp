// Camera parameters, instructions and the board operations the simulator answers.
#include <cstring>

#include "board/sim/sim_parameter_table.h"
#include "board/sim/tests/simulator/simulator_test_support.h"

namespace {

using simtest::SimulatorTest;

// Drives a simulated camera board through its public calls and checks what it stores, refuses and
// reports. Each test writes any settings keys or files it needs into the fixture's scratch folder
// first, because Make builds the board from them at once. Write and ReadBytes then carry parameter
// values in and out as 16-bit words and raw bytes. Most tests never call Initialize, so
// parameters, instructions and board memory have to answer without it. Stalls come from the
// fixture's manual clock, so time limits are tested without real waiting.
class SimulatorParameters : public SimulatorTest {};

// Parameters with their own behaviour; every other id stores what it is given.
bool IsSpecial(tagE_PRMID id) {
    // The sweep over all ids skips these, since writing a value and expecting it back does not fit
    // them. Id 44, for one, answers a read with YUL_NOT_SUPPORTED.
    return id == 0 || id == 87 || id == 97 || IsToneTableId(id);
}

TEST_F(SimulatorParameters, EveryPlainParameterReadsBackWhatWasWrittenAndOthersAreRefused) {
    auto& board = Make();
    for (tagE_PRMID id = 0; id <= kLastParameterId; ++id) {
        if (IsSpecial(id)) continue;
        const uint32_t readNumber = ParameterReadNumber(id);
        const uint32_t writeNumber = ParameterWriteNumber(id);
        // The id is part of the value, so a register mixed up with another one shows. Id 19 gives
        // the words 0x1113 and 0x0042, which read back low byte first as 13 11 42 00 in hex.
        const std::vector<uint16_t> value{static_cast<uint16_t>(0x1100 + id), 0x0042};
        if (writeNumber == kNoParameterNumber) {
            EXPECT_EQ(Write(board, id, value), YUL_INVALID_ARG) << "read-only id " << id;
            continue;
        }
        ASSERT_EQ(Write(board, id, value), YUL_SUCCESS) << "id " << id;
        if (readNumber == kNoParameterNumber) {
            uint16_t out = 0;
            int32_t bytes = 2;
            EXPECT_EQ(board.GetCameraParam(id, &out, &bytes), YUL_INVALID_ARG) << "write-only id " << id;
            continue;
        }
        // Where an id has both numbers, the write number is the read number plus 0x1000: id 101 is
        // written at 0x1F0F and so read at 0x0F0F.
        EXPECT_EQ(readNumber + 4096, writeNumber);
        const std::vector<uint8_t> back = ReadBytes(board, id, 4);
        EXPECT_EQ(back, (std::vector<uint8_t>{static_cast<uint8_t>(id), 0x11, 0x42, 0x00})) << "id " << id;
    }
}

TEST_F(SimulatorParameters, IdsOutsideTheTableAreRefused) {
    auto& board = Make();
    const uint16_t word = 1;
    uint16_t out = 0;
    int32_t bytes = 2;
    for (tagE_PRMID id : {-1, 102, 1000}) {
        EXPECT_EQ(board.SetCameraParam(id, &word, 2), YUL_INVALID_ARG);
        EXPECT_EQ(board.GetCameraParam(id, &out, &bytes), YUL_INVALID_ARG);
        // Giving a register number as well does not get an unknown id accepted.
        EXPECT_EQ(board.SetCameraParam(id, &word, 2, uint16_t{0x2000}), YUL_INVALID_ARG);
    }
    // Id 1 can be written and read, so only the null pointer can be the cause of the refusal.
    EXPECT_EQ(board.SetCameraParam(1, nullptr, 2), YUL_INVALID_ARG);
    EXPECT_EQ(board.GetCameraParam(1, &out, nullptr), YUL_INVALID_ARG);
}

TEST_F(SimulatorParameters, AnInstructionWhoseCompletionCheckOverrunsTimesOut) {
    auto& board = Make();
    // The busy wait of an instruction is 500 us; the completion check after it has 10 ms. A
    // thread taken away during the busy wait has still had its instruction carried out, however
    // long it was away; one taken away during the check has overrun.
    struct Case {
        uint64_t settleStallUs;
        uint64_t checkStallUs;
        tagYULRESULT result;
    };
    // A check stall of 10000 us just meets the limit and passes, while 10001 us times out. The
    // same 10001 us spent in the busy wait does no harm.
    for (const Case& c : {Case{0, 0, YUL_SUCCESS}, Case{10001, 0, YUL_SUCCESS}, Case{250000, 0, YUL_SUCCESS},
                          Case{0, 10000, YUL_SUCCESS}, Case{0, 10001, YUL_TIMEOUT}, Case{0, 250000, YUL_TIMEOUT}}) {
        // Stalls stay set on the clock, so both are set for every case, even to zero.
        Clock().SetBusyWaitStallUs(c.settleStallUs);
        Clock().SetReadStallUs(c.checkStallUs);
        EXPECT_EQ(board.InstructCamera(21), c.result) << c.settleStallUs << " us settle, " << c.checkStallUs
                                                      << " us check";
    }
    // Without this reset the 250000 us check stall of the last case would make instruction 8 time
    // out too.
    Clock().SetBusyWaitStallUs(0);
    Clock().SetReadStallUs(0);
    EXPECT_EQ(board.InstructCamera(8), YUL_SUCCESS);
    EXPECT_EQ(board.InstructCamera(43), YUL_INVALID_ARG) << "ids outside 8 to 42 are refused first";
}

// ReadBytes fills its buffer with 0xEEEE before the call, so zeros here were written by the board
// and are not left over.
TEST_F(SimulatorParameters, RegistersNeverWrittenReadAsZerosOfTheRequestedLength) {
    auto& board = Make();
    // Id 12 (register 0101) holds one byte; id 13 was never created.
    EXPECT_EQ(ReadBytes(board, 12, 6), (std::vector<uint8_t>{0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(ReadBytes(board, 13, 3), (std::vector<uint8_t>{0, 0, 0}));
}

// The expected bytes also fix how many are requested, so a case checks the start of a register and
// not its full length.
struct DefaultCase {
    const char* board;
    tagE_PRMID id;
    std::vector<uint8_t> bytes;
};

// GoogleTest finds this by argument type and uses it to name the case in a failure; it has to stay
// in the namespace of DefaultCase.
void PrintTo(const DefaultCase& c, std::ostream* out) { *out << c.board << " id " << c.id; }

// WithParamInterface is used because SimulatorTest already derives from ::testing::Test;
// TestWithParam would bring in a second copy of that base.
class SimulatorDefaults : public SimulatorTest, public ::testing::WithParamInterface<DefaultCase> {};

TEST_P(SimulatorDefaults, FreshHeadHoldsItsDefaults) {
    const DefaultCase& c = GetParam();
    auto& board = Make(c.board);
    EXPECT_EQ(ReadBytes(board, c.id, static_cast<int32_t>(c.bytes.size())), c.bytes);
}

// The terminating zero is left out, so "W5912X" gives six bytes.
std::vector<uint8_t> Text(const char* text) { return std::vector<uint8_t>(text, text + std::strlen(text)); }

// Numbers are listed low byte first: 0x63, 0x00 is 0x0063, and id 89 holds the three words 76, 150
// and 29.
INSTANTIATE_TEST_SUITE_P(
    Table, SimulatorDefaults,
    ::testing::Values(DefaultCase{"Vorn", 0, {0x63, 0x00}}, DefaultCase{"Kelomo", 0, {0x63, 0x00}},
                      DefaultCase{"Xalo", 0, {0xE1, 0x00}}, DefaultCase{"Trel", 0, {0xE1, 0x00}},
                      DefaultCase{"Vorn", 5, Text("W5912X")}, DefaultCase{"Kelomo", 5, Text("R8162X")},
                      DefaultCase{"Xalo", 5, Text("R5874X")}, DefaultCase{"Trel", 5, Text("R6147X")},
                      DefaultCase{"Xalo", 2, Text("R5874C")}, DefaultCase{"Vorn", 6, Text("V01.01.01")},
                      DefaultCase{"Vorn", 8, Text("V01.02.01 V01.03.01 V01.04.01")},
                      DefaultCase{"Vorn", 19, {0x01, 0x00, 0x01, 0x00}},
                      DefaultCase{"Vorn", 89, {0x4C, 0x00, 0x96, 0x00, 0x1D, 0x00}},
                      DefaultCase{"Vorn", 43, {0x10}}, DefaultCase{"Vorn", 49, {0x02}}));

TEST_F(SimulatorParameters, BoardNameCountsOnlyItsLeadingModelName) {
    EXPECT_EQ(Make("XaloSpecial").Model(), SimModel::Xalo);
    EXPECT_EQ(Make("Kelomo2").Model(), SimModel::Kelomo);
    // A name that starts with no known model falls back to Trel. "Vor" does too, as a shortened
    // model name does not count.
    EXPECT_EQ(Make("Something").Model(), SimModel::Trel);
    EXPECT_EQ(Make("Vor").Model(), SimModel::Trel);
}

TEST_F(SimulatorParameters, ConstructionWritesTheTesterKeysBack) {
    SetKey("ShutterCount", "41");
    SetKey("ExternalTrigger", "1");
    SetKey("LiveImage", "1");
    // The constructor reads the keys set above and writes its own state back: the shutter count
    // and LiveImage survive, while ExternalTrigger goes back to 0.
    Make("Kelomo");
    EXPECT_EQ(Key("Board"), "Kelomo");
    EXPECT_EQ(Key("ShutterCount"), "41");
    EXPECT_EQ(Key("ExternalTrigger"), "0");
    EXPECT_EQ(Key("Error"), "0");
    EXPECT_EQ(Key("LiveImage"), "1");
    EXPECT_EQ(Key("StillImage"), "2");
}

TEST_F(SimulatorParameters, UnreadableShutterCountStartsAtZero) {
    SetKey("ShutterCount", "many");
    auto& board = Make();
    EXPECT_EQ(ReadBytes(board, 88, 4), (std::vector<uint8_t>{0, 0, 0, 0}));
    EXPECT_EQ(Key("ShutterCount"), "0");
}

TEST_F(SimulatorParameters, TwoSimulatorsKeepTheirOwnRegisters) {
    auto& first = Make("Vorn");
    ASSERT_EQ(Write(first, 19, {25, 1}), YUL_SUCCESS);
    // This overwrites the Board key both simulators share. The first must keep the model it was
    // built with and still answer W5912X.
    auto& probe = Make("Kelomo");
    EXPECT_EQ(probe.Exit(), YUL_SUCCESS);
    EXPECT_EQ(ReadBytes(first, 19, 4), (std::vector<uint8_t>{25, 0, 1, 0}));
    EXPECT_EQ(ReadBytes(first, 5, 6), Text("W5912X"));
    EXPECT_EQ(ReadBytes(probe, 5, 6), Text("R8162X"));
}

TEST_F(SimulatorParameters, ToneTablesAreTakenWholeAndNeverReadBack) {
    auto& board = Make("Vorn");
    // The last sample sits at index 255 << 3 = 2040, so the shortest accepted curve has 2041
    // words, or 4082 bytes.
    std::vector<uint16_t> curve((255u << 3) + 1, 7);
    EXPECT_EQ(board.SetCameraParam(44, curve.data(), static_cast<int32_t>(curve.size() * 2)), YUL_SUCCESS);
    // One word short of the last sample: refused rather than read past the caller's curve.
    EXPECT_EQ(board.SetCameraParam(45, curve.data(), static_cast<int32_t>(curve.size() * 2 - 2)), YUL_INVALID_ARG);
    uint16_t out[4] = {};
    int32_t bytes = sizeof out;
    EXPECT_EQ(board.GetCameraParam(44, out, &bytes), YUL_NOT_SUPPORTED);
    EXPECT_EQ(board.SetCameraParam(46, curve.data(), 16, uint16_t{0}), YUL_INVALID_ARG);
}

TEST_F(SimulatorParameters, LinkControlValuesSetTheLinkStatus) {
    auto& board = Make();
    ASSERT_EQ(Write(board, 101, {5}), YUL_SUCCESS);  // write number 0x1F0F
    EXPECT_EQ(ReadBytes(board, 77, 4)[2], 1);
    ASSERT_EQ(Write(board, 101, {6}), YUL_SUCCESS);
    // Byte 2 is the low byte of the second word. Values 5, 6 and 7 give 1, 2 and 4, and each
    // replaces the one before: after 6 the status is 2, not 1 + 2 = 3.
    EXPECT_EQ(ReadBytes(board, 77, 4)[2], 2);
    ASSERT_EQ(Write(board, 101, {7}), YUL_SUCCESS);
    EXPECT_EQ(ReadBytes(board, 77, 4)[2], 4);
    ASSERT_EQ(Write(board, 101, {0}), YUL_SUCCESS);
    EXPECT_EQ(ReadBytes(board, 77, 4), (std::vector<uint8_t>{0, 0, 0, 0}));
    EXPECT_EQ(ReadBytes(board, 101, 2), (std::vector<uint8_t>{0, 0}));
}

TEST_F(SimulatorParameters, InstructionsOutsideTheirRangeAreRefused) {
    auto& board = Make();
    // 7 and 43 are the nearest neighbours of the accepted range, 8 to 42.
    EXPECT_EQ(board.InstructCamera(7), YUL_INVALID_ARG);
    EXPECT_EQ(board.InstructCamera(43), YUL_INVALID_ARG);
    for (tagE_INSID id = 8; id <= 42; ++id) {
        if (id >= 30 && id <= 32) continue;  // the flash instructions have their own tests
        EXPECT_EQ(board.InstructCamera(id), YUL_SUCCESS) << "instruction " << id;
    }
}

TEST_F(SimulatorParameters, CameraErrorIsReadAndCleared) {
    auto& board = Make();
    ASSERT_EQ(Write(board, 1, {37}), YUL_SUCCESS);
    int32_t error = -1;
    EXPECT_EQ(board.GetCameraError(&error), YUL_SUCCESS);
    EXPECT_EQ(error, 37);
    // Reading the error also clears it, so a second read gives 0 and a caller must keep the first
    // result.
    EXPECT_EQ(board.GetCameraError(&error), YUL_SUCCESS);
    EXPECT_EQ(error, 0);
}

TEST_F(SimulatorParameters, EchoModeAnswersReadsWithTheLastRawWrite) {
    auto& board = Make();
    int32_t index = 0;
    // Mode 1 turns the echo on; the fixture's Start passes 0 for normal running.
    ASSERT_EQ(board.Initialize(1, &index), YUL_SUCCESS);
    const uint16_t words[3] = {1, 2, 3};
    // The uint32_t type selects the overload that takes a raw number instead of a parameter id.
    EXPECT_EQ(board.SetCameraParam(uint32_t{0x1234}, words, 6), YUL_SUCCESS);
    uint16_t out[4] = {};
    int32_t bytes = 6;
    // Id 19 has nothing to do with 0x1234; in this mode the read returns the last raw payload
    // whatever was asked for.
    EXPECT_EQ(board.GetCameraParam(19, out, &bytes), YUL_SUCCESS);
    EXPECT_EQ(out[2], 3);
    bytes = 8;
    // Only 6 bytes were written, so a request for 8 fails.
    EXPECT_EQ(board.GetCameraParam(19, out, &bytes), YUL_FAILED);
    EXPECT_EQ(board.InstructCamera(99), YUL_SUCCESS);  // instructions succeed at once
    EXPECT_EQ(board.Exit(), YUL_SUCCESS);
}

TEST_F(SimulatorParameters, TimeOutsAreBounded) {
    auto& board = Make();
    int32_t ms = 0;
    EXPECT_EQ(board.GetTimeOut(&ms), YUL_SUCCESS);
    EXPECT_EQ(ms, 500);
    EXPECT_EQ(board.SetTimeOut(30001), YUL_INVALID_ARG);
    EXPECT_EQ(board.SetTimeOut(-1), YUL_INVALID_ARG);
    // A refused value leaves the earlier time-out in force.
    EXPECT_EQ(board.GetTimeOut(&ms), YUL_SUCCESS);
    EXPECT_EQ(ms, 500);
    EXPECT_EQ(board.SetTimeOut(2000), YUL_SUCCESS);
    EXPECT_EQ(board.GetTimeOut(&ms), YUL_SUCCESS);
    EXPECT_EQ(ms, 2000);
}

TEST_F(SimulatorParameters, NamesLevelsAndVersions) {
    auto& simulator = Make();
    auto& emulator = Make<CCameraBoardZephEmulator>();
    char name[64] = {};
    // The size must cover the terminating zero: the name has 25 characters, so 25 is too small and
    // 26 fits. The emulator's name is one shorter.
    EXPECT_EQ(simulator.GetVirtualName(name, 25), 0);
    EXPECT_EQ(simulator.GetVirtualName(name, 26), 1);
    EXPECT_STREQ(name, "CCameraBoardZephSimulator");
    EXPECT_EQ(emulator.GetVirtualName(name, 24), 0);
    EXPECT_EQ(emulator.GetVirtualName(name, 25), 1);
    EXPECT_STREQ(name, "CCameraBoardZephEmulator");
    EXPECT_EQ(simulator.GetVirtualLevel(), E_VIRTUAL_SIMULATOR);
    EXPECT_EQ(emulator.GetVirtualLevel(), E_VIRTUAL_EMULATOR);
    char version[32] = {};
    EXPECT_EQ(simulator.GetSysVersion(version, sizeof version), YUL_SUCCESS);
    EXPECT_STREQ(version, "2.3.14.1");
    EXPECT_EQ(simulator.GetVersion(version, sizeof version), YUL_SUCCESS);
    EXPECT_STREQ(version, "1.0.0.1");
    // Starts at the opposite value, so the call has to write the result itself.
    tagE_CONFIGSTATUS status = E_FPGA_NOT_CONFIGURED;
    EXPECT_EQ(simulator.GetFPGAConfigurationStatus(&status), YUL_SUCCESS);
    EXPECT_EQ(status, E_FPGA_CONFIGURED);
}

TEST_F(SimulatorParameters, BoardMemoryRefusesOffsetsOutsideIt) {
    auto& board = Make();
    // Offset of the last 4-byte word: one word fits here, and a second would end 4 bytes past the
    // memory.
    const uint32_t last = CCameraBoardZephSimulator::kBoardMemoryBytes - 4;
    const uint32_t values[2] = {0xA1B2C3D4, 0x01020304};
    uint32_t out[2] = {};
    EXPECT_EQ(board.WriteRegister(YUL_SPACE_BOARD, last, 1, values), YUL_SUCCESS);
    EXPECT_EQ(board.ReadRegister(YUL_SPACE_BOARD, last, 1, out), YUL_SUCCESS);
    EXPECT_EQ(out[0], 0xA1B2C3D4u);
    EXPECT_EQ(board.WriteRegister(YUL_SPACE_BOARD, last, 2, values), YUL_NOT_SUPPORTED);
    EXPECT_EQ(board.ReadRegister(YUL_SPACE_BOARD, last, 2, out), YUL_NOT_SUPPORTED);
    // The bridge space adds 4096, so this is the same overrun reached through the other space.
    EXPECT_EQ(board.ReadRegister(YUL_SPACE_BRIDGE, last - 4096, 2, out), YUL_NOT_SUPPORTED);
    // Both requests would wrap in 32 bits: 0xFFFFFFFC + 4 becomes 0, and 0x40000001 words of 4
    // bytes become 4. A range check in 32-bit arithmetic would let them through.
    EXPECT_EQ(board.ReadRegister(YUL_SPACE_BOARD, 0xFFFFFFFCu, 1, out), YUL_NOT_SUPPORTED);
    EXPECT_EQ(board.ReadRegister(YUL_SPACE_BOARD, 0, 0x40000001u, out), YUL_NOT_SUPPORTED);
    // Space 2 starts 4096 bytes into the memory.
    EXPECT_EQ(board.WriteRegister(YUL_SPACE_BRIDGE, 0, 1, values + 1), YUL_SUCCESS);
    EXPECT_EQ(board.ReadRegister(YUL_SPACE_BOARD, 4096, 1, out), YUL_SUCCESS);
    EXPECT_EQ(out[0], 0x01020304u);
}

TEST_F(SimulatorParameters, BoardMemoryLivesInItsFileAcrossSessions) {
    {
        auto& board = Make();
        const uint32_t value = 0x5A5A1234;
        ASSERT_EQ(board.WriteRegister(YUL_SPACE_BOARD, 64, 1, &value), YUL_SUCCESS);
        // The fixture keeps this board alive past the closing brace, so the value must be stored
        // by the time Exit returns and not by the destructor.
        ASSERT_EQ(board.Exit(), YUL_SUCCESS);
    }
    auto& next = Make();
    uint32_t out = 0;
    EXPECT_EQ(next.ReadRegister(YUL_SPACE_BOARD, 64, 1, &out), YUL_SUCCESS);
    EXPECT_EQ(out, 0x5A5A1234u);
}

TEST_F(SimulatorParameters, ShortMemoryFileIsIgnored) {
    std::FILE* file = std::fopen((Folder() + "/_PCIMemory.mem").c_str(), "wb");
    ASSERT_NE(file, nullptr);
    const uint8_t bytes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    std::fwrite(bytes, 1, sizeof bytes, file);
    // Closing flushes the 8 bytes to disk, which has to happen before Make builds the board that
    // looks for the file.
    std::fclose(file);
    auto& board = Make();
    uint32_t out = 99;
    EXPECT_EQ(board.ReadRegister(YUL_SPACE_BOARD, 0, 1, &out), YUL_SUCCESS);
    // Had the short file been loaded in part, its first bytes would show here instead of 0.
    EXPECT_EQ(out, 0u);
}

}  // namespace
