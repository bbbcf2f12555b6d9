#pragma once
// Numbered counter files kept in the folder that was current when the process first used them:
// "CoverSequence<n>.cov" holds one integer, "CoverSync<n>.cov" one floating value.
#include <cstdint>

// The integer in the sequence file, or 0 when the file is missing or holds no number.
int32_t ReadCoverSequence(int32_t number);
// 0 on success, else the error (errno) of the open or close.
int32_t WriteCoverSequence(int32_t number, int32_t value);
// The floating value in the sync file, or 0.0.
double ReadCoverSync(int32_t number);
// 0 on success, else the error (errno) of the open or close.
int32_t WriteCoverSync(int32_t number, double value);
