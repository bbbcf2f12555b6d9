// The camera head's error codes as data: code, error, detail.
#include "camera/core/camera_error_table.h"

namespace {

// Lets the rows hold plain numbers: both values are cast to tagCAM_ERROR here, since a scoped or
// unscoped enum takes no int without a cast.
#define ROW(code, error, detail) {code, static_cast<tagCAM_ERROR>(error), static_cast<tagCAM_ERROR>(detail)}
// No code occurs twice, so the order of the nonzero rows does not affect a search. Codes in the
// gaps, such as 0x07 to 0x1F, have no row and have to be handled by whoever searches.
constexpr CameraErrorRow kCameraErrors[] = {
    ROW(0x01, 97, 1000),
    ROW(0x02, 98, 1000),
    ROW(0x03, 99, 1000),
    ROW(0x04, 100, 1000),
    ROW(0x05, 101, 1000),
    ROW(0x06, 104, 1000),
    ROW(0x20, 105, 1000),
    ROW(0x21, 106, 1000),
    ROW(0x22, 107, 1000),
    ROW(0x23, 108, 1000),
    ROW(0x24, 109, 1000),
    ROW(0x25, 110, 1000),
    ROW(0x26, 111, 1000),
    ROW(0x27, 112, 1000),
    ROW(0x28, 113, 1009),
    ROW(0x29, 113, 1010),
    ROW(0x2A, 113, 1011),
    ROW(0x2B, 113, 1012),
    ROW(0x2C, 113, 1013),
    ROW(0x2D, 114, 1000),
    ROW(0x2E, 113, 1014),
    ROW(0x2F, 131, 1000),
    ROW(0x30, 116, 1000),
    ROW(0x31, 117, 1000),
    ROW(0x40, 118, 1000),
    ROW(0x41, 119, 1015),
    ROW(0x42, 119, 1016),
    ROW(0x43, 119, 1017),
    ROW(0x44, 119, 1018),
    ROW(0x45, 119, 1019),
    ROW(0x46, 119, 1020),
    ROW(0x47, 119, 1021),
    ROW(0x48, 119, 1022),
    ROW(0x49, 119, 1023),
    ROW(0x4A, 120, 1024),
    ROW(0x4B, 120, 1025),
    ROW(0x4C, 120, 1026),
    ROW(0x4D, 120, 1027),
    ROW(0x4E, 115, 1000),
    ROW(0x4F, 120, 1028),
    ROW(0x50, 123, 1000),
    ROW(0x51, 124, 1000),
    ROW(0x52, 137, 1000),
    ROW(0x53, 138, 1000),
    ROW(0x54, 143, 1000),
    ROW(0x55, 144, 1000),
    ROW(0x56, 145, 1000),
    ROW(0x57, 147, 1000),
    ROW(0x00, 0, 0),
};
#undef ROW
// 48 nonzero codes plus the closing zero row; adding or dropping a row means changing this count
// too.
static_assert(sizeof(kCameraErrors) / sizeof(kCameraErrors[0]) == 49);

}  // namespace

// The span refers to the static array without copying it, so it stays valid for the whole run.
std::span<const CameraErrorRow> CameraErrorTable() { return kCameraErrors; }
