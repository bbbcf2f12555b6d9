#pragma once
// Reading the version of a library or program file as the device objects report it.
#include <cstdint>

#include "board/core/yul_types.h"

// Reads the file's version record: "FileVersion" of the user's language (or of language 0000)
// as four numbers, one byte each from the top of the low 32 bits down, and "PrivateBuild" in the
// high 32 bits. A bare name ("YulTaskCore.dll") is looked up like a library. `out` is 0 on failure.
// Returns 0, 6 (no memory), 3 (no record, or fewer than four numbers) or 1 (no version text).
tagYULRESULT YulQueryFileVersion(const char* file, uint64_t* out);

// The packing step alone: "5, 1, 2, 3" with private build 7 gives 0x0000000705010203.
// Returns 3 and leaves `out` 0 when the text holds fewer than four numbers.
tagYULRESULT YulPackFileVersion(const char* fileVersion, const char* privateBuild, uint64_t* out);
