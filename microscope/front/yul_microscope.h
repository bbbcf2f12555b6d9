#pragma once
// The yul C interface of the microscope front library. yulCreate loads the device plug-in of
// the object type by its bare name from the program's folder (11 "YulDov", 12 "YulQir", 14
// "YulPelm"), binds its entry points by name and lets it create the device; every other call
// checks the handle and calls the plug-in function of the same name with the same arguments.
// Each handle keeps its own binding: devices of several types may live at once, and a handle
// used after yulRelease is refused with 2, never sent into an unloaded library.
//
// The front forwards about 240 functions; those a caller of this system needs are declared here.
#include <cstdint>

#include "board/core/yul_types.h"

typedef void* YUL_HANDLE;

extern "C" {

// ---- life cycle ----
tagYULRESULT yulCreate(YUL_HANDLE* device, int32_t objectType, int32_t count, int32_t* arguments);
tagYULRESULT yulInitialize(YUL_HANDLE device, int32_t count, int32_t* arguments);
tagYULRESULT yulExit(YUL_HANDLE device);
// Refuses new calls to the device at once and waits up to 30 s for those still inside it; when
// they do not end, 7 and the device stays the caller's.
tagYULRESULT yulRelease(YUL_HANDLE device, int32_t argument1, int32_t argument2);
tagYULRESULT yulRegisterCallback(YUL_HANDLE device, YUL_CALLBACK callback, void* userData);
tagYULRESULT yulReadConfigurationData(YUL_HANDLE device, int32_t unit, int32_t reserved, const char* folder);
tagYULRESULT yulWriteConfigurationData(YUL_HANDLE device, int32_t unit, int32_t reserved, const char* folder);
tagYULRESULT yulChangeTimeOut(YUL_HANDLE device, int32_t transmitUs, int32_t receiveUs);
tagYULRESULT yulChangeOffsetTimeOut(YUL_HANDLE device, int32_t transmitUs, int32_t receiveUs);
tagYULRESULT yulQueryComponentCategory(YUL_HANDLE device, int32_t* count, int32_t* values);

// ---- units ----
tagYULRESULT yulSetRemoteStatus(YUL_HANDLE device, int32_t asynchronous, int32_t unit, int32_t status);
tagYULRESULT yulGetRemoteStatus(YUL_HANDLE device, int32_t unit, int32_t* status);
tagYULRESULT yulSetRevolverPosition(YUL_HANDLE device, int32_t asynchronous, int32_t position);
tagYULRESULT yulGetRevolverPosition(YUL_HANDLE device, int32_t* position);
tagYULRESULT yulSetObjectiveLensName(YUL_HANDLE device, int32_t position, int32_t size, const char* name);
tagYULRESULT yulGetObjectiveLensName(YUL_HANDLE device, int32_t position, int32_t* size, char* name);
tagYULRESULT yulSetCubePosition(YUL_HANDLE device, int32_t asynchronous, int32_t position);
tagYULRESULT yulGetCubePosition(YUL_HANDLE device, int32_t* position);
tagYULRESULT yulSetCubeName(YUL_HANDLE device, int32_t position, int32_t size, const char* name);
tagYULRESULT yulGetCubeName(YUL_HANDLE device, int32_t position, int32_t* size, char* name);
tagYULRESULT yulSetShutterStatus(YUL_HANDLE device, int32_t asynchronous, int32_t target, int32_t status);
tagYULRESULT yulGetShutterStatus(YUL_HANDLE device, int32_t target, int32_t* status);
tagYULRESULT yulSetSwitchLEDStatus(YUL_HANDLE device, int32_t led, int32_t on);
tagYULRESULT yulFreeCommand(YUL_HANDLE device, const char* command, int32_t size, char* reply);
tagYULRESULT yulGetComponentStatus(YUL_HANDLE device, int32_t* status);
tagYULRESULT yulRegisterCallbackEx(YUL_HANDLE device, YUL_CALLBACK callback, void* userData);
tagYULRESULT yulGetMSLastError(YUL_HANDLE device, int32_t* code, int32_t* detail, int32_t* extra);
tagYULRESULT yulSetJogAssignment(YUL_HANDLE device, int32_t jog, int32_t assignment);
tagYULRESULT yulGetJogAssignment(YUL_HANDLE device, int32_t jog, int32_t* assignment);

// ---- shared instances ----
// A shared create returns the existing shared device with one more reference (at most 10000);
// initialisation and exit happen once for all sharers; the last release frees the device.
tagYULRESULT yulCreateEx(YUL_HANDLE* device, int32_t objectType, int32_t count, int32_t* arguments, int32_t shared);
tagYULRESULT yulInitializeEx(YUL_HANDLE device, int32_t count, int32_t* arguments, int32_t shared);
tagYULRESULT yulExitEx(YUL_HANDLE device, int32_t shared);
tagYULRESULT yulReleaseEx(YUL_HANDLE device, int32_t argument1, int32_t argument2, int32_t shared);
tagYULRESULT yulGetSingletonRefCounter(YUL_HANDLE ignored, int16_t* count);

}  // extern "C"
