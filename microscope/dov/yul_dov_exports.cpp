// The exported C interface of the upright plug-in. A handle is the device object; every export
// looks it up among the live objects of this plug-in, so a null, foreign or released handle is
// answered with 2 and never dereferenced.
#include <cstdint>
#include <memory>
#include <new>
#include <optional>

#include "microscope/comm/yul_pipe_comm.h"
#include "microscope/dov/yul_dov.h"
#include "platform/live_handles.h"

// Turns flat C calls into calls on C++ objects, with one registry that maps each live address to
// its object type as the only shared state. yulCreate builds an object and enters it; yulRelease
// takes the entry out before destroying the object. In between, an export asks the registry for
// the type and only then casts the void pointer. The create, release, initialize, exit and
// callback entries serve both the device and the pipe object, while the macro-made forwards reach
// the device alone and the fixed answers use no handle at all.
#define EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// The live objects, each with its object type.
platform::LiveHandles<int32_t>& Handles() {
    // A function-local static is built on first use, so the registry exists even if an export is
    // called while other globals are still being initialised.
    static platform::LiveHandles<int32_t> handles;
    return handles;
}

// 0 stands for "not live here". This works only while neither object type constant is 0, since
// otherwise an unknown handle would match that type and be cast.
int32_t KindOf(void* handle) { return Handles().Find(handle).value_or(0); }

// The pointer was stored as void* straight from new CYulDov, so it must be cast back to exactly
// that class. A pipe handle is live but has another type, so it gives nullptr here just like an
// unknown one.
CYulDov* Dov(void* handle) {
    return KindOf(handle) == YUL_OBJECT_UPRIGHT_MICROSCOPE ? static_cast<CYulDov*>(handle) : nullptr;
}

CYulPipeComm* Pipe(void* handle) {
    return KindOf(handle) == YUL_OBJECT_NAMED_PIPE ? static_cast<CYulPipeComm*>(handle) : nullptr;
}

}  // namespace

// A null handle pointer is refused before anything is built. On each later return *handle has been
// written, with null on failure, so a caller may test either the result or the handle. The object
// is entered in the registry before its address is handed out, because the other exports accept
// registered addresses only.
EXPORT int32_t yulCreate(void** handle, int32_t objectType, int32_t count, int32_t* arguments) {
    if (!handle) return YUL_INVALID_ARG;
    void* made = nullptr;
    if (objectType == YUL_OBJECT_UPRIGHT_MICROSCOPE) {
        // The transport is read only when the caller passed at least one argument and a non-null
        // array. A count of 0, or a null array with a count of 1, falls back to YUL_OBJECT_RS232C.
        const int32_t transport = count > 0 && arguments ? arguments[0] : YUL_OBJECT_RS232C;
        // The nothrow form gives null when memory runs out, which skips the registration below and
        // ends as YUL_NO_RESOURCES instead of a bad_alloc crossing the C boundary.
        made = new (std::nothrow) CYulDov(transport);
    } else if (objectType == YUL_OBJECT_NAMED_PIPE) {
        made = new (std::nothrow) CYulPipeComm();
    } else {
        *handle = nullptr;
        return YUL_INVALID_ARG;
    }
    // An object the registry did not accept could never be found or released through its handle,
    // so it is destroyed at once. The delete needs the concrete type, because deleting a void
    // pointer would not run the destructor.
    if (made && !Handles().Add(made, objectType)) {
        if (objectType == YUL_OBJECT_UPRIGHT_MICROSCOPE) delete static_cast<CYulDov*>(made);
        else delete static_cast<CYulPipeComm*>(made);
        made = nullptr;
    }
    *handle = made;
    return made ? YUL_SUCCESS : YUL_NO_RESOURCES;
}

EXPORT int32_t yulRelease(void* handle, int32_t value, int32_t* pointer) {
    // Take removes the entry and returns its type in one call, before the object is touched. From
    // then on the other exports no longer recognise the handle, and a repeated release finds
    // nothing to delete.
    const std::optional<int32_t> kind = Handles().Take(handle);
    // Unlike the forwarded calls, a handle that is not registered counts as already released and
    // answers success. Null takes this path too, since yulCreate never registers it.
    if (!kind) return YUL_SUCCESS;
    if (*kind == YUL_OBJECT_UPRIGHT_MICROSCOPE) {
        auto* device = static_cast<CYulDov*>(handle);
        // The device gets its own Release, with the caller's two values, while it is still whole;
        // the destructor runs after that. The values have no use for a pipe.
        device->Release(value, pointer);
        delete device;
    } else {
        // This branch may assume a pipe because yulCreate registers two types only. A third type
        // would need its own case here and in the cleanup of yulCreate.
        auto* pipe = static_cast<CYulPipeComm*>(handle);
        pipe->Release();
        delete pipe;
    }
    return YUL_SUCCESS;
}

// The pipe is tried first, then the device. An unknown handle fails both lookups and ends as
// YUL_NOT_SUPPORTED.
EXPORT int32_t yulInitialize(void* handle, int32_t count, int32_t* arguments) {
    if (CYulPipeComm* pipe = Pipe(handle)) return pipe->Initialize(count, arguments);
    CYulDov* device = Dov(handle);
    return device ? device->Initialize(count, arguments) : YUL_NOT_SUPPORTED;
}

// Exit leaves the registry entry in place, so the handle stays valid afterwards and still has to
// be given to yulRelease.
EXPORT int32_t yulExit(void* handle) {
    if (CYulPipeComm* pipe = Pipe(handle)) return pipe->Exit();
    CYulDov* device = Dov(handle);
    return device ? device->Exit() : YUL_NOT_SUPPORTED;
}

EXPORT int32_t yulRegisterCallback(void* handle, YUL_CALLBACK callback, void* user) {
    // The user value goes to the device only. For a pipe nullptr is handed on in its place, so a
    // pipe callback cannot count on the pointer given here.
    if (CYulPipeComm* pipe = Pipe(handle)) return pipe->RegisterCallback(callback, nullptr);
    CYulDov* device = Dov(handle);
    return device ? device->RegisterCallback(callback, user) : YUL_NOT_SUPPORTED;
}

// Forwards to the device method of the same name.
#define DOV_FORWARD(name, method, params, args)          \
    EXPORT int32_t name params {                         \
        CYulDov* device = Dov(handle);                   \
        return device ? device->method args : YUL_NOT_SUPPORTED; \
    }
// Answers a fixed result, whatever the handle.
#define DOV_FIXED(name, result) \
    EXPORT int32_t name(void*, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t) { return result; }

using I = int32_t;
using L = int64_t;
using X = tagYUL_AXIS;  // passed as a 32-bit value

// In these lines the parameter list must name its first parameter "handle", because the macro body
// uses that name, and the last argument is the parenthesised call list. yulSetASLevel(h, 0, 30,
// 50000) thus becomes device->SetASLevel(0, 30, 50000). C linkage allows no overloads, so each
// export needs a name of its own.
DOV_FORWARD(yulRegisterCallbackHWND, RegisterCallbackHWND, (void* handle, platform::WindowHandle w), (w))
DOV_FORWARD(yulNoticeManualRevoChange, NoticeManualRevoChange, (void* handle, I p), (p))
#define MS_FORWARD DOV_FORWARD
#include "microscope/plugin/ms_common_exports.inc"
#undef MS_FORWARD
DOV_FORWARD(yulSetObjectiveLensType, SetObjectiveLensType, (void* handle, I p, I t), (p, t))
DOV_FORWARD(yulGetObjectiveLensType, GetObjectiveLensType, (void* handle, I p, I* t), (p, t))
DOV_FORWARD(yulSetObservationConfiguration, SetObservationConfiguration, (void* handle, I r, I o, I c, const I* v),
            (r, o, c, v))
DOV_FORWARD(yulGetObservationConfiguration, GetObservationConfiguration, (void* handle, I r, I* o, I* c, I* v),
            (r, o, c, v))
DOV_FORWARD(yulSetLightFilterType, SetLightFilterType, (void* handle, I t, I f, I k), (t, f, k))
DOV_FORWARD(yulGetLightFilterType, GetLightFilterType, (void* handle, I t, I f, I* k), (t, f, k))
DOV_FORWARD(yulGetMicroscopeSensorStatus, GetMicroscopeSensorStatus, (void* handle, I u, I s, I* v), (u, s, v))
DOV_FORWARD(yulSetTopLensPosition, SetTopLensPosition, (void* handle, I a, I p), (a, p))
DOV_FORWARD(yulGetTopLensPosition, GetTopLensPosition, (void* handle, I* p), (p))
DOV_FORWARD(yulSetASLevel, SetASLevel, (void* handle, I a, I t, I r), (a, t, r))
DOV_FORWARD(yulGetASLevel, GetASLevel, (void* handle, I t, I* r), (t, r))
DOV_FORWARD(yulGetASRange, GetASRange, (void* handle, I t, I* a, I* b), (t, a, b))
DOV_FORWARD(yul2SetASLevel, SetASLevel2, (void* handle, I a, I t, I l, I p, I r), (a, t, l, p, r))
DOV_FORWARD(yul2GetASLevel, GetASLevel2, (void* handle, I t, I l, I p, I* r), (t, l, p, r))
DOV_FORWARD(yul2GetASRange, GetASRange2, (void* handle, I t, I l, I p, I* a, I* b), (t, l, p, a, b))
DOV_FORWARD(yulSetSampleUpperLimit, SetSampleUpperLimit, (void* handle, X x, L l), (x, l))
DOV_FORWARD(yulGetSampleUpperLimit, GetSampleUpperLimit, (void* handle, X x, L* l), (x, l))
DOV_FORWARD(yulSetSampleLowerLimit, SetSampleLowerLimit, (void* handle, X x, L l), (x, l))
DOV_FORWARD(yulGetSampleLowerLimit, GetSampleLowerLimit, (void* handle, X x, L* l), (x, l))
DOV_FORWARD(yulSetAFSensorPolling, SetAFSensorPolling, (void* handle, I s, I i, I c), (s, i, c))

EXPORT int32_t yulQueryComponentVersion(void*, uint64_t*, uint64_t*, uint64_t*, uint64_t*, uint64_t*) {
    // Nothing is written through the five pointers, so a caller must go by the result and not read
    // them. The fixed answers below likewise leave their arguments untouched, including those that
    // return YUL_SUCCESS.
    return YUL_NOT_SUPPORTED;
}

// Not carried by the upright series, or not carried by this build (see the closing note of the
// plug-in): 2 whatever the handle.
DOV_FIXED(yulSetBottomPortStatus, YUL_NOT_SUPPORTED)
DOV_FIXED(yulGetBottomPortStatus, YUL_NOT_SUPPORTED)
DOV_FIXED(yulSetPrismStatus, YUL_NOT_SUPPORTED)
DOV_FIXED(yulGetPrismStatus, YUL_NOT_SUPPORTED)
DOV_FIXED(yulSetConfocalDiskRotationSpeed, YUL_NOT_SUPPORTED)
DOV_FIXED(yulGetConfocalDiskRotationSpeed, YUL_NOT_SUPPORTED)
DOV_FIXED(yulSetConfocalDiskStatus, YUL_NOT_SUPPORTED)
DOV_FIXED(yulGetConfocalDiskStatus, YUL_NOT_SUPPORTED)
DOV_FIXED(yulSetConfocalDiskControlStatus, YUL_NOT_SUPPORTED)
DOV_FIXED(yulGetConfocalDiskControlStatus, YUL_NOT_SUPPORTED)
DOV_FIXED(yulSetAnalyzerStatus, YUL_SUCCESS)
DOV_FIXED(yulGetAnalyzerStatus, YUL_SUCCESS)
DOV_FIXED(yulSetDICPrismType, YUL_SUCCESS)
DOV_FIXED(yulGetDICPrismType, YUL_SUCCESS)
DOV_FIXED(yulShutDown, YUL_NOT_SUPPORTED)
DOV_FIXED(yulSetControlMode, YUL_NOT_SUPPORTED)
DOV_FIXED(yulGetControlMode, YUL_NOT_SUPPORTED)
DOV_FIXED(yulGetComponentStatus, YUL_NOT_SUPPORTED)
DOV_FIXED(yulSetRetardationPosition, YUL_NOT_SUPPORTED)
DOV_FIXED(yulGetRetardationPosition, YUL_NOT_SUPPORTED)
DOV_FIXED(yulGetRetardationRange, YUL_NOT_SUPPORTED)
DOV_FIXED(yulSetWavelengthPlateStatus, YUL_NOT_SUPPORTED)
DOV_FIXED(yulGetWavelengthPlateStatus, YUL_NOT_SUPPORTED)
DOV_FIXED(yulSetPBSPosition, YUL_NOT_SUPPORTED)
DOV_FIXED(yulGetPBSPosition, YUL_NOT_SUPPORTED)
DOV_FIXED(yulSetNDLevel, YUL_NOT_SUPPORTED)
DOV_FIXED(yulGetNDLevel, YUL_NOT_SUPPORTED)
DOV_FIXED(yulSetCCFStatus, YUL_NOT_SUPPORTED)
DOV_FIXED(yulGetCCFStatus, YUL_NOT_SUPPORTED)
DOV_FIXED(yulSetJogAssignment, YUL_NOT_SUPPORTED)
DOV_FIXED(yulGetJogAssignment, YUL_NOT_SUPPORTED)
DOV_FIXED(yulSetJogRange, YUL_NOT_SUPPORTED)
DOV_FIXED(yulGetControlJog, YUL_NOT_SUPPORTED)
DOV_FIXED(yulSetSwitchButtonStatus, YUL_NOT_SUPPORTED)
DOV_FIXED(yulGetSwitchButtonStatus, YUL_NOT_SUPPORTED)
DOV_FIXED(yulGetSwitchLEDStatus, YUL_NOT_SUPPORTED)
DOV_FIXED(yulGetLampStatus, YUL_NOT_SUPPORTED)
DOV_FIXED(yulSetAFParameterTables, YUL_NOT_SUPPORTED)
DOV_FIXED(yulGetAFParameters, YUL_NOT_SUPPORTED)
DOV_FIXED(yulSetAFStatusPerRevolver, YUL_NOT_SUPPORTED)
DOV_FIXED(yulGetAFStatusPerRevolver, YUL_NOT_SUPPORTED)
DOV_FIXED(yulSetCubeParameters, YUL_NOT_SUPPORTED)
DOV_FIXED(yulGetCubeParameters, YUL_NOT_SUPPORTED)
DOV_FIXED(yulSetCondenserOpticalInsertParameters, YUL_NOT_SUPPORTED)
DOV_FIXED(yulGetCondenserOpticalInsertParameters, YUL_NOT_SUPPORTED)
DOV_FIXED(yulSetLightFilterParameters, YUL_NOT_SUPPORTED)
DOV_FIXED(yulGetLightFilterParameters, YUL_NOT_SUPPORTED)
DOV_FORWARD(yulSetAberLensPosition, SetAberLensPosition, (void* handle, I a, I p), (a, p))
DOV_FORWARD(yulGetAberLensPosition, GetAberLensPosition, (void* handle, I* p), (p))
DOV_FORWARD(yulSetAberLensDefault, SetAberLensDefault, (void* handle, I c, const I* v), (c, v))
DOV_FORWARD(yulGetAberLensDefault, GetAberLensDefault, (void* handle, I* c, I* v), (c, v))
DOV_FORWARD(yulSetAberLensOffset, SetAberLensOffset, (void* handle, I c, const I* v), (c, v))
DOV_FORWARD(yulGetAberLensOffset, GetAberLensOffset, (void* handle, I* c, I* v), (c, v))
DOV_FORWARD(yulSetAberLensStepSize, SetAberLensStepSize, (void* handle, I p, I s), (p, s))
DOV_FORWARD(yulGetAberLensStepSize, GetAberLensStepSize, (void* handle, I p, I* s), (p, s))
DOV_FORWARD(yulPrepareAFAdjustment, PrepareAFAdjustment, (void* handle), ())
DOV_FORWARD(yulSetTopLensParameters, SetTopLensParameters, (void* handle, I t, I p, I k), (t, p, k))
DOV_FORWARD(yulGetTopLensParameters, GetTopLensParameters, (void* handle, I t, I p, I* k), (t, p, k))
