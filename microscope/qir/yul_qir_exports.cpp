// The exported C interface of the inverted plug-in. A handle is the device object; every export
// looks it up among the live objects of this plug-in, so a null, foreign or released handle is
// answered with 2 and never dereferenced.
#include <cstdint>
#include <mutex>
#include <new>
#include <unordered_set>

#include "microscope/qir/yul_qir.h"

#define EXPORT extern "C" __attribute__((visibility("default")))

namespace {

std::mutex g_handlesMutex;
std::unordered_set<void*>& Handles() {
    static std::unordered_set<void*> handles;
    return handles;
}

CYulQir* Qir(void* handle) {
    if (!handle) return nullptr;
    std::lock_guard lock(g_handlesMutex);
    return Handles().count(handle) ? static_cast<CYulQir*>(handle) : nullptr;
}

}  // namespace

EXPORT int32_t yulCreate(void** handle, int32_t objectType, int32_t count, int32_t* arguments) {
    if (!handle) return YUL_INVALID_ARG;
    if (objectType != YUL_OBJECT_INVERTED_MICROSCOPE) {
        *handle = nullptr;
        return YUL_INVALID_ARG;
    }
    const int32_t transport = count > 0 && arguments ? arguments[0] : YUL_OBJECT_RS232C;
    auto* device = new (std::nothrow) CYulQir(transport);
    *handle = device;
    if (!device) return YUL_NO_RESOURCES;
    std::lock_guard lock(g_handlesMutex);
    Handles().insert(device);
    return YUL_SUCCESS;
}

EXPORT int32_t yulRelease(void* handle, int32_t value, int32_t* pointer) {
    {
        std::lock_guard lock(g_handlesMutex);
        if (!handle || !Handles().erase(handle)) return YUL_SUCCESS;
    }
    auto* device = static_cast<CYulQir*>(handle);
    device->Release(value, pointer);
    delete device;
    return YUL_SUCCESS;
}

EXPORT int32_t yulInitialize(void* handle, int32_t count, int32_t* arguments) {
    CYulQir* device = Qir(handle);
    return device ? device->Initialize(count, arguments) : YUL_NOT_SUPPORTED;
}

EXPORT int32_t yulExit(void* handle) {
    CYulQir* device = Qir(handle);
    return device ? device->Exit() : YUL_NOT_SUPPORTED;
}

EXPORT int32_t yulRegisterCallback(void* handle, YUL_CALLBACK callback, void* user) {
    CYulQir* device = Qir(handle);
    return device ? device->RegisterCallback(callback, user) : YUL_NOT_SUPPORTED;
}

// The sensor of the upright series' photomultiplier mirror: none here. The state reads 0; a
// null state pointer is refused rather than written through.
EXPORT int32_t yulGetMicroscopeSensorStatus(void*, int32_t, int32_t, int32_t* state) {
    if (!state) return YUL_INVALID_ARG;
    *state = 0;
    return YUL_SUCCESS;
}

// Forwards to the device method of the same name.
#define QIR_FORWARD(name, method, params, args)          \
    EXPORT int32_t name params {                         \
        CYulQir* device = Qir(handle);                   \
        return device ? device->method args : YUL_NOT_SUPPORTED; \
    }
// Answers a fixed result, whatever the handle.
#define QIR_FIXED(name, result) \
    EXPORT int32_t name(void*, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t) { return result; }

using I = int32_t;
using L = int64_t;
using X = tagYUL_AXIS;  // passed as a 32-bit value

using S = tagYUL_STATUS;
QIR_FORWARD(yulSetPrismStatus, SetPrismStatus, (void* handle, I a, S p), (a, p))
QIR_FORWARD(yulGetPrismStatus, GetPrismStatus, (void* handle, S* p), (p))
QIR_FORWARD(yulSetBottomPortStatus, SetBottomPortStatus, (void* handle, I a, S s), (a, s))
QIR_FORWARD(yulGetBottomPortStatus, GetBottomPortStatus, (void* handle, S* s), (s))

// The confocal disk unit: its supervision is not built in this plug-in. Without the unit the
// operations answer 8 as the microscope's configuration says; with it, 2.
#define QIR_CONFOCAL(name)                                                      \
    EXPORT int32_t name(void* handle, intptr_t, intptr_t, intptr_t, intptr_t) { \
        CYulQir* device = Qir(handle);                                          \
        if (!device) return YUL_NOT_SUPPORTED;                                  \
        return device->ConfocalDiskPresent() == YUL_SUCCESS ? YUL_NOT_SUPPORTED : device->ConfocalDiskPresent(); \
    }
QIR_CONFOCAL(yulSetConfocalDiskRotationSpeed)
QIR_CONFOCAL(yulGetConfocalDiskRotationSpeed)
QIR_CONFOCAL(yulSetConfocalDiskStatus)
QIR_CONFOCAL(yulGetConfocalDiskStatus)
QIR_CONFOCAL(yulSetConfocalDiskControlStatus)
QIR_CONFOCAL(yulGetConfocalDiskControlStatus)

QIR_FORWARD(yulReadConfigurationData, ReadConfigurationData, (void* handle, I u, I r, const char* n), (u, r, n))
QIR_FORWARD(yulWriteConfigurationData, WriteConfigurationData, (void* handle, I u, I r, const char* n), (u, r, n))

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
QIR_FORWARD(yulChangeTimeOut, ChangeTimeOut, (void* handle, I t, I r), (t, r))
QIR_FORWARD(yulChangeOffsetTimeOut, ChangeOffsetTimeOut, (void* handle, I t, I r), (t, r))
QIR_FORWARD(yulSetRemoteStatus, SetRemoteStatus, (void* handle, I a, I u, I s), (a, u, s))
QIR_FORWARD(yulGetRemoteStatus, GetRemoteStatus, (void* handle, I u, I* s), (u, s))
QIR_FORWARD(yulQueryComponentCategory, QueryComponentCategory, (void* handle, I* c, I* v), (c, v))
QIR_FORWARD(yulGetMicroscopeVersionString, GetMicroscopeVersionString, (void* handle, I id, I n, char* b), (id, n, b))
QIR_FORWARD(yulGetMSLastError, GetMSLastError, (void* handle, I* v, char* t, I* n), (v, t, n))
QIR_FORWARD(yulSetMSLastError, SetMSLastError, (void* handle, I v, const char* t, I n), (v, t, n))
QIR_FORWARD(yulFreeCommand, FreeCommand, (void* handle, const char* l, I* n, char* r), (l, n, r))
QIR_FORWARD(yulSetRevolverPosition, SetRevolverPosition, (void* handle, I a, I p), (a, p))
QIR_FORWARD(yulGetRevolverPosition, GetRevolverPosition, (void* handle, I* p), (p))
QIR_FORWARD(yulSetNoticeRevolvingNosepiece, SetNoticeRevolvingNosepiece, (void* handle, I s), (s))
QIR_FORWARD(yulSetObjectiveLensName, SetObjectiveLensName, (void* handle, I p, I n, const char* s), (p, n, s))
QIR_FORWARD(yulGetObjectiveLensName, GetObjectiveLensName, (void* handle, I p, I* n, char* s), (p, n, s))
QIR_FORWARD(yulSetObjectiveLensMagnification, SetObjectiveLensMagnification, (void* handle, I p, I m), (p, m))
QIR_FORWARD(yulGetObjectiveLensMagnification, GetObjectiveLensMagnification, (void* handle, I p, I* m), (p, m))
QIR_FORWARD(yulSetObjectiveLensParameters, SetObjectiveLensParameters, (void* handle, I p, I k, I v), (p, k, v))
QIR_FORWARD(yulGetObjectiveLensParameters, GetObjectiveLensParameters, (void* handle, I p, I k, I* v), (p, k, v))
QIR_FORWARD(yulSetObservation, SetObservation, (void* handle, I r, I o), (r, o))
QIR_FORWARD(yulGetObservation, GetObservation, (void* handle, I* o), (o))
QIR_FORWARD(yulSetCubePosition, SetCubePosition, (void* handle, I a, I p), (a, p))
QIR_FORWARD(yulGetCubePosition, GetCubePosition, (void* handle, I* p), (p))
QIR_FORWARD(yulSetCubeName, SetCubeName, (void* handle, I p, I n, const char* s), (p, n, s))
QIR_FORWARD(yulGetCubeName, GetCubeName, (void* handle, I p, I* n, char* s), (p, n, s))
QIR_FORWARD(yulSetCondenserPosition, SetCondenserPosition, (void* handle, I a, I p), (a, p))
QIR_FORWARD(yulGetCondenserPosition, GetCondenserPosition, (void* handle, I* p), (p))
QIR_FORWARD(yulSetCondenserOpticalInsertName, SetCondenserOpticalInsertName, (void* handle, I p, I n, const char* s),
            (p, n, s))
QIR_FORWARD(yulGetCondenserOpticalInsertName, GetCondenserOpticalInsertName, (void* handle, I p, I* n, char* s),
            (p, n, s))
QIR_FORWARD(yulSetLampType, SetLampType, (void* handle, I t), (t))
QIR_FORWARD(yulGetLampType, GetLampType, (void* handle, I* t), (t))
QIR_FORWARD(yulSetLampVoltage, SetLampVoltage, (void* handle, I a, I t, uint32_t v), (a, t, v))
QIR_FORWARD(yulGetLampVoltage, GetLampVoltage, (void* handle, I t, uint32_t* v), (t, v))
QIR_FORWARD(yulGetLampVoltageRange, GetLampVoltageRange, (void* handle, I t, uint32_t* a, uint32_t* b), (t, a, b))
QIR_FORWARD(yulSetShutterStatus, SetShutterStatus, (void* handle, I a, I t, I s), (a, t, s))
QIR_FORWARD(yulGetShutterStatus, GetShutterStatus, (void* handle, I t, I* s), (t, s))
QIR_FORWARD(yulSetLightFilterPosition, SetLightFilterPosition, (void* handle, I a, I t, I p), (a, t, p))
QIR_FORWARD(yulGetLightFilterPosition, GetLightFilterPosition, (void* handle, I t, I* p), (t, p))
QIR_FORWARD(yulSetLightFilterName, SetLightFilterName, (void* handle, I t, I i, I n, const char* s), (t, i, n, s))
QIR_FORWARD(yulGetLightFilterName, GetLightFilterName, (void* handle, I t, I i, I* n, char* s), (t, i, n, s))
QIR_FORWARD(yulSetLightFilterStatus, SetLightFilterStatus, (void* handle, I a, I t, I f, I s), (a, t, f, s))
QIR_FORWARD(yulGetLightFilterStatus, GetLightFilterStatus, (void* handle, I t, I f, I* s), (t, f, s))
QIR_FORWARD(yulSetButtonNoticeStatus, SetButtonNoticeStatus, (void* handle, I r, I s), (r, s))
QIR_FORWARD(yulSetSwitchLEDStatus, SetSwitchLEDStatus, (void* handle, I b, I s), (b, s))
QIR_FORWARD(yulSetBuzzerParameters, SetBuzzerParameters, (void* handle, I p, I v), (p, v))
QIR_FORWARD(yulSetBuzzerStatus, SetBuzzerStatus, (void* handle, I s), (s))
QIR_FORWARD(yulSetFSLevel, SetFSLevel, (void* handle, I a, I t, I l), (a, t, l))
QIR_FORWARD(yulGetFSLevel, GetFSLevel, (void* handle, I t, I* l), (t, l))
QIR_FORWARD(yulInitializeSamplePosition, InitializeSamplePosition, (void* handle, I a, X x), (a, x))
QIR_FORWARD(yulSetSamplePosition, SetSamplePosition, (void* handle, I a, X x, L p), (a, x, p))
QIR_FORWARD(yulGetSamplePosition, GetSamplePosition, (void* handle, X x, L* p), (x, p))
QIR_FORWARD(yulMoveSample, MoveSample, (void* handle, I a, X x, L d), (a, x, d))
QIR_FORWARD(yulStopMovingSample, StopMovingSample, (void* handle, I a, X x), (a, x))
QIR_FORWARD(yulSetSampleNearLimit, SetSampleNearLimit, (void* handle, X x, L l), (x, l))
QIR_FORWARD(yulGetSampleNearLimit, GetSampleNearLimit, (void* handle, X x, L* l), (x, l))
QIR_FORWARD(yulSetSampleFarLimit, SetSampleFarLimit, (void* handle, X x, L l), (x, l))
QIR_FORWARD(yulGetSampleFarLimit, GetSampleFarLimit, (void* handle, X x, L* l), (x, l))
QIR_FORWARD(yulSetSampleMovementParameters, SetSampleMovementParameters, (void* handle, X x, I p, L v), (x, p, v))
QIR_FORWARD(yulGetSampleMovementParameters, GetSampleMovementParameters, (void* handle, X x, I p, L* v), (x, p, v))
QIR_FORWARD(yulSetMotorExcitation, SetMotorExcitation, (void* handle, I r, I s), (r, s))
QIR_FORWARD(yulGetMotorExcitation, GetMotorExcitation, (void* handle, I r, I* s), (r, s))
QIR_FORWARD(yulGetStroke, GetStroke, (void* handle, X x, L* s), (x, s))
QIR_FORWARD(yulSetFocusPolling, SetFocusPolling, (void* handle, I s, I i), (s, i))
QIR_FORWARD(yulGetFocusStatus, GetFocusStatus, (void* handle, I* s), (s))
QIR_FORWARD(yulSetSampleEscapeStatus, SetSampleEscapeStatus, (void* handle, X x, I s), (x, s))
QIR_FORWARD(yulGetSampleEscapeStatus, GetSampleEscapeStatus, (void* handle, X x, I* s), (x, s))
QIR_FORWARD(yulSetSampleEscapeDistance, SetSampleEscapeDistance, (void* handle, X x, I p, L d), (x, p, d))
QIR_FORWARD(yulGetSampleEscapeDistance, GetSampleEscapeDistance, (void* handle, X x, I p, L* d), (x, p, d))
QIR_FORWARD(yulSetPerfocalPosition, SetPerfocalPosition, (void* handle, I c, L* p), (c, p))
QIR_FORWARD(yulGetPerfocalPosition, GetPerfocalPosition, (void* handle, I* c, L* p), (c, p))
QIR_FORWARD(yulSetPerfocalStatus, SetPerfocalStatus, (void* handle, I s), (s))
QIR_FORWARD(yulGetPerfocalStatus, GetPerfocalStatus, (void* handle, I* s), (s))
QIR_FORWARD(yulSetJogStatus, SetJogStatus, (void* handle, I j, I s), (j, s))
QIR_FORWARD(yulGetJogStatus, GetJogStatus, (void* handle, I j, I* s), (j, s))
QIR_FORWARD(yulSetJogStepSize, SetJogStepSize, (void* handle, I j, I s), (j, s))
QIR_FORWARD(yulGetJogStepSize, GetJogStepSize, (void* handle, I j, I* s), (j, s))
QIR_FORWARD(yulGetJogRange, GetJogRange, (void* handle, I j, I* a, I* b), (j, a, b))
QIR_FORWARD(yulSetJogStepSizePerRevolver, SetJogStepSizePerRevolver, (void* handle, I j, I p, I s), (j, p, s))
QIR_FORWARD(yulGetJogStepSizePerRevolver, GetJogStepSizePerRevolver, (void* handle, I j, I p, I* s), (j, p, s))
QIR_FORWARD(yulSetControlJog, SetControlJog, (void* handle, I m), (m))
QIR_FORWARD(yulSetJogLimitStatus, SetJogLimitStatus, (void* handle, I j, I s), (j, s))
QIR_FORWARD(yulGetJogLimitStatus, GetJogLimitStatus, (void* handle, I j, I* s), (j, s))
QIR_FORWARD(yulGetAFStatus, GetAFStatus, (void* handle, I* s), (s))
QIR_FORWARD(yulSetAFStatus, SetAFStatus, (void* handle, I a, I m), (a, m))
QIR_FORWARD(yul2SetAFStatus, SetAFStatus2, (void* handle, I a, I m), (a, m))
QIR_FORWARD(yulSetAFSearchCenterPosition, SetAFSearchCenterPosition, (void* handle, L c), (c))
QIR_FORWARD(yulGetAFSearchCenterPosition, GetAFSearchCenterPosition, (void* handle, L* c), (c))
QIR_FORWARD(yulSetAFSearchZone, SetAFSearchZone, (void* handle, L z), (z))
QIR_FORWARD(yulGetAFSearchZone, GetAFSearchZone, (void* handle, L* z), (z))
QIR_FORWARD(yulSetAFNearLimit, SetAFNearLimit, (void* handle, L l), (l))
QIR_FORWARD(yulGetAFNearLimit, GetAFNearLimit, (void* handle, L* l), (l))
QIR_FORWARD(yulSetAFFarLimit, SetAFFarLimit, (void* handle, L l), (l))
QIR_FORWARD(yulGetAFFarLimit, GetAFFarLimit, (void* handle, L* l), (l))
QIR_FORWARD(yulSetAFParameters, SetAFParameters, (void* handle, I c, const I* v), (c, v))
QIR_FORWARD(yulGetAFParameterTables, GetAFParameterTables, (void* handle, I o, I p, I* c, I* v), (o, p, c, v))
EXPORT int32_t yulQueryComponentVersion(void*, uint64_t*, uint64_t*, uint64_t*, uint64_t*, uint64_t*) {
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
