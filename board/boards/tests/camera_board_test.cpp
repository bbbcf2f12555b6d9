// The real camera board against the scripted device and its camera model: parameter words with
// acknowledgements, camera tables, instructions, notification codes, the command mutex and the
// offline mode.
#include <gtest/gtest.h>

#include <cstring>
#include <future>
#include <unistd.h>

#include "board/boards/tests/board_test_support.h"

namespace {

using boardtest::kWaitMs;
using boardtest::Recorder;
using boardtest::TestBoard;
using Ack = zeph::testing::ScriptedBoard::Ack;
using zeph::testing::ScriptedBoard;

// readlink does not terminate the text, so the string is built from the returned length. A failed
// call returns -1 and gives an empty string.
std::string OwnProgram() {
    char path[4096] = {};
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    return n > 0 ? std::string(path, static_cast<size_t>(n)) : std::string();
}

// Member order matters: the device is built first and destroyed last, so it exists for the whole
// life of the board. The recorder also outlives the board that calls back into it.
class CameraBoardTest : public ::testing::Test {
protected:
    ScriptedBoard device_{"\\\\.\\YulAd0", OwnProgram()};
    Recorder recorder_;
    TestBoard board_;

    void SetUp() override { Start(0); }
    // Stops the board while the recorder and the device are both still alive, before any member is
    // destroyed.
    void TearDown() override { board_.Exit(); }

    // A failed ASSERT returns from this helper alone, but because it runs inside SetUp the test
    // body is then skipped. Waiting for the pending notifications here lets a test raise a code at
    // once.
    void Start(int32_t mode) {
        int32_t index = 0;
        ASSERT_EQ(board_.Initialize(mode, &index), YUL_SUCCESS);
        board_.RegisterCallback(&Recorder::Callback, &board_);
        ASSERT_TRUE(device_.waitPendedNotifications(YULAD_PENDED_NOTIFICATIONS, kWaitMs));
    }
};

TEST_F(CameraBoardTest, ParametersAreWrittenAndReadWordByWord) {
    const uint16_t words[3] = {1, 2, 3};
    // Six bytes are three words, so three sends are expected with word indexes 0, 1 and 2. The
    // last one carries index 2 and value 3.
    ASSERT_EQ(board_.SetCameraParam(12, words, 6), YUL_SUCCESS);  // id 12: read 257, write 4353
    const auto sends = device_.sent(IOCTL_YULAD_SET_SEND_DATA);
    ASSERT_EQ(sends.size(), 3u);
    tagYULAD_SEND_DATA last{};
    std::memcpy(&last, sends[2].input.data(), sizeof last);
    EXPECT_EQ(last.number, 4353);
    EXPECT_EQ(last.index, 2);
    EXPECT_EQ(last.value, 3);
    EXPECT_EQ(device_.commandWords(), (std::vector<uint16_t>{0x1004, 0x1004, 0x1004}));
    // The model keeps a written word under the read number: what was sent to 4353 is found at 257.
    EXPECT_EQ(device_.cameraWord(257, 1), 2);

    uint16_t out[3] = {};
    // The byte count goes in as the room available and comes back as the bytes filled. An odd
    // count is rounded down, 5 to 4, so the third word of `out` stays 0.
    int32_t bytes = 5;  // two whole words
    ASSERT_EQ(board_.GetCameraParam(12, out, &bytes), YUL_SUCCESS);
    EXPECT_EQ(bytes, 4);
    EXPECT_EQ(out[0], 1);
    EXPECT_EQ(out[1], 2);
    EXPECT_EQ(out[2], 0);

    const uint16_t nine = 9;
    // The last argument is the index of the first word. Writing 9 at index 2 turns 1, 2, 3 into 1,
    // 2, 9, and reading two words from index 1 then gives 2 and 9.
    ASSERT_EQ(board_.SetCameraParam(12, &nine, 2, uint16_t{2}), YUL_SUCCESS);
    bytes = 4;
    ASSERT_EQ(board_.GetCameraParam(12, out, &bytes, uint16_t{1}), YUL_SUCCESS);
    EXPECT_EQ(out[0], 2);
    EXPECT_EQ(out[1], 9);

    const uint16_t seven = 7;
    // The u suffix matters: an unsigned first argument is taken as a raw parameter number, a
    // signed one as a parameter id to look up. Raw numbers do not get the 4096 added, so the
    // caller writes at 4353 and reads at 257. 0x10000 is refused because it needs more than 16
    // bits.
    ASSERT_EQ(board_.SetCameraParam(4353u, &seven, 2), YUL_SUCCESS);  // a raw number is sent unchanged
    bytes = 2;
    ASSERT_EQ(board_.GetCameraParam(257u, out, &bytes), YUL_SUCCESS);
    EXPECT_EQ(out[0], 7);
    EXPECT_EQ(board_.SetCameraParam(0x10000u, &seven, 2), YUL_INVALID_ARG);
}

TEST_F(CameraBoardTest, AcknowledgementFailuresGiveTheirResults) {
    // A short time-out keeps the cases without an acknowledge quick.
    ASSERT_EQ(board_.SetTimeOut(20), YUL_SUCCESS);
    const uint16_t word = 5;
    uint16_t out = 0;
    struct Case {
        Ack ack;
        tagYULRESULT write;
        tagYULRESULT read;
    };
    // Write and read results differ in two cases: a camera error fails the write but not the read,
    // while a wrong echo is noticed by the read alone.
    for (const Case& c : {Case{Ack::None, YUL_TIMEOUT, YUL_TIMEOUT}, Case{Ack::NotAccepted, YUL_FAILED, YUL_FAILED},
                          Case{Ack::CameraError, YUL_INVALID_ARG, YUL_SUCCESS},
                          Case{Ack::WrongEcho, YUL_SUCCESS, YUL_IO_ERROR}}) {
        device_.setAck(c.ack);
        const int codesBefore = device_.codeReads();
        EXPECT_EQ(board_.SetCameraParam(3, &word, 2), c.write) << static_cast<int>(c.ack);
        int32_t bytes = 2;
        EXPECT_EQ(board_.GetCameraParam(3, &out, &bytes), c.read) << static_cast<int>(c.ack);
        // One write and one read time out, which makes the two extra code reads. The byte count of
        // the failed read keeps the value it went in with.
        if (c.ack == Ack::None) {
            // Each missed acknowledge reads back the pending notification code.
            EXPECT_EQ(device_.codeReads(), codesBefore + 2);
            EXPECT_EQ(bytes, 2);
        }
    }
    // The forms with a first word index do not read the code back.
    device_.setAck(Ack::None);
    // Passing uint16_t{0} addresses the same word as before but selects the form with a first word
    // index, so the count of code reads must stand still.
    const int codesBefore = device_.codeReads();
    EXPECT_EQ(board_.SetCameraParam(3, &word, 2, uint16_t{0}), YUL_TIMEOUT);
    int32_t bytes = 2;
    EXPECT_EQ(board_.GetCameraParam(3, &out, &bytes, uint16_t{0}), YUL_TIMEOUT);
    EXPECT_EQ(device_.codeReads(), codesBefore);
}

TEST_F(CameraBoardTest, IdsWithoutANumberSendNothing) {
    const uint16_t word = 1;
    uint16_t out = 0;
    int32_t bytes = 2;
    // 102 equals kParameterIdCount and is the first id past the end; -1 is the first below the
    // start.
    EXPECT_EQ(board_.SetCameraParam(102, &word, 2), YUL_INVALID_ARG);
    EXPECT_EQ(board_.SetCameraParam(-1, &word, 2), YUL_INVALID_ARG);
    EXPECT_EQ(board_.SetCameraParam(2, &word, 2), YUL_INVALID_ARG);   // read only
    EXPECT_EQ(board_.GetCameraParam(27, &out, &bytes), YUL_INVALID_ARG);  // write only
    EXPECT_EQ(board_.SetCameraParam(44, &word, 2, uint16_t{0}), YUL_INVALID_ARG);  // tables need the block form
    EXPECT_EQ(board_.GetCameraParam(1, &out, nullptr), YUL_INVALID_ARG);
    // A negative byte count is refused before anything is sent, like a null count pointer.
    bytes = -2;
    EXPECT_EQ(board_.GetCameraParam(1, &out, &bytes), YUL_INVALID_ARG);
    EXPECT_EQ(board_.SetCameraParam(1, &word, 2, uint16_t{0xFFFF}), YUL_SUCCESS);  // the last index fits
    // Two words from index 0xFFFF would need index 0x10000, so the whole call is refused and not
    // even the first word goes out.
    const uint16_t two[2] = {1, 2};
    EXPECT_EQ(board_.SetCameraParam(1, two, 4, uint16_t{0xFFFF}), YUL_INVALID_ARG);
    // The one send belongs to the single accepted call, the one-word write at index 0xFFFF.
    EXPECT_EQ(device_.count(IOCTL_YULAD_SET_SEND_DATA), 1u);
}

TEST_F(CameraBoardTest, TimeOutsAreBounded) {
    EXPECT_EQ(board_.SetTimeOut(2000), YUL_SUCCESS);
    // 30000 is the largest value accepted. The two refused values must leave the earlier 2000 in
    // place, which the read below confirms.
    EXPECT_EQ(board_.SetTimeOut(30001), YUL_INVALID_ARG);
    EXPECT_EQ(board_.SetTimeOut(-1), YUL_INVALID_ARG);
    int32_t ms = 0;
    ASSERT_EQ(board_.GetTimeOut(&ms), YUL_SUCCESS);
    EXPECT_EQ(ms, 2000);
}

TEST_F(CameraBoardTest, TableBlocksGoThroughDriverMemoryAndAreNeverCut) {
    std::vector<uint16_t> table(4096);
    // The top four bits are set in each word to show where they get lost: the write delivers all
    // sixteen bits, while the read brings back twelve, so 0xF003 returns as 3.
    for (size_t i = 0; i < table.size(); ++i) table[i] = static_cast<uint16_t>(0xF000 | i);
    // 8192 bytes are 4096 words, a full table. Id 45 is table 45 - 44 = 1.
    ASSERT_EQ(board_.SetCameraParam(45, table.data(), 8192), YUL_SUCCESS);
    EXPECT_EQ(device_.table(1), table);
    // The driver memory used for the transfer must be unmapped again once the call returns.
    EXPECT_EQ(device_.mappedBlocks(), 0);
    const auto block = device_.sent(IOCTL_YULAD_SET_LUT_DATA);
    ASSERT_EQ(block.size(), 1u);
    EXPECT_EQ(block[0].input.size(), sizeof(tagYULAD_LUT_BLOCK));

    std::vector<uint16_t> out(4097, 0);
    // Nine bytes hold four whole words, so 8 comes back and out[4] is untouched.
    int32_t bytes = 9;
    ASSERT_EQ(board_.GetCameraParam(45, out.data(), &bytes), YUL_SUCCESS);
    EXPECT_EQ(bytes, 8);
    EXPECT_EQ(out[3], 3);  // twelve bits come back
    EXPECT_EQ(out[4], 0);

    // One word more than a table holds. The call is refused rather than shortened, the byte count
    // keeps its value and no second block request reaches the driver in either direction.
    std::vector<uint16_t> big(4097, 1);
    EXPECT_EQ(board_.SetCameraParam(44, big.data(), 8194), YUL_INVALID_ARG);
    bytes = 8194;
    EXPECT_EQ(board_.GetCameraParam(44, out.data(), &bytes), YUL_INVALID_ARG);
    EXPECT_EQ(bytes, 8194);
    EXPECT_EQ(device_.count(IOCTL_YULAD_SET_LUT_DATA), 1u);
    EXPECT_EQ(device_.count(IOCTL_YULAD_GET_LUT_DATA), 1u);
    EXPECT_EQ(device_.mappedBlocks(), 0);
}

TEST_F(CameraBoardTest, InstructionsPollTheDoneBitWithABound) {
    // 7 and 43 lie just outside the instruction ids 8..42. CommandWord has an entry for 7, a
    // notification code, so the lower limit has to be checked separately.
    EXPECT_EQ(board_.InstructCamera(7), YUL_INVALID_ARG);
    EXPECT_EQ(board_.InstructCamera(43), YUL_INVALID_ARG);
    EXPECT_TRUE(device_.commandWords().empty());

    // Three busy answers and then a done one make the four status reads counted below. Id 11 is
    // sent as command word 0x1100.
    device_.setInstructionBusyPolls(3);
    ASSERT_EQ(board_.InstructCamera(11), YUL_SUCCESS);
    EXPECT_EQ(device_.commandWords(), (std::vector<uint16_t>{0x1100}));
    const auto clears = device_.sent(IOCTL_YULAD_SET_SEND_STATUS);
    ASSERT_FALSE(clears.empty());
    tagYULAD_STATUS_SET clear{};
    std::memcpy(&clear, clears[0].input.data(), sizeof clear);
    EXPECT_EQ(clear.flag, 3u);
    EXPECT_EQ(clear.value, 8u);
    EXPECT_EQ(device_.count(IOCTL_YULAD_GET_SEND_STATUS), 4u);

    // With -1 the model stays busy past the bound, so the instruction must give up by itself. The
    // shortened bound keeps that wait brief, and the time-out reads the notification code back
    // once.
    device_.setInstructionBusyPolls(-1);
    board_.SetInstructionBound(2000);
    const int codesBefore = device_.codeReads();
    EXPECT_EQ(board_.InstructCamera(42), YUL_TIMEOUT);
    EXPECT_EQ(device_.codeReads(), codesBefore + 1);
}

TEST_F(CameraBoardTest, CameraCodesBecomeBoardMessages) {
    struct Case {
        uint16_t code;
        uint32_t message;
    };
    // The same pairs as in BoardMessageForCode, so a code added there needs a row here.
    const Case cases[] = {{1, 0},    {5, 1},    {514, 2},  {515, 3},  {512, 4}, {521, 5},
                          {6, 6},    {3840, 7}, {3841, 8}, {3842, 9}, {3843, 10}};
    // The board reads the code register when it handles the notification: one code at a time.
    int reads = device_.codeReads();
    // Waiting for the read count to rise before raising the next code keeps a code from being
    // overwritten unread. Eleven cases with three codes each make 33 reads.
    for (const Case& c : cases) {
        for (uint16_t code : {uint16_t{2}, uint16_t{3}, c.code}) {  // 2 makes no message, nor 3 unasked
            device_.raiseCameraCode(code);
            ASSERT_TRUE(device_.waitCodeReads(++reads, kWaitMs));
        }
    }
    ASSERT_TRUE(recorder_.waitCount(std::size(cases)));
    const auto deliveries = recorder_.deliveries();
    // Exact equality shows that the 22 extra codes 2 and 3 made no delivery. They were raised
    // before the last expected code, so a stray message from them would already be in the list.
    ASSERT_EQ(deliveries.size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(deliveries[i].message, cases[i].message);
        EXPECT_EQ(deliveries[i].wparam, 0);
        EXPECT_EQ(deliveries[i].pointer2, &board_);
        EXPECT_EQ(deliveries[i].userData, &board_);
    }
}

TEST_F(CameraBoardTest, OtherNotificationsReachTheCameraThroughTheTranslateThread) {
    // Channels and extent are set first, then the scan is prepared and started; the notification
    // is sent once the scan runs.
    ASSERT_EQ(board_.SetNumberOfChannels(1), YUL_SUCCESS);
    ASSERT_EQ(board_.SetActiveExtent(YUL_AXIS_HORIZONTAL, 1024, 15), YUL_SUCCESS);
    ASSERT_EQ(board_.PrepareToScan(1224, 2048 * 2, 1, 0, 1, 0, 0), YUL_SUCCESS);
    EXPECT_EQ(device_.mappedBlocks(), 1);  // the driver buffer of one packet
    tagYULAD_PREPARE_TO_SCAN prepare{};
    // The recorded input is raw bytes, so it is copied into the structure. The most recent prepare
    // request is the one examined.
    std::memcpy(&prepare, device_.sent(IOCTL_YULAD_PREPARE_TO_SCAN).back().input.data(), sizeof prepare);
    EXPECT_EQ(prepare.lineValue, 2u);  // the camera board sends lines per packet
    ASSERT_EQ(board_.StartScan(1), YUL_SUCCESS);
    // Unlike a camera code, this notification keeps its own message number and its first
    // parameter, 4, on the way to the callback.
    device_.notify(YUL_MSG_PACKET_DONE, 4, 5);
    ASSERT_TRUE(recorder_.waitCount(1));
    EXPECT_EQ(recorder_.deliveries()[0].message, YUL_MSG_PACKET_DONE);
    EXPECT_EQ(recorder_.deliveries()[0].wparam, 4);
    EXPECT_NE(recorder_.deliveries()[0].pointer2, nullptr);
}

TEST_F(CameraBoardTest, CameraErrorIsReadThenCleared) {
    // The error lives in word 0 of parameter number 1. Reading it returns 0x55, and the same call
    // then sets the word back to 0.
    device_.setCameraWord(1, 0, 0x55);
    int32_t error = 0;
    ASSERT_EQ(board_.GetCameraError(&error), YUL_SUCCESS);
    EXPECT_EQ(error, 0x55);
    EXPECT_EQ(device_.cameraWord(1, 0), 0);
}

TEST_F(CameraBoardTest, ACameraErrorThatCannotBeReadIsNotCleared) {
    device_.setCameraWord(1, 0, 0x55);
    // The driver refuses to hand over the received word, so the read step fails. Clearing anyway
    // would lose an error the caller never saw.
    device_.refuse(IOCTL_YULAD_GET_RECEIVE_DATA, 0xC0000001);
    int32_t error = -1;
    EXPECT_NE(board_.GetCameraError(&error), YUL_SUCCESS);
    // -1 was put in beforehand to show that a failed call leaves the caller's variable alone.
    EXPECT_EQ(error, -1);
    EXPECT_EQ(device_.cameraWord(1, 0), 0x55);
}

TEST_F(CameraBoardTest, ABusyCommandMutexRefusesWithoutTouchingTheCamera) {
    device_.setCameraWord(1, 0, 0x66);
    // Holding this request stops the writer inside a driver call, at a point where it already owns
    // the command mutex.
    device_.hold(IOCTL_YULAD_SET_INTRFACTOR_TO_LOCAL);
    const uint16_t word = 3;
    // The writer needs its own thread because the mutex is recursive: a second call from the same
    // thread would simply get it.
    auto writer = std::async(std::launch::async, [&] { return board_.SetCameraParam(0, &word, 2); });
    ASSERT_TRUE(device_.waitHeld(kWaitMs));
    // Shortened once the writer is known to be held, so the calls below give up after 30 ms
    // instead of the normal bound.
    board_.SetCommandMutexBound(30);
    // Counted after the writer has stopped, so what it sent before that point does not disturb the
    // comparison.
    const size_t sendsBefore = device_.count(IOCTL_YULAD_SET_SEND_DATA);
    int32_t error = -1;
    EXPECT_EQ(board_.GetCameraError(&error), YUL_IO_ERROR);
    EXPECT_EQ(board_.StartScan(1), YUL_IO_ERROR);
    EXPECT_EQ(error, -1);
    EXPECT_EQ(device_.count(IOCTL_YULAD_SET_SEND_DATA), sendsBefore);
    EXPECT_EQ(device_.count(IOCTL_YULAD_START_SCAN), 0u);
    // Must come before the writer's result is fetched; while the request is held the writer cannot
    // finish, and get() would block.
    device_.release();
    ASSERT_EQ(writer.wait_for(std::chrono::milliseconds(kWaitMs)), std::future_status::ready);
    EXPECT_EQ(writer.get(), YUL_SUCCESS);
    EXPECT_EQ(device_.cameraWord(1, 0), 0x66);  // the error was neither read nor cleared
}

TEST_F(CameraBoardTest, RegistersAndTheFpgaStatus) {
    board_.SetDebugMode(1, 0, 0, nullptr);  // the board's own register slots have no debug lock
    const uint32_t value = 0xCAFE;
    ASSERT_EQ(board_.WriteRegister(YUL_SPACE_BOARD, 0x20, 1, &value), YUL_SUCCESS);
    EXPECT_EQ(device_.reg(0, 0x20), 0xCAFEu);
    // Starts with the opposite of the expected answer, so a call that writes nothing would be
    // noticed.
    tagE_CONFIGSTATUS status = E_FPGA_CONFIGURED;
    ASSERT_EQ(board_.GetFPGAConfigurationStatus(&status), YUL_SUCCESS);
    EXPECT_EQ(status, E_FPGA_NOT_CONFIGURED);
    // Bit 17 of register 0x6C in space 2 decides the answer: clear gives not configured, set gives
    // configured.
    device_.setReg(2, 0x6C, 1u << 17);
    ASSERT_EQ(board_.GetFPGAConfigurationStatus(&status), YUL_SUCCESS);
    EXPECT_EQ(status, E_FPGA_CONFIGURED);
}

TEST_F(CameraBoardTest, NamesLevelAndVersions) {
    EXPECT_EQ(board_.GetVirtualLevel(), E_VIRTUAL_REAL_BOARD);
    char name[17] = {};
    // The name has 16 characters and needs 17 bytes with its terminator. A buffer that is too
    // small gives 0, not a shortened name.
    EXPECT_EQ(board_.GetVirtualName(name, 16), 0);  // the terminator must fit
    EXPECT_EQ(board_.GetVirtualName(name, 17), 1);
    EXPECT_STREQ(name, "CCameraBoardGlid");
    char text[kBoardVersionTextSize] = {};
    ASSERT_EQ(board_.GetVersion(text), YUL_SUCCESS);
    EXPECT_STREQ(text, "1.0.0.1");
    ASSERT_EQ(board_.GetSysVersion(text), YUL_SUCCESS);
    EXPECT_STREQ(text, "3, 4, 5, 6");
    char shortText[4] = {};
    // Here a small buffer is no failure: with four bytes the text is cut to three characters and
    // still terminated.
    ASSERT_EQ(board_.GetSysVersion(shortText, sizeof shortText), YUL_SUCCESS);
    EXPECT_STREQ(shortText, "3, ");
}

TEST(CameraBoardOffline, OfflineKeepsTheWrittenWordsAndSendsNoCameraTraffic) {
    ScriptedBoard device;
    TestBoard board;
    int32_t index = 0;
    ASSERT_EQ(board.Initialize(1, &index), YUL_SUCCESS);
    const uint16_t words[3] = {4, 5, 6};
    // Id 77 is read only in the parameter tables, yet offline the write is accepted, and the words
    // come back under id 3. Offline the words are therefore not kept apart by id.
    EXPECT_EQ(board.SetCameraParam(77, words, 6), YUL_SUCCESS);
    uint16_t out[4] = {};
    int32_t bytes = 8;
    // Asking for 8 bytes when 6 were written fails; asking for exactly 6 succeeds.
    EXPECT_EQ(board.GetCameraParam(3, out, &bytes), YUL_FAILED);
    bytes = 6;
    EXPECT_EQ(board.GetCameraParam(3, out, &bytes), YUL_SUCCESS);
    EXPECT_EQ(out[2], 6);
    EXPECT_EQ(board.InstructCamera(12), YUL_SUCCESS);
    EXPECT_EQ(device.count(IOCTL_YULAD_SET_SEND_DATA), 0u);
    EXPECT_TRUE(device.commandWords().empty());
    EXPECT_EQ(board.Exit(), YUL_SUCCESS);
}

TEST(CameraBoardAbsent, AMissingDeviceLeavesNoThreadBehind) {
    // No scripted device is created here, so Initialize finds nothing to open. Both thread ids
    // must be 0 afterwards, and Exit still succeeds on a board that never came up.
    TestBoard board;
    int32_t index = 3;
    EXPECT_EQ(board.Initialize(0, &index), YUL_FAILED);
    EXPECT_EQ(board.WaitEventsThreadId(), 0u);
    EXPECT_EQ(board.IndirectCallThreadId(), 0u);
    EXPECT_EQ(board.Initialize(0, nullptr), YUL_INVALID_ARG);
    EXPECT_EQ(board.Exit(), YUL_SUCCESS);
    EXPECT_EQ(board.StartScan(1), YUL_IO_ERROR);  // nothing to talk to
}

TEST(CameraBoardExit, ExitClosesTheDeviceAndCountsTheReferenceDown) {
    ScriptedBoard device;
    // The count is shared by all drivers in the process, so the test compares with its starting
    // value and not with 0.
    const int32_t before = CYulDriver::DriverReferenceCount();
    {
        // The inner scope destroys the board before the final check. Exit has already given the
        // reference back, so the destructor must not count it down a second time.
        TestBoard board;
        int32_t index = 0;
        ASSERT_EQ(board.Initialize(0, &index), YUL_SUCCESS);
        EXPECT_EQ(CYulDriver::DriverReferenceCount(), before + 1);
        EXPECT_TRUE(device.isOpen());
        EXPECT_EQ(board.Exit(), YUL_SUCCESS);
        EXPECT_FALSE(device.isOpen());
    }
    EXPECT_EQ(CYulDriver::DriverReferenceCount(), before);
}

}  // namespace
