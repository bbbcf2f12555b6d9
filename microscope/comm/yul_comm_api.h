#pragma once
// The C interface of the transport library. Handles are transport objects made by yulCreateComm;
// a null, unknown or released handle, or one of the wrong type, gives 3.
#include <cstdint>

#include "board/core/yul_types.h"

typedef void* YUL_COMM_HANDLE;

extern "C" {

// 201: 0, nothing made; 202 serial; 203 pipe; other types: out null, 3. Out of memory: 6.
tagYULRESULT yulCreateComm(YUL_COMM_HANDLE* out, int32_t objectType, int32_t unused1, int32_t unused2);
tagYULRESULT yulInitializeComm(YUL_COMM_HANDLE handle, int32_t count, int32_t* settings);
tagYULRESULT yulExitComm(YUL_COMM_HANDLE handle);
tagYULRESULT yulSendStrings(YUL_COMM_HANDLE handle, const char* text, int32_t length, int32_t asynchronous);
tagYULRESULT yulReceiveStrings(YUL_COMM_HANDLE handle, char* destination, int32_t length, int32_t asynchronous);
tagYULRESULT yulCommRegisterCallback(YUL_COMM_HANDLE handle, YUL_CALLBACK callback);
// Serial transports only.
tagYULRESULT yulChangeTimeOut(YUL_COMM_HANDLE handle, int32_t transmitUs, int32_t receiveUs);
tagYULRESULT yulChangeOffsetTimeOut(YUL_COMM_HANDLE handle, int32_t transmitUs, int32_t receiveUs);
tagYULRESULT yulCommCopyStr(char* destination, const char* source);
const char* yulGetPtrString(const char* pointer);
tagYULRESULT yulReleaseComm(YUL_COMM_HANDLE handle, int32_t unused1, int32_t unused2);
// Pipe transports only: the host and name-suffix texts that settings indexes 7 and 8 name (a
// 32-bit settings array cannot carry text pointers here). Call before yulInitializeComm.
tagYULRESULT yulCommSetPipeTexts(YUL_COMM_HANDLE handle, const char* host, const char* suffix);

}  // extern "C"
