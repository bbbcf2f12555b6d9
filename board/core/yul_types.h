#pragma once
// Result codes, message numbers, the callback signature and the callback records shared by every
// Yul device object and Yul C function.
#include <cstdint>

// Result of every Yul operation and Yul C function.
enum tagYULRESULT : int32_t {
    YUL_SUCCESS = 0,
    YUL_FAILED = 1,          // general failure
    YUL_NOT_SUPPORTED = 2,   // not supported, or out of the hardware's range
    YUL_INVALID_ARG = 3,     // invalid argument
    YUL_NOT_READY = 4,       // not set up, device not open
    YUL_IO_ERROR = 5,        // device input/output failure
    YUL_NO_RESOURCES = 6,    // out of memory or system objects
    YUL_TIMEOUT = 7,         // time-out
};

// The last-error code of a device object that has stored no error yet.
inline constexpr int32_t YUL_NO_ERROR_YET = 257;

// Message numbers of callbacks and thread messages.
enum tagYUL_MESSAGE : uint32_t {
    YUL_MSG_BOARD_FIRST = 0,
    YUL_MSG_BOARD_LAST = 15,
    YUL_MSG_CALLBACK_REQUEST = 1122,   // lparam: tagCALLBACK_EX_MSG*, freed by the receiver
    YUL_MSG_WINDOW_DISPATCH = 1123,    // wparam: tagCALLBACK_EX_MSG*, lparam: the object
    YUL_MSG_THREAD_QUIT = 1125,
    YUL_MSG_LOG_FLUSH = 1126,
    YUL_MSG_LOG_LINE = 1129,
    YUL_MSG_TASK_EVENT = 1130,
    YUL_MSG_PACKET_DONE = 1224,
    YUL_MSG_TRANSFER_ERROR = 1225,
    YUL_MSG_INTERRUPT_FIRST = 1226,
    YUL_MSG_INTERRUPT_LAST = 1230,
    YUL_MSG_CAMERA_NOTIFICATION = 1231,
    YUL_MSG_INTERRUPT_EXTRA = 1232,
};

// wparam and lparam of callbacks and thread messages. They carry pointers on some paths (callback
// requests, log lines), so they are pointer-wide; nothing of this kind leaves the process.
using YUL_PARAM = intptr_t;

class CYulCore;

// A Yul callback: (message, wparam, lparam, pointer 1, pointer 2, user data).
typedef tagYULRESULT (*YUL_CALLBACK)(uint32_t message, YUL_PARAM wparam, YUL_PARAM lparam, void* pointer1,
                                     void* pointer2, void* userData);

// Callback selectors: every registered callback, the first one, or (any other value) a function.
inline constexpr intptr_t YUL_SELECT_ALL = -1;
inline constexpr intptr_t YUL_SELECT_FIRST = 1;

inline intptr_t YulSelector(YUL_CALLBACK function) { return reinterpret_cast<intptr_t>(function); }

// One registered callback.
struct tagCALLBACK_FUNC {
    YUL_CALLBACK function;
    void* userData;
};

// A callback request between threads (message 1122), or one window delivery (message 1123, the
// selector then being the function to call).
struct tagCALLBACK_EX_MSG {
    uint32_t message;
    YUL_PARAM wparam;
    YUL_PARAM lparam;
    void* pointer1;
    void* pointer2;
    void* userData;
    intptr_t selector;
};

// Enumerations of the board interface.
enum tagYUL_LOGGINGLEVEL : int32_t {
    YUL_LOG_OFF = 0,
    YUL_LOG_NOT_OWN_THREADS = 1,
    YUL_LOG_ALL_THREADS = 2,
};

enum tagYUL_PERMITION : int32_t {
    YUL_PERMIT_ON = 0,  // any other value turns the notification off
};

enum tagYUL_SPACE : int32_t {
    YUL_SPACE_BOARD = 0,
    YUL_SPACE_BRIDGE = 2,
};

enum tagYUL_AXIS : int32_t {
    YUL_AXIS_HORIZONTAL = 0,
    YUL_AXIS_VERTICAL = 1,
};

using tagYUL_CHANNEL = int32_t;  // channel count 1, 2, 4, 6, or a channel number

enum tagYUL_CLOCKSOURCE : int32_t {
    YUL_CLOCK_INTERNAL = 1,
    YUL_CLOCK_EXTERNAL_1 = 2,
    YUL_CLOCK_EXTERNAL_2 = 4,
};

using tagYUL_SAMPLINGMODE = int32_t;
using tagYUL_SCANSYNCHRONOUSMODE = int32_t;
using tagYUL_STARTSTOPMODES = int32_t;

enum tagYUL_OBJECTTYPE : int32_t {
    YUL_OBJECT_NONE = 0,
    YUL_OBJECT_CAMERA_BOARD = 1,
    YUL_OBJECT_UPRIGHT_MICROSCOPE = 11,
    YUL_OBJECT_INVERTED_MICROSCOPE = 12,
    YUL_OBJECT_CONTROL_BOX = 14,
    YUL_OBJECT_RS232C = 202,
    YUL_OBJECT_NAMED_PIPE = 203,
};

enum tagE_INTERNAL_VIRTUAL_LEVEL : int32_t {
    E_VIRTUAL_REAL_BOARD = 0,
    E_VIRTUAL_EMULATOR = 2,
    E_VIRTUAL_SIMULATOR = 3,
};

enum tagE_CONFIGSTATUS : int32_t {
    E_FPGA_NOT_CONFIGURED = 0,
    E_FPGA_CONFIGURED = 1,
};

using tagE_INSID = int32_t;  // camera instruction id
using tagE_PRMID = int32_t;  // camera parameter id

// Result of a task handler.
enum tagYULNCODE : int32_t {
    YULN_0 = 0,
    YULN_1 = 1,
    YULN_2 = 2,
    YULN_STAY = 998,
    YULN_PREVIOUS = 999,
};
