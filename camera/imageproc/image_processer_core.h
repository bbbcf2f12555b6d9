#pragma once
// CImageProcesserCore: the image-processing part of a camera. It holds the tone curves (a default
// curve per contrast mode, a user curve per channel from the level adjustments), writes them into
// the camera's look-up tables or applies them to each frame in software, and carries the image
// settings the camera applies in hardware (orientation, sharpness, colour, matrices, noise
// reduction, OB clamp). Operations with a call mode need mode 1 (else error 7) and answer 1, or
// 0 with the processor's error pair set.
#include <cstddef>
#include <cstdint>

#include "camera/core/cam_types.h"
#include "camera/imageproc/ip_types.h"

class CImageProcesserCore {
public:
    virtual ~CImageProcesserCore() = default;  // 0

    virtual int Initialize(void* reserved) = 0;  // 1
    virtual int SetOrientation(int mode, tagCAM_IP_ORIENTATION orientation, int32_t unused) = 0;
    virtual int GetOrientation(int mode, tagCAM_IP_ORIENTATION* orientation, int32_t* unused) = 0;
    virtual int SetSharpness(int mode, tagCAM_IP_SHARPNESS sharpness) = 0;
    virtual int GetSharpness(int mode, tagCAM_IP_SHARPNESS* sharpness) = 0;  // 5
    virtual int SetColor(int mode, tagCAM_IP_COLOR_MODE color) = 0;
    virtual int GetColor(int mode, tagCAM_IP_COLOR_MODE* color) = 0;
    virtual int SetLuminanceLevel(int mode, const tagCAM_IP_LEVEL_ADJUST_EX* level) = 0;
    virtual int GetLuminanceLevel(int mode, tagCAM_IP_LEVEL_ADJUST_EX* level) = 0;
    virtual int SetContrastMode(int mode, tagCAM_IP_CONTRAST_MODE contrast) = 0;  // 10
    virtual int GetContrastMode(int mode, tagCAM_IP_CONTRAST_MODE* contrast) = 0;
    // The camera's four tables (R, G, B, Bayer). Each buffer holds `entries` words, at least the
    // model's table length (else error 7); a null table is skipped by SetLut and refused by GetLut.
    virtual int SetLut(int mode, int16_t* const tables[4], uint32_t entries) = 0;
    virtual int GetLut(int mode, int16_t* const tables[4], uint32_t entries) = 0;
    virtual int Set3x4Matrix(int mode, tagCAM_EST_DECIMAL (*matrix)[4]) = 0;
    virtual int Get3x4Matrix(int mode, tagCAM_EST_DECIMAL (*matrix)[4]) = 0;  // 15
    virtual int SetChromaKeyMatrix(int mode, tagCAM_EST_DECIMAL (*matrix)[2]) = 0;
    virtual int GetChromaKeyMatrix(int mode, tagCAM_EST_DECIMAL (*matrix)[2]) = 0;
    virtual int SetProcess(int mode, int32_t mask) = 0;
    virtual int GetProcess(int mode, int32_t* mask) = 0;
    virtual int ReadDefaultLUTFile(tagCAM_IP_CONTRAST_MODE contrast) = 0;  // 20
    virtual int SetNoiseReduction(int mode, tagCAM_IP_NOISE_REDUCTION reduction) = 0;
    virtual int GetNoiseReduction(int mode, tagCAM_IP_NOISE_REDUCTION* reduction) = 0;
    virtual int SetDarkImageTimes(int mode, int32_t times) = 0;
    virtual int GetDarkImageTimes(int mode, int32_t* times) = 0;
    virtual int IsDrakImageOnly() = 0;  // 25
    virtual int GetOBClamp(int mode, int32_t* clamp) = 0;
    virtual int SetOBCorrection(int32_t correction) = 0;
    virtual int SetLUTOffset(int16_t red, int16_t green, int16_t blue) = 0;
    virtual int SetLUTMode(tagE_IP_LUT_MODE lutMode, int force) = 0;
    // Applies the software tables to a frame of `frameBytes` bytes in place (type 0: 32-bit
    // colour, 1: three packed 10-bit values, 2: 16-bit monochrome). A frame that does not fit
    // its buffer is left alone (error 7).
    virtual int ExecLUTProcess(void* frame, size_t frameBytes, int32_t type, int32_t width, int32_t height) = 0;  // 30
    // For a 32-bit colour frame that is toned while it is copied, in place of ExecLUTProcess: in
    // software table mode, the tables ExecLUTProcess would apply to it now (published as the frame
    // step publishes them) copied into `tables` (R, G, B, 256 entries each), and 1; otherwise 0
    // and the frame goes through ExecLUTProcess as usual. It never waits: while the processor is
    // busy it answers 0 and records no error.
    virtual int TakeFrameTablesRGB32(uint8_t* tables) = 0;
    virtual int SetEXPAdjustmentGainToLUT(double gain) = 0;
    // The tables the frames go through: three 8-bit tables of 256 entries (R, G, B), and three
    // 10-bit tables of Lut2Length() entries. They change only inside ExecLUTProcess; other threads
    // read single entries with ReadSharedEntry (shared_table.h).
    virtual const uint8_t* GetLUT1() = 0;
    virtual const int16_t* GetLUT2() = 0;
    virtual int InitializeSWLUTforRAW(int32_t correction) = 0;
    virtual int SetCustomBWCoefficient(double red, double green, double blue) = 0;  // 35
    virtual int GetCustomBWCoefficient(double* red, double* green, double* blue) = 0;
    virtual int SetColorSpace(tagCAM_IP_COLOR_SPACE_MODE space) = 0;
    virtual int GetColorSpace(tagCAM_IP_COLOR_SPACE_MODE* space) = 0;
    virtual int GetLastError(tagCAM_ERROR* error) = 0;
    virtual int GetDetailError(tagCAM_ERROR* error, tagCAM_ERROR* detail) = 0;  // 40

    // The sizes callers pass back with the tables: the camera's table length (SetLut, GetLut)
    // and the entries of each table GetLUT2 returns.
    virtual uint32_t GetLutLength() const = 0;
    virtual uint32_t GetLUT2Length() const = 0;
};
