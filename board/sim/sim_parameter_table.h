#pragma once
// Where a camera parameter id lives in the simulated registers: its read number and its write
// number (the read number plus 4096), as the real board sends them to the camera.
#include <cstdint>

#include "board/boards/camera_board_tables.h"
#include "board/core/yul_types.h"

inline constexpr uint32_t kNoParameterNumber = 0xFFFF;
inline constexpr tagE_PRMID kLastParameterId = kParameterIdCount - 1;
// Ids 44 to 47 are the camera's tone tables (red, green, blue, fourth).
inline constexpr tagE_PRMID kFirstToneTableId = kFirstTableId;
inline constexpr tagE_PRMID kLastToneTableId = kLastTableId;

inline bool IsToneTableId(tagE_PRMID id) { return id >= kFirstToneTableId && id <= kLastToneTableId; }

// kNoParameterNumber for an id out of range, a table id, or a direction the id lacks.
uint32_t ParameterReadNumber(tagE_PRMID id);
uint32_t ParameterWriteNumber(tagE_PRMID id);

// The register a write number stores into (numbers below 4097 store into register 0).
inline uint16_t RegisterForWriteNumber(uint32_t writeNumber) {
    return static_cast<uint16_t>(writeNumber < 4097 ? 0 : writeNumber - 4096);
}
