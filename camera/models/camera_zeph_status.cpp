// The camera's own status and service data: version texts, serial numbers, power state,
// temperatures and cooling target, connection status, the camera EEPROM, board memory, debug
// registers, internal values, the board's name and the link channel's error status.
//
// The operations that talk to the camera head share one sequence: without a board object they
// succeed at once (some with a substitute answer); otherwise the board must report a configured
// FPGA (a head is attached, else error 122) before the one parameter transfer runs, and a board
// failure is converted into the error pair. A failed transfer leaves every member unchanged.
#include <chrono>
#include <cstdio>
#include <cstring>

#include "board/boards/virtual_camera.h"
#include "board/core/yul_version.h"
#include "camera/core/error_converter.h"
#include "camera/core/func_enable_tables.h"
#include "camera/core/head_temperature.h"
#include "camera/exposure/exposure_controller_core.h"
#include "camera/models/camera_zeph.h"
#include "platform/paths.h"

namespace {

// Camera parameters of this file.
constexpr tagE_PRMID kStatusWord = 0;       // bit 0 head connected, bit 1 head powered
constexpr tagE_PRMID kEeprom = 10;
constexpr tagE_PRMID kCcdTemperature = 71;
constexpr tagE_PRMID kOutsideTemperature = 72;
constexpr tagE_PRMID kLinkErrorStatus = 77;
// Indexed by device id. SetSerialNumber and GetSerialNumber refuse ids other than 0 and 1 before
// they index it.
constexpr tagE_PRMID kSerialNumberOf[2] = {4, 7};
// Indexed by the debug selector, so the 0 to 4 check in both debug register methods has to match
// the length of this array.
constexpr tagE_PRMID kDebugRegisterOf[5] = {82, 83, 84, 85, 86};
constexpr tagE_INSID kDarkOnlyInstruction = 16;

constexpr uint16_t kStatusConnected = 0x0001;
constexpr uint16_t kStatusPowered = 0x0002;
// Written to the same parameter from which the status bits are read. The value 2 has the powered
// bit set, and standby writes the word with that bit clear.
constexpr uint16_t kPowerUpWord = 2;
constexpr uint16_t kStandbyWord = 0;

// Counted in 16-bit words, so a full transfer is 32768 bytes. The highest word address, 16383,
// fits the uint16_t address argument of the parameter transfer.
constexpr uint32_t kEepromWords = 16384;
constexpr uint32_t kMemoryBytes = 0x100000;    // addresses 0 to 0xFFFFF
constexpr uint32_t kBridgeWindowBytes = 4096;  // addresses below this are register space 2
constexpr uint32_t kSerialNumberBytes = 8;
constexpr int32_t kDefaultRecordFrameRate = 60;

// Error numbers raised here that the shared table does not name.
constexpr tagE_CAMSTATE kStandby = E_CAMSTATE_STANDBY;
constexpr tagCAM_ERROR kErrorPowerValue = static_cast<tagCAM_ERROR>(20);
constexpr tagCAM_ERROR kErrorPowerUnchanged = static_cast<tagCAM_ERROR>(21);
constexpr tagCAM_ERROR kErrorVersionInStandby = static_cast<tagCAM_ERROR>(125);
constexpr tagCAM_ERROR kErrorSerialWriteInStandby = static_cast<tagCAM_ERROR>(126);
constexpr tagCAM_ERROR kErrorSerialReadInStandby = static_cast<tagCAM_ERROR>(127);
constexpr tagCAM_ERROR kErrorDebugWriteInStandby = static_cast<tagCAM_ERROR>(128);
constexpr tagCAM_ERROR kErrorDebugReadInStandby = static_cast<tagCAM_ERROR>(129);
constexpr tagCAM_ERROR kErrorUnknownDevice = static_cast<tagCAM_ERROR>(130);
constexpr tagCAM_ERROR kErrorTemperatureKind = static_cast<tagCAM_ERROR>(133);
constexpr tagCAM_ERROR kErrorCoolingRange = static_cast<tagCAM_ERROR>(134);

// Where a version text comes from: the parameter read, how many bytes, and where the text sits.
struct VersionSource {
    tagE_PRMID parameter;  // -1: not read from the head
    // Size asked of the head. The largest entry, 30, has to fit the 32-byte reply buffer in
    // GetVersionFromHW.
    int32_t bytes;
    // Offset plus length must stay within bytes, or the copied text would include part of the
    // buffer that was never requested.
    int32_t offset;
    // Excludes the terminator, so the caller's buffer needs one character more than this.
    int32_t length;
};
// Indexed by device id. Ids 2, 3 and 4 all read parameter 8 and pick different slices of one
// reply: bytes 10 to 18, 20 to 28 and 0 to 8. Ids 5 and 9 share parameter 9 in the same way. The
// rows with -1 are ids 7, 8 and 10, which GetVersion answers from the library or the board.
constexpr VersionSource kVersionSources[] = {
    {3, 10, 0, 9},  {6, 10, 0, 9},  {8, 20, 10, 9}, {8, 30, 20, 9}, {8, 10, 0, 9}, {9, 10, 0, 9},
    {5, 6, 0, 6},   {-1, 0, 0, 0},  {-1, 0, 0, 0},  {9, 20, 10, 9}, {-1, 0, 0, 0},
};
constexpr int32_t kDeviceLibraryVersion = 7;
constexpr int32_t kDeviceBoardVersion = 8;
constexpr int32_t kDeviceBoardSystemVersion = 10;
// Must equal the number of rows in kVersionSources, because it is the bound checked before the
// table is indexed.
constexpr int32_t kDeviceCount = 11;

// Anchors this library for its own file version.
const int kLibraryAnchor = 0;

// This library's file version as "%d.%d.%d.%d"; false when it cannot be read.
bool LibraryVersion(char* text, size_t size) {
    const std::string library = platform::modulePath(&kLibraryAnchor);
    uint64_t version = 0;
    if (library.empty() || YulQueryFileVersion(library.c_str(), &version) != YUL_SUCCESS) return false;
    std::snprintf(text, size, "%d.%d.%d.%d", static_cast<int>((version >> 24) & 0xFF),
                  static_cast<int>((version >> 16) & 0xFF), static_cast<int>((version >> 8) & 0xFF),
                  static_cast<int>(version & 0xFF));
    return true;
}


// One word of a head parameter, read after the FPGA check.
struct HeadWordRead {
    tagYULRESULT result = YUL_SUCCESS;  // a board failure to convert
    bool noHead = false;                // the FPGA is not configured: no head attached
};

// Has three outcomes: a board failure in result, noHead, or success with the word filled. When no
// head is attached, result is still YUL_SUCCESS, so a caller must test noHead as well; looking at
// result alone would take an unread word for a real one.
HeadWordRead ReadHeadWord(CVirtualCamera& board, tagE_PRMID parameter, uint16_t* word) {
    HeadWordRead read;
    // Starts as not configured, so a status call that succeeds without setting it counts as no
    // head.
    tagE_CONFIGSTATUS fpga = E_FPGA_NOT_CONFIGURED;
    read.result = board.GetFPGAConfigurationStatus(&fpga);
    if (read.result != YUL_SUCCESS) return read;
    if (fpga != E_FPGA_CONFIGURED) {
        read.noHead = true;
        return read;
    }
    int32_t bytes = 2;
    read.result = board.GetCameraParam(parameter, word, &bytes);
    return read;
}

}  // namespace

// Reads one word of a head parameter into `word`, or leaves the operation with the failure.
#define ZEPH_READ_HEAD_WORD(parameter, word)                                  \
    do {                                                                      \
        const HeadWordRead read = ReadHeadWord(*m_board, parameter, &(word)); \
        if (read.noHead) return Fail(CAM_ERROR_NO_HEAD);                      \
        if (read.result != YUL_SUCCESS) return FailBoard(read.result);        \
    } while (0)

// What every head transfer checks first: a board result to convert, or the FPGA not configured.
#define ZEPH_REQUIRE_HEAD()                                                        \
    do {                                                                           \
        tagE_CONFIGSTATUS fpga = E_FPGA_NOT_CONFIGURED;                            \
        const tagYULRESULT fpgaResult = m_board->GetFPGAConfigurationStatus(&fpga); \
        if (fpgaResult != YUL_SUCCESS) return FailBoard(fpgaResult);               \
        if (fpga != E_FPGA_CONFIGURED) return Fail(CAM_ERROR_NO_HEAD);             \
    } while (0)

// ---------------------------------------------------------------- versions

int CCameraZeph::GetVersion(int mode, tagCAM_DEVICE_ID device, char* text) {
    // The checks run in a fixed order: mode, enable table, device id, standby, then pointer. The
    // first one to fail decides which error the caller sees.
    if (mode == 0) return Fail(CAM_ERROR_BAD_CALL);
    if (!Enabled(func_row::GetVersion)) return 0;
    // The range test comes first, so CheckDeviceID is asked only about ids 0 to 10.
    if (device < 0 || device >= kDeviceCount || !CheckDeviceID(device)) return Fail(kErrorUnknownDevice);
    // The head's own version needs it operating; the head id and the other texts are read in
    // standby, which enumeration relies on.
    if (m_state.load() == kStandby && device == 0) return Fail(kErrorVersionInStandby);
    if (text == nullptr) return Fail(CAM_ERROR_BAD_CALL);
    // Library, board and board system versions are answered here without a head. The remaining ids
    // go to GetVersionFromHW, which requires one.
    switch (device) {
        case kDeviceLibraryVersion:
            return LibraryVersion(text, kBoardVersionTextSize) ? 1 : Fail(CAM_ERROR_BOARD_IO);
        case kDeviceBoardVersion:
            // Without a board object this fails, unlike the ids read from the head, because the
            // text can come only from the board itself.
            if (!m_board || m_board->GetVersion(text, kBoardVersionTextSize) != YUL_SUCCESS) {
                return Fail(CAM_ERROR_BOARD_IO);
            }
            return 1;
        case kDeviceBoardSystemVersion:
            if (!m_board || m_board->GetSysVersion(text, kBoardVersionTextSize) != YUL_SUCCESS) {
                return Fail(CAM_ERROR_BOARD_IO);
            }
            return 1;
        default:
            return GetVersionFromHW(device, text);
    }
}

int CCameraZeph::GetVersionFromHW(tagCAM_DEVICE_ID device, char* text) {
    // The range is tested before the table is indexed, and the -1 rows are refused so that a
    // negative number never goes out as a parameter.
    if (device < 0 || device >= kDeviceCount || kVersionSources[device].parameter < 0) {
        return Fail(kErrorUnknownDevice);
    }
    // Success without a board leaves the caller's text as it was.
    if (!m_board) return 1;
    ZEPH_REQUIRE_HEAD();
    const VersionSource& source = kVersionSources[device];
    // Zeroed, so a reply shorter than requested leaves zero bytes in the slice instead of stack
    // contents.
    uint16_t words[16] = {};
    int32_t bytes = source.bytes;
    const tagYULRESULT result = m_board->GetCameraParam(source.parameter, words, &bytes);
    if (result != YUL_SUCCESS) return FailBoard(result);
    const char* reply = reinterpret_cast<const char*>(words);
    // For device 3 the request is 30 bytes and bytes 20 to 28 are copied, with the terminator at
    // text[9]. For device 6 all 6 bytes are copied and the terminator goes to text[6]. The
    // caller's text is written only after the transfer has succeeded.
    std::memcpy(text, reply + source.offset, static_cast<size_t>(source.length));
    text[source.length] = '\0';
    return 1;
}

// ---------------------------------------------------------------- serial numbers

int CCameraZeph::SetSerialNumber(int mode, tagCAM_DEVICE_ID device, const char* text) {
    if (mode == 0) return Fail(CAM_ERROR_BAD_CALL);
    if (!Enabled(func_row::SetSerialNumber)) return 0;
    if (device != 0 && device != 1) return Fail(kErrorUnknownDevice);
    // Standby blocks device 0 only; the serial number of device 1 can still be written.
    // GetSerialNumber follows the same rule for reading.
    if (m_state.load() == kStandby && device == 0) return Fail(kErrorSerialWriteInStandby);
    if (text == nullptr) return Fail(CAM_ERROR_BAD_CALL);
    // The zero fill pads short texts: "A12" is sent as three characters and five zero bytes, so no
    // remains of a longer earlier number stay behind it.
    uint16_t words[kSerialNumberBytes / 2] = {};
    std::memcpy(words, text, strnlen(text, kSerialNumberBytes));  // eight characters go without terminator
    if (!m_board) return 1;
    ZEPH_REQUIRE_HEAD();
    const tagYULRESULT result = m_board->SetCameraParam(kSerialNumberOf[device], words, kSerialNumberBytes);
    return result == YUL_SUCCESS ? 1 : FailBoard(result);
}

int CCameraZeph::GetSerialNumber(int mode, tagCAM_DEVICE_ID device, char* text) {
    if (mode == 0) return Fail(CAM_ERROR_BAD_CALL);
    if (!Enabled(func_row::GetSerialNumber)) return 0;
    if (device != 0 && device != 1) return Fail(kErrorUnknownDevice);
    if (m_state.load() == kStandby && device == 0) return Fail(kErrorSerialReadInStandby);
    if (text == nullptr) return Fail(CAM_ERROR_BAD_CALL);
    if (!m_board) {
        // Five bytes, so the terminator is copied too. An answer from the head writes eight bytes,
        // which is the size the caller's buffer must have.
        std::memcpy(text, "STUB", 5);
        return 1;
    }
    ZEPH_REQUIRE_HEAD();
    uint16_t words[kSerialNumberBytes / 2] = {};
    int32_t bytes = kSerialNumberBytes;
    const tagYULRESULT result = m_board->GetCameraParam(kSerialNumberOf[device], words, &bytes);
    if (result != YUL_SUCCESS) return FailBoard(result);
    char serial[kSerialNumberBytes];
    // The reply is tidied in a local copy, so the caller's buffer receives only the finished text.
    std::memcpy(serial, words, kSerialNumberBytes);
    // A byte with the top bit set, such as 0xFF, becomes a terminator. The text therefore ends at
    // the first character outside the ASCII range.
    for (char& c : serial) {
        if (static_cast<unsigned char>(c) & 0x80) c = '\0';
    }
    // Guarantees a terminated string even when all eight bytes hold characters; at most seven of
    // them reach the caller.
    serial[kSerialNumberBytes - 1] = '\0';
    std::memcpy(text, serial, kSerialNumberBytes);
    return 1;
}

// ---------------------------------------------------------------- power and connection

int CCameraZeph::SetPowerState(int mode, tagCAM_POWER_STATE state) {
    if (mode == 0) return Fail(CAM_ERROR_BAD_CALL);
    if (!Enabled(func_row::SetPowerState)) return 0;
    if (state != CAM_POWER_OPERATING && state != CAM_POWER_STANDBY) return Fail(kErrorPowerValue);
    // Returns before the members are touched, so without a board the stored power state does not
    // follow the request.
    if (!m_board) return 1;
    // Compares with the state stored by the last successful switch, not with the powered bit in
    // the head. Asking for the current state is an error here, not a silent success.
    if (state == m_powerState.load()) return Fail(kErrorPowerUnchanged);
    ZEPH_REQUIRE_HEAD();
    const uint16_t word = state == CAM_POWER_OPERATING ? kPowerUpWord : kStandbyWord;
    const tagYULRESULT result = m_board->SetCameraParam(kStatusWord, &word, 2);
    if (result != YUL_SUCCESS) return FailBoard(result);
    // Both members change only after the head has accepted the word, so a failed transfer can be
    // retried without meeting the unchanged-state error.
    m_powerState.store(state);
    // Powering up leads to the not-initialized state, not directly to a working one. The standby
    // checks in the version, serial number and debug register methods read m_state, so this line
    // is what lifts or imposes them.
    m_state.store(state == CAM_POWER_OPERATING ? E_CAMSTATE_NOT_INITIALIZED : E_CAMSTATE_STANDBY);
    return 1;
}

// Asks the head and leaves m_powerState alone, so the answer can differ from the stored value that
// SetPowerState compares with.
int CCameraZeph::GetPowerState(int mode, tagCAM_POWER_STATE* state) {
    if (mode == 0) return Fail(CAM_ERROR_BAD_CALL);
    if (!Enabled(func_row::GetPowerState)) return 0;
    if (state == nullptr) return Fail(CAM_ERROR_BAD_CALL);
    if (!m_board) return 1;
    uint16_t word = 0;
    // The macro returns from this method on failure, so the lines after it run only with a valid
    // word. A word of 0x0003 gives operating, 0x0001 gives standby.
    ZEPH_READ_HEAD_WORD(kStatusWord, word);
    *state = (word & kStatusPowered) ? CAM_POWER_OPERATING : CAM_POWER_STANDBY;
    return 1;
}

int CCameraZeph::GetCameraConnectionStatus(int mode, tagCAM_CONNECT_STATUS* status) {
    if (mode == 0) return Fail(CAM_ERROR_BAD_CALL);
    if (!Enabled(func_row::GetCameraConnectionStatus)) return 0;
    if (status == nullptr) return Fail(CAM_ERROR_BAD_CALL);
    // The substitute answer is "connected", so callers that wait for a camera can carry on without
    // a board.
    if (!m_board) {
        *status = CAM_CONNECTED;
        return 1;
    }
    uint16_t word = 0;
    // Only bit 0 counts here: 0x0001 and 0x0003 give connected, while 0x0002, powered alone, gives
    // not connected.
    ZEPH_READ_HEAD_WORD(kStatusWord, word);
    *status = (word & kStatusConnected) ? CAM_CONNECTED : CAM_NOT_CONNECTED;
    return 1;
}

// ---------------------------------------------------------------- temperatures

#define ZEPH_READ_TEMPERATURE(row, parameter, out)                                   \
    do {                                                                             \
        if (mode == 0) return Fail(CAM_ERROR_BAD_CALL);                              \
        if (!Enabled(row)) return 0;                                                 \
        if ((out) == nullptr) return Fail(CAM_ERROR_BAD_CALL);                       \
        if (!m_board) return 1;                                                      \
        uint16_t word = 0;                                                           \
        ZEPH_READ_HEAD_WORD(parameter, word);                                        \
        *(out) = ConvertCCDHwTempToAppTemp(word);                                    \
        return 1;                                                                    \
    } while (0)

// The macro holds the whole body, including the final return. Without a board the method succeeds
// and leaves the output unchanged.
int CCameraZeph::GetCCDTemperature(int mode, double* celsius) {
    ZEPH_READ_TEMPERATURE(func_row::GetCCDTemperature, kCcdTemperature, celsius);
}

int CCameraZeph::GetOutSideTemperature(int mode, double* celsius) {
    ZEPH_READ_TEMPERATURE(func_row::GetOutSideTemperature, kOutsideTemperature, celsius);
}

// Differs from the two methods above in order and in errors: support for the kind is settled
// before the enable table and the mode, and a null output is reported as refused, not as a bad
// call.
int CCameraZeph::GetTemperature(int mode, tagCAM_TEMPERATURE_TYPE_EX type, double* celsius) {
    // The lookup has three kinds of answer: kNoTemperatureKinds, reported as not supported;
    // another negative value, reported as an unknown kind; and a parameter number to read. The
    // first is tested by equality before the general negative test, so the two cases keep separate
    // errors.
    const int32_t parameter = TemperatureParameter(type);
    if (parameter == kNoTemperatureKinds) return NotSupported();
    if (!Enabled(func_row::GetTemperature)) return 0;
    if (mode == 0) return Fail(CAM_ERROR_BAD_CALL);
    if (celsius == nullptr) return Fail(CAM_ERROR_REFUSED);
    if (parameter < 0) return Fail(kErrorTemperatureKind);
    if (!m_board) return 1;
    uint16_t word = 0;
    ZEPH_READ_HEAD_WORD(static_cast<tagE_PRMID>(parameter), word);
    *celsius = ConvertCCDHwTempToAppTemp(word);
    return 1;
}

int CCameraZeph::SetCCDTargetTemperature(int mode, int32_t celsius) {
    if (mode == 0) return Fail(CAM_ERROR_BAD_CALL);
    if (!Enabled(func_row::SetCCDTargetTemperature)) return 0;
    // The description supplies the limits, the parameter and the word format together.
    // GetCCDTargetTemperature uses the same description, so both directions agree on the encoding.
    const CoolingDescription cooling = Cooling();
    // Both limits are allowed values. The check also runs without a board, so an out-of-range
    // target is refused there too.
    if (celsius < cooling.lowest || celsius > cooling.highest) return Fail(kErrorCoolingRange);
    if (!m_board) return 1;
    ZEPH_REQUIRE_HEAD();
    // The signed format uses all 16 bits, the other only the low byte: -10 becomes 0xFFF6 or
    // 0x00F6, while 10 becomes 0x000A in both.
    const uint16_t word = cooling.signedWord ? static_cast<uint16_t>(static_cast<int16_t>(celsius))
                                             : static_cast<uint16_t>(celsius & 0xFF);
    const tagYULRESULT result = m_board->SetCameraParam(static_cast<tagE_PRMID>(cooling.parameter), &word, 2);
    return result == YUL_SUCCESS ? 1 : FailBoard(result);
}

int CCameraZeph::GetCCDTargetTemperature(int mode, int32_t* celsius) {
    if (mode == 0) return Fail(CAM_ERROR_BAD_CALL);
    if (!Enabled(func_row::GetCCDTargetTemperature)) return 0;
    if (celsius == nullptr) return Fail(CAM_ERROR_BAD_CALL);
    if (!m_board) return 1;
    const CoolingDescription cooling = Cooling();
    uint16_t word = 0;
    // Decoding reverses the format used when setting. In the byte format 0x00F6 has to pass
    // through int8_t to give -10; taken as a 16-bit number it would be 246. The high byte is
    // ignored in that format.
    ZEPH_READ_HEAD_WORD(static_cast<tagE_PRMID>(cooling.parameter), word);
    *celsius = cooling.signedWord ? static_cast<int16_t>(word) : static_cast<int8_t>(word & 0xFF);
    return 1;
}

// ---------------------------------------------------------------- external trigger
// The trigger belongs to the models that have one; the family base has none.

int CCameraZeph::SetExternalTriggerCondition(int mode, int, int, double, int, int, int) {
    // The enable table is consulted before the mode, so a disabled function returns 0 even for
    // mode 0. The other three trigger methods keep this order.
    if (!Enabled(func_row::SetExternalTriggerCondition)) return 0;
    return mode == 0 ? Fail(CAM_ERROR_BAD_CALL) : NotSupported();
}

// The output parameters are unnamed and never written, so the caller's variables keep their
// values.
int CCameraZeph::GetExternalTriggerCondition(int mode, int*, int*, double*, int*, int*, int*) {
    if (!Enabled(func_row::GetExternalTriggerCondition)) return 0;
    return mode == 0 ? Fail(CAM_ERROR_BAD_CALL) : NotSupported();
}

int CCameraZeph::SetExternalTriggerState(int mode, tagCAM_EXTERNAL_TRIGGER_STATE_EX) {
    if (!Enabled(func_row::SetExternalTriggerState)) return 0;
    return mode == 0 ? Fail(CAM_ERROR_BAD_CALL) : NotSupported();
}

int CCameraZeph::GetExternalTriggerState(int mode, tagCAM_EXTERNAL_TRIGGER_STATE_EX*) {
    if (!Enabled(func_row::GetExternalTriggerState)) return 0;
    return mode == 0 ? Fail(CAM_ERROR_BAD_CALL) : NotSupported();
}

// ---------------------------------------------------------------- the board's name

int CCameraZeph::GetVirtualCameraName(int mode, char* text, uint32_t size, tagCAM_VIRTUAL_LEVEL* level) {
    if (!Enabled(func_row::GetVirtualCameraName)) return 0;
    if (mode == 0 || text == nullptr || level == nullptr) return Fail(CAM_ERROR_BAD_CALL);
    // There is no substitute name, so a missing board is an error here.
    if (!m_board) return Fail(CAM_ERROR_BOARD_IO);
    // This call reports plain success or failure, not a board result, so there is nothing for
    // FailBoard to convert and a fixed error is used.
    if (!m_board->GetVirtualName(text, size)) return Fail(CAM_ERROR_INTERNAL);
    // Levels 1 to 5 pass through unchanged; anything else, such as 6 or -1, is reported as 0.
    const int32_t boardLevel = m_board->GetVirtualLevel();
    *level = static_cast<tagCAM_VIRTUAL_LEVEL>(boardLevel >= 1 && boardLevel <= 5 ? boardLevel : 0);
    return 1;
}

// ---------------------------------------------------------------- camera EEPROM
// Word addresses 0 to 16383; a transfer that would run past the last word is refused before the
// board is asked (the jigs write the defect list a few words at a time).

#define ZEPH_EEPROM_TRANSFER(row, address, count, words, transfer)                  \
    do {                                                                           \
        if (!Enabled(row)) return 0;                                               \
        if (mode == 0) return Fail(CAM_ERROR_BAD_CALL);                            \
        if ((address) >= kEepromWords || (count) > kEepromWords - (address)) {     \
            return Fail(CAM_ERROR_REFUSED);                                        \
        }                                                                          \
        if ((count) > 0 && (words) == nullptr) return Fail(CAM_ERROR_BAD_CALL);    \
        if (!m_board) return 1;                                                    \
        ZEPH_REQUIRE_HEAD();                                                       \
        const tagYULRESULT result = transfer;                                      \
        return result == YUL_SUCCESS ? 1 : FailBoard(result);                      \
    } while (0)

// The range check subtracts instead of adding, so it cannot overflow: at address 16380 a count of
// 4 passes and 5 is refused. The address is compared first, which keeps the subtraction from going
// below zero. A count of 0 may come with a null pointer.
int CCameraZeph::SetEepromData(int mode, uint32_t address, uint32_t count, uint16_t* words) {
    // A huge count can wrap here without effect, because the macro refuses counts above 16384
    // before it evaluates the transfer expression that uses this value.
    int32_t bytes = static_cast<int32_t>(count * 2);
    ZEPH_EEPROM_TRANSFER(func_row::SetEepromData, address, count, words,
                         m_board->SetCameraParam(kEeprom, words, bytes, static_cast<uint16_t>(address)));
}

int CCameraZeph::GetEepromData(int mode, uint32_t address, uint32_t count, uint16_t* words) {
    // A variable, not an expression in the call, because reading takes the byte count by address
    // while writing takes it by value.
    int32_t bytes = static_cast<int32_t>(count * 2);
    ZEPH_EEPROM_TRANSFER(func_row::GetEepromData, address, count, words,
                         m_board->GetCameraParam(kEeprom, words, &bytes, static_cast<uint16_t>(address)));
}

// The caller's buffer must hold all 16384 words, as there is no count to limit the transfer. The
// count is never 0, so a null pointer is always refused.
int CCameraZeph::SetEepromDataAll(int mode, uint16_t* words) {
    // The macro expects an address to check, and 0 with the full word count passes exactly at the
    // upper limit.
    const uint32_t address = 0;
    int32_t bytes = static_cast<int32_t>(kEepromWords * 2);
    ZEPH_EEPROM_TRANSFER(func_row::SetEepromDataAll, address, kEepromWords, words,
                         m_board->SetCameraParam(kEeprom, words, bytes, 0));
}

// Fills 16384 words in the caller's buffer with one transfer of 32768 bytes.
int CCameraZeph::GetEepromDataAll(int mode, uint16_t* words) {
    const uint32_t address = 0;
    int32_t bytes = static_cast<int32_t>(kEepromWords * 2);
    ZEPH_EEPROM_TRANSFER(func_row::GetEepromDataAll, address, kEepromWords, words,
                         m_board->GetCameraParam(kEeprom, words, &bytes, 0));
}

// ---------------------------------------------------------------- board memory
// Byte addresses 0 to 0xFFFFF: below 4096 register space 2 at that offset, above it register
// space 0 at (address - 4096); transfers count 32-bit words and must end inside the range.

namespace {

// The sum is taken in 64 bits because count * 4 can exceed 32: a count of 0x40000000 would wrap to
// 0 and appear to fit. At address 0xFFFFC one word ends exactly at 0x100000 and passes, two are
// refused. A count of 0 passes at any address inside the range.
bool MemoryRangeFits(uint32_t address, uint32_t count) {
    return address < kMemoryBytes && uint64_t{address} + uint64_t{count} * 4 <= kMemoryBytes;
}

// The start address alone picks the space for the whole transfer. MemoryOffset must split at the
// same boundary, or the offset would belong to the other space.
tagYUL_SPACE MemorySpace(uint32_t address) { return address < kBridgeWindowBytes ? YUL_SPACE_BRIDGE : YUL_SPACE_BOARD; }

// Address 0xFFC stays 0xFFC in the bridge space, 0x1000 becomes offset 0 of the board space, and
// 0x1010 becomes 0x10.
uint32_t MemoryOffset(uint32_t address) {
    return address < kBridgeWindowBytes ? address : address - kBridgeWindowBytes;
}

}  // namespace

// Uses address, count and words by name from the enclosing method, so those parameters cannot be
// renamed on their own. There is no FPGA check because these registers belong to the board, so the
// transfer works without a head attached.
#define ZEPH_MEMORY_TRANSFER(row, transfer)                                             \
    do {                                                                               \
        if (!Enabled(row)) return 0;                                                   \
        if (mode == 0) return Fail(CAM_ERROR_BAD_CALL);                                \
        if (!MemoryRangeFits(address, count)) return Fail(CAM_ERROR_REFUSED);          \
        if (count > 0 && words == nullptr) return Fail(CAM_ERROR_BAD_CALL);            \
        if (!m_board) return 1;                                                        \
        const tagYULRESULT result = transfer;                                          \
        return result == YUL_SUCCESS ? 1 : FailBoard(result);                          \
    } while (0)

int CCameraZeph::SetMemoryData(int mode, uint32_t address, uint32_t count, uint32_t* words) {
    ZEPH_MEMORY_TRANSFER(func_row::SetMemoryData,
                         m_board->WriteRegister(MemorySpace(address), MemoryOffset(address), count, words));
}

int CCameraZeph::GetMemoryData(int mode, uint32_t address, uint32_t count, uint32_t* words) {
    ZEPH_MEMORY_TRANSFER(func_row::GetMemoryData,
                         m_board->ReadRegister(MemorySpace(address), MemoryOffset(address), count, words));
}

// ---------------------------------------------------------------- debug registers
// Selectors 0 to 4; in standby only selector 4 answers.

int CCameraZeph::SetCameraDebugReg(int mode, tagCAM_DEBUG_REGISTER_EX reg, uint16_t address, uint16_t value) {
    if (!Enabled(func_row::SetCameraDebugReg)) return 0;
    if (mode == 0) return Fail(CAM_ERROR_BAD_CALL);
    // Must come before kDebugRegisterOf is indexed below.
    if (reg < 0 || reg > 4) return Fail(kErrorUnknownDevice);
    if (m_state.load() == kStandby && reg != 4) return Fail(kErrorDebugWriteInStandby);
    if (!m_board) return 1;
    ZEPH_REQUIRE_HEAD();
    // The register address travels in the same argument that carries the word address in the
    // EEPROM transfers; the value itself is one 16-bit word.
    const tagYULRESULT result = m_board->SetCameraParam(kDebugRegisterOf[reg], &value, 2, address);
    return result == YUL_SUCCESS ? 1 : FailBoard(result);
}

int CCameraZeph::GetCameraDebugReg(int mode, tagCAM_DEBUG_REGISTER_EX reg, uint16_t address, uint16_t* value) {
    if (!Enabled(func_row::GetCameraDebugReg)) return 0;
    // A null output is refused together with mode 0, so it is reported ahead of a bad selector or
    // standby.
    if (mode == 0 || value == nullptr) return Fail(CAM_ERROR_BAD_CALL);
    if (reg < 0 || reg > 4) return Fail(kErrorUnknownDevice);
    if (m_state.load() == kStandby && reg != 4) return Fail(kErrorDebugReadInStandby);
    if (!m_board) return 1;
    ZEPH_REQUIRE_HEAD();
    int32_t bytes = 2;
    // The board writes straight into the caller's variable; no local copy is made.
    const tagYULRESULT result = m_board->GetCameraParam(kDebugRegisterOf[reg], value, &bytes, address);
    return result == YUL_SUCCESS ? 1 : FailBoard(result);
}

// ---------------------------------------------------------------- internal values

int CCameraZeph::GetInternalParam(int32_t parameter, int32_t* value) {
    // There is no mode or enable check in this method, and a null output returns 0 without going
    // through Fail.
    if (value == nullptr) return 0;
    switch (parameter) {
        case 1:
            *value = static_cast<int32_t>(m_captureProgress.ExpectedMs());
            break;
        case 2:
            *value = CameraTypeOf(GetTypeID());
            break;
        case 3: {
            // Stays 0 when there is no exposure controller, so the caller gets a defined value
            // either way.
            uint32_t ae = 0;
            if (m_exposure) m_exposure->GetSFLAeValue(1, &ae);
            *value = static_cast<int32_t>(ae);
            break;
        }
        case 4: {
            int32_t rate = 0;
            // The rate is looked up by the width of the recording origin together with the
            // recording binning. When the lookup fails, the default of 60 is reported and the call
            // still succeeds.
            const int32_t width = m_recording.GetOrigin().width;
            *value = GetRECFrameRate(width, m_recBinning, &rate) ? rate : kDefaultRecordFrameRate;
            break;
        }
        case 5: {
            // Milliseconds on the steady clock, which does not jump when the system time is set.
            // The stored completion times have to come from the same clock and unit for the
            // difference to mean anything.
            const double now =
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
            // Guards m_completionTimes while one entry is read. The difference is cut to whole
            // milliseconds: 5250.7 minus 5000.2 gives 250.
            std::lock_guard lock(m_completionTimeMutex);
            *value = static_cast<int32_t>(now - m_completionTimes[1]);
            break;
        }
        case 6:
            *value = m_board ? static_cast<int32_t>(m_board->InstructCamera(kDarkOnlyInstruction)) : 0;
            break;
        // Unknown numbers yield 0 and still return 1, so the return value does not tell a caller
        // whether a parameter exists.
        default:
            *value = 0;
            break;
    }
    return 1;
}

// The camera type by the model's type text: 0 pixel-shift colour, 2 successor, 3 newest, else 1.
int32_t CameraTypeOf(const char* typeId) {
    if (typeId == nullptr) return 1;
    // Each name has 11 characters, and comparing 12 includes the terminator. The match is
    // therefore exact: a longer text that merely begins with one of these names falls through to
    // 1.
    if (std::strncmp(typeId, "CCameraVorn", 12) == 0) return 0;
    if (std::strncmp(typeId, "CCameraXalo", 12) == 0) return 2;
    if (std::strncmp(typeId, "CCameraTrel", 12) == 0) return 3;
    return 1;
}

// ---------------------------------------------------------------- link channel

// The stored link status; a missing output fails without touching the error pair.
int CCameraZeph::LnkGetStatus(int mode, tagCAM_LNK_STATUS* status) {
    // Support is decided first, so a model of another type reports not supported even for mode 0
    // or a disabled function.
    if (CameraTypeOf(GetTypeID()) != 3) return NotSupported();
    if (mode == 0) return Fail(CAM_ERROR_BAD_CALL);
    if (!Enabled(func_row::LnkGetStatus)) return 0;
    if (status == nullptr) return 0;
    *status = static_cast<tagCAM_LNK_STATUS>(m_linkStatus.load());
    return 1;
}

// Unlike LnkGetStatus, which returns a stored value, this asks the head each time and so needs the
// FPGA check. Without a board it succeeds and leaves the output unchanged.
int CCameraZeph::LnkGetErrStatus(int mode, tagCAM_LNK_ERROR_STATUS* status) {
    if (CameraTypeOf(GetTypeID()) != 3) return NotSupported();
    if (mode == 0) return Fail(CAM_ERROR_BAD_CALL);
    if (!Enabled(func_row::LnkGetErrStatus)) return 0;
    if (status == nullptr) return Fail(CAM_ERROR_BAD_CALL);
    if (!m_board) return 1;
    ZEPH_REQUIRE_HEAD();
    uint16_t words[2] = {};
    int32_t bytes = 4;
    const tagYULRESULT result = m_board->GetCameraParam(kLinkErrorStatus, words, &bytes);
    if (result != YUL_SUCCESS) return FailBoard(result);
    // The first word is the low half, so bits 16 to 18 tested below are bits 0 to 2 of the second
    // word. The words {1, 2} give 0x00020001, which has bits 0 and 17 set and ends as code 3.
    const uint32_t bits = uint32_t{words[0]} | (uint32_t{words[1]} << 16);
    int32_t code = 0;
    // The order sets the priority. A clear bit 0 gives code 1 whatever the upper bits say;
    // otherwise the lowest set bit of 16 to 18 wins, so the words {1, 6} give 3 and not 4. Bit 0
    // set with none of those three gives 0.
    if (!(bits & 0x1)) {
        code = 1;
    } else if (bits & (1u << 16)) {
        code = 2;
    } else if (bits & (1u << 17)) {
        code = 3;
    } else if (bits & (1u << 18)) {
        code = 4;
    }
    *status = static_cast<tagCAM_LNK_ERROR_STATUS>(code);
    return 1;
}
