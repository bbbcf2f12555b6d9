// Camera notifications raised by parameters, instructions and the tester's [Simulator] keys.
#include "board/sim/tests/simulator/simulator_test_support.h"

namespace {

using namespace simtest;

// Drives a simulated camera board through parameter writes, instructions and settings keys, then
// checks the messages gathered in m_recorder and the parameter bytes read back. Delayed work runs
// on a test clock: a test first waits until the expected delay is pending, checks that the message
// is still missing, and then advances the clock by exactly that delay. Keys set on a running board
// are picked up by its cycles, so those tests run cycles until a key or a reading changes.
// Table-driven suites share the same base fixture and take one case per run.
class SimulatorNotifications : public SimulatorTest {};

TEST_F(SimulatorNotifications, InitialisationRaisesMessageZeroAndSetsTheStatus) {
    auto& board = Start();
    ASSERT_EQ(Write(board, 0, {10}), YUL_SUCCESS);
    ASSERT_TRUE(m_recorder.WaitFor(kMsgInitialised));
    // The mask picks bits 0x40, 0x20 and 0x08. All three must be set, while the other bits of the
    // byte may have any value.
    EXPECT_EQ(ReadBytes(board, 0, 1)[0] & 0x68, 0x68);
}

TEST_F(SimulatorNotifications, EmulatorInitialisationTakesItsTimeOnTheClock) {
    auto& board = Start<CCameraBoardZephEmulator>();
    ASSERT_EQ(Write(board, 0, {10}), YUL_SUCCESS);
    // Advancing is meaningful once the board is already waiting on the clock. This wait makes sure
    // of that, and makes the zero count below a real check that the message is not sent early.
    ASSERT_TRUE(Clock().WaitForWaiterOf(100, kWaitMs));
    EXPECT_EQ(m_recorder.Count(kMsgInitialised), 0u);
    Clock().Advance(100);
    EXPECT_TRUE(m_recorder.WaitFor(kMsgInitialised));
}

TEST_F(SimulatorNotifications, ShutterReleaseCountsAfterItsDelayAndExitKeepsTheCount) {
    // The key is set before Start, so the session begins at 41 and a single release must give 42.
    SetKey("ShutterCount", "41");
    auto& board = Start();
    ASSERT_EQ(Write(board, 87, {1}), YUL_SUCCESS);  // write number 0x1F20
    ASSERT_TRUE(Clock().WaitForWaiterOf(100, kWaitMs));
    EXPECT_EQ(m_recorder.Count(kMsgShutterCounted), 0u);
    Clock().Advance(100);
    ASSERT_TRUE(m_recorder.WaitFor(kMsgShutterCounted));
    // The count reads back as four bytes, lowest first, so 42 is 42, 0, 0, 0.
    EXPECT_EQ(ReadBytes(board, 88, 4), (std::vector<uint8_t>{42, 0, 0, 0}));
    EXPECT_EQ(board.Exit(), YUL_SUCCESS);
    // The count itself, so that it does not grow by one every session.
    EXPECT_EQ(Key("ShutterCount"), "42");
}

TEST_F(SimulatorNotifications, UpdateModeFollowsTheCameraControlWord) {
    auto& board = Start();
    ASSERT_EQ(board.InstructCamera(30), YUL_SUCCESS);  // erase: there is a write log to save
    // 0x100 is bit 8 of the control word, which shows up as bit 0 of the second status byte read
    // below. The later write of 2 has that bit clear, so the same status bit must return to 0.
    ASSERT_EQ(Write(board, 0, {0x100}), YUL_SUCCESS);
    ASSERT_TRUE(Clock().WaitForWaiterOf(100, kWaitMs));
    Clock().Advance(100);
    ASSERT_TRUE(m_recorder.WaitFor(kMsgInitialised, 1));
    EXPECT_EQ(ReadBytes(board, 0, 2)[1] & 1, 1);
    ASSERT_EQ(Write(board, 0, {2}), YUL_SUCCESS);
    ASSERT_TRUE(Clock().WaitForWaiterOf(100, kWaitMs));
    Clock().Advance(100);
    // The recorder keeps the message from the first write, so this waits for a total of two.
    // Waiting for one would succeed at once, before the second write had taken effect.
    ASSERT_TRUE(m_recorder.WaitFor(kMsgInitialised, 2));
    EXPECT_EQ(ReadBytes(board, 0, 2)[1] & 1, 0);
    // The log is opened after update mode has ended. Seeking to the end makes ftell return the
    // file size, which must be 2 << 20 = 2097152 bytes.
    std::FILE* log = std::fopen((Folder() + "/_FWorFPGAMemory.mem").c_str(), "rb");
    ASSERT_NE(log, nullptr);
    std::fseek(log, 0, SEEK_END);
    EXPECT_EQ(std::ftell(log), 2 << 20);
    std::fclose(log);
}

struct InstructionCase {
    tagE_INSID id;
    uint32_t message;
};

// GoogleTest finds this overload through the type's namespace and prints the instruction number
// for a failing case instead of its raw bytes.
void PrintTo(const InstructionCase& c, std::ostream* out) { *out << "instruction " << c.id; }

class SimulatorInstructionMessages : public SimulatorTest, public ::testing::WithParamInterface<InstructionCase> {};

TEST_P(SimulatorInstructionMessages, RaiseTheirBoardMessage) {
    auto& board = Start();
    ASSERT_EQ(board.InstructCamera(GetParam().id), YUL_SUCCESS);
    EXPECT_TRUE(m_recorder.WaitFor(GetParam().message));
}

// Each pair is the instruction sent and the message it must raise, so instruction 33 has to
// produce message 11.
INSTANTIATE_TEST_SUITE_P(Table, SimulatorInstructionMessages,
                         ::testing::Values(InstructionCase{33, 11}, InstructionCase{35, 12}, InstructionCase{37, 13},
                                           InstructionCase{39, 15}));

TEST_F(SimulatorNotifications, QuietLinkSendsRaiseNothing) {
    auto& board = Start();
    // 256 is 0x100, so the low byte of the value is 0 and the next byte is 1. The send that
    // follows must stay silent.
    ASSERT_EQ(Write(board, 101, {256}), YUL_SUCCESS);
    ASSERT_EQ(board.InstructCamera(39), YUL_SUCCESS);
    ASSERT_EQ(board.InstructCamera(37), YUL_SUCCESS);  // link reset: quiet no more
    ASSERT_TRUE(m_recorder.WaitFor(13));
    ASSERT_EQ(board.InstructCamera(39), YUL_SUCCESS);
    ASSERT_TRUE(m_recorder.WaitFor(15));
    // Instruction 39 was sent twice but may be counted once. A total of 2 would mean that the
    // quiet send had raised its message too.
    EXPECT_EQ(m_recorder.Count(15), 1u);
}

TEST_F(SimulatorNotifications, LinkEchoCopiesABoundedBlockAndEchoesBackAfterItsDelay) {
    auto& board = Start();
    // A block whose length word claims more than the memory holds.
    std::vector<uint32_t> block(0x10000 / 4);
    // The multiplier is odd, so no two indexes give the same word modulo 2^32. A block copied with
    // a shift or a repeated stretch therefore cannot match the source.
    for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<uint32_t>(i * 2654435761u);
    block[0] = 0x0000FFFC;  // the areas overlap: the copy must not run over its own source
    const uint32_t source = CCameraBoardZephSimulator::kEchoSourceOffset;
    ASSERT_EQ(board.WriteRegister(YUL_SPACE_BOARD, source, static_cast<uint32_t>(block.size()), block.data()),
              YUL_SUCCESS);
    ASSERT_EQ(Write(board, 101, {9, 100}), YUL_SUCCESS);  // echo on, delay 100 ms in bytes 2-3
    ASSERT_EQ(board.InstructCamera(39), YUL_SUCCESS);
    ASSERT_TRUE(m_recorder.WaitFor(15));
    // The claimed length 0xFFFC is 65532 bytes, or 16383 words, one fewer than the 16384 written.
    // The comparison covers that many words, starting with the length word itself.
    std::vector<uint32_t> target(0xFFFC / 4);
    ASSERT_EQ(board.ReadRegister(YUL_SPACE_BOARD, CCameraBoardZephSimulator::kEchoTargetOffset,
                                 static_cast<uint32_t>(target.size()), target.data()),
              YUL_SUCCESS);
    EXPECT_EQ(target, std::vector<uint32_t>(block.begin(), block.begin() + target.size()));
    // The echo comes after (byte 3 << 8 | byte 2) / 50 periods of 50 ms: 100 ms here.
    ASSERT_TRUE(Clock().WaitForWaiterOf(100, kWaitMs));
    EXPECT_EQ(m_recorder.Count(14), 0u);
    Clock().Advance(100);
    EXPECT_TRUE(m_recorder.WaitFor(14));
}

TEST_F(SimulatorNotifications, StoppedEchoIsNotDelivered) {
    auto& board = Start();
    // A delay of 200 is 200 / 50 = 4 periods of 50 ms, so the pending wait to look for is 200 ms.
    ASSERT_EQ(Write(board, 101, {9, 200}), YUL_SUCCESS);
    ASSERT_EQ(board.InstructCamera(39), YUL_SUCCESS);
    ASSERT_TRUE(Clock().WaitForWaiterOf(200, kWaitMs));
    board.EchoBackMessageStop();
    // The stopped wait must be gone before the next send. Otherwise the later wait for a 200 ms
    // waiter could find the old one and the clock would be advanced too soon.
    ASSERT_TRUE(Clock().WaitForNoWaiterOf(200, kWaitMs));
    // A second echo after the stopped one is delivered.
    ASSERT_EQ(board.InstructCamera(39), YUL_SUCCESS);
    ASSERT_TRUE(Clock().WaitForWaiterOf(200, kWaitMs));
    Clock().Advance(200);
    ASSERT_TRUE(m_recorder.WaitFor(14));
    // Two sends and one stop leave a single echo. A count of 2 would mean that the stopped one was
    // delivered as well.
    EXPECT_EQ(m_recorder.Count(14), 1u);
}

TEST_F(SimulatorNotifications, ErrorKeyRaisesOneCameraErrorAndResets) {
    auto& board = Start();
    SetKey("Error", "37");
    ASSERT_TRUE(RunCyclesUntil([&] { return m_recorder.Count(kMsgCameraError) > 0; }));
    EXPECT_EQ(ReadBytes(board, 1, 2), (std::vector<uint8_t>{37, 0}));
    EXPECT_EQ(Key("Error"), "0");
    // Three more cycles run with the key back at 0, to show that one request does not raise the
    // error again.
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(Clock().Step(CCameraBoardZephSimulator::kCycleMs));
    EXPECT_EQ(m_recorder.Count(kMsgCameraError), 1u);
}

TEST_F(SimulatorNotifications, UnreadableErrorRaisesNothingAndResets) {
    Start();
    SetKey("Error", "oops");
    // The key returning to 0 proves that the bad text has been processed, so the zero count is not
    // just a check made too early.
    ASSERT_TRUE(RunCyclesUntil([&] { return Key("Error") == "0"; }));
    EXPECT_EQ(m_recorder.Count(kMsgCameraError), 0u);
}

TEST_F(SimulatorNotifications, ExternalTriggerOnXaloWaitsForTheCameraToClearItsStatus) {
    auto& board = Start("Xalo");
    SetKey("ExternalTrigger", "1");
    ASSERT_TRUE(RunCyclesUntil([&] { return Key("ExternalTrigger") == "0"; }));
    EXPECT_EQ(m_recorder.Count(kMsgExternalTrigger), 1u);
    SetKey("ExternalTrigger", "1");
    // The second request is consumed, as the key reset shows, yet the count stays at 1 because the
    // status from the first trigger has not been cleared.
    ASSERT_TRUE(RunCyclesUntil([&] { return Key("ExternalTrigger") == "0"; }));
    EXPECT_EQ(m_recorder.Count(kMsgExternalTrigger), 1u);
    ASSERT_EQ(Write(board, 98, {0}), YUL_SUCCESS);  // the camera clears register 0F0C
    SetKey("ExternalTrigger", "1");
    ASSERT_TRUE(RunCyclesUntil([&] { return Key("ExternalTrigger") == "0"; }));
    EXPECT_EQ(m_recorder.Count(kMsgExternalTrigger), 2u);
}

TEST_F(SimulatorNotifications, ExternalTriggerOnVornRaisesEveryTime) {
    Start("Vorn");
    for (size_t n = 1; n <= 2; ++n) {
        SetKey("ExternalTrigger", "1");
        ASSERT_TRUE(RunCyclesUntil([&] { return Key("ExternalTrigger") == "0"; }));
        // No status is cleared between the rounds, unlike the Xalo case, and the count still
        // follows n.
        EXPECT_EQ(m_recorder.Count(kMsgExternalTrigger), n);
    }
}

// The code to hold, and the two status bytes expected while it is held.
struct HoldCase {
    int code;
    uint8_t byte0;
    uint8_t byte1;
};

void PrintTo(const HoldCase& c, std::ostream* out) { *out << "code " << c.code; }

class SimulatorHeldErrors : public SimulatorTest, public ::testing::WithParamInterface<HoldCase> {};

TEST_P(SimulatorHeldErrors, SetTheCameraStatusEveryCycle) {
    auto& board = Start("Vorn");  // status 63 00
    SetKey("HoldError", std::to_string(GetParam().code));
    // The code appears in the low byte of parameter 1. One more cycle then runs before the status
    // is read, so the check sees a held state and not just its first appearance.
    ASSERT_TRUE(RunCyclesUntil([&] { return ReadBytes(board, 1, 2)[0] == static_cast<uint8_t>(GetParam().code); }));
    ASSERT_TRUE(Clock().Step(CCameraBoardZephSimulator::kCycleMs));
    const std::vector<uint8_t> status = ReadBytes(board, 0, 2);
    EXPECT_EQ(status[0], GetParam().byte0);
    EXPECT_EQ(status[1], GetParam().byte1);
    // Unlike Error, this key is not reset to 0 and keeps its code.
    EXPECT_EQ(Key("HoldError"), std::to_string(GetParam().code));
}

// Against the starting status 63 00, code 33 clears bit 0x01 (0x62), 78 clears 0x40 (0x23), 83
// changes nothing, 86 sets 0x02 in the second byte and 40 sets 0x0C (0x6F).
INSTANTIATE_TEST_SUITE_P(Table, SimulatorHeldErrors,
                         ::testing::Values(HoldCase{33, 0x62, 0x00}, HoldCase{78, 0x23, 0x00}, HoldCase{83, 0x63, 0x00},
                                           HoldCase{86, 0x63, 0x02}, HoldCase{40, 0x6F, 0x00}));

TEST_F(SimulatorNotifications, ReadingsComeFromTheSettingsAndBadValuesGiveDefaults) {
    auto& board = Start();
    SetKey("CCDTemperature", "-12");
    SetKey("OB", "40");
    // The temperature is a signed byte in the second position, so -12 is compared as 256 - 12 =
    // 244.
    ASSERT_TRUE(RunCyclesUntil([&] { return ReadBytes(board, 71, 2)[1] == static_cast<uint8_t>(-12); }));
    EXPECT_EQ(ReadBytes(board, 52, 1)[0], 40);
    SetKey("CCDTemperature", "warm");
    SetKey("OB", "");
    // Text that is not a number gives the default of 5, which differs from the earlier -12, so the
    // wait cannot end on the old reading.
    ASSERT_TRUE(RunCyclesUntil([&] { return ReadBytes(board, 71, 2)[1] == 5; }));
    EXPECT_EQ(ReadBytes(board, 52, 1)[0], 0);
}

struct RangeCase {
    const char* range;
    uint16_t numerator;
    uint16_t denominator;
    uint8_t measure;
};

void PrintTo(const RangeCase& c, std::ostream* out) {
    *out << c.range << " " << c.numerator << "/" << c.denominator;
}

class SimulatorExposureRange : public SimulatorTest, public ::testing::WithParamInterface<RangeCase> {};

TEST_P(SimulatorExposureRange, DecidesTheExposureMeasure) {
    const RangeCase& c = GetParam();
    auto& board = Start();
    SetKey("ExposureRange", c.range);
    // The denominator goes first in the parameter, the reverse of the order in RangeCase.
    ASSERT_EQ(Write(board, 19, {c.denominator, c.numerator}), YUL_SUCCESS);
    ASSERT_TRUE(RunCyclesUntil([&] { return ReadBytes(board, 16, 3)[0] == c.measure; }));
    EXPECT_EQ(ReadBytes(board, 16, 3), (std::vector<uint8_t>{c.measure, c.measure, c.measure}));
}

// The same measures, 200 and 10, come from different ratios: 1/25 and 1/100 in the narrow range,
// 4/1 and 1/50000 in the wide one. Each range name appears in two spellings.
INSTANTIATE_TEST_SUITE_P(Table, SimulatorExposureRange,
                         ::testing::Values(RangeCase{"Narrow", 1, 25, 200}, RangeCase{"narrow", 1, 100, 10},
                                           RangeCase{"Wide", 4, 1, 200}, RangeCase{"WIDE", 1, 50000, 10}));

TEST_F(SimulatorNotifications, ZeroExposureDenominatorKeepsTheMeasureMoving) {
    auto& board = Start();
    ASSERT_EQ(Write(board, 19, {0, 1}), YUL_SUCCESS);
    // Ten cycles at 0 and at 1000 ms: the measure follows its sine and nothing divides by zero.
    ASSERT_TRUE(Clock().Step(CCameraBoardZephSimulator::kCycleMs));
    ASSERT_TRUE(Clock().Step(CCameraBoardZephSimulator::kCycleMs));
    const uint8_t first = ReadBytes(board, 16, 1)[0];
    // The large step moves the clock to another point of the curve, and the ordinary cycle after
    // it lets the new measure reach the parameter.
    ASSERT_TRUE(Clock().Step(1000));
    ASSERT_TRUE(Clock().Step(CCameraBoardZephSimulator::kCycleMs));
    EXPECT_NE(ReadBytes(board, 16, 1)[0], first);
}

}  // namespace
