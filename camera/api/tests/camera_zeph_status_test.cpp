// The camera's status and service operations on a board the test controls: temperatures,
// serial numbers, power, versions, EEPROM, board memory, debug registers, internal values.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "camera/core/tests/support/fake_board.h"
#include "camera/models/camera_xalo.h"

namespace {

// A board that also remembers where parameter transfers and register transfers went.
class RecordingBoard : public camera_test::FakeBoard {
public:
    // One parameter transfer in either direction: the parameter, the index of its first word and
    // the size in bytes, not words.
    struct Transfer {
        int32_t parameter;
        uint16_t firstIndex;
        int32_t bytes;
    };
    struct Registers {
        tagYUL_SPACE space;
        uint32_t offset;
        uint32_t count;
    };
    tagYULRESULT SetCameraParam(tagE_PRMID id, const uint16_t* words, int32_t bytes, uint16_t first) override {
        // Recorded before the base class runs, so a transfer that the fake then fails is listed
        // too.
        transfers.push_back({id, first, bytes});
        return FakeBoard::SetCameraParam(id, words, bytes, first);
    }
    tagYULRESULT GetCameraParam(tagE_PRMID id, uint16_t* out, int32_t* bytes, uint16_t first) override {
        // The size is read before the base call, because bytes is an in-out argument and may
        // change there. The list thus holds what the camera asked for.
        transfers.push_back({id, first, *bytes});
        return FakeBoard::GetCameraParam(id, out, bytes, first);
    }
    tagYULRESULT ReadRegister(tagYUL_SPACE space, uint32_t offset, uint32_t count, uint32_t*) override {
        // Registers are not simulated: the request is noted and success returned, while the
        // caller's buffer stays as it was.
        registers.push_back({space, offset, count});
        return YUL_SUCCESS;
    }
    tagYULRESULT WriteRegister(tagYUL_SPACE space, uint32_t offset, uint32_t count, const uint32_t*) override {
        registers.push_back({space, offset, count});
        return YUL_SUCCESS;
    }
    // Text as the head keeps it: bytes in order, two to a word.
    void SetText(int32_t parameter, const char* text, size_t bytes) {
        // An odd size is rounded up to a full word and the rest stays zero. min stops the copy at
        // the end of a short text. A text that fills its size gets no terminator: V01.01.01X with
        // 10 bytes takes exactly five words.
        std::vector<uint16_t> words((bytes + 1) / 2, 0);
        std::memcpy(words.data(), text, std::min(bytes, std::strlen(text)));
        SetValue(parameter, words);
    }
    std::vector<Transfer> transfers;
    std::vector<Registers> registers;
};

// The successor colour model with the test's board and state, without initialisation.
class BoardedCamera : public CCameraXalo {
public:
    // Takes ownership of the board and puts the camera straight into the ready state. Because
    // initialisation is skipped, the part objects do not exist, which the last test depends on.
    explicit BoardedCamera(RecordingBoard* board) {
        m_board.reset(board);
        m_state = E_CAMSTATE_READY;
    }
    void SetState(tagE_CAMSTATE state) { m_state = state; }
    // Destroys the board, so the fixture's raw board pointer must not be used afterwards.
    void DropBoard() { m_board.reset(); }
    tagCAM_ERROR Error() {
        tagCAM_ERROR error = CAM_ERROR_NONE, detail = CAM_ERROR_NONE;
        GetDetailError(1, &error, &detail);
        return error;
    }
};

class CameraStatusTest : public ::testing::Test {
protected:
    void SetUp() override {
        board = new RecordingBoard;
        // Temperature reads depend on this status; with it unconfigured they fail with the no-head
        // error, as the first test shows.
        board->SetFpgaStatus(E_FPGA_CONFIGURED);
        camera = std::make_unique<BoardedCamera>(board);
    }
    RecordingBoard* board = nullptr;  // owned by the camera
    std::unique_ptr<BoardedCamera> camera;
};

TEST_F(CameraStatusTest, TemperatureWordsAreTwelveBitSixteenths) {
    struct Case {
        uint16_t word;
        double celsius;
    };
    // The high byte is the signed whole degree and the low four bits are sixteenths; bits 4 to 7
    // are ignored. 0x1908 is 25 + 8/16 = 25.5, and 0x19F8 gives the same. 0xFF80 is -1 with no
    // fraction, and 0x8000 is the lowest whole degree, -128.
    const Case cases[] = {{0xFF80, -1.0}, {0x1908, 25.5}, {0x19F8, 25.5}, {0x0000, 0.0}, {0x8000, -128.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.word);
        board->SetValue(71, {c.word});
        board->SetValue(72, {c.word});
        double ccd = 99, outside = 99;
        EXPECT_EQ(camera->GetCCDTemperature(1, &ccd), 1);
        EXPECT_EQ(camera->GetOutSideTemperature(1, &outside), 1);
        EXPECT_DOUBLE_EQ(ccd, c.celsius);
        EXPECT_DOUBLE_EQ(outside, c.celsius);
    }
    double value = 0;
    EXPECT_EQ(camera->GetCCDTemperature(0, &value), 0);
    EXPECT_EQ(camera->Error(), CAM_ERROR_BAD_CALL);
    board->SetFpgaStatus(E_FPGA_NOT_CONFIGURED);
    EXPECT_EQ(camera->GetCCDTemperature(1, &value), 0);
    EXPECT_EQ(camera->Error(), CAM_ERROR_NO_HEAD);
}

TEST_F(CameraStatusTest, CoolingTargetRangeAndSign) {
    EXPECT_EQ(camera->SetCCDTargetTemperature(1, -16), 0);
    EXPECT_EQ(camera->Error(), 134);
    EXPECT_EQ(camera->SetCCDTargetTemperature(1, 16), 0);
    // Both -16 and 16 are refused before parameter 73 is written.
    EXPECT_TRUE(board->WritesOf(73).empty());
    EXPECT_EQ(camera->SetCCDTargetTemperature(1, -15), 1);
    // The target is stored as a signed byte in the low half of the word: 256 - 15 = 241, or 0xF1,
    // with the upper half clear. Reading has to extend the sign again, or -15 would come back as
    // 241.
    EXPECT_EQ(board->LastWrite(73), (std::vector<uint16_t>{0xF1}));
    int32_t target = 0;
    EXPECT_EQ(camera->GetCCDTargetTemperature(1, &target), 1);
    EXPECT_EQ(target, -15);
}

TEST_F(CameraStatusTest, SerialNumbers) {
    EXPECT_EQ(camera->SetSerialNumber(1, static_cast<tagCAM_DEVICE_ID>(0), "ABCDEFGHIJ"), 1);
    const auto written = board->LastWrite(4);
    ASSERT_TRUE(written.has_value());
    EXPECT_EQ(std::memcmp(written->data(), "ABCDEFGH", 8), 0) << "eight characters, no terminator";

    // The device stores eight characters, but this buffer holds seven and a terminator, so the H
    // is dropped on reading.
    char text[8];
    EXPECT_EQ(camera->GetSerialNumber(1, static_cast<tagCAM_DEVICE_ID>(0), text), 1);
    EXPECT_STREQ(text, "ABCDEFG");

    // The literal is split because a hex escape takes in all hex digits that follow; unsplit, 45
    // would become part of the escape.
    board->SetText(7, "12\xC3" "45", 8);  // a byte with the top bit ends the text
    EXPECT_EQ(camera->GetSerialNumber(1, static_cast<tagCAM_DEVICE_ID>(1), text), 1);
    EXPECT_STREQ(text, "12");

    EXPECT_EQ(camera->GetSerialNumber(1, static_cast<tagCAM_DEVICE_ID>(2), text), 0);
    EXPECT_EQ(camera->Error(), 130);
    // In standby the number of device 0 can be neither written nor read, each with its own error
    // code, while that of device 1 is still readable.
    camera->SetState(E_CAMSTATE_STANDBY);
    EXPECT_EQ(camera->SetSerialNumber(1, static_cast<tagCAM_DEVICE_ID>(0), "X"), 0);
    EXPECT_EQ(camera->Error(), 126);
    EXPECT_EQ(camera->GetSerialNumber(1, static_cast<tagCAM_DEVICE_ID>(0), text), 0);
    EXPECT_EQ(camera->Error(), 127);
    EXPECT_EQ(camera->GetSerialNumber(1, static_cast<tagCAM_DEVICE_ID>(1), text), 1);

    camera->DropBoard();
    // Without a board this device answers with a fixed text and success instead of an error.
    EXPECT_EQ(camera->GetSerialNumber(1, static_cast<tagCAM_DEVICE_ID>(1), text), 1);
    EXPECT_STREQ(text, "STUB");
}

TEST_F(CameraStatusTest, PowerStateMovesTheCameraState) {
    camera->SetState(E_CAMSTATE_STANDBY);
    EXPECT_EQ(camera->SetPowerState(1, static_cast<tagCAM_POWER_STATE>(2)), 0);
    EXPECT_EQ(camera->Error(), 20);
    // Leaving standby writes 2 to parameter 0 and moves the state to not initialised, not to
    // ready, so initialisation has to follow. Asking for operating again from there is refused
    // with error 21.
    EXPECT_EQ(camera->SetPowerState(1, CAM_POWER_OPERATING), 1);
    EXPECT_EQ(board->LastWrite(0), (std::vector<uint16_t>{2}));
    EXPECT_EQ(camera->CameraState(), E_CAMSTATE_NOT_INITIALIZED);
    EXPECT_EQ(camera->SetPowerState(1, CAM_POWER_OPERATING), 0);
    EXPECT_EQ(camera->Error(), 21);

    // The state may change only after the write has succeeded; otherwise the camera would believe
    // in a standby that the head never entered.
    board->FailWrites(0, YUL_IO_ERROR);
    EXPECT_EQ(camera->SetPowerState(1, CAM_POWER_STANDBY), 0);
    EXPECT_EQ(camera->CameraState(), E_CAMSTATE_NOT_INITIALIZED) << "a failed write changes nothing";

    // Power and connection are both decoded from parameter 0: 3 reads as operating and connected,
    // 0 as standby and not connected. The outputs start at the opposite values, so an unwritten
    // one fails.
    board->SetValue(0, {0x0003});
    tagCAM_POWER_STATE power = CAM_POWER_STANDBY;
    tagCAM_CONNECT_STATUS connection = CAM_NOT_CONNECTED;
    EXPECT_EQ(camera->GetPowerState(1, &power), 1);
    EXPECT_EQ(power, CAM_POWER_OPERATING);
    EXPECT_EQ(camera->GetCameraConnectionStatus(1, &connection), 1);
    EXPECT_EQ(connection, CAM_CONNECTED);
    board->SetValue(0, {0x0000});
    EXPECT_EQ(camera->GetPowerState(1, &power), 1);
    EXPECT_EQ(power, CAM_POWER_STANDBY);
    EXPECT_EQ(camera->GetCameraConnectionStatus(1, &connection), 1);
    EXPECT_EQ(connection, CAM_NOT_CONNECTED);
}

TEST_F(CameraStatusTest, VersionTexts) {
    // Ten bytes are stored but the version is nine characters long, so the trailing X must not
    // appear in the result for device 0.
    board->SetText(3, "V01.01.01X", 10);
    // Three nine-character versions separated by blanks, starting at offsets 0, 10 and 20. Device
    // 4 takes the first, device 2 the second and device 3 the third, so device order is not text
    // order.
    board->SetText(8, "V01.02.01 V01.03.01 V01.04.01", 30);
    board->SetText(5, "R5874X", 6);
    char text[64];
    struct Case {
        int32_t device;
        const char* text;
    };
    const Case cases[] = {{0, "V01.01.01"}, {2, "V01.03.01"}, {3, "V01.04.01"}, {4, "V01.02.01"},
                          {6, "R5874X"},    {7, "1.0.0.1"},   {8, "fake board"}, {10, "fake board"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.device);
        // Refilled for each case so that neither a missing terminator nor the previous case's text
        // can pass unnoticed.
        std::memset(text, '#', sizeof(text));
        EXPECT_EQ(camera->GetVersion(1, static_cast<tagCAM_DEVICE_ID>(c.device), text), 1);
        EXPECT_STREQ(text, c.text);
    }
    EXPECT_EQ(camera->GetVersion(1, static_cast<tagCAM_DEVICE_ID>(11), text), 0);
    EXPECT_EQ(camera->Error(), 130);
    camera->SetState(E_CAMSTATE_STANDBY);
    EXPECT_EQ(camera->GetVersion(1, static_cast<tagCAM_DEVICE_ID>(0), text), 0);
    EXPECT_EQ(camera->Error(), 125);
    EXPECT_EQ(camera->GetVersion(1, static_cast<tagCAM_DEVICE_ID>(6), text), 1) << "the head id is read in standby";

    camera->SetState(E_CAMSTATE_READY);
    camera->DropBoard();
    std::strcpy(text, "kept");
    // Success here does not mean that a text was written, so a caller without a board sees its old
    // buffer. Device 8 takes its text from the board and fails instead.
    EXPECT_EQ(camera->GetVersion(1, static_cast<tagCAM_DEVICE_ID>(0), text), 1);
    EXPECT_STREQ(text, "kept") << "without a board the text is untouched";
    EXPECT_EQ(camera->GetVersion(1, static_cast<tagCAM_DEVICE_ID>(8), text), 0);
    EXPECT_EQ(camera->Error(), CAM_ERROR_BOARD_IO);
}

TEST_F(CameraStatusTest, EepromTransfersStayInsideTheEeprom) {
    uint16_t words[4] = {1, 2, 3, 4};
    struct Case {
        uint32_t address, count;
        int result;
    };
    // Address and count are in 16-bit words, and their sum may reach 16384 but not pass it: 16380
    // + 4 = 16384 is accepted, 16381 + 4 = 16385 is refused.
    const Case cases[] = {{0, 4, 1}, {16383, 1, 1}, {16380, 4, 1}, {16384, 1, 0}, {16383, 2, 0}, {16381, 4, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.address << "+" << c.count);
        board->transfers.clear();
        EXPECT_EQ(camera->SetEepromData(1, c.address, c.count, words), c.result);
        EXPECT_EQ(camera->GetEepromData(1, c.address, c.count, words), c.result);
        if (c.result) {
            // One write and one read per case, since the list is cleared at the start of each. The
            // board is addressed by word index but given bytes, so four words appear as 8.
            ASSERT_EQ(board->transfers.size(), 2u);
            EXPECT_EQ(board->transfers[0].parameter, 10);
            EXPECT_EQ(board->transfers[0].firstIndex, c.address);
            EXPECT_EQ(board->transfers[0].bytes, static_cast<int32_t>(c.count * 2));
        } else {
            EXPECT_EQ(camera->Error(), CAM_ERROR_REFUSED);
            EXPECT_TRUE(board->transfers.empty()) << "refused before the board is asked";
        }
    }
    EXPECT_EQ(camera->SetEepromData(0, 0, 1, words), 0);
    EXPECT_EQ(camera->Error(), CAM_ERROR_BAD_CALL);

    // The full EEPROM goes out in a single transfer: 16384 words of two bytes are 32768 bytes.
    std::vector<uint16_t> all(16384, 7);
    board->transfers.clear();
    EXPECT_EQ(camera->SetEepromDataAll(1, all.data()), 1);
    ASSERT_EQ(board->transfers.size(), 1u);
    EXPECT_EQ(board->transfers[0].bytes, 32768);

    camera->DropBoard();
    EXPECT_EQ(camera->GetEepromData(1, 0, 4, words), 1) << "without a board: success, no data";
}

TEST_F(CameraStatusTest, MemoryAddressesSelectTheRegisterSpace) {
    uint32_t data[4] = {};
    // Addresses below 4096 go to the bridge space unchanged. From 4096 on they go to the board
    // space with 4096 subtracted, so 4096 itself becomes offset 0.
    EXPECT_EQ(camera->SetMemoryData(1, 4095, 1, data), 1);
    EXPECT_EQ(camera->GetMemoryData(1, 4096, 2, data), 1);
    EXPECT_EQ(camera->GetMemoryData(1, 0xFFFFC, 1, data), 1);
    ASSERT_EQ(board->registers.size(), 3u);
    EXPECT_EQ(board->registers[0].space, YUL_SPACE_BRIDGE);
    EXPECT_EQ(board->registers[0].offset, 4095u);
    EXPECT_EQ(board->registers[1].space, YUL_SPACE_BOARD);
    EXPECT_EQ(board->registers[1].offset, 0u);
    EXPECT_EQ(board->registers[1].count, 2u);
    EXPECT_EQ(board->registers[2].offset, 0xFFFFCu - 4096);

    // The address is in bytes and the count in four-byte words, with the end at 0x100000. 0xFFFFC
    // leaves room for one word, so two are refused, and 0x40001 words from 0 end at 0x100004, one
    // word too far.
    for (auto [address, count] : {std::pair<uint32_t, uint32_t>{0x100000, 1}, {0xFFFFC, 2}, {0, 0x40001}}) {
        SCOPED_TRACE(address);
        EXPECT_EQ(camera->GetMemoryData(1, address, count, data), 0);
        EXPECT_EQ(camera->Error(), CAM_ERROR_REFUSED);
    }
    EXPECT_EQ(board->registers.size(), 3u);
}

TEST_F(CameraStatusTest, DebugRegisters) {
    uint16_t value = 0;
    // Selector 2 maps to parameter 84, and the register address travels as the first word index.
    // The read returns 0x1234 because the fake board keeps what was written.
    EXPECT_EQ(camera->SetCameraDebugReg(1, static_cast<tagCAM_DEBUG_REGISTER_EX>(2), 0x30, 0x1234), 1);
    EXPECT_EQ(board->transfers.back().parameter, 84);
    EXPECT_EQ(board->transfers.back().firstIndex, 0x30);
    EXPECT_EQ(camera->GetCameraDebugReg(1, static_cast<tagCAM_DEBUG_REGISTER_EX>(2), 0x30, &value), 1);
    EXPECT_EQ(value, 0x1234);
    EXPECT_EQ(camera->SetCameraDebugReg(1, static_cast<tagCAM_DEBUG_REGISTER_EX>(5), 0, 0), 0);
    EXPECT_EQ(camera->Error(), 130);
    camera->SetState(E_CAMSTATE_STANDBY);
    // Standby blocks selector 0 with separate codes for writing and reading, yet selector 4 can
    // still be read.
    EXPECT_EQ(camera->SetCameraDebugReg(1, static_cast<tagCAM_DEBUG_REGISTER_EX>(0), 0, 0), 0);
    EXPECT_EQ(camera->Error(), 128);
    EXPECT_EQ(camera->GetCameraDebugReg(1, static_cast<tagCAM_DEBUG_REGISTER_EX>(0), 0, &value), 0);
    EXPECT_EQ(camera->Error(), 129);
    EXPECT_EQ(camera->GetCameraDebugReg(1, static_cast<tagCAM_DEBUG_REGISTER_EX>(4), 0, &value), 1);
}

TEST_F(CameraStatusTest, InternalValuesRawParametersAndBoardName) {
    int32_t value = -1;
    EXPECT_EQ(camera->GetInternalParam(2, nullptr), 0);
    EXPECT_EQ(camera->GetInternalParam(2, &value), 1);
    EXPECT_EQ(value, 2) << "the successor colour model";
    // An unknown number is not an error: the call succeeds and stores 0. A null output, by
    // contrast, makes the call fail.
    EXPECT_EQ(camera->GetInternalParam(99, &value), 1);
    EXPECT_EQ(value, 0);
    EXPECT_EQ(camera->GetInternalParam(4, &value), 1);
    EXPECT_GT(value, 0);

    uint16_t words[2] = {5, 6};
    int32_t bytes = 4;
    EXPECT_EQ(camera->SetCameraParam(200, words, 4), 1);
    EXPECT_EQ(board->LastWrite(200), (std::vector<uint16_t>{5, 6}));
    EXPECT_EQ(camera->GetCameraParam(200, words, &bytes), 1);
    {
        // Raw parameters need the board: without one both directions fail.
        auto boardless = std::make_unique<BoardedCamera>(new RecordingBoard);
        boardless->DropBoard();
        EXPECT_EQ(boardless->SetCameraParam(200, words, 4), 0);
        EXPECT_EQ(boardless->Error(), CAM_ERROR_BOARD);
        EXPECT_EQ(boardless->GetCameraParam(200, words, &bytes), 0);
        EXPECT_EQ(boardless->Error(), CAM_ERROR_BOARD);
    }

    char name[16];
    tagCAM_VIRTUAL_LEVEL level = static_cast<tagCAM_VIRTUAL_LEVEL>(-1);
    EXPECT_EQ(camera->GetVirtualCameraName(1, name, sizeof(name), &level), 1);
    EXPECT_STREQ(name, "FakeBoard");
    EXPECT_EQ(level, 3);
    // FakeBoard needs ten bytes with its terminator, so a size of 5 is refused with an error
    // instead of being cut short.
    EXPECT_EQ(camera->GetVirtualCameraName(1, name, 5, &level), 0);
    EXPECT_EQ(camera->Error(), CAM_ERROR_INTERNAL);

    tagCAM_LNK_ERROR_STATUS link{};
    EXPECT_EQ(camera->LnkGetErrStatus(1, &link), 0);
    EXPECT_EQ(camera->Error(), CAM_ERROR_NOT_SUPPORTED) << "only the newest model has the link channel";
}

TEST_F(CameraStatusTest, SettingsWithoutPartsAreRefusedNotCrashed) {
    int32_t iso = 0;
    tagCAM_RECTANGLE_EX region{};
    double red = 0, green = 0, blue = 0;
    // No part objects exist because initialisation was skipped. The ready state lets the call past
    // the enable table, so the missing part itself must be noticed and reported as an internal
    // error.
    EXPECT_EQ(camera->GetEXPIso(1, &iso), 0);
    EXPECT_EQ(camera->Error(), CAM_ERROR_INTERNAL);
    EXPECT_EQ(camera->GetWBRegion(1, &region), 0);
    EXPECT_EQ(camera->SetIPCustomBWCoefficient(1, 0.3, 0.6, 0.1), 0);
    EXPECT_EQ(camera->GetIPCustomBWCoefficient(1, &red, &green, &blue), 0);
    EXPECT_EQ(camera->Error(), CAM_ERROR_INTERNAL);
    // The unsupported error takes precedence over the missing parts, so this answer is the same as
    // on an initialised camera.
    EXPECT_EQ(camera->SetIPSharpnessEffect(1, 1.0), 0);
    EXPECT_EQ(camera->Error(), CAM_ERROR_NOT_SUPPORTED);
}

}  // namespace
