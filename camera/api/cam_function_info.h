#pragma once
// The exported CAM_ functions as data (made from cam_function_table.inc): name, the CCameraCore
// operation reached, and the call mode that operation accepts.
#include <span>

namespace cam_api {

enum class CallMode { Sync, Async, Either, ByPart, None, CheckedHere, Flag };

struct FunctionInfo {
    const char* name;
    const char* operation;  // "none" for the functions that reach no operation
    CallMode callMode;
    bool forwarded;         // made from a forwarding row, not written by hand
};

std::span<const FunctionInfo> FunctionTable();

}  // namespace cam_api
