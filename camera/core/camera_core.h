/*
 * Defines the abstract contract between the CAM_ functions and a concrete camera; it holds no
 * data, so state and error pair live in the implementing class. Most settings come as a setter and
 * getter pair, while longer work is started and, when asynchronous, reports back through the
 * registered callback. Live, recording and still frames go into buffers the caller hands to a
 * start call and then to the continue calls. A caller that gets 0 reads the error pair to learn
 * why. Buffer capacities for live and still frames have to be announced before the start or
 * continue they apply to.
 */
#pragma once
// CCameraCore: the one interface through which everything outside the camera library reaches a
// camera. The CAM_ functions hold a pointer to it and call exactly one operation per call. The
// order of the operations is fixed (the destructor first, then the 187 below). Every operation
// answers 1 for success and 0 for failure, leaving the camera's (error, detail) pair behind.
// An int first argument is the call mode: 1 synchronous, 0 asynchronous start reported through
// the application callback.
#include <cstdint>

#include "camera/core/cam_error.h"
#include "camera/core/cam_types.h"
#include "camera/core/image_packet_marker.h"

// A concrete camera must implement every pure operation before it can be created, with exactly
// these parameter types, constness included. Inserting, removing or moving an operation shifts the
// virtual table slots after it, so a caller built against the former order would reach the wrong
// operation.
class CCameraCore {
public:
    // Virtual so that deleting a camera through this interface runs the destructor of the concrete
    // class.
    virtual ~CCameraCore() = default;  // 0

    // ---- camera object, errors, callback, versions ----
    virtual int InitializeCamera(int32_t boardIndex, int32_t* reserved) = 0;  // 1
    virtual int DeleteCamera(int mode) = 0;                                     // 2
    virtual int SetLastError(int mode, tagCAM_ERROR error, void* reserved) = 0;
    // Gives only the error half of the pair; GetDetailError gives both. Warnings from 10000 to
    // 10003 leave the operation successful, so a nonzero error does not by itself mean that the
    // operation answered 0.
    virtual int GetLastError(int mode, tagCAM_ERROR* error) = 0;
    virtual int InitCamera(int mode, void* reserved) = 0;  // 5
    // Takes the application callback's arguments without the camera pointer and the user data; the
    // implementation has to supply those two when it calls the registered function. The first
    // argument is the report id, not a call mode.
    virtual int OnRegisteredCallback(tagCAM_CALLBACK_ID id, uint32_t param, intptr_t value, tagCAM_ERROR error) = 0;
    // Register before starting anything with mode 0, since the outcome of an asynchronous start is
    // reported through this function.
    virtual int RegisterCallback(CAM_CALLBACK_FUNC function, void* userData) = 0;
    virtual int GetRegisteredCallback(CAM_CALLBACK_FUNC* function, void** userData) = 0;
    // The size of the text buffer is not passed, so the caller must provide enough room for the
    // text and its terminator. GetVirtualCameraName, in contrast, takes a size.
    virtual int GetVersion(int mode, tagCAM_DEVICE_ID device, char* text) = 0;
    virtual int SetTimeout(int mode, uint32_t ms) = 0;  // 10
    virtual int GetTimeout(int mode, uint32_t* ms) = 0;
    virtual int SetLightPathShutterState(int mode, tagCAM_LIGHTPATH_SHUTTER_STATE state) = 0;
    virtual int GetLightPathShutterState(int mode, tagCAM_LIGHTPATH_SHUTTER_STATE* state) = 0;
    virtual int SetSerialNumber(int mode, tagCAM_DEVICE_ID device, const char* text) = 0;
    virtual int GetSerialNumber(int mode, tagCAM_DEVICE_ID device, char* text) = 0;  // 15
    virtual int SetPowerState(int mode, tagCAM_POWER_STATE state) = 0;
    virtual int GetPowerState(int mode, tagCAM_POWER_STATE* state) = 0;
    virtual int GetCCDTemperature(int mode, double* celsius) = 0;
    virtual int GetOutSideTemperature(int mode, double* celsius) = 0;
    // The target is a whole number of degrees while the measured temperatures are doubles, so
    // compare them with a tolerance rather than for equality.
    virtual int SetCCDTargetTemperature(int mode, int32_t celsius) = 0;  // 20
    virtual int GetCCDTargetTemperature(int mode, int32_t* celsius) = 0;
    virtual int GetCameraConnectionStatus(int mode, tagCAM_CONNECT_STATUS* status) = 0;
    // The delay stands between the second and third condition. Because int and double convert to
    // each other implicitly, arguments in the wrong order still compile, and a delay of 0.5 passed
    // as a condition becomes 0.
    virtual int SetExternalTriggerCondition(int mode, int condition1, int condition2, double delay, int condition3,
                                            int condition4, int condition5) = 0;
    virtual int GetExternalTriggerCondition(int mode, int* condition1, int* condition2, double* delay, int* condition3,
                                            int* condition4, int* condition5) = 0;
    virtual int SetExternalTriggerState(int mode, tagCAM_EXTERNAL_TRIGGER_STATE_EX state) = 0;  // 25
    virtual int GetExternalTriggerState(int mode, tagCAM_EXTERNAL_TRIGGER_STATE_EX* state) = 0;
    virtual int GetVirtualCameraName(int mode, char* text, uint32_t size, tagCAM_VIRTUAL_LEVEL* level) = 0;

    // ---- exposure ----
    virtual int SetEXPAdjustment(int mode, int32_t step) = 0;  // 28
    // Compensation steps run from -6 to 6; a step outside that range has its own error, 24.
    virtual int GetEXPAdjustment(int mode, int32_t* step) = 0;
    // The function returns nonzero on success and hands back the next shutter speed and the
    // exposure status through its pointers. A null function has error 25, and custom auto exposure
    // without a registered function has error 30, so register before choosing mode 3.
    virtual int RegisterEXPAeEvaluateFunction(int mode, CAM_AE_EVALUATE_FUNC function, void* userData) = 0;  // 30
    // The four coordinates are inclusive: left 0 and right 639 cover 640 columns, not 639. The
    // same record is used for the focus, balance and trimming regions.
    virtual int SetEXPAeRegion(int mode, const tagCAM_RECTANGLE_EX* region) = 0;
    virtual int GetEXPAeRegion(int mode, tagCAM_RECTANGLE_EX* region) = 0;
    // Modes run from 0 to 8. The pause modes 4 to 6 and the one-time modes 7 and 8 are values of
    // the same setting, so choosing one replaces the mode set before.
    virtual int SetEXPMode(int mode, tagCAM_EXP_MODE exposureMode) = 0;
    virtual int GetEXPMode(int mode, tagCAM_EXP_MODE* exposureMode) = 0;
    // The values run against the usual reading of a flag: 0 is locked and 1 is running. Passing 1
    // to mean "lock" would let auto exposure run.
    virtual int SetEXPAeLock(int mode, tagCAM_AE_LOCK_STATE lock) = 0;  // 35
    virtual int GetEXPAeLock(int mode, tagCAM_AE_LOCK_STATE* lock) = 0;
    virtual int SetEXPTargetValue(int mode, uint32_t target) = 0;
    virtual int GetEXPTargetValue(int mode, uint32_t* target) = 0;
    virtual int GetEXPExposedStatus(int mode, tagCAM_AE_STATUS* status) = 0;
    virtual int StopExpOneTime(int mode) = 0;  // 40
    // Speeds are fractions of seconds, so 1/60 s is numerator 1 and denominator 60. Error 34
    // covers a speed that is not in the shutter table. The pointer is not const, so the signature
    // does not promise that the caller's record stays unchanged.
    virtual int SetEXPAeShutterSpeed(int mode, tagCAM_RATIONAL* speed) = 0;
    virtual int GetEXPAeShutterSpeed(int mode, tagCAM_RATIONAL* speed) = 0;
    virtual int SetEXPManualShutterSpeed(int mode, tagCAM_RATIONAL* speed) = 0;
    virtual int GetEXPManualShutterSpeed(int mode, tagCAM_RATIONAL* speed) = 0;
    virtual int SetEXPIso(int mode, int32_t iso) = 0;  // 45
    virtual int GetEXPIso(int mode, int32_t* iso) = 0;
    // Both limits are int32_t and adjacent, so swapping the frame count and the milliseconds
    // compiles without a warning.
    virtual int SetEXPOneTimeAEConditions(int mode, int32_t frames, int32_t timeoutMs) = 0;
    virtual int GetEXPOneTimeAEConditions(int mode, int32_t* frames, int32_t* timeoutMs) = 0;
    virtual int GetEXPAeValue(int mode, uint32_t* value) = 0;
    virtual int AveEXPAePixels(int mode, tagCAM_AREA_AVE_EX* averages) = 0;  // 50
    virtual int SetEXPIsoGain(int mode, int32_t gain) = 0;
    virtual int GetEXPIsoGain(int mode, int32_t* gain) = 0;
    virtual int SetEXPGainedExposureMode(int mode, tagCAM_EXP_GAINED_EXPOSURE_MODE gained) = 0;
    virtual int GetEXPGainedExposureMode(int mode, tagCAM_EXP_GAINED_EXPOSURE_MODE* gained) = 0;
    virtual int SetEXPCCDSensitivityMode(int mode, tagCAM_EXP_CCD_SENSITIVITY_MODE sensitivity) = 0;  // 55
    virtual int GetEXPCCDSensitivityMode(int mode, tagCAM_EXP_CCD_SENSITIVITY_MODE* sensitivity) = 0;
    virtual int SetEXPRealExposureLimit(int mode, tagCAM_RATIONAL* limit) = 0;
    virtual int GetEXPRealExposureLimit(int mode, tagCAM_RATIONAL* limit) = 0;

    // ---- focus indicator ----
    virtual int GetFCSIndicatorValue(int mode, int32_t* value, int32_t* maximum, int32_t* rawValue,
                                     int32_t* rawMaximum) = 0;  // 59
    virtual int SetFCSRegion(int mode, const tagCAM_RECTANGLE_EX* region) = 0;  // 60
    virtual int GetFCSRegion(int mode, tagCAM_RECTANGLE_EX* region) = 0;
    virtual int ResetFCS(int mode) = 0;
    virtual int StartFCS(int mode) = 0;
    virtual int StopFCS(int mode) = 0;
    virtual int AveFCSPixels(int mode, tagCAM_AREA_AVE_EX* averages) = 0;  // 65

    // ---- white and black balance ----
    virtual int CalibrateWBBalance(int mode) = 0;
    virtual int SetWBMode(int mode, tagCAM_WB_MODE balanceMode) = 0;
    virtual int GetWBMode(int mode, tagCAM_WB_MODE* balanceMode) = 0;
    virtual int SetWBRegion(int mode, tagCAM_RECTANGLE_EX* region) = 0;
    virtual int GetWBRegion(int mode, tagCAM_RECTANGLE_EX* region) = 0;  // 70
    // The colour balancer encodes the gains and keeps them as the camera reads them back, so
    // GetWBRGBGain need not return exactly the doubles that were set.
    virtual int SetWBRGBGain(int mode, double red, double green, double blue) = 0;
    virtual int GetWBRGBGain(int mode, double* red, double* green, double* blue) = 0;
    virtual int AveWBPixels(int mode, tagCAM_AREA_AVE_EX* averages) = 0;
    virtual int CalibrateBBBalance(int mode) = 0;
    virtual int SetBBMode(int mode, tagCAM_BB_MODE balanceMode) = 0;  // 75
    virtual int GetBBMode(int mode, tagCAM_BB_MODE* balanceMode) = 0;
    virtual int SetBBRegion(int mode, tagCAM_RECTANGLE_EX* region) = 0;
    virtual int GetBBRegion(int mode, tagCAM_RECTANGLE_EX* region) = 0;
    virtual int SetBBRGBOffset(int mode, int16_t red, int16_t green, int16_t blue) = 0;
    virtual int GetBBRGBOffset(int mode, int16_t* red, int16_t* green, int16_t* blue) = 0;  // 80
    virtual int AveBBPixels(int mode, tagCAM_AREA_AVE_EX* averages) = 0;

    // ---- image processing ----
    virtual int SetIPOrientation(int mode, tagCAM_IP_ORIENTATION orientation, int32_t option) = 0;
    // The orientation values combine as bits: flip 1 and mirror 2 together give 3, the rotation by
    // 180 degrees.
    virtual int GetIPOrientation(int mode, tagCAM_IP_ORIENTATION* orientation, int32_t* option) = 0;
    virtual int SetIPSharpness(int mode, tagCAM_IP_SHARPNESS sharpness) = 0;
    virtual int GetIPSharpness(int mode, tagCAM_IP_SHARPNESS* sharpness) = 0;  // 85
    virtual int SetIPColor(int mode, tagCAM_IP_COLOR_MODE color) = 0;
    virtual int GetIPColor(int mode, tagCAM_IP_COLOR_MODE* color) = 0;
    virtual int SetIPLuminanceLevel(int mode, const tagCAM_IP_LEVEL_ADJUST_EX* level) = 0;
    virtual int GetIPLuminanceLevel(int mode, tagCAM_IP_LEVEL_ADJUST_EX* level) = 0;
    virtual int SetIPContrastMode(int mode, tagCAM_IP_CONTRAST_MODE contrast) = 0;  // 90
    virtual int GetIPContrastMode(int mode, tagCAM_IP_CONTRAST_MODE* contrast) = 0;
    // Four tone curves; a null entry leaves its curve as it is.
    virtual int SetIPLut(int mode, int16_t** curves) = 0;
    virtual int GetIPLut(int mode, int16_t** curves) = 0;
    // The parameter points to rows of four, so the compiler checks the row width but not the
    // number of rows. In each coefficient the sign is separate because a whole part of 0 cannot be
    // negative: sign 1, integer 0 and fraction 32 stand for -32/128, or -0.25.
    virtual int SetIP3x4Matrix(int mode, tagCAM_EST_DECIMAL (*matrix)[4]) = 0;
    virtual int GetIP3x4Matrix(int mode, tagCAM_EST_DECIMAL (*matrix)[4]) = 0;  // 95
    virtual int SetIPChromaKeyMatrix(int mode, tagCAM_EST_DECIMAL (*matrix)[2]) = 0;
    virtual int GetIPChromaKeyMatrix(int mode, tagCAM_EST_DECIMAL (*matrix)[2]) = 0;
    virtual int SetIPSharpnessEffect(int mode, double effect) = 0;
    virtual int GetIPSharpnessEffect(int mode, double* effect) = 0;
    virtual int SetIPProcess(int mode, int32_t process) = 0;  // 100
    virtual int GetIPProcess(int mode, int32_t* process) = 0;
    virtual int SetIPNoiseReduction(int mode, tagCAM_IP_NOISE_REDUCTION reduction) = 0;
    virtual int GetIPNoiseReduction(int mode, tagCAM_IP_NOISE_REDUCTION* reduction) = 0;
    virtual int SetIPDarkImageTimes(int mode, int32_t times) = 0;
    virtual int GetIPDarkImageTimes(int mode, int32_t* times) = 0;  // 105
    virtual int GetIPOBClamp(int mode, int32_t* clamp) = 0;
    // These weights belong to colour mode 5, monochrome with custom weights.
    virtual int SetIPCustomBWCoefficient(int mode, double red, double green, double blue) = 0;
    virtual int GetIPCustomBWCoefficient(int mode, double* red, double* green, double* blue) = 0;
    virtual int SetIPColorSpace(int mode, tagCAM_IP_COLOR_SPACE_MODE space) = 0;
    virtual int GetIPColorSpace(int mode, tagCAM_IP_COLOR_SPACE_MODE* space) = 0;  // 110

    // ---- live view ----
    virtual int SetLVImageSize(int mode, int32_t width, int32_t height) = 0;
    virtual int GetLVImageSize(int mode, int32_t* width, int32_t* height) = 0;
    virtual int SetLVBinningMode(int mode, tagCAM_LV_BINNING_MODE binning) = 0;
    virtual int GetLVBinningMode(int mode, tagCAM_LV_BINNING_MODE* binning) = 0;
    // The rate is given as a factor, not as the zoom id: ids 0 to 3 stand for 1, 2, 4 and 8, so
    // passing 2.0 asks for double size, which is id 1.
    virtual int SetLVZoom(int mode, int32_t x, int32_t y, double rate) = 0;  // 115
    virtual int GetLVZoom(int mode, int32_t* x, int32_t* y, double* rate) = 0;
    virtual int SetLVShiftBitsFor16(int mode, int32_t bits) = 0;
    virtual int GetLVShiftBitsFor16(int mode, int32_t* bits) = 0;
    // No buffer size is passed here; the caller states it beforehand through
    // SetDestinationCapacity with kind 0, which also covers ContinueLVMovie.
    virtual int StartLVMovie(int mode, uint8_t* buffer) = 0;
    virtual int StopLVMovie(int mode) = 0;  // 120
    virtual int ContinueLVMovie(int mode, uint8_t* buffer) = 0;
    virtual int GetLVMovieState(int mode, tagCAM_LV_MOVIE_STATE* state) = 0;
    virtual int SetLVCCDImageType(int mode, tagCAM_LV_CCD_IMAGE_TYPE type) = 0;
    virtual int GetLVCCDImageType(int mode, tagCAM_LV_CCD_IMAGE_TYPE* type) = 0;
    virtual int SetLVBytesAChannel(int mode, int32_t bytes) = 0;  // 125
    virtual int GetLVBytesAChannel(int mode, int32_t* bytes) = 0;

    // ---- recording ----
    virtual int SetRECBinningMode(int mode, tagCAM_REC_BINNING_MODE binning) = 0;
    virtual int GetRECBinningMode(int mode, tagCAM_REC_BINNING_MODE* binning) = 0;
    virtual int ContinueRECRecord(int mode, uint8_t* buffer) = 0;
    virtual int SetRECImageSize(int mode, int32_t width, int32_t height) = 0;  // 130
    virtual int GetRECImageSize(int mode, int32_t* width, int32_t* height) = 0;
    // Recording carries its own buffer size, as the capacity kinds cover only live and still
    // frames. The file name is a non-const pointer, so a string literal cannot be passed directly.
    virtual int StartRECRecord(int mode, uint32_t channel, uint32_t durationMs, uint32_t intervalMs,
                               tagCAM_REC_RECORD_MODE recordMode, uint8_t* buffer, uint32_t bufferSize, char* fileName,
                               tagCAM_REC_FORMAT format, tagCAM_DISK_SIZE_EX* diskReserve) = 0;
    virtual int GetRECRecordProgress(int mode, uint32_t channel, uint32_t* progress1, uint32_t* progress2,
                                     uint32_t* progress3, uint32_t* progress4, uint32_t* progress5) = 0;
    virtual int GetRECRecordState(int mode, uint32_t channel, uint32_t* state, uint32_t* reason,
                                  tagCAM_DISK_SIZE_EX* disk) = 0;
    virtual int ResetRECRecordState(int mode, uint32_t channel) = 0;  // 135
    virtual int StopRECRecord(int mode, uint32_t channel, int discard) = 0;
    virtual int SetRECTrimmingRegion(int mode, uint32_t channel, const tagCAM_RECTANGLE_EX* region) = 0;
    virtual int GetRECTrimmingRegion(int mode, uint32_t channel, tagCAM_RECTANGLE_EX* region) = 0;
    virtual int FlushRECBuffer(int mode, uint32_t channel, char* fileName) = 0;

    // ---- still capture ----
    virtual int SetSIABytesAChannel(int mode, int32_t bytes) = 0;  // 140
    virtual int GetSIABytesAChannel(int mode, int32_t* bytes) = 0;
    virtual int SetSIAShiftBitsFor16(int mode, int32_t bits) = 0;
    virtual int GetSIAShiftBitsFor16(int mode, int32_t* bits) = 0;
    virtual int SetSIAAccumulateMode(int mode, tagCAM_SIA_ACCUMULATE_MODE accumulate) = 0;
    virtual int GetSIAAccumulateMode(int mode, tagCAM_SIA_ACCUMULATE_MODE* accumulate) = 0;  // 145
    virtual int SetSIAAccumulateTimes(int mode, int32_t times) = 0;
    virtual int GetSIAAccumulateTimes(int mode, int32_t* times) = 0;
    virtual int SetSIAImageSize(int mode, int32_t width, int32_t height) = 0;
    virtual int GetSIAImageSize(int mode, int32_t* width, int32_t* height) = 0;
    virtual int SetSIABinningMode(int mode, tagCAM_SIA_BINNING_MODE binning) = 0;  // 150
    virtual int GetSIABinningMode(int mode, tagCAM_SIA_BINNING_MODE* binning) = 0;
    virtual int SetSIATrimmingRegion(int mode, const tagCAM_RECTANGLE_EX* region) = 0;
    virtual int GetSIATrimmingRegion(int mode, tagCAM_RECTANGLE_EX* region) = 0;
    virtual int GetSIACaptureImageSize(int mode, int32_t* width, int32_t* height, int32_t* preWidth,
                                       int32_t* preHeight) = 0;
    virtual int SetSIAPreCaptureMode(int mode, tagCAM_SIA_PRECAPTUREMODE preCapture) = 0;  // 155
    virtual int GetSIAPreCaptureMode(int mode, tagCAM_SIA_PRECAPTUREMODE* preCapture) = 0;
    // The capacity of this buffer is the one stated for kind 1, which ContinueSIACapture shares.
    // The end of the exposure and the completed capture are separate reports, 13 and 3.
    virtual int CaptureSIA(int mode, void* buffer) = 0;
    virtual int StopSIA(int mode) = 0;
    virtual int ContinueSIACapture(int mode, void* buffer) = 0;
    virtual int GetSIACaptureProgress(int mode, int32_t* progress1, int32_t* progress2, int32_t* progress3) = 0;  // 160
    virtual int SetSIACCDImageType(int mode, tagCAM_SIA_CCD_IMAGE_TYPE type) = 0;
    virtual int GetSIACCDImageType(int mode, tagCAM_SIA_CCD_IMAGE_TYPE* type) = 0;

    // ---- service ----
    virtual int SetEepromData(int mode, uint32_t address, uint32_t count, uint16_t* words) = 0;
    // The element width differs between the block transfers: 16 bits for the EEPROM, 32 for memory
    // and 8 for firmware memory. Ten elements therefore need 20, 40 or 10 bytes of room.
    virtual int GetEepromData(int mode, uint32_t address, uint32_t count, uint16_t* words) = 0;
    // No count is passed, so the array must hold the whole EEPROM.
    virtual int SetEepromDataAll(int mode, uint16_t* words) = 0;  // 165
    virtual int GetEepromDataAll(int mode, uint16_t* words) = 0;
    virtual int SetMemoryData(int mode, uint32_t address, uint32_t count, uint32_t* words) = 0;
    virtual int GetMemoryData(int mode, uint32_t address, uint32_t count, uint32_t* words) = 0;
    // A detail of 1000 means that the pair has none; it is not a further error code.
    virtual int GetDetailError(int mode, tagCAM_ERROR* error, tagCAM_ERROR* detail) = 0;
    virtual int SetCameraDebugReg(int mode, tagCAM_DEBUG_REGISTER_EX reg, uint16_t address, uint16_t value) = 0;  // 170
    virtual int GetCameraDebugReg(int mode, tagCAM_DEBUG_REGISTER_EX reg, uint16_t address, uint16_t* value) = 0;
    // The length is in bytes although the data are 16-bit words, so four words are passed as 8.
    // The first argument is the parameter number, not a call mode.
    virtual int SetCameraParam(uint32_t parameter, uint16_t* words, int32_t bytes) = 0;
    virtual int GetCameraParam(uint32_t parameter, uint16_t* words, int32_t* bytes) = 0;
    virtual int GetTemperature(int mode, tagCAM_TEMPERATURE_TYPE_EX type, double* celsius) = 0;
    virtual int GetLightPathShutterCounter(int mode, uint32_t* count) = 0;  // 175
    virtual int GetInternalParam(int32_t parameter, int32_t* value) = 0;
    // The record holds a raw pointer and a length and does not own the firmware bytes.
    virtual int Update(int mode, tagCAM_EST_UPDATE_DATA* data) = 0;
    virtual int GetFWMemoryData(int mode, uint32_t address, uint32_t count, uint8_t* bytes) = 0;
    virtual int SetBehaviorMode(int mode, tagCAM_EST_BEHAVIOR_MODE behavior, uint32_t value) = 0;
    virtual int GetVersionFromHW(tagCAM_DEVICE_ID device, char* text) = 0;  // 180
    virtual int GetImageInformation(CAM_IMAGE_INFO* record) = 0;

    // ---- camera-link serial channel ----
    virtual int LnkUartOpen(int mode) = 0;
    // The channel must first be opened with LnkUartOpen; until then its status is 0, closed.
    virtual int LnkSendFrame(int mode, uint8_t* frame, uint32_t length) = 0;
    virtual int LnkSendFrameComplete() = 0;
    virtual int LnkReceiveFrame(int mode, uint8_t* frame, uint32_t* length) = 0;  // 185
    virtual int LnkGetStatus(int mode, tagCAM_LNK_STATUS* status) = 0;
    virtual int LnkGetErrStatus(int mode, tagCAM_LNK_ERROR_STATUS* status) = 0;  // 187

    // ---- after the fixed operations ----
    // The capacity in bytes of the caller's buffers handed to the following live starts and
    // continues (kind 0) or still captures and continues (kind 1); 0 when the caller does not say.
    // A destination that cannot hold the frame is refused (error 2), never written past its end.
    virtual int SetDestinationCapacity(int kind, uint32_t bytes) {
        (void)kind;
        (void)bytes;
        // Unlike the operations above, this one has a body, so a camera class that does not
        // override it can still be created. The 0 tells the caller that the capacity was not taken
        // up. Standing last, it leaves the slots of the fixed operations where they were.
        return 0;
    }
};
