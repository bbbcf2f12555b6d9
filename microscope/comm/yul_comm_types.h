#pragma once
// Message numbers and constants of the microscope transports.
#include <cstdint>

enum : uint32_t {
    YUL_MSG_TRANSMIT_REQUEST = 1194,  // thread message to the transmit thread
    YUL_MSG_RECEIVE_REQUEST = 1195,   // thread message to the receive thread
    YUL_MSG_SEND_COMPLETED = 1196,    // asynchronous send completed
    YUL_MSG_LINE_RECEIVED = 1197,     // wparam: length, lparam: destination text
    YUL_MSG_TRANSMIT_TIMEOUT = 1198,
    YUL_MSG_RECEIVE_ERROR = 1199,     // receive time-out or line error
    YUL_MSG_IO_FAILED = 1200,         // write or read failed at once
    YUL_MSG_PIPE_CONNECTED = 1201,
    YUL_MSG_PIPE_DISCONNECTED = 1202,
};

// Line-error bits reported as wparam of 1198 and 1199 by the serial transport.
enum : uint32_t {
    YUL_CE_RXOVER = 0x0001,   // a line did not fit the receive buffer or the caller's destination
    YUL_CE_OVERRUN = 0x0002,
    YUL_CE_RXPARITY = 0x0004,
    YUL_CE_FRAME = 0x0008,
    YUL_CE_BREAK = 0x0010,
};

// lparam of 1199 after the line itself failed (the peer went away).
inline constexpr uint32_t YUL_LINE_ERROR_FLAG = 128;

// Indexes of the transport settings array.
enum : int {
    YUL_COMM_SLOT_SIZE = 0,
    YUL_COMM_BUFFER_SIZE = 1,
    YUL_COMM_TX_TIMEOUT = 2,
    YUL_COMM_RX_TIMEOUT = 3,
    YUL_COMM_PORT = 4,
    YUL_COMM_EOS_MODE = 5,
    YUL_COMM_BAUD_RATE = 6,   // pipe: connection role (1 server, 0 client)
    YUL_COMM_PARITY_CHECK = 7,
    YUL_COMM_PARITY = 8,
    YUL_COMM_STOP_BITS = 9,
    YUL_COMM_DATA_BITS = 10,
    YUL_COMM_FLOW_CONTROL = 11,
};

// Object type 201 is accepted by the C interface and creates nothing.
inline constexpr int32_t YUL_OBJECT_COMM_NONE = 201;
