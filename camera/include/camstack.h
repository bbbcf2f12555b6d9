/*
 * camstack.h: the C interface of the camera library (libCamstack.so).
 *
 * One camera object per process. CAM_CreateCameraEx builds it from a camera name ("Xalo:1"),
 * every other function takes its handle first and, where it has one, the call mode second
 * (1 synchronous, 0 asynchronous start reported through the registered callback). Every
 * function answers 1 for success and 0 for failure; the reason is then read with
 * CAM_GetLastErrorEx or CAM_EST_GetDetailErrorEx (with a null handle: the module's own error
 * left by the last create or enumerate).
 *
 * Plain C with fixed-width types; records keep their byte layout. A C++ includer sees the
 * library's own declarations of the same records and value sets.
 */
#ifndef ZEPH_CAMSTACK_H
#define ZEPH_CAMSTACK_H

#include <stdint.h>

#if defined(__cplusplus) && !defined(CAMSTACK_C_TYPES)
#include "camera/core/cam_types.h"
#include "camera/core/image_packet_marker.h"
#else

/* ---- value sets (32-bit) ---- */
typedef int32_t tagCAM_ERROR;
enum {
    CAM_ERROR_NONE = 0,
    CAM_ERROR_REFUSED = 2,
    CAM_ERROR_INTERNAL = 3,
    CAM_ERROR_NOT_ENABLED = 4,
    CAM_ERROR_NO_MEMORY = 5,
    CAM_ERROR_BOARD = 6,
    CAM_ERROR_BAD_CALL = 7,
    CAM_ERROR_BOARD_IO = 8,
    CAM_ERROR_TIMER = 9,
    CAM_ERROR_NOT_SUPPORTED = 10,
    CAM_ERROR_CAMERA_EXISTS = 11,
    CAM_ERROR_UNKNOWN_MODEL = 12,
    CAM_ERROR_ENUM_RANGE = 13,
    CAM_ERROR_REPORT_ID = 15,
    CAM_ERROR_ERROR_VALUE = 16,
    CAM_ERROR_NULL_CALLBACK = 17,
    CAM_ERROR_NO_CALLBACK = 18,
    CAM_ERROR_INIT_TIMEOUT = 19,
    CAM_ERROR_EXP_STEP = 24,
    CAM_ERROR_EXP_NULL_FUNCTION = 25,
    CAM_ERROR_EXP_REGION = 26,
    CAM_ERROR_EXP_LOCK = 27,
    CAM_ERROR_EXP_TARGET = 28,
    CAM_ERROR_EXP_NO_FUNCTION = 30,
    CAM_ERROR_EXP_ONETIME_NORMAL_TIMEOUT = 31,
    CAM_ERROR_EXP_ONETIME_SFL_TIMEOUT = 32,
    CAM_ERROR_EXP_MODE = 33,
    CAM_ERROR_EXP_SHUTTER = 34,
    CAM_ERROR_EXP_ISO = 35,
    CAM_ERROR_EXP_ISO_GAIN = 36,
    CAM_ERROR_EXP_GAINED_MODE = 37,
    CAM_ERROR_EXP_SENSITIVITY = 38,
    CAM_ERROR_EXP_ONETIME_FRAMES = 40,
    CAM_ERROR_EXP_ONETIME_TIMEOUT = 41,
    CAM_ERROR_EXP_REAL_LIMIT = 42,
    CAM_ERROR_BOARD_TIMEOUT = 102,
    CAM_ERROR_BOARD_GENERAL = 103,
    CAM_ERROR_CAMERA_UNKNOWN = 121,
    CAM_ERROR_NO_HEAD = 122,
    CAM_WARNING_LUT_FILE_MISSING = 10000,
    CAM_WARNING_LUT_FILE_UNREADABLE = 10001,
    CAM_WARNING_FRAME_ORDER_1 = 10002,
    CAM_WARNING_FRAME_ORDER_2 = 10003
};
/* The detail of a pair that carries no detail. */
enum { CAM_DETAIL_NONE = 1000 };

typedef int32_t tagCAM_CALLBACK_ID;
enum {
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
    CAM_CB_LNK_FRAME_SENT = 19
};

typedef int32_t tagCAM_EXP_MODE;
enum {
    CAM_EXP_MANUAL = 0,
    CAM_EXP_AUTO_NORMAL = 1,
    CAM_EXP_AUTO_SFL = 2,
    CAM_EXP_AUTO_CUSTOM = 3,
    CAM_EXP_AUTO_NORMAL_PAUSE = 4,
    CAM_EXP_AUTO_SFL_PAUSE = 5,
    CAM_EXP_AUTO_SFL_PAUSE2 = 6,
    CAM_EXP_ONETIME_NORMAL = 7,
    CAM_EXP_ONETIME_SFL = 8
};

typedef int32_t tagCAM_AE_STATUS;
enum { CAM_AE_UNDER = 0, CAM_AE_CORRECT = 1, CAM_AE_OVER = 2, CAM_AE_NOT_JUDGED = 3 };

typedef int32_t tagCAM_AE_LOCK_STATE;
enum { CAM_AE_LOCKED = 0, CAM_AE_RUNNING = 1 };

typedef int32_t tagCAM_POWER_STATE;
enum { CAM_POWER_OPERATING = 0, CAM_POWER_STANDBY = 1 };

typedef int32_t tagCAM_CONNECT_STATUS;
enum { CAM_CONNECTED = 0, CAM_NOT_CONNECTED = 1 };

/* 0 none, 1 flipped top to bottom, 2 mirrored left to right, 3 rotated by 180 degrees. */
typedef int32_t tagCAM_IP_ORIENTATION;
enum { CAM_IP_ORIENT_NONE = 0, CAM_IP_ORIENT_FLIP = 1, CAM_IP_ORIENT_MIRROR = 2, CAM_IP_ORIENT_ROTATE180 = 3 };

/* 0 colour, 4 colour with 4:2:2 live transfer, 1 and 5 monochrome (5 with custom weights). */
typedef int32_t tagCAM_IP_COLOR_MODE;
enum { CAM_IP_COLOR = 0, CAM_IP_MONOCHROME = 1, CAM_IP_COLOR_YUV422 = 4, CAM_IP_MONOCHROME_CUSTOM = 5 };

/* Value sets whose values the camera's parts define. */
typedef int32_t tagCAM_LV_BINNING_MODE;
typedef int32_t tagCAM_LNK_STATUS;
typedef int32_t tagCAM_DEVICE_ID;
typedef int32_t tagCAM_LIGHTPATH_SHUTTER_STATE;
typedef int32_t tagCAM_EXTERNAL_TRIGGER_STATE_EX;
typedef int32_t tagCAM_VIRTUAL_LEVEL;
typedef int32_t tagCAM_EXP_GAINED_EXPOSURE_MODE;
typedef int32_t tagCAM_EXP_CCD_SENSITIVITY_MODE;
typedef int32_t tagCAM_WB_MODE;
typedef int32_t tagCAM_BB_MODE;
typedef int32_t tagCAM_IP_SHARPNESS;
typedef int32_t tagCAM_IP_CONTRAST_MODE;
typedef int32_t tagCAM_IP_NOISE_REDUCTION;
typedef int32_t tagCAM_IP_COLOR_SPACE_MODE;
typedef int32_t tagCAM_LV_MOVIE_STATE;
typedef int32_t tagCAM_LV_CCD_IMAGE_TYPE;
typedef int32_t tagCAM_REC_BINNING_MODE;
typedef int32_t tagCAM_REC_RECORD_MODE;
typedef int32_t tagCAM_REC_FORMAT;
typedef int32_t tagCAM_SIA_ACCUMULATE_MODE;
typedef int32_t tagCAM_SIA_BINNING_MODE;
typedef int32_t tagCAM_SIA_PRECAPTUREMODE;
typedef int32_t tagCAM_SIA_CCD_IMAGE_TYPE;
typedef int32_t tagCAM_DEBUG_REGISTER_EX;
typedef int32_t tagCAM_TEMPERATURE_TYPE_EX;
typedef int32_t tagCAM_EST_BEHAVIOR_MODE;
typedef int32_t tagCAM_LNK_ERROR_STATUS;

/* ---- records ---- */

/* A region as four inclusive coordinates. */
typedef struct tagCAM_RECTANGLE_EX {
    int32_t left;
    int32_t top;
    int32_t right;
    int32_t bottom;
} tagCAM_RECTANGLE_EX;

/* A time in seconds as numerator / denominator. */
typedef struct tagCAM_RATIONAL {
    uint32_t numerator;
    uint32_t denominator;
} tagCAM_RATIONAL;

/* Area averages of the red, green and blue channels, 0 to 255. */
typedef struct tagCAM_AREA_AVE_EX {
    int32_t red;
    int32_t green;
    int32_t blue;
} tagCAM_AREA_AVE_EX;

/* A colour-matrix coefficient: sign (1 negative), whole part and fraction in 1/128 steps. */
typedef struct tagCAM_EST_DECIMAL {
    int32_t sign;
    int32_t integer;
    int32_t fraction;
} tagCAM_EST_DECIMAL;

/* A level adjustment: channel (0 all, 1 R, 2 G, 3 B), input range, gamma, output range. */
typedef struct tagCAM_IP_LEVEL_ADJUST_EX {
    int32_t channel;
    int32_t inputLow;
    int32_t inputHigh;
    double gamma;
    int32_t outputLow;
    int32_t outputHigh;
} tagCAM_IP_LEVEL_ADJUST_EX;

/* A firmware image handed to the update: tag, target (0 to 3), the bytes and their length. */
typedef struct tagCAM_EST_UPDATE_DATA {
    uint32_t tag;
    uint32_t target;
    uint8_t* data;
    uint32_t length;
} tagCAM_EST_UPDATE_DATA;

/* A disk space in bytes. */
typedef struct tagCAM_DISK_SIZE_EX {
    uint64_t bytes;
} tagCAM_DISK_SIZE_EX;

/* The image information of the newest camera head (88 bytes). */
typedef struct CAM_IMAGE_INFO {
    char head[4];
    uint16_t headerLength;
    uint16_t headA;
    uint16_t width;
    uint16_t height;
    uint8_t headFlagE;
    uint8_t infoValid;
    uint8_t headD;
    uint8_t dataType;
    uint8_t sampleWidthFlag;
    uint8_t headB;
    uint8_t headFlagC;
    uint8_t moreData;
    uint16_t headF;
    uint16_t headG;
    char foot[4];
    uint16_t foot1;
    uint8_t reserved30[2];
    uint32_t foot2;
    uint16_t foot3;
    uint16_t foot4;
    uint16_t foot5;
    uint16_t foot6;
    uint8_t reserved44[12];
    uint32_t foot7;
    uint16_t foot8;
    uint16_t foot9;
    uint16_t foot10;
    uint16_t foot11;
    uint8_t reserved68[12];
    uint32_t foot12;
    uint8_t foot13;
    uint8_t reserved85[3];
} CAM_IMAGE_INFO;

/* What the newest head said of one live or recorded frame (76 bytes): size, head value D, data
 * type (0, 1 or 5), head value B, bytes per sample, head values F and G, and the FOOT packet's
 * values with its two rectangles (right = left + width, bottom = top + height). */
typedef struct CAM_FRAME_INFO {
    int32_t width;
    int32_t height;
    int32_t headD;
    int32_t dataType;
    int32_t headB;
    int32_t bytesPerSample;
    int32_t headF;
    int32_t headG;
    uint32_t foot2;
    tagCAM_RECTANGLE_EX firstRegion;
    uint32_t foot7;
    tagCAM_RECTANGLE_EX secondRegion;
    uint32_t foot12;
} CAM_FRAME_INFO;

/* Report 7's value points to this: the recorded frame, and the newest head's information of it
 * (null on the other models). Both are valid while the callback runs. */
typedef struct CAM_RECORDED_FRAME {
    uint8_t* frame;
    const CAM_FRAME_INFO* information;
} CAM_RECORDED_FRAME;

/* The application callback: (camera, report id, parameter, value, error, user data). Values
 * that are addresses travel in `value`: report 2 of the newest model, the frame's CAM_FRAME_INFO
 * (null on the other models); report 7, a CAM_RECORDED_FRAME; reports 8 and 10, the file name;
 * report 18, the received bytes. An address is valid while the callback runs. */
typedef void (*CAM_CALLBACK_FUNC)(void* camera, tagCAM_CALLBACK_ID id, uint32_t param, intptr_t value,
                                  tagCAM_ERROR error, void* userData);

/* The evaluation function of custom auto exposure; nonzero on success. */
typedef int (*CAM_AE_EVALUATE_FUNC)(void* camera, const uint8_t* pixels, int width, int height, int bitsPerPixel,
                                    tagCAM_RECTANGLE_EX* region, uint32_t target, tagCAM_RATIONAL* currentSpeed,
                                    tagCAM_RATIONAL* nextSpeed, tagCAM_AE_STATUS* status, tagCAM_ERROR* error,
                                    void* userData);

#endif /* C declarations */

#ifndef CAMSTACK_TYPES_ONLY

/* The camera handle: the one camera object of the process, or null. */
typedef void* CAM_HANDLE;

#ifdef __cplusplus
#define CAMAPI extern "C" __attribute__((visibility("default")))
#else
#define CAMAPI extern __attribute__((visibility("default")))
#endif

/*
 * Camera names are a model prefix ("Vorn:", "Kelomo:", "Xalo:", "Trel:") followed by the board
 * number 1 to 5. CAM_EnumCameraEx fills `count` buffers of `size` characters (count 2 to 10,
 * size 7 to 33) and empties the buffer after the last name. CAM_DeleteCameraEx accepts the
 * handle (CAM_HANDLE)-1 for the current camera. A handle that is not the current camera is
 * refused (result 0, module error 7).
 *
 * CAM_GetVersionEx writes the device's text with its terminator into a buffer of 10 bytes (nine
 * characters from the head), 7 for the head id (device 6), 24 for the library version (device 7)
 * and 64 for the board's texts (devices 8 and 10); an empty text is written as an empty text.
 * CAM_GetSerialNumberEx writes 8 bytes. The Sized forms take the size of the caller's buffer
 * after it: error 3 when the text does not fit (a serial number needs 8 bytes).
 *
 * CAM_REC_GetRecordProgressEx: the first of the five pointers is reserved and must be null; the
 * others receive the milliseconds recorded, the duration limit, the bytes waiting to be written
 * and the size of the caller's buffer.
 */

/* ---- camera object, errors, callback, status ---- */
CAMAPI CAM_HANDLE CAM_CreateCameraEx(const char* name, int flag);
CAMAPI int CAM_DeleteCameraEx(CAM_HANDLE camera, int mode);
CAMAPI int CAM_EnumCameraEx(int mode, char** names, int count, int size);
CAMAPI int CAM_IsCameraObjectValidEx(CAM_HANDLE camera);
CAMAPI int CAM_SetLastErrorEx(CAM_HANDLE camera, int mode, tagCAM_ERROR error, void* reserved);
CAMAPI int CAM_GetLastErrorEx(CAM_HANDLE camera, int mode, tagCAM_ERROR* error);
CAMAPI int CAM_InitCameraEx(CAM_HANDLE camera, int mode, void* reserved);
CAMAPI int CAM_OnRegisteredCallbackEx(CAM_HANDLE camera, tagCAM_CALLBACK_ID id, uint32_t param, intptr_t value, tagCAM_ERROR error);
CAMAPI int CAM_RegisterCallbackEx(CAM_HANDLE camera, CAM_CALLBACK_FUNC function, void* userData);
CAMAPI int CAM_GetRegisteredCallbackEx(CAM_HANDLE camera, CAM_CALLBACK_FUNC* function, void** userData);
CAMAPI int CAM_SetTimeoutEx(CAM_HANDLE camera, int mode, uint32_t ms);
CAMAPI int CAM_GetTimeoutEx(CAM_HANDLE camera, int mode, uint32_t* ms);
CAMAPI int CAM_SetLightPathShutterStateEx(CAM_HANDLE camera, int mode, tagCAM_LIGHTPATH_SHUTTER_STATE state);
CAMAPI int CAM_GetLightPathShutterStateEx(CAM_HANDLE camera, int mode, tagCAM_LIGHTPATH_SHUTTER_STATE* state);
CAMAPI int CAM_SetExternalTriggerConditionEx(CAM_HANDLE camera, int mode, int condition1, int condition2, double delay, int condition3, int condition4, int condition5);
CAMAPI int CAM_GetExternalTriggerConditionEx(CAM_HANDLE camera, int mode, int* condition1, int* condition2, double* delay, int* condition3, int* condition4, int* condition5);
CAMAPI int CAM_SetExternalTriggerStateEx(CAM_HANDLE camera, int mode, tagCAM_EXTERNAL_TRIGGER_STATE_EX state);
CAMAPI int CAM_GetExternalTriggerStateEx(CAM_HANDLE camera, int mode, tagCAM_EXTERNAL_TRIGGER_STATE_EX* state);
CAMAPI int CAM_GetVirtualNameEx(CAM_HANDLE camera, int mode, char* text, uint32_t size, tagCAM_VIRTUAL_LEVEL* level);
CAMAPI int CAM_GetVersionEx(CAM_HANDLE camera, int mode, tagCAM_DEVICE_ID device, char* text);
CAMAPI int CAM_GetVersionSizedEx(CAM_HANDLE camera, int mode, tagCAM_DEVICE_ID device, char* text, uint32_t size);
CAMAPI int CAM_SetSerialNumberEx(CAM_HANDLE camera, int mode, tagCAM_DEVICE_ID device, const char* text);
CAMAPI int CAM_GetSerialNumberEx(CAM_HANDLE camera, int mode, tagCAM_DEVICE_ID device, char* text);
CAMAPI int CAM_GetSerialNumberSizedEx(CAM_HANDLE camera, int mode, tagCAM_DEVICE_ID device, char* text, uint32_t size);
CAMAPI int CAM_SetPowerStateEx(CAM_HANDLE camera, int mode, tagCAM_POWER_STATE state);
CAMAPI int CAM_GetPowerStateEx(CAM_HANDLE camera, int mode, tagCAM_POWER_STATE* state);
CAMAPI int CAM_GetCCDTemperatureEx(CAM_HANDLE camera, int mode, double* celsius);
CAMAPI int CAM_GetOutSideTemperatureEx(CAM_HANDLE camera, int mode, double* celsius);
CAMAPI int CAM_SetCCDTargetTemperatureEx(CAM_HANDLE camera, int mode, int32_t celsius);
CAMAPI int CAM_GetCCDTargetTemperatureEx(CAM_HANDLE camera, int mode, int32_t* celsius);
CAMAPI int CAM_GetTemperatureEx(CAM_HANDLE camera, int mode, tagCAM_TEMPERATURE_TYPE_EX type, double* celsius);
CAMAPI int CAM_GetLightPathShutterCounterEx(CAM_HANDLE camera, int mode, uint32_t* count);
CAMAPI int CAM_GetImageInformation(CAM_HANDLE camera, int mode, CAM_IMAGE_INFO* record);

/* ---- AE ---- */
CAMAPI int CAM_AE_SetAdjustmentEx(CAM_HANDLE camera, int mode, int32_t step);
CAMAPI int CAM_AE_GetAdjustmentEx(CAM_HANDLE camera, int mode, int32_t* step);
CAMAPI int CAM_AE_RegisterEvaluateFunctionEx(CAM_HANDLE camera, int mode, CAM_AE_EVALUATE_FUNC function, void* userData);
CAMAPI int CAM_AE_SetRegionEx(CAM_HANDLE camera, int mode, const tagCAM_RECTANGLE_EX* region);
CAMAPI int CAM_AE_GetRegionEx(CAM_HANDLE camera, int mode, tagCAM_RECTANGLE_EX* region);
CAMAPI int CAM_AE_SetLockEx(CAM_HANDLE camera, int mode, tagCAM_AE_LOCK_STATE lock);
CAMAPI int CAM_AE_GetLockEx(CAM_HANDLE camera, int mode, tagCAM_AE_LOCK_STATE* lock);
CAMAPI int CAM_AE_SetTargetValueEx(CAM_HANDLE camera, int mode, uint32_t target);
CAMAPI int CAM_AE_GetTargetValueEx(CAM_HANDLE camera, int mode, uint32_t* target);
CAMAPI int CAM_AE_GetExposedStatusEx(CAM_HANDLE camera, int mode, tagCAM_AE_STATUS* status);
CAMAPI int CAM_AE_StopOneTimeEx(CAM_HANDLE camera, int mode);
CAMAPI int CAM_AE_GetAeValueEx(CAM_HANDLE camera, int mode, uint32_t* value);
CAMAPI int CAM_AE_AvePixelsEx(CAM_HANDLE camera, int mode, tagCAM_AREA_AVE_EX* averages);

/* ---- EXP ---- */
CAMAPI int CAM_EXP_SetModeEx(CAM_HANDLE camera, int mode, tagCAM_EXP_MODE exposureMode);
CAMAPI int CAM_EXP_GetModeEx(CAM_HANDLE camera, int mode, tagCAM_EXP_MODE* exposureMode);
CAMAPI int CAM_EXP_SetAeShutterSpeedEx(CAM_HANDLE camera, int mode, tagCAM_RATIONAL* speed);
CAMAPI int CAM_EXP_GetAeShutterSpeedEx(CAM_HANDLE camera, int mode, tagCAM_RATIONAL* speed);
CAMAPI int CAM_EXP_SetManualShutterSpeedEx(CAM_HANDLE camera, int mode, tagCAM_RATIONAL* speed);
CAMAPI int CAM_EXP_GetManualShutterSpeedEx(CAM_HANDLE camera, int mode, tagCAM_RATIONAL* speed);
CAMAPI int CAM_EXP_SetIsoEx(CAM_HANDLE camera, int mode, int32_t iso);
CAMAPI int CAM_EXP_GetIsoEx(CAM_HANDLE camera, int mode, int32_t* iso);
CAMAPI int CAM_EXP_SetOneTimeAEConditionsEx(CAM_HANDLE camera, int mode, int32_t frames, int32_t timeoutMs);
CAMAPI int CAM_EXP_GetOneTimeAEConditionsEx(CAM_HANDLE camera, int mode, int32_t* frames, int32_t* timeoutMs);
CAMAPI int CAM_EXP_SetGainedExposureModeEx(CAM_HANDLE camera, int mode, tagCAM_EXP_GAINED_EXPOSURE_MODE gained);
CAMAPI int CAM_EXP_GetGainedExposureModeEx(CAM_HANDLE camera, int mode, tagCAM_EXP_GAINED_EXPOSURE_MODE* gained);
CAMAPI int CAM_EXP_SetCCDSensitivityModeEx(CAM_HANDLE camera, int mode, tagCAM_EXP_CCD_SENSITIVITY_MODE sensitivity);
CAMAPI int CAM_EXP_GetCCDSensitivityModeEx(CAM_HANDLE camera, int mode, tagCAM_EXP_CCD_SENSITIVITY_MODE* sensitivity);
CAMAPI int CAM_EXP_SetRealExposureLimitEx(CAM_HANDLE camera, int mode, tagCAM_RATIONAL* limit);
CAMAPI int CAM_EXP_GetRealExposureLimitEx(CAM_HANDLE camera, int mode, tagCAM_RATIONAL* limit);
CAMAPI int CAM_EXP_SetIsoGainEx(CAM_HANDLE camera, int mode, int32_t gain);
CAMAPI int CAM_EXP_GetIsoGainEx(CAM_HANDLE camera, int mode, int32_t* gain);

/* ---- FCS ---- */
CAMAPI int CAM_FCS_GetIndicatorValueEx(CAM_HANDLE camera, int mode, int32_t* value, int32_t* maximum);
CAMAPI int CAM_FCS_GetRealIndicatorValueEx(CAM_HANDLE camera, int mode, int32_t* rawValue, int32_t* rawMaximum);
CAMAPI int CAM_FCS_SetRegionEx(CAM_HANDLE camera, int mode, const tagCAM_RECTANGLE_EX* region);
CAMAPI int CAM_FCS_GetRegionEx(CAM_HANDLE camera, int mode, tagCAM_RECTANGLE_EX* region);
CAMAPI int CAM_FCS_ResetEx(CAM_HANDLE camera, int mode);
CAMAPI int CAM_FCS_StartEx(CAM_HANDLE camera, int mode);
CAMAPI int CAM_FCS_StopEx(CAM_HANDLE camera, int mode);
CAMAPI int CAM_FCS_AvePixelsEx(CAM_HANDLE camera, int mode, tagCAM_AREA_AVE_EX* averages);

/* ---- WB ---- */
CAMAPI int CAM_WB_CalibrateBalanceEx(CAM_HANDLE camera, int mode);
CAMAPI int CAM_WB_SetModeEx(CAM_HANDLE camera, int mode, tagCAM_WB_MODE balanceMode);
CAMAPI int CAM_WB_GetModeEx(CAM_HANDLE camera, int mode, tagCAM_WB_MODE* balanceMode);
CAMAPI int CAM_WB_SetRegionEx(CAM_HANDLE camera, int mode, tagCAM_RECTANGLE_EX* region);
CAMAPI int CAM_WB_GetRegionEx(CAM_HANDLE camera, int mode, tagCAM_RECTANGLE_EX* region);
CAMAPI int CAM_WB_SetRGBGainEx(CAM_HANDLE camera, int mode, double red, double green, double blue);
CAMAPI int CAM_WB_GetRGBGainEx(CAM_HANDLE camera, int mode, double* red, double* green, double* blue);
CAMAPI int CAM_WB_AvePixelsEx(CAM_HANDLE camera, int mode, tagCAM_AREA_AVE_EX* averages);

/* ---- BB ---- */
CAMAPI int CAM_BB_CalibrateBalanceEx(CAM_HANDLE camera, int mode);
CAMAPI int CAM_BB_SetModeEx(CAM_HANDLE camera, int mode, tagCAM_BB_MODE balanceMode);
CAMAPI int CAM_BB_GetModeEx(CAM_HANDLE camera, int mode, tagCAM_BB_MODE* balanceMode);
CAMAPI int CAM_BB_SetRegionEx(CAM_HANDLE camera, int mode, tagCAM_RECTANGLE_EX* region);
CAMAPI int CAM_BB_GetRegionEx(CAM_HANDLE camera, int mode, tagCAM_RECTANGLE_EX* region);
CAMAPI int CAM_BB_SetRGBOffsetEx(CAM_HANDLE camera, int mode, int16_t red, int16_t green, int16_t blue);
CAMAPI int CAM_BB_GetRGBOffsetEx(CAM_HANDLE camera, int mode, int16_t* red, int16_t* green, int16_t* blue);
CAMAPI int CAM_BB_AvePixelsEx(CAM_HANDLE camera, int mode, tagCAM_AREA_AVE_EX* averages);

/* ---- IP ---- */
CAMAPI int CAM_IP_SetOrientationEx(CAM_HANDLE camera, int mode, tagCAM_IP_ORIENTATION orientation, int32_t option);
CAMAPI int CAM_IP_GetOrientationEx(CAM_HANDLE camera, int mode, tagCAM_IP_ORIENTATION* orientation, int32_t* option);
CAMAPI int CAM_IP_SetSharpnessEx(CAM_HANDLE camera, int mode, tagCAM_IP_SHARPNESS sharpness);
CAMAPI int CAM_IP_GetSharpnessEx(CAM_HANDLE camera, int mode, tagCAM_IP_SHARPNESS* sharpness);
CAMAPI int CAM_IP_SetColorEx(CAM_HANDLE camera, int mode, tagCAM_IP_COLOR_MODE color);
CAMAPI int CAM_IP_GetColorEx(CAM_HANDLE camera, int mode, tagCAM_IP_COLOR_MODE* color);
CAMAPI int CAM_IP_SetLuminanceLevelEx(CAM_HANDLE camera, int mode, const tagCAM_IP_LEVEL_ADJUST_EX* level);
CAMAPI int CAM_IP_GetLuminanceLevelEx(CAM_HANDLE camera, int mode, tagCAM_IP_LEVEL_ADJUST_EX* level);
CAMAPI int CAM_IP_SetContrastModeEx(CAM_HANDLE camera, int mode, tagCAM_IP_CONTRAST_MODE contrast);
CAMAPI int CAM_IP_GetContrastModeEx(CAM_HANDLE camera, int mode, tagCAM_IP_CONTRAST_MODE* contrast);
CAMAPI int CAM_IP_SetLutEx(CAM_HANDLE camera, int mode, int16_t** curves);
CAMAPI int CAM_IP_GetLutEx(CAM_HANDLE camera, int mode, int16_t** curves);
CAMAPI int CAM_IP_SetNoiseReductionModeEx(CAM_HANDLE camera, int mode, tagCAM_IP_NOISE_REDUCTION reduction);
CAMAPI int CAM_IP_GetNoiseReductionModeEx(CAM_HANDLE camera, int mode, tagCAM_IP_NOISE_REDUCTION* reduction);
CAMAPI int CAM_IP_SetDarkImageTimesEx(CAM_HANDLE camera, int mode, int32_t times);
CAMAPI int CAM_IP_GetDarkImageTimesEx(CAM_HANDLE camera, int mode, int32_t* times);
CAMAPI int CAM_IP_GetOBClampEx(CAM_HANDLE camera, int mode, int32_t* clamp);
CAMAPI int CAM_IP_SetCustomBWCoefficientEx(CAM_HANDLE camera, int mode, double red, double green, double blue);
CAMAPI int CAM_IP_GetCustomBWCoefficientEx(CAM_HANDLE camera, int mode, double* red, double* green, double* blue);
CAMAPI int CAM_IP_SetColorSpace(CAM_HANDLE camera, int mode, tagCAM_IP_COLOR_SPACE_MODE space);
CAMAPI int CAM_IP_GetColorSpace(CAM_HANDLE camera, int mode, tagCAM_IP_COLOR_SPACE_MODE* space);
CAMAPI int CAM_IP_SetProcessEx(CAM_HANDLE camera, int mode, int32_t process);
CAMAPI int CAM_IP_GetProcessEx(CAM_HANDLE camera, int mode, int32_t* process);

/* ---- LV ---- */
CAMAPI int CAM_LV_SetImageSizeEx(CAM_HANDLE camera, int mode, int32_t width, int32_t height);
CAMAPI int CAM_LV_GetImageSizeEx(CAM_HANDLE camera, int mode, int32_t* width, int32_t* height);
CAMAPI int CAM_LV_SetBinningModeEx(CAM_HANDLE camera, int mode, tagCAM_LV_BINNING_MODE binning);
CAMAPI int CAM_LV_GetBinningModeEx(CAM_HANDLE camera, int mode, tagCAM_LV_BINNING_MODE* binning);
CAMAPI int CAM_LV_SetZoomEx(CAM_HANDLE camera, int mode, int32_t x, int32_t y, double rate);
CAMAPI int CAM_LV_GetZoomEx(CAM_HANDLE camera, int mode, int32_t* x, int32_t* y, double* rate);
CAMAPI int CAM_LV_SetShiftBitsFor16Ex(CAM_HANDLE camera, int mode, int32_t bits);
CAMAPI int CAM_LV_GetShiftBitsFor16Ex(CAM_HANDLE camera, int mode, int32_t* bits);
CAMAPI int CAM_LV_StartMovieEx(CAM_HANDLE camera, int mode, uint8_t* buffer);
CAMAPI int CAM_LV_StopMovieEx(CAM_HANDLE camera, int mode);
CAMAPI int CAM_LV_GetMovieStateEx(CAM_HANDLE camera, int mode, tagCAM_LV_MOVIE_STATE* state);
CAMAPI int CAM_LV_ContinueMovieEx(CAM_HANDLE camera, int mode, uint8_t* buffer);
CAMAPI int CAM_LV_SetBytesAChannelEx(CAM_HANDLE camera, int mode, int32_t bytes);
CAMAPI int CAM_LV_GetBytesAChannelEx(CAM_HANDLE camera, int mode, int32_t* bytes);
CAMAPI int CAM_LV_SetCCDImageTypeEx(CAM_HANDLE camera, int mode, tagCAM_LV_CCD_IMAGE_TYPE type);
CAMAPI int CAM_LV_GetCCDImageTypeEx(CAM_HANDLE camera, int mode, tagCAM_LV_CCD_IMAGE_TYPE* type);

/* ---- REC ---- */
CAMAPI int CAM_REC_SetBinningModeEx(CAM_HANDLE camera, int mode, tagCAM_REC_BINNING_MODE binning);
CAMAPI int CAM_REC_GetBinningModeEx(CAM_HANDLE camera, int mode, tagCAM_REC_BINNING_MODE* binning);
CAMAPI int CAM_REC_ContinueRecordEx(CAM_HANDLE camera, int mode, uint8_t* buffer);
CAMAPI int CAM_REC_SetImageSizeEx(CAM_HANDLE camera, int mode, int32_t width, int32_t height);
CAMAPI int CAM_REC_GetImageSizeEx(CAM_HANDLE camera, int mode, int32_t* width, int32_t* height);
CAMAPI int CAM_REC_StartRecordEx(CAM_HANDLE camera, int mode, uint32_t channel, uint32_t durationMs, uint32_t intervalMs, tagCAM_REC_RECORD_MODE recordMode, uint8_t* buffer, uint32_t bufferSize, char* fileName, tagCAM_REC_FORMAT format, tagCAM_DISK_SIZE_EX* diskReserve);
CAMAPI int CAM_REC_GetRecordProgressEx(CAM_HANDLE camera, int mode, uint32_t channel, uint32_t* reserved, uint32_t* elapsed, uint32_t* duration, uint32_t* waitingBytes, uint32_t* bufferSize);
CAMAPI int CAM_REC_GetRecordStateEx(CAM_HANDLE camera, int mode, uint32_t channel, uint32_t* state, uint32_t* reason, tagCAM_DISK_SIZE_EX* disk);
CAMAPI int CAM_REC_ResetRecordStateEx(CAM_HANDLE camera, int mode, uint32_t channel);
CAMAPI int CAM_REC_StopRecordEx(CAM_HANDLE camera, int mode, uint32_t channel, int discard);
CAMAPI int CAM_REC_SetTrimmingRegionEx(CAM_HANDLE camera, int mode, uint32_t channel, const tagCAM_RECTANGLE_EX* region);
CAMAPI int CAM_REC_GetTrimmingRegionEx(CAM_HANDLE camera, int mode, uint32_t channel, tagCAM_RECTANGLE_EX* region);
CAMAPI int CAM_REC_FlushBufferEx(CAM_HANDLE camera, int mode, uint32_t channel, char* fileName);

/* ---- SIA ---- */
CAMAPI int CAM_SIA_SetPreCaptureModeEx(CAM_HANDLE camera, int mode, tagCAM_SIA_PRECAPTUREMODE preCapture);
CAMAPI int CAM_SIA_GetPreCaptureModeEx(CAM_HANDLE camera, int mode, tagCAM_SIA_PRECAPTUREMODE* preCapture);
CAMAPI int CAM_SIA_SetAccumulateModeEx(CAM_HANDLE camera, int mode, tagCAM_SIA_ACCUMULATE_MODE accumulate);
CAMAPI int CAM_SIA_GetAccumulateModeEx(CAM_HANDLE camera, int mode, tagCAM_SIA_ACCUMULATE_MODE* accumulate);
CAMAPI int CAM_SIA_SetAccumulateTimesEx(CAM_HANDLE camera, int mode, int32_t times);
CAMAPI int CAM_SIA_GetAccumulateTimesEx(CAM_HANDLE camera, int mode, int32_t* times);
CAMAPI int CAM_SIA_SetBytesAChannelEx(CAM_HANDLE camera, int mode, int32_t bytes);
CAMAPI int CAM_SIA_GetBytesAChannelEx(CAM_HANDLE camera, int mode, int32_t* bytes);
CAMAPI int CAM_SIA_SetShiftBitsFor16Ex(CAM_HANDLE camera, int mode, int32_t bits);
CAMAPI int CAM_SIA_GetShiftBitsFor16Ex(CAM_HANDLE camera, int mode, int32_t* bits);
CAMAPI int CAM_SIA_SetImageSizeEx(CAM_HANDLE camera, int mode, int32_t width, int32_t height);
CAMAPI int CAM_SIA_GetImageSizeEx(CAM_HANDLE camera, int mode, int32_t* width, int32_t* height);
CAMAPI int CAM_SIA_SetBinningModeEx(CAM_HANDLE camera, int mode, tagCAM_SIA_BINNING_MODE binning);
CAMAPI int CAM_SIA_GetBinningModeEx(CAM_HANDLE camera, int mode, tagCAM_SIA_BINNING_MODE* binning);
CAMAPI int CAM_SIA_SetTrimmingRegionEx(CAM_HANDLE camera, int mode, const tagCAM_RECTANGLE_EX* region);
CAMAPI int CAM_SIA_GetTrimmingRegionEx(CAM_HANDLE camera, int mode, tagCAM_RECTANGLE_EX* region);
CAMAPI int CAM_SIA_GetCaptureImageSizeEx(CAM_HANDLE camera, int mode, int32_t* width, int32_t* height, int32_t* preWidth, int32_t* preHeight);
CAMAPI int CAM_SIA_CaptureEx(CAM_HANDLE camera, int mode, void* buffer);
CAMAPI int CAM_SIA_StopEx(CAM_HANDLE camera, int mode);
CAMAPI int CAM_SIA_ContinueCaptureEx(CAM_HANDLE camera, int mode, void* buffer);
CAMAPI int CAM_SIA_GetCaptureProgressEx(CAM_HANDLE camera, int mode, int32_t* progress1, int32_t* progress2, int32_t* progress3);
CAMAPI int CAM_SIA_GetImageInformation(CAM_HANDLE camera, int mode, int32_t values[8]);
CAMAPI int CAM_SIA_SetCCDImageTypeEx(CAM_HANDLE camera, int mode, tagCAM_SIA_CCD_IMAGE_TYPE type);
CAMAPI int CAM_SIA_GetCCDImageTypeEx(CAM_HANDLE camera, int mode, tagCAM_SIA_CCD_IMAGE_TYPE* type);

/* ---- EST ---- */
CAMAPI int CAM_EST_Set3x4MatrixEx(CAM_HANDLE camera, int mode, tagCAM_EST_DECIMAL (*matrix)[4]);
CAMAPI int CAM_EST_Get3x4MatrixEx(CAM_HANDLE camera, int mode, tagCAM_EST_DECIMAL (*matrix)[4]);
CAMAPI int CAM_EST_SetChromaKeyMatrixEx(CAM_HANDLE camera, int mode, tagCAM_EST_DECIMAL (*matrix)[2]);
CAMAPI int CAM_EST_GetChromaKeyMatrixEx(CAM_HANDLE camera, int mode, tagCAM_EST_DECIMAL (*matrix)[2]);
CAMAPI int CAM_EST_SetSharpnessEffectEx(CAM_HANDLE camera, int mode, double effect);
CAMAPI int CAM_EST_GetSharpnessEffectEx(CAM_HANDLE camera, int mode, double* effect);
CAMAPI int CAM_EST_SetEepromDataEx(CAM_HANDLE camera, int mode, uint32_t address, uint32_t count, uint16_t* words);
CAMAPI int CAM_EST_GetEepromDataEx(CAM_HANDLE camera, int mode, uint32_t address, uint32_t count, uint16_t* words);
CAMAPI int CAM_EST_SetEepromDataAllEx(CAM_HANDLE camera, int mode, uint16_t* words);
CAMAPI int CAM_EST_GetEepromDataAllEx(CAM_HANDLE camera, int mode, uint16_t* words);
CAMAPI int CAM_EST_SetMemoryDataEx(CAM_HANDLE camera, int mode, uint32_t address, uint32_t count, uint32_t* words);
CAMAPI int CAM_EST_GetMemoryDataEx(CAM_HANDLE camera, int mode, uint32_t address, uint32_t count, uint32_t* words);
CAMAPI int CAM_EST_GetDetailErrorEx(CAM_HANDLE camera, int mode, tagCAM_ERROR* error, tagCAM_ERROR* detail);
CAMAPI int CAM_EST_SetCameraDebugRegEx(CAM_HANDLE camera, int mode, tagCAM_DEBUG_REGISTER_EX reg, uint16_t address, uint16_t value);
CAMAPI int CAM_EST_GetCameraDebugRegEx(CAM_HANDLE camera, int mode, tagCAM_DEBUG_REGISTER_EX reg, uint16_t address, uint16_t* value);
CAMAPI int CAM_EST_SetCameraEx(CAM_HANDLE camera, int mode, uint32_t parameter, uint16_t* words, int32_t bytes);
CAMAPI int CAM_EST_GetCameraEx(CAM_HANDLE camera, int mode, uint32_t parameter, uint16_t* words, int32_t* bytes);
CAMAPI int CAM_EST_GetInternalParameterEx(CAM_HANDLE camera, int mode, int32_t parameter, int32_t* value);
CAMAPI int CAM_EST_UpdateEx(CAM_HANDLE camera, int mode, tagCAM_EST_UPDATE_DATA* data);
CAMAPI int CAM_EST_GetFWMemoryDataEx(CAM_HANDLE camera, int mode, uint32_t address, uint32_t count, uint8_t* bytes);
CAMAPI int CAM_EST_SetBehaviorModeEx(CAM_HANDLE camera, int mode, tagCAM_EST_BEHAVIOR_MODE behavior, uint32_t value);

/* ---- LNK ---- */
CAMAPI int CAM_LNK_Open(CAM_HANDLE camera, int mode, void* reserved);
CAMAPI int CAM_LNK_Send(CAM_HANDLE camera, int mode, uint8_t* frame, uint32_t length);
CAMAPI int CAM_LNK_Receive(CAM_HANDLE camera, int mode, uint8_t* frame, uint32_t* length);
CAMAPI int CAM_LNK_GetStatus(CAM_HANDLE camera, int mode, tagCAM_LNK_STATUS* status);
CAMAPI int CAM_LNK_GetErrorStatus(CAM_HANDLE camera, int mode, tagCAM_LNK_ERROR_STATUS* status);

/* Beyond the original set: the capacity in bytes of the caller's buffers for the following live
 * starts and continues (kind 0) or still captures (kind 1); a frame that does not fit is refused
 * with error 2. 0 leaves the buffers unchecked. */
CAMAPI int CAM_SetDestinationCapacityEx(CAM_HANDLE camera, int kind, uint32_t bytes);

#endif /* CAMSTACK_TYPES_ONLY */

#endif /* ZEPH_CAMSTACK_H */
