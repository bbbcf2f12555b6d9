#pragma once
// Types of the camera interface: the records and value sets that pass through the CAM_ functions
// and between the camera object and its parts. Records that cross the C interface keep their byte
// layout; enumerations are 32-bit. A value set whose members are fixed by the part that owns it
// is declared here with its width only; that part names its values.
#include <cstdint>

#include "camera/core/cam_error.h"

// A region as four inclusive 32-bit coordinates.
struct tagCAM_RECTANGLE_EX {
    int32_t left;
    int32_t top;
    int32_t right;
    int32_t bottom;
};
static_assert(sizeof(tagCAM_RECTANGLE_EX) == 16);

inline bool operator==(const tagCAM_RECTANGLE_EX& a, const tagCAM_RECTANGLE_EX& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// A time in seconds as numerator / denominator.
struct tagCAM_RATIONAL {
    uint32_t numerator;
    uint32_t denominator;
};
static_assert(sizeof(tagCAM_RATIONAL) == 8);

inline bool operator==(const tagCAM_RATIONAL& a, const tagCAM_RATIONAL& b) {
    return a.numerator == b.numerator && a.denominator == b.denominator;
}

// Area averages of the red, green and blue channels, 0 to 255.
struct tagCAM_AREA_AVE_EX {
    int32_t red;
    int32_t green;
    int32_t blue;
};
static_assert(sizeof(tagCAM_AREA_AVE_EX) == 12);

// A region in sensor columns and binned sensor lines.
struct tagCAM_CCD_REGION {
    int32_t x;
    int32_t y;
    int32_t width;
    int32_t height;
};
static_assert(sizeof(tagCAM_CCD_REGION) == 16);

// A live-view condition: the geometry a live rectangle refers to.
struct tagCAM_LV_CONDITION {
    int32_t width;
    int32_t height;
    int32_t sizeId;
    int32_t binning;
    int32_t zoomX;
    int32_t zoomY;
    int32_t zoomId;
    int32_t orientation;
};
static_assert(sizeof(tagCAM_LV_CONDITION) == 32);

// A colour-matrix coefficient: sign (1 negative), whole part and fraction in 1/128 steps.
struct tagCAM_EST_DECIMAL {
    int32_t sign;
    int32_t integer;
    int32_t fraction;
};
static_assert(sizeof(tagCAM_EST_DECIMAL) == 12);

// A level adjustment: channel (0 all, 1 R, 2 G, 3 B), input range, gamma, output range.
struct tagCAM_IP_LEVEL_ADJUST_EX {
    int32_t channel;
    int32_t inputLow;
    int32_t inputHigh;
    double gamma;
    int32_t outputLow;
    int32_t outputHigh;
};
static_assert(sizeof(tagCAM_IP_LEVEL_ADJUST_EX) == 32);

// A firmware image handed to the update: tag, target (0 to 3), length and the bytes.
struct tagCAM_EST_UPDATE_DATA {
    uint32_t tag;
    uint32_t target;
    uint8_t* data;
    uint32_t length;
};

// A disk space in bytes.
struct tagCAM_DISK_SIZE_EX {
    uint64_t bytes;
};
static_assert(sizeof(tagCAM_DISK_SIZE_EX) == 8);

// ---- value sets with their values ----

enum tagCAM_CALLBACK_ID : int32_t {
    CAM_CB_INIT_COMPLETE = 0,
    CAM_CB_ERROR = 1,
    CAM_CB_LV_FRAME_READY = 2,
    CAM_CB_SIA_CAPTURE_COMPLETE = 3,
    CAM_CB_WB_DONE = 4,
    CAM_CB_BB_DONE = 5,
    CAM_CB_AE_STATUS = 6,
    CAM_CB_REC_FRAME = 7,
    CAM_CB_REC_FILE_EVENT = 8,
    CAM_CB_REC_STOPPED = 9,
    CAM_CB_REC_CHANNEL_FINISHED = 10,
    CAM_CB_EXTERNAL_TRIGGER = 11,
    CAM_CB_LIGHTPATH_SHUTTER = 12,
    CAM_CB_SIA_EXPOSURE_FINISHED = 13,
    CAM_CB_UPDATE_HEAD_READY = 14,
    CAM_CB_UPDATE_WRITING = 15,
    CAM_CB_UPDATE_ENDED = 16,
    CAM_CB_UPDATE_PROGRESS = 17,
    CAM_CB_LNK_FRAME_RECEIVED = 18,
    CAM_CB_LNK_FRAME_SENT = 19,
};

enum tagCAM_EXP_MODE : int32_t {
    CAM_EXP_MANUAL = 0,
    CAM_EXP_AUTO_NORMAL = 1,
    CAM_EXP_AUTO_SFL = 2,
    CAM_EXP_AUTO_CUSTOM = 3,
    CAM_EXP_AUTO_NORMAL_PAUSE = 4,
    CAM_EXP_AUTO_SFL_PAUSE = 5,
    CAM_EXP_AUTO_SFL_PAUSE2 = 6,
    CAM_EXP_ONETIME_NORMAL = 7,
    CAM_EXP_ONETIME_SFL = 8,
};

enum tagCAM_AE_STATUS : int32_t {
    CAM_AE_UNDER = 0,
    CAM_AE_CORRECT = 1,
    CAM_AE_OVER = 2,
    CAM_AE_NOT_JUDGED = 3,
};

enum tagCAM_AE_LOCK_STATE : int32_t {
    CAM_AE_LOCKED = 0,
    CAM_AE_RUNNING = 1,
};

enum tagCAM_POWER_STATE : int32_t {
    CAM_POWER_OPERATING = 0,
    CAM_POWER_STANDBY = 1,
};

enum tagCAM_CONNECT_STATUS : int32_t {
    CAM_CONNECTED = 0,
    CAM_NOT_CONNECTED = 1,
};

// 0 none, 1 flipped top to bottom, 2 mirrored left to right, 3 rotated by 180 degrees.
enum tagCAM_IP_ORIENTATION : int32_t {
    CAM_IP_ORIENT_NONE = 0,
    CAM_IP_ORIENT_FLIP = 1,
    CAM_IP_ORIENT_MIRROR = 2,
    CAM_IP_ORIENT_ROTATE180 = 3,
};

// 0 colour, 4 colour with 4:2:2 live transfer, 1 and 5 monochrome (5 with custom weights).
enum tagCAM_IP_COLOR_MODE : int32_t {
    CAM_IP_COLOR = 0,
    CAM_IP_MONOCHROME = 1,
    CAM_IP_COLOR_YUV422 = 4,
    CAM_IP_MONOCHROME_CUSTOM = 5,
};

enum tagCAM_LV_BINNING_MODE : int32_t {};     // 0 to 3
enum tagCAM_LV_IMAGE_SIZE : int32_t {};       // 0 to 3
enum tagCAM_LV_ZOOM_RATE_VALUE : int32_t {};  // 0 to 3: rates 1, 2, 4, 8
enum tagCAM_SIA_IMAGE_SIZE : int32_t {};      // 0 to 7

// 0 no compensation, 1 by the camera, 2 in software.
enum tagE_EXP_ADJUSTMENT_MODE : int32_t {
    E_EXP_ADJUST_NONE = 0,
    E_EXP_ADJUST_CAMERA = 1,
    E_EXP_ADJUST_SOFTWARE = 2,
};

// Link channel status: 0 closed, 1 open and idle, 2 sending, 3 receiving, 4 failed.
enum tagCAM_LNK_STATUS : int32_t {};

// ---- value sets named by the parts that own them ----
enum tagCAM_DEVICE_ID : int32_t {};
enum tagCAM_LIGHTPATH_SHUTTER_STATE : int32_t {};
enum tagCAM_EXTERNAL_TRIGGER_STATE_EX : int32_t {};
enum tagCAM_VIRTUAL_LEVEL : int32_t {};
enum tagCAM_EXP_GAINED_EXPOSURE_MODE : int32_t {};
enum tagCAM_EXP_CCD_SENSITIVITY_MODE : int32_t {};
enum tagCAM_WB_MODE : int32_t {};
enum tagCAM_BB_MODE : int32_t {};
enum tagCAM_IP_SHARPNESS : int32_t {};
enum tagCAM_IP_CONTRAST_MODE : int32_t {};
enum tagCAM_IP_NOISE_REDUCTION : int32_t {};
enum tagCAM_IP_COLOR_SPACE_MODE : int32_t {};
enum tagCAM_LV_MOVIE_STATE : int32_t {};
enum tagCAM_LV_CCD_IMAGE_TYPE : int32_t {};
enum tagCAM_REC_BINNING_MODE : int32_t {};
enum tagCAM_REC_RECORD_MODE : int32_t {};
enum tagCAM_REC_FORMAT : int32_t {};
enum tagCAM_SIA_ACCUMULATE_MODE : int32_t {};
enum tagCAM_SIA_BINNING_MODE : int32_t {};
enum tagCAM_SIA_PRECAPTUREMODE : int32_t {};
enum tagCAM_SIA_CCD_IMAGE_TYPE : int32_t {};
enum tagCAM_DEBUG_REGISTER_EX : int32_t {};
enum tagCAM_TEMPERATURE_TYPE_EX : int32_t {};
enum tagCAM_EST_BEHAVIOR_MODE : int32_t {};
enum tagCAM_LNK_ERROR_STATUS : int32_t {};

// The application callback: (camera, report id, parameter, value, error, user data).
typedef void (*CAM_CALLBACK_FUNC)(void* camera, tagCAM_CALLBACK_ID id, uint32_t param, intptr_t value,
                                  tagCAM_ERROR error, void* userData);

// The evaluation function of custom auto exposure; nonzero on success.
typedef int (*CAM_AE_EVALUATE_FUNC)(void* camera, const uint8_t* pixels, int width, int height, int bitsPerPixel,
                                    tagCAM_RECTANGLE_EX* region, uint32_t target, tagCAM_RATIONAL* currentSpeed,
                                    tagCAM_RATIONAL* nextSpeed, tagCAM_AE_STATUS* status, tagCAM_ERROR* error,
                                    void* userData);
