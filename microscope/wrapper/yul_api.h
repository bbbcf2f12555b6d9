/*
 * Keeps one list of device functions and expands it wherever something is needed for each of them.
 * Here the list becomes the fields of YulApi; in the binding code it becomes one lookup per name,
 * so field names and looked-up names cannot drift apart. Callers get the table from
 * FrontLibraryApi, check it for null and then call the device through its pointers, passing the
 * handle themselves. The table holds no device state, so one table can serve several devices.
 */
#pragma once
// The `yul` functions the wrapper calls, as one table. The program binds the table to the front
// library by name; tests hand in a table over a fake device.
#include <cstdint>
#include <string>

#include "board/core/yul_types.h"

// The device notification function of the microscope side: (message, item, value, pointer,
// pointer, user data).
using FPYULCALLBACK = YUL_CALLBACK;

// X(name, parameter list). The device handle comes first in every function but yulCreate.
#define ZEPH_YUL_WRAPPER_ENTRIES(X)                                                                    \
    X(yulCreate, (void** device, int32_t objectType, int32_t count, int32_t* arguments))                \
    X(yulInitialize, (void* device, int32_t count, int32_t* arguments))                                 \
    X(yulExit, (void* device))                                                                          \
    X(yulRelease, (void* device, int32_t reserved1, int32_t reserved2))                                 \
    X(yulRegisterCallback, (void* device, FPYULCALLBACK callback, void* userData))                      \
    X(yulReadConfigurationData, (void* device, int32_t unit, int32_t reserved, const char* folder))     \
    X(yulWriteConfigurationData, (void* device, int32_t unit, int32_t reserved, const char* folder))    \
    X(yulChangeOffsetTimeOut, (void* device, int32_t transmitUs, int32_t receiveUs))                    \
    X(yulQueryComponentCategory, (void* device, int32_t* count, int32_t* categories))                   \
    X(yulSetRemoteStatus, (void* device, int32_t async, int32_t unit, int32_t status))                  \
    X(yulGetRemoteStatus, (void* device, int32_t unit, int32_t* status))                                \
    X(yulSetRevolverPosition, (void* device, int32_t async, int32_t position))                          \
    X(yulGetRevolverPosition, (void* device, int32_t* position))                                        \
    X(yulSetObjectiveLensName, (void* device, int32_t position, int32_t size, const char* name))        \
    X(yulGetObjectiveLensName, (void* device, int32_t position, int32_t* size, char* name))             \
    X(yulSetObjectiveLensMagnification, (void* device, int32_t position, uint32_t magnification))       \
    X(yulGetObjectiveLensMagnification, (void* device, int32_t position, uint32_t* magnification))      \
    X(yulSetCubePosition, (void* device, int32_t async, int32_t position))                              \
    X(yulGetCubePosition, (void* device, int32_t* position))                                            \
    X(yulSetCubeName, (void* device, int32_t position, int32_t size, const char* name))                 \
    X(yulGetCubeName, (void* device, int32_t position, int32_t* size, char* name))                      \
    X(yulSetShutterStatus, (void* device, int32_t async, int32_t target, int32_t status))               \
    X(yulGetShutterStatus, (void* device, int32_t target, int32_t* status))                             \
    X(yulSetCondenserPosition, (void* device, int32_t async, int32_t position))                         \
    X(yulGetCondenserPosition, (void* device, int32_t* position))                                       \
    X(yulSetLightFilterPosition, (void* device, int32_t async, int32_t target, int32_t position))       \
    X(yulGetLightFilterPosition, (void* device, int32_t target, int32_t* position))                     \
    X(yulSetTopLensPosition, (void* device, int32_t async, int32_t position))                           \
    X(yulGetTopLensPosition, (void* device, int32_t* position))                                         \
    X(yulSetPrismStatus, (void* device, int32_t async, int32_t status))                                 \
    X(yulGetPrismStatus, (void* device, int32_t* status))                                               \
    X(yulSetBottomPortStatus, (void* device, int32_t async, int32_t status))                            \
    X(yulGetBottomPortStatus, (void* device, int32_t* status))                                          \
    X(yulSetASLevel, (void* device, int32_t async, int32_t target, int32_t level))                      \
    X(yulGetASLevel, (void* device, int32_t target, int32_t* level))                                    \
    X(yulGetASRange, (void* device, int32_t target, int32_t* minimum, int32_t* maximum))                \
    X(yulSetLampType, (void* device, int32_t type))                                                     \
    X(yulGetLampType, (void* device, int32_t* type))                                                    \
    X(yulSetLampVoltage, (void* device, int32_t async, int32_t target, uint32_t voltage))               \
    X(yulGetLampVoltage, (void* device, int32_t target, uint32_t* voltage))                             \
    X(yulGetLampVoltageRange, (void* device, int32_t target, uint32_t* minimum, uint32_t* maximum))     \
    X(yulSetSamplePosition, (void* device, int32_t async, int32_t axis, int64_t position))              \
    X(yulGetSamplePosition, (void* device, int32_t axis, int64_t* position))                            \
    X(yulStopMovingSample, (void* device, int32_t async, int32_t axis))                                 \
    X(yulGetSampleNearLimit, (void* device, int32_t axis, int64_t* limit))                              \
    X(yulGetSampleFarLimit, (void* device, int32_t axis, int64_t* limit))                               \
    X(yulGetSampleEscapeDistance, (void* device, int32_t axis, int32_t revolverPosition, int64_t* distance)) \
    X(yulSetJogStatus, (void* device, int32_t jog, int32_t on))                                         \
    X(yulSetJogStepSize, (void* device, int32_t jog, int32_t size))                                     \
    X(yulGetJogStepSize, (void* device, int32_t jog, int32_t* size))                                    \
    X(yulSetSwitchLEDStatus, (void* device, int32_t led, int32_t on))                                   \
    X(yulSetBuzzerParameters, (void* device, int32_t index, int32_t value))                             \
    X(yulSetBuzzerStatus, (void* device, int32_t status))

namespace ZephYul {

// A plain set of function pointers, each null until something fills it. A table from
// FrontLibraryApi has every field set, so code using it need not test single entries. A table
// filled by hand gives no such promise: a field left out stays null, and calling through it is
// undefined behaviour. The manager passes the table on as a pointer to const, so whoever fills it
// must keep it alive as long as the units that call through it.
struct YulApi {
// Turns one list entry into one pointer field. For example, X(yulExit, (void* device)) becomes
// tagYULRESULT(*yulExit)(void* device) = nullptr. The parameter list stands in its own parentheses
// so that its commas do not split the macro arguments: yulCreate has four parameters, yet the
// macro still receives exactly two arguments. Those same parentheses then serve as the parameter
// list of the function pointer type.
#define ZEPH_YUL_FIELD(name, parameters) tagYULRESULT(*name) parameters = nullptr;
    // To add a function, add a line to the list; the field and its lookup follow from it. The
    // front library must then export that exact name, or binding fails as a whole and callers get
    // no table at all. The parameter types need equal care, because the looked-up address is cast
    // to whatever type the list gives: a wrong type compiles unless the name is also in the type
    // comparison of the binding code. Field order follows the list but does not affect binding,
    // which goes by name.
    ZEPH_YUL_WRAPPER_ENTRIES(ZEPH_YUL_FIELD)
#undef ZEPH_YUL_FIELD
};

// The table bound to the front library "YulMicroscope" from the program's folder, once per
// process; the library stays loaded. Null when it or one of its functions is missing (`error`
// then says which).
const YulApi* FrontLibraryApi(std::string* error = nullptr);

}  // namespace ZephYul
