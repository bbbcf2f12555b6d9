#pragma once
// Value types of the microscope device operations. Each is a 32-bit value on the C interface.
#include <cstdint>

#include "board/core/yul_types.h"

using tagYUL_MS_UNIT = int32_t;             // 100 all units, 0 main unit
using tagYUL_MS_REMOTESTATUS = int32_t;     // 0 local, 1 remote
using tagYUL_MS_OBSERVATION = int32_t;
using tagYUL_MS_CUBEPOSITION = int32_t;     // from 1
using tagYUL_MS_REVOLVERPOSITION = int32_t; // from 1
using tagYUL_IOTARGET = int32_t;            // 30 transmitted light, 50 reflected light, 32 filter wheel
using tagYUL_STATUS = int32_t;              // 2 closed, 3 open, 11 not yet known
using tagYUL_MS_AFSTATUS = int32_t;

// Microscope-side results beside tagYULRESULT.
enum : int32_t {
    YUL_MS_ABSENT = 8,          // unit or function absent, position out of range
    YUL_MS_NO_REGISTRY = 9,     // shared-instance registry absent
    YUL_MS_BUSY = 1025,
};

// A row of an id↔text table; a table ends with a row whose id is the caller's end id.
struct tagID_DISPATCH_TABLE {
    int32_t id;
    const char* text;
};
