/*
 * Gives callers a flat C interface to a C++ board object. The board travels as a plain void*, so
 * the compiler accepts any pointer and validity is decided at run time by a registry lookup. Each
 * function returns a result code and hands other results back through pointers. A session starts
 * with yulCreate and ends with yulRelease, the call that frees the board; yulExit does not.
 */
#pragma once
// The board C functions: create the real board and forward to its operations. Every function
// but yulCreate takes the board returned by yulCreate first and answers 3 for a null board or one
// that yulCreate did not make (or that yulRelease already freed).
#include <cstdint>

#include "board/core/yul_types.h"

class CYulAd;
// Used through a pointer only, so a forward declaration is enough here; code that reads the fields
// needs the full type.
struct tagYUL_PACKETINFO;

using YUL_BOARD = void*;

extern "C" {

// Writes the new handle to *board, or null on failure. A null `board` is refused with
// YUL_INVALID_ARG.
tagYULRESULT yulCreate(YUL_BOARD* board, void* unused1, void* unused2, void* unused3);
// A null board is accepted here and gives YUL_SUCCESS. After a successful call the handle must not
// be used again.
tagYULRESULT yulRelease(YUL_BOARD board, void* unused1, void* unused2);
tagYULRESULT yulInitialize(YUL_BOARD board, int32_t mode, int32_t* boardIndex);
tagYULRESULT yulExit(YUL_BOARD board);
tagYULRESULT yulReset(YUL_BOARD board);
tagYULRESULT yulSetDefaultState(YUL_BOARD board);
// The last argument has no effect: the board itself is registered as the callback's user data.
tagYULRESULT yulRegisterCallback(YUL_BOARD board, YUL_CALLBACK callback, void* unused);
tagYULRESULT yulSetCallbackCondition(YUL_BOARD board, int32_t permission, uint32_t message, int32_t wparam,
                                     int32_t lparam);
tagYULRESULT yulQueryComponentCategory(YUL_BOARD board, int32_t* a, int32_t* b);
tagYULRESULT yulQueryComponentVersion(YUL_BOARD board, uint64_t* a, uint64_t* b, uint64_t* c, uint64_t* d,
                                      uint64_t* e);
tagYULRESULT yulSetLoggingLevel(YUL_BOARD board, tagYUL_LOGGINGLEVEL level);
tagYULRESULT yulInstructCamera(YUL_BOARD board, tagE_INSID id);
// The Ex pairs have names of their own because functions with C linkage cannot be overloaded.
tagYULRESULT yulSetCameraParameterEx(YUL_BOARD board, tagE_PRMID id, const uint16_t* words, int32_t bytes,
                                     uint16_t firstIndex);
tagYULRESULT yulSetCameraParameter(YUL_BOARD board, tagE_PRMID id, const uint16_t* words, int32_t bytes);
tagYULRESULT yulGetCameraParameterEx(YUL_BOARD board, tagE_PRMID id, uint16_t* out, int32_t* bytes,
                                     uint16_t firstIndex);
tagYULRESULT yulGetCameraParameter(YUL_BOARD board, tagE_PRMID id, uint16_t* out, int32_t* bytes);
tagYULRESULT yulGetCameraError(YUL_BOARD board, int32_t* error);
tagYULRESULT yulGetFPGAConfigurationStatus(YUL_BOARD board, tagE_CONFIGSTATUS* status);
tagYULRESULT yulPrepareToScan(YUL_BOARD board, uint32_t message, uint32_t packetBytes, int32_t noWaitRead,
                              int32_t firstFlag, int32_t useDriverMemory, int32_t packetsPerTransfer,
                              int secondFlag);
tagYULRESULT yulStartScan(YUL_BOARD board, tagYUL_STARTSTOPMODES mode);
tagYULRESULT yulSetTimeOut(YUL_BOARD board, int32_t ms);
tagYULRESULT yulGetTimeOut(YUL_BOARD board, int32_t* ms);
tagYULRESULT yulSetActiveExtent(YUL_BOARD board, tagYUL_AXIS axis, int32_t extent, int32_t margin);
tagYULRESULT yulSetSamplingMode(YUL_BOARD board, tagYUL_SAMPLINGMODE mode);
tagYULRESULT yulSetXYZSynchronous(YUL_BOARD board, tagYUL_SCANSYNCHRONOUSMODE mode);
tagYULRESULT yulSetNumberOfChannels(YUL_BOARD board, tagYUL_CHANNEL count);
tagYULRESULT yulSetBitsPerSample(YUL_BOARD board, uint32_t bits);
tagYULRESULT yulReadData(YUL_BOARD board, void* buffer, void** out, uint32_t flag);
tagYULRESULT yulStopScan(YUL_BOARD board, tagYUL_STARTSTOPMODES mode);
tagYULRESULT yulGetNumberOfChannels(YUL_BOARD board, int32_t* count);
tagYULRESULT yulGetPacketInfo(YUL_BOARD board, tagYUL_PACKETINFO* info);
tagYULRESULT yulQueryNumberOfChannels(YUL_BOARD board, int32_t* count);
tagYULRESULT yulQuerySamplingClock(YUL_BOARD board, int32_t* hz);
tagYULRESULT yulScheduleForActivation(YUL_BOARD board);
tagYULRESULT yulSetAmplifierGain(YUL_BOARD board, int32_t channel, int32_t gain);
tagYULRESULT yulSetAmplifierOffset(YUL_BOARD board, int32_t channel, int32_t offset);
tagYULRESULT yulSetMarkingCondition(YUL_BOARD board, int a, uint32_t b);
tagYULRESULT yulAssignChannels(YUL_BOARD board, int32_t count, const int32_t* channels);
tagYULRESULT yulSetSamplingClock(YUL_BOARD board, int32_t source, int32_t frequency);
tagYULRESULT yulSetLowPassFilter(YUL_BOARD board, int32_t channel, int32_t cutOffHz);
// Reads at least one whole transfer whatever `count` is, but saves just the part that `count` asks
// for.
tagYULRESULT yul2ReadDataToFile(YUL_BOARD board, int32_t count);

}  // extern "C"
