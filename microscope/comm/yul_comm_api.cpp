/*
 * Offers the transports to C callers as opaque handles. One table, shared by these functions,
 * records the live objects: yulCreateComm adds an entry, yulReleaseComm takes it out, and the
 * calls in between look the handle up before they touch the object. A caller creates, sets the
 * pipe texts if it needs them, initializes, sends and receives, then exits and releases. Results
 * of the transport's own methods are passed back unchanged.
 */
#include "microscope/comm/yul_comm_api.h"

#include <cstring>
#include <new>
#include <optional>

#include "microscope/comm/yul_pipe_comm.h"
#include "microscope/comm/yul_rs232c.h"
#include "platform/live_handles.h"

namespace {

// Live transports made through this interface: a stale or foreign handle is refused, never used.
platform::LiveHandles<CYulComm*>& Handles() {
    // Being local, the table is built on the first call, so it does not depend on the order in
    // which static objects of other files are set up.
    static platform::LiveHandles<CYulComm*> handles;
    return handles;
}

CYulComm* Lookup(YUL_COMM_HANDLE handle) { return Handles().Find(handle).value_or(nullptr); }

// Beyond the lookup this compares the object's own type, which is what makes the downcast in
// yulCommSetPipeTexts valid.
CYulComm* LookupType(YUL_COMM_HANDLE handle, tagYUL_OBJECTTYPE type) {
    CYulComm* comm = Lookup(handle);
    return comm && comm->ObjectType() == type ? comm : nullptr;
}

}  // namespace

extern "C" {

tagYULRESULT yulCreateComm(YUL_COMM_HANDLE* out, int32_t objectType, int32_t, int32_t) {
    // Tested before the check of `out`, so type 201 succeeds even with a null `out` and leaves
    // `*out` as it was.
    if (objectType == YUL_OBJECT_COMM_NONE) return YUL_SUCCESS;
    if (!out) return YUL_INVALID_ARG;
    CYulComm* comm = nullptr;
    if (objectType == YUL_OBJECT_RS232C) {
        comm = new (std::nothrow) CYulRs232c();
    } else if (objectType == YUL_OBJECT_NAMED_PIPE) {
        comm = new (std::nothrow) CYulPipeComm();
    } else {
        *out = nullptr;
        return YUL_INVALID_ARG;
    }
    if (!comm) {
        *out = nullptr;
        return YUL_NO_RESOURCES;
    }
    // An object that cannot be entered in the table could not be reached by any later call, so it
    // is deleted and the caller gets a null handle.
    if (!Handles().Add(comm, comm)) {
        delete comm;
        *out = nullptr;
        return YUL_NO_RESOURCES;
    }
    *out = comm;
    return YUL_SUCCESS;
}

tagYULRESULT yulInitializeComm(YUL_COMM_HANDLE handle, int32_t, int32_t* settings) {
    CYulComm* comm = Lookup(handle);
    if (!comm || !settings) return YUL_INVALID_ARG;
    // The caller's own count is ignored; the length follows from the type. A serial settings array
    // must therefore hold 12 entries and a pipe array 8.
    return comm->Initialize(comm->ObjectType() == YUL_OBJECT_RS232C ? 12 : 8, settings);
}

// The handle stays in the table, so it must still be given to yulReleaseComm afterwards.
tagYULRESULT yulExitComm(YUL_COMM_HANDLE handle) {
    CYulComm* comm = Lookup(handle);
    return comm ? comm->Exit() : YUL_INVALID_ARG;
}

tagYULRESULT yulSendStrings(YUL_COMM_HANDLE handle, const char* text, int32_t length, int32_t asynchronous) {
    CYulComm* comm = Lookup(handle);
    return comm ? comm->SendStrings(text, length, asynchronous) : YUL_INVALID_ARG;
}

tagYULRESULT yulReceiveStrings(YUL_COMM_HANDLE handle, char* destination, int32_t length, int32_t asynchronous) {
    CYulComm* comm = Lookup(handle);
    return comm ? comm->ReceiveStrings(destination, length, asynchronous) : YUL_INVALID_ARG;
}

tagYULRESULT yulCommRegisterCallback(YUL_COMM_HANDLE handle, YUL_CALLBACK callback) {
    CYulComm* comm = Lookup(handle);
    return comm ? comm->RegisterCallback(callback, nullptr) : YUL_INVALID_ARG;
}

tagYULRESULT yulChangeTimeOut(YUL_COMM_HANDLE handle, int32_t transmitUs, int32_t receiveUs) {
    CYulComm* comm = LookupType(handle, YUL_OBJECT_RS232C);
    return comm ? comm->ChangeTimeOut(transmitUs, receiveUs) : YUL_INVALID_ARG;
}

tagYULRESULT yulChangeOffsetTimeOut(YUL_COMM_HANDLE handle, int32_t transmitUs, int32_t receiveUs) {
    CYulComm* comm = LookupType(handle, YUL_OBJECT_RS232C);
    return comm ? comm->ChangeOffsetTimeOut(transmitUs, receiveUs) : YUL_INVALID_ARG;
}

tagYULRESULT yulCommCopyStr(char* destination, const char* source) {
    if (!destination || !source) return YUL_INVALID_ARG;
    std::strcpy(destination, source);
    return YUL_SUCCESS;
}

const char* yulGetPtrString(const char* pointer) { return pointer; }

tagYULRESULT yulReleaseComm(YUL_COMM_HANDLE handle, int32_t, int32_t) {
    if (!handle) return YUL_SUCCESS;
    // Taking the entry out comes first: from here on lookups of this handle fail, and a second
    // release returns YUL_INVALID_ARG instead of deleting twice.
    const std::optional<CYulComm*> released = Handles().Take(handle);
    if (!released) return YUL_INVALID_ARG;
    CYulComm* comm = *released;
    comm->Release();
    comm->Exit();
    delete comm;
    return YUL_SUCCESS;
}

tagYULRESULT yulCommSetPipeTexts(YUL_COMM_HANDLE handle, const char* host, const char* suffix) {
    // LookupType gives null for a serial handle, and the cast keeps null as null, so the check
    // below covers a wrong type too.
    auto* pipe = static_cast<CYulPipeComm*>(LookupType(handle, YUL_OBJECT_NAMED_PIPE));
    if (!pipe) return YUL_INVALID_ARG;
    pipe->SetPipeTexts(host, suffix);
    return YUL_SUCCESS;
}

}  // extern "C"
