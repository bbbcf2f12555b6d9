#pragma once
// The forwarding rule of the camera's settings operations, for use inside CCameraZeph members:
// the enable row, then the part object with the caller's arguments; a missing part is refused
// (error 3, as the other forwarding operations answer), a refusing part's own pair
// is copied into the camera's.
#define ZEPH_PART_CALL(row, part, call)                                                    \
    (!Enabled(row) ? 0 : (part) == nullptr ? Fail(CAM_ERROR_INTERNAL) : (part)->call ? 1 \
                                                                          : FailPart((part)))
