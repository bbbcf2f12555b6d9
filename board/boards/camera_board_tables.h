#pragma once
// The real board's fixed tables: command words by instruction id and camera parameter numbers.
#include <cstdint>

inline constexpr int32_t kCommandWordCount = 43;
inline constexpr int32_t kFirstInstructionId = 8;
inline constexpr int32_t kLastInstructionId = 42;
inline constexpr int32_t kReadCommandIndex = 8;   // 0x1003
inline constexpr int32_t kWriteCommandIndex = 9;  // 0x1004
inline constexpr int32_t kParameterIdCount = 102;
inline constexpr int32_t kFirstTableId = 44;
inline constexpr int32_t kLastTableId = 47;
// Camera notification codes that answer a parameter step.
inline constexpr uint32_t kCodeReadDone = 3;
inline constexpr uint32_t kCodeWriteDone = 4;

// The command word of an instruction id (0 outside the table).
uint16_t CommandWord(int32_t index);

// The parameter number of `id` for a write or a read; for ids 44..47 the table number 0..3 with
// `table` set. False when the id has no number in that direction.
bool ParameterTarget(int32_t id, bool write, uint32_t& number, bool& table);
