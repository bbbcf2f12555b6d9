#pragma once
// I/O-control codes and records between the board classes and the board driver. Records are
// little-endian and packed; their sizes and offsets are checked below. Fields that must hold an
// address in this process are 64-bit.
#include <cstddef>
#include <cstdint>

// Device type in the upper 16 bits, function × 4 below, buffered transfer, any access.
constexpr uint32_t YulAdIoctl(uint32_t deviceType, uint32_t function) { return (deviceType << 16) | (function << 2); }

enum : uint32_t {
    IOCTL_YULAD_SET_SMPCH = 0x80002010u,
    IOCTL_YULAD_SET_SAMPLING_CLOCK = 0x80002014u,
    IOCTL_YULAD_SET_CK_IN_EX_SEL = 0x80002018u,
    IOCTL_YULAD_SET_SAMPLING_MODE = 0x8000201cu,
    IOCTL_YULAD_START_SCAN = 0x80002024u,
    IOCTL_YULAD_READ_DATA = 0x80002028u,  // the driver has no case for it; never sent
    IOCTL_YULAD_STOP_SCAN = 0x8000202cu,
    IOCTL_YULAD_SET_DADT = 0x80002030u,   // the driver has no case for it; never sent
    IOCTL_YULAD_SET_ACTIVE_REGION = 0x80002038u,
    IOCTL_YULAD_SET_BPS = 0x8000203cu,
    IOCTL_YULAD_SET_SYNCHRONOUS_TIMING = 0x80002040u,
    IOCTL_YULAD_SET_DMA = 0x80002044u,
    IOCTL_YULAD_SET_LPF = 0x80002048u,
    IOCTL_YULAD_SET_GAIN_OFFSET = 0x8000204cu,
    IOCTL_YULAD_ALLOC_MEMORY = 0x80002054u,
    IOCTL_YULAD_FREE_MEMORY = 0x80002058u,
    IOCTL_YULAD_WAIT_MESSAGE = 0x8000205cu,
    IOCTL_YULAD_READ_WORD = 0x800020f0u,
    IOCTL_YULAD_WRITE_WORD = 0x800020f4u,
    IOCTL_YULAD_READ_DWORD = 0x800020f8u,
    IOCTL_YULAD_WRITE_DWORD = 0x800020fcu,
    IOCTL_YULAD_ASSIGN_CHANNEL = 0x80002118u,
    IOCTL_YULAD_PREPARE_TO_SCAN = 0x80002140u,
    IOCTL_YULAD_QUERY_DRIVER_INFO = 0x80002190u,
    IOCTL_YULAD_SET_CALLBACK_CONDITION = 0x80002194u,
    IOCTL_YULAD_GET_INFO = 0x80002320u,
    IOCTL_YULAD_SET_SEND_DATA = 0x80002324u,
    IOCTL_YULAD_GET_RECEIVE_DATA = 0x80002328u,
    IOCTL_YULAD_SET_SEND_STATUS = 0x8000232cu,
    IOCTL_YULAD_GET_SEND_STATUS = 0x80002330u,
    IOCTL_YULAD_SET_RECEIVE_STATUS = 0x80002334u,
    IOCTL_YULAD_GET_RECEIVE_STATUS = 0x80002338u,
    IOCTL_YULAD_SET_INTRFACTOR_TO_LOCAL = 0x8000233cu,
    IOCTL_YULAD_GET_INTRFACTOR_FROM_LOCAL = 0x80002340u,
    IOCTL_YULAD_SET_LUT_DATA = 0x80002344u,
    IOCTL_YULAD_GET_LUT_DATA = 0x80002348u,
    IOCTL_YULAD_SET_SYNCHRONOUS_MODE = 0x90002034u,
};

static_assert(YulAdIoctl(0x8000, 0x804) == IOCTL_YULAD_SET_SMPCH);
static_assert(YulAdIoctl(0x9000, 0x80D) == IOCTL_YULAD_SET_SYNCHRONOUS_MODE);

// Most bytes a camera table block moves in one request.
inline constexpr uint32_t YULAD_LUT_MAX_BYTES = 8192;
// Notification requests the board side keeps pending.
inline constexpr int YULAD_PENDED_NOTIFICATIONS = 50;

#pragma pack(push, 1)

// Output of WAIT_MESSAGE.
struct tagYULAD_NOTIFICATION {
    uint32_t message;  // tagYUL_MESSAGE 1224..1232
    int32_t wparam;
    int32_t lparam;
};
static_assert(sizeof(tagYULAD_NOTIFICATION) == 12);
static_assert(offsetof(tagYULAD_NOTIFICATION, wparam) == 4 && offsetof(tagYULAD_NOTIFICATION, lparam) == 8);

// Input of READ_DWORD/READ_WORD (first 8 bytes) and WRITE_DWORD/WRITE_WORD (12 bytes).
struct tagYULAD_REGISTER_ACCESS {
    uint32_t space;   // tagYUL_SPACE
    uint32_t offset;  // byte offset in that window
    uint32_t value;   // writes only
};
static_assert(sizeof(tagYULAD_REGISTER_ACCESS) == 12);
static_assert(offsetof(tagYULAD_REGISTER_ACCESS, offset) == 4 && offsetof(tagYULAD_REGISTER_ACCESS, value) == 8);
inline constexpr uint32_t YULAD_REGISTER_READ_BYTES = 8;

// Input of SET_SEND_DATA; also the output of GET_RECEIVE_DATA.
struct tagYULAD_SEND_DATA {
    uint16_t number;  // camera parameter number
    uint16_t index;   // word index
    uint16_t value;   // 0 for a read request
};
static_assert(sizeof(tagYULAD_SEND_DATA) == 6);
static_assert(offsetof(tagYULAD_SEND_DATA, index) == 2 && offsetof(tagYULAD_SEND_DATA, value) == 4);
using tagYULAD_RECEIVE_DATA = tagYULAD_SEND_DATA;

// Input of SET_LUT_DATA and GET_LUT_DATA. The address of the driver block is 64-bit (16 bytes in
// all, length at +12).
struct tagYULAD_LUT_BLOCK {
    uint32_t table;    // 0..3
    uint64_t address;  // block from ALLOC_MEMORY
    uint32_t length;   // bytes, at most YULAD_LUT_MAX_BYTES
};
static_assert(sizeof(tagYULAD_LUT_BLOCK) == 16);
static_assert(offsetof(tagYULAD_LUT_BLOCK, address) == 4 && offsetof(tagYULAD_LUT_BLOCK, length) == 12);

// Input of SET_CALLBACK_CONDITION.
struct tagYULAD_CALLBACK_CONDITION {
    uint32_t permission;  // tagYUL_PERMITION: 0 on, other values off
    uint32_t message;
    int32_t wparam;
    int32_t lparam;
};
static_assert(sizeof(tagYULAD_CALLBACK_CONDITION) == 16);
static_assert(offsetof(tagYULAD_CALLBACK_CONDITION, message) == 4 &&
              offsetof(tagYULAD_CALLBACK_CONDITION, wparam) == 8 &&
              offsetof(tagYULAD_CALLBACK_CONDITION, lparam) == 12);

// Input of PREPARE_TO_SCAN.
struct tagYULAD_PREPARE_TO_SCAN {
    uint8_t firstFlag;
    uint8_t secondFlag;
    uint8_t reserved[2];
    uint32_t packetsPerTransfer;  // at least 1
    uint32_t packetBytes;
    uint32_t lineValue;  // written by the driver into the board's line register
};
static_assert(sizeof(tagYULAD_PREPARE_TO_SCAN) == 16);
static_assert(offsetof(tagYULAD_PREPARE_TO_SCAN, secondFlag) == 1 &&
              offsetof(tagYULAD_PREPARE_TO_SCAN, packetsPerTransfer) == 4 &&
              offsetof(tagYULAD_PREPARE_TO_SCAN, packetBytes) == 8 &&
              offsetof(tagYULAD_PREPARE_TO_SCAN, lineValue) == 12);

// Input of SET_GAIN_OFFSET.
struct tagYULAD_GAIN_OFFSET {
    uint32_t channel;
    uint32_t kind;  // 0 gain, 1 offset, 2 black level
    int32_t value;
    int32_t gainCentiDb;  // gain in hundredths of a decibel (kind 0), else 0
};
static_assert(sizeof(tagYULAD_GAIN_OFFSET) == 16);
static_assert(offsetof(tagYULAD_GAIN_OFFSET, value) == 8 && offsetof(tagYULAD_GAIN_OFFSET, gainCentiDb) == 12);

// Input of SET_LPF.
struct tagYULAD_LOW_PASS_FILTER {
    uint32_t channel;
    uint32_t cutOffHz;
};
static_assert(sizeof(tagYULAD_LOW_PASS_FILTER) == 8 && offsetof(tagYULAD_LOW_PASS_FILTER, cutOffHz) == 4);

// Input of ASSIGN_CHANNEL.
struct tagYULAD_ASSIGN_CHANNEL {
    uint32_t input;  // 0 reset, 1, 2
    uint32_t channel;
};
static_assert(sizeof(tagYULAD_ASSIGN_CHANNEL) == 8 && offsetof(tagYULAD_ASSIGN_CHANNEL, channel) == 4);

// Input of SET_SYNCHRONOUS_TIMING.
struct tagYULAD_SYNCHRONOUS_TIMING {
    uint32_t value[8];
};
static_assert(sizeof(tagYULAD_SYNCHRONOUS_TIMING) == 32);

// Input of SET_SEND_STATUS and SET_RECEIVE_STATUS.
struct tagYULAD_STATUS_SET {
    uint32_t flag;
    uint32_t value;
};
static_assert(sizeof(tagYULAD_STATUS_SET) == 8 && offsetof(tagYULAD_STATUS_SET, value) == 4);

// Output of QUERY_DRIVER_INFO.
struct tagYULAD_DRIVER_INFO {
    uint64_t firmware;  // the board's firmware version registers
    uint64_t bridge;    // the bridge window's identification registers
};
static_assert(sizeof(tagYULAD_DRIVER_INFO) == 16 && offsetof(tagYULAD_DRIVER_INFO, bridge) == 8);

// Input of READ_DATA (not served by the driver, kept for the layout): the buffer address is 64-bit
// in the two words that were address and 0.
struct tagYULAD_READ_DATA {
    uint32_t length;
    uint32_t reserved;
    uint64_t address;
};
static_assert(sizeof(tagYULAD_READ_DATA) == 16 && offsetof(tagYULAD_READ_DATA, address) == 8);

// Input of SET_DADT (not served by the driver, kept for the layout).
struct tagYULAD_DADT {
    uint32_t channel;
    uint32_t value;  // (selector & 15) << 12 plus the 12-bit level
};
static_assert(sizeof(tagYULAD_DADT) == 8);

#pragma pack(pop)

// ALLOC_MEMORY: input the 32-bit byte size, output the 64-bit address of the block in this
// process. FREE_MEMORY: input that 64-bit address.
using YULAD_MEMORY_SIZE = uint32_t;
using YULAD_MEMORY_ADDRESS = uint64_t;
static_assert(sizeof(YULAD_MEMORY_ADDRESS) == 8);

// Answers of GET_SEND_STATUS and GET_RECEIVE_STATUS.
enum : uint32_t {
    YULAD_SEND_REQUEST_OFF = 0,
    YULAD_SEND_REQUEST_ON = 1,
    YULAD_SEND_NOT_ACCEPTED = 2,
    YULAD_SEND_ACCEPTED = 3,
    YULAD_SEND_NO_ERROR = 4,  // 4 + the two-bit error field
    YULAD_SEND_BUSY = 8,
    YULAD_SEND_DONE = 9,
    YULAD_RECEIVE_NONE = 0,
    YULAD_RECEIVE_DATA = 1,
};
