#pragma once
// Camera error codes. Every failing camera operation leaves an (error, detail) pair; a detail of
// 1000 means no detail. 1 to 151 are failures, 10000 to 10003 warnings that leave the operation
// successful. Values without a name here are named by the part that raises them.
#include <cstdint>

enum tagCAM_ERROR : int32_t {
    CAM_ERROR_NONE = 0,
    CAM_ERROR_REFUSED = 2,             // value or call refused in this combination
    CAM_ERROR_INTERNAL = 3,            // internal failure or unknown board kind
    CAM_ERROR_NOT_ENABLED = 4,         // not enabled in the current state
    CAM_ERROR_NO_MEMORY = 5,           // detail tells what could not be created
    CAM_ERROR_BOARD = 6,               // board failure without a more precise code
    CAM_ERROR_BAD_CALL = 7,            // wrong call mode or argument
    CAM_ERROR_BOARD_IO = 8,            // board input/output failure, or an event could not be set
    CAM_ERROR_TIMER = 9,               // the one-shot timer could not be started
    CAM_ERROR_NOT_SUPPORTED = 10,      // not on this model
    CAM_ERROR_CAMERA_EXISTS = 11,
    CAM_ERROR_UNKNOWN_MODEL = 12,
    CAM_ERROR_ENUM_RANGE = 13,
    CAM_ERROR_REPORT_ID = 15,
    CAM_ERROR_ERROR_VALUE = 16,
    CAM_ERROR_NULL_CALLBACK = 17,
    CAM_ERROR_NO_CALLBACK = 18,
    CAM_ERROR_INIT_TIMEOUT = 19,

    // Exposure.
    CAM_ERROR_EXP_STEP = 24,              // compensation step outside -6 to 6
    CAM_ERROR_EXP_NULL_FUNCTION = 25,     // null evaluation function
    CAM_ERROR_EXP_REGION = 26,            // region not convertible to sensor coordinates
    CAM_ERROR_EXP_LOCK = 27,              // lock value other than 0 or 1
    CAM_ERROR_EXP_TARGET = 28,            // target above 255
    CAM_ERROR_EXP_NO_FUNCTION = 30,       // custom auto without an evaluation function
    CAM_ERROR_EXP_ONETIME_NORMAL_TIMEOUT = 31,
    CAM_ERROR_EXP_ONETIME_SFL_TIMEOUT = 32,
    CAM_ERROR_EXP_MODE = 33,              // mode above 8
    CAM_ERROR_EXP_SHUTTER = 34,           // shutter speed outside the table or not in it
    CAM_ERROR_EXP_ISO = 35,
    CAM_ERROR_EXP_ISO_GAIN = 36,
    CAM_ERROR_EXP_GAINED_MODE = 37,
    CAM_ERROR_EXP_SENSITIVITY = 38,
    CAM_ERROR_EXP_ONETIME_FRAMES = 40,
    CAM_ERROR_EXP_ONETIME_TIMEOUT = 41,
    CAM_ERROR_EXP_REAL_LIMIT = 42,

    // Board and camera head.
    CAM_ERROR_BOARD_TIMEOUT = 102,
    CAM_ERROR_BOARD_GENERAL = 103,
    CAM_ERROR_CAMERA_UNKNOWN = 121,       // unknown camera code, or a value matching no setting
    CAM_ERROR_NO_HEAD = 122,              // board configuration status not 1

    // Warnings.
    CAM_WARNING_LUT_FILE_MISSING = 10000,
    CAM_WARNING_LUT_FILE_UNREADABLE = 10001,
    CAM_WARNING_FRAME_ORDER_1 = 10002,
    CAM_WARNING_FRAME_ORDER_2 = 10003,
};

// The detail of a pair that carries no detail.
inline constexpr tagCAM_ERROR CAM_DETAIL_NONE = static_cast<tagCAM_ERROR>(1000);
