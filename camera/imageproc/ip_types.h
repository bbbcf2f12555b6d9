#pragma once
// Values of the image processor: its error codes, the LUT mode, the contrast modes and the table
// sizes a model fixes.
#include <cstdint>

#include "camera/core/cam_error.h"

// Errors the image processor raises (the others come from cam_error.h).
inline constexpr tagCAM_ERROR CAM_ERROR_IP_ORIENTATION = static_cast<tagCAM_ERROR>(56);
inline constexpr tagCAM_ERROR CAM_ERROR_IP_SHARPNESS = static_cast<tagCAM_ERROR>(57);
inline constexpr tagCAM_ERROR CAM_ERROR_IP_COLOR = static_cast<tagCAM_ERROR>(58);
inline constexpr tagCAM_ERROR CAM_ERROR_IP_LEVEL = static_cast<tagCAM_ERROR>(59);
inline constexpr tagCAM_ERROR CAM_ERROR_IP_CONTRAST_READ = static_cast<tagCAM_ERROR>(60);
inline constexpr tagCAM_ERROR CAM_ERROR_IP_NOISE_REDUCTION = static_cast<tagCAM_ERROR>(61);
inline constexpr tagCAM_ERROR CAM_ERROR_IP_DARK_TIMES = static_cast<tagCAM_ERROR>(62);
inline constexpr tagCAM_ERROR CAM_ERROR_IP_COLOR_DISAGREE = static_cast<tagCAM_ERROR>(118);
inline constexpr tagCAM_ERROR CAM_ERROR_IP_BW_COEFFICIENT = static_cast<tagCAM_ERROR>(136);
inline constexpr tagCAM_ERROR CAM_ERROR_IP_COLOR_SPACE = static_cast<tagCAM_ERROR>(151);

// The detail of an out-of-memory error when the processor's tables could not be allocated.
inline constexpr tagCAM_ERROR CAM_DETAIL_IP_TABLES = static_cast<tagCAM_ERROR>(1005);

// Where tone curves are applied: by the camera (hardware) or by the driver on each frame.
enum tagE_IP_LUT_MODE : int32_t {
    E_IP_LUT_HARDWARE = 0,
    E_IP_LUT_SOFTWARE = 1,
};

// Contrast modes of the default curve.
inline constexpr int32_t kContrastLow = 0;
inline constexpr int32_t kContrastNormal = 1;
inline constexpr int32_t kContrastHigh = 2;
inline constexpr int32_t kContrastLinear = 3;

// Frame kinds ExecLUTProcess is given.
inline constexpr int32_t kLutFrameRGB32 = 0;
inline constexpr int32_t kLutFramePacked30 = 1;
inline constexpr int32_t kLutFrameMono16 = 2;

// Where each colour sits in a kLutFramePacked30 word, as the heads send live frames and stills at
// 2 bytes a channel and as the 48-bit stills keep them: blue in bits 0-9, green in 10-19, red in
// 20-29. Indexed in the tables' channel order (red, green, blue): the field, counted from the
// lowest, that the channel's table and count belong to.
inline constexpr int32_t kPacked30ChannelField[3] = {2, 1, 0};

// The table sizes of a model.
struct tagIP_TABLE_SIZES {
    int32_t length;       // N: hardware, user, default and gain tables; largest input N - 1
    int32_t outputHigh;   // highest output point of a level adjustment
    int32_t outputShift;  // user-curve outputs are scaled by 2^shift
    int32_t length10;     // entries of each 10-bit software table
};

inline constexpr int32_t kSoftwareLength8 = 256;
inline constexpr int32_t kSoftwareLength12 = 4096;
inline constexpr double kGammaHighest = 10.0;
