// The exported C interface of the inverted plug-in. A handle is the device object; every export
// looks it up among the live objects of this plug-in, so a null, foreign or released handle is
// answered with 2 and never dereferenced.
#include <cstdint>
#include <new>
#include <optional>

#include "microscope/plugin/ms_command_log.h"
#include "microscope/qir/yul_qir.h"
#include "platform/live_handles.h"

// C linkage keeps the names unmangled, so that a host can look them up by plain name, and the
// visibility attribute keeps them exported even when the library is built with hidden symbols.
#define EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// The registry is built at the first call, so no export depends on the order of static
// initialisation, and C++ guarantees a single construction when two threads arrive together.
platform::LiveHandles<CYulQir*>& Handles() {
    static platform::LiveHandles<CYulQir*> handles;
    return handles;
}

// Turns a failed lookup into a null pointer, which the callers test before they touch the device.
// The address passed in serves as a key and is not read.
CYulQir* Qir(void* handle) { return Handles().Find(handle).value_or(nullptr); }

}  // namespace

// Builds a device for the inverted object type and hands its address out as the handle. The device
// still has to be set up through yulInitialize, and each handle obtained here must be given back
// through yulRelease.
EXPORT int32_t yulCreate(void** handle, int32_t objectType, int32_t count, int32_t* arguments) {
    // Without a place for the handle nothing is created, since the caller could never release the
    // device.
    if (!handle) return YUL_INVALID_ARG;
    if (objectType != YUL_OBJECT_INVERTED_MICROSCOPE) {
        *handle = nullptr;
        // The caller's handle has been cleared by now, so one who ignores the result holds null
        // and not a stale value.
        return YUL_INVALID_ARG;
    }
    // The first argument picks the transport. The count is tested together with the pointer, so a
    // count of 0 or a null array both fall back to RS-232C.
    const int32_t transport = count > 0 && arguments ? arguments[0] : YUL_OBJECT_RS232C;
    // The nothrow form reports a lack of memory as null, which ends in YUL_NO_RESOURCES instead of
    // an exception crossing the C boundary.
    auto* device = new (std::nothrow) CYulQir(transport);
    // A device that cannot be registered is deleted at once: no export would find it, and
    // yulRelease could not free it.
    if (device && !Handles().Add(device, device)) {
        delete device;
        device = nullptr;
    }
    *handle = device;
    return device ? YUL_SUCCESS : YUL_NO_RESOURCES;
}

// Ends the life of a handle. The result of the device's own Release is not passed on, so the
// caller sees success in either case.
EXPORT int32_t yulRelease(void* handle, int32_t value, int32_t* pointer) {
    // Taking the handle out of the registry comes first: from here on other exports no longer find
    // the device, and of two releases of the same handle only one receives it.
    const std::optional<CYulQir*> released = Handles().Take(handle);
    // An unknown or already released handle counts as success here, where the forwarding exports
    // answer YUL_NOT_SUPPORTED, so a repeated release does nothing.
    if (!released) return YUL_SUCCESS;
    CYulQir* device = *released;
    // Must precede the delete, because it still works on the device; value and pointer are handed
    // through unchanged.
    device->Release(value, pointer);
    delete device;
    return YUL_SUCCESS;
}

EXPORT int32_t yulInitialize(void* handle, int32_t count, int32_t* arguments) {
    CYulQir* device = Qir(handle);
    // The arguments go to the device unchecked by this layer, and its result is returned as it is.
    // Unlike the forwarded operations, this call writes no lines of its own to the command log.
    return device ? device->Initialize(count, arguments) : YUL_NOT_SUPPORTED;
}

// Leaves the handle registered, so the device can still be found afterwards; the object itself is
// freed by yulRelease.
EXPORT int32_t yulExit(void* handle) {
    CYulQir* device = Qir(handle);
    return device ? device->Exit() : YUL_NOT_SUPPORTED;
}

EXPORT int32_t yulRegisterCallback(void* handle, YUL_CALLBACK callback, void* user) {
    CYulQir* device = Qir(handle);
    // The user pointer is passed along without being examined here.
    return device ? device->RegisterCallback(callback, user) : YUL_NOT_SUPPORTED;
}

// The sensor of the upright series' photomultiplier mirror: none here. The state reads 0; a
// null state pointer is refused rather than written through.
EXPORT int32_t yulGetMicroscopeSensorStatus(void*, int32_t, int32_t, int32_t* state) {
    // The handle takes no part in this call, so even a null one gets the state 0 and success.
    if (!state) return YUL_INVALID_ARG;
    *state = 0;
    return YUL_SUCCESS;
}

// Forwards to the device method of the same name, between the operation's lines of the
// command log.
#define QIR_FORWARD(name, method, params, args)                                          \
    EXPORT int32_t name params {                                                         \
        CYulQir* device = Qir(handle);                                                   \
        if (!device) return YUL_NOT_SUPPORTED;                                           \
        return mslog::Operation(#method, [&]() -> int32_t { return device->method args; }); \
    }
// Answers a fixed result, whatever the handle.
#define QIR_FIXED(name, result) \
    EXPORT int32_t name(void*, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t) { return result; }

using I = int32_t;
using L = int64_t;
using X = tagYUL_AXIS;  // passed as a 32-bit value

using S = tagYUL_STATUS;
// The macro pastes its last two arguments as a parameter list and a call list, so the first
// parameter must be named handle. This line becomes yulSetPrismStatus(handle, a, p), which calls
// device->SetPrismStatus(a, p) and logs it as "SetPrismStatus". A new export needs the same
// argument order in both lists.
QIR_FORWARD(yulSetPrismStatus, SetPrismStatus, (void* handle, I a, S p), (a, p))
QIR_FORWARD(yulGetPrismStatus, GetPrismStatus, (void* handle, S* p), (p))
QIR_FORWARD(yulSetBottomPortStatus, SetBottomPortStatus, (void* handle, I a, S s), (a, s))
QIR_FORWARD(yulGetBottomPortStatus, GetBottomPortStatus, (void* handle, S* s), (s))

QIR_FORWARD(yulSetConfocalDiskStatus, SetConfocalDiskStatus, (void* handle, I a, I s), (a, s))
QIR_FORWARD(yulGetConfocalDiskStatus, GetConfocalDiskStatus, (void* handle, I* s), (s))
QIR_FORWARD(yulSetConfocalDiskRotationSpeed, SetConfocalDiskRotationSpeed, (void* handle, I u, I r, I s), (u, r, s))
QIR_FORWARD(yulGetConfocalDiskRotationSpeed, GetConfocalDiskRotationSpeed, (void* handle, I u, I* s), (u, s))
QIR_FORWARD(yulSetConfocalDiskControlStatus, SetConfocalDiskControlStatus, (void* handle, I e, I t, I w, I p),
            (e, t, w, p))
QIR_FORWARD(yulGetConfocalDiskControlStatus, GetConfocalDiskControlStatus, (void* handle, I* e, I* t, I w, I* p),
            (e, t, w, p))


// Carried by the upright series only.
QIR_FIXED(yulSetObjectiveLensType, YUL_NOT_SUPPORTED)
QIR_FIXED(yulGetObjectiveLensType, YUL_NOT_SUPPORTED)
QIR_FIXED(yulSetObservationConfiguration, YUL_NOT_SUPPORTED)
QIR_FIXED(yulGetObservationConfiguration, YUL_NOT_SUPPORTED)
QIR_FIXED(yulSetASLevel, YUL_NOT_SUPPORTED)
QIR_FIXED(yulGetASLevel, YUL_NOT_SUPPORTED)
QIR_FIXED(yulGetASRange, YUL_NOT_SUPPORTED)
QIR_FIXED(yul2SetASLevel, YUL_NOT_SUPPORTED)
QIR_FIXED(yul2GetASLevel, YUL_NOT_SUPPORTED)
QIR_FIXED(yul2GetASRange, YUL_NOT_SUPPORTED)
QIR_FIXED(yulSetLightFilterType, YUL_NOT_SUPPORTED)
QIR_FIXED(yulGetLightFilterType, YUL_NOT_SUPPORTED)
QIR_FIXED(yulSetTopLensPosition, YUL_NOT_SUPPORTED)
QIR_FIXED(yulGetTopLensPosition, YUL_NOT_SUPPORTED)
QIR_FIXED(yulSetAFSensorPolling, YUL_NOT_SUPPORTED)
QIR_FIXED(yulSetSampleUpperLimit, YUL_NOT_SUPPORTED)
QIR_FIXED(yulGetSampleUpperLimit, YUL_NOT_SUPPORTED)
QIR_FIXED(yulSetSampleLowerLimit, YUL_NOT_SUPPORTED)
QIR_FIXED(yulGetSampleLowerLimit, YUL_NOT_SUPPORTED)


QIR_FORWARD(yulRegisterCallbackHWND, RegisterCallbackHWND, (void* handle, platform::WindowHandle w), (w))
#define MS_FORWARD QIR_FORWARD
#include "microscope/plugin/ms_common_exports.inc"
#undef MS_FORWARD
EXPORT int32_t yulQueryComponentVersion(void*, uint64_t*, uint64_t*, uint64_t*, uint64_t*, uint64_t*) {
    // None of the five pointers is written, so a caller must not read version values after this
    // result.
    return YUL_NOT_SUPPORTED;
}

// Not carried by the inverted series: 2 whatever the handle.
QIR_FIXED(yulSetAnalyzerStatus, YUL_NOT_SUPPORTED)
QIR_FIXED(yulGetAnalyzerStatus, YUL_NOT_SUPPORTED)
QIR_FIXED(yulSetDICPrismType, YUL_NOT_SUPPORTED)
QIR_FIXED(yulGetDICPrismType, YUL_NOT_SUPPORTED)
QIR_FIXED(yulShutDown, YUL_NOT_SUPPORTED)
QIR_FIXED(yulSetControlMode, YUL_NOT_SUPPORTED)
QIR_FIXED(yulGetControlMode, YUL_NOT_SUPPORTED)
QIR_FIXED(yulGetComponentStatus, YUL_NOT_SUPPORTED)
QIR_FIXED(yulSetRetardationPosition, YUL_NOT_SUPPORTED)
QIR_FIXED(yulGetRetardationPosition, YUL_NOT_SUPPORTED)
QIR_FIXED(yulGetRetardationRange, YUL_NOT_SUPPORTED)
QIR_FIXED(yulSetWavelengthPlateStatus, YUL_NOT_SUPPORTED)
QIR_FIXED(yulGetWavelengthPlateStatus, YUL_NOT_SUPPORTED)
QIR_FIXED(yulSetPBSPosition, YUL_NOT_SUPPORTED)
QIR_FIXED(yulGetPBSPosition, YUL_NOT_SUPPORTED)
QIR_FIXED(yulSetNDLevel, YUL_NOT_SUPPORTED)
QIR_FIXED(yulGetNDLevel, YUL_NOT_SUPPORTED)
QIR_FIXED(yulSetCCFStatus, YUL_NOT_SUPPORTED)
QIR_FIXED(yulGetCCFStatus, YUL_NOT_SUPPORTED)
QIR_FIXED(yulSetJogAssignment, YUL_NOT_SUPPORTED)
QIR_FIXED(yulGetJogAssignment, YUL_NOT_SUPPORTED)
QIR_FIXED(yulSetJogRange, YUL_NOT_SUPPORTED)
QIR_FIXED(yulGetControlJog, YUL_NOT_SUPPORTED)
QIR_FIXED(yulSetSwitchButtonStatus, YUL_NOT_SUPPORTED)
QIR_FIXED(yulGetSwitchButtonStatus, YUL_NOT_SUPPORTED)
QIR_FIXED(yulGetSwitchLEDStatus, YUL_NOT_SUPPORTED)
QIR_FIXED(yulGetLampStatus, YUL_NOT_SUPPORTED)
QIR_FIXED(yulSetAFParameterTables, YUL_NOT_SUPPORTED)
QIR_FIXED(yulGetAFParameters, YUL_NOT_SUPPORTED)
QIR_FIXED(yulSetAFStatusPerRevolver, YUL_NOT_SUPPORTED)
QIR_FIXED(yulGetAFStatusPerRevolver, YUL_NOT_SUPPORTED)
QIR_FIXED(yulSetCubeParameters, YUL_NOT_SUPPORTED)
QIR_FIXED(yulGetCubeParameters, YUL_NOT_SUPPORTED)
QIR_FIXED(yulSetCondenserOpticalInsertParameters, YUL_NOT_SUPPORTED)
QIR_FIXED(yulGetCondenserOpticalInsertParameters, YUL_NOT_SUPPORTED)
QIR_FIXED(yulSetLightFilterParameters, YUL_NOT_SUPPORTED)
QIR_FIXED(yulGetLightFilterParameters, YUL_NOT_SUPPORTED)
// Carried by the upright series only.
QIR_FIXED(yulSetAberLensPosition, YUL_NOT_SUPPORTED)
QIR_FIXED(yulGetAberLensPosition, YUL_NOT_SUPPORTED)
QIR_FIXED(yulSetAberLensDefault, YUL_NOT_SUPPORTED)
QIR_FIXED(yulGetAberLensDefault, YUL_NOT_SUPPORTED)
QIR_FIXED(yulSetAberLensOffset, YUL_NOT_SUPPORTED)
QIR_FIXED(yulGetAberLensOffset, YUL_NOT_SUPPORTED)
QIR_FIXED(yulSetAberLensStepSize, YUL_NOT_SUPPORTED)
QIR_FIXED(yulGetAberLensStepSize, YUL_NOT_SUPPORTED)
QIR_FIXED(yulPrepareAFAdjustment, YUL_NOT_SUPPORTED)
QIR_FIXED(yulSetTopLensParameters, YUL_NOT_SUPPORTED)
QIR_FIXED(yulGetTopLensParameters, YUL_NOT_SUPPORTED)
