#pragma once
// Where a defect list may lie in the camera's EEPROM.
#include <cstdint>

#include "jigs/common/jig_camera_api.h"

namespace jigs {

// The count block and the entries (two words each) must both lie in the EEPROM and apart from
// each other, or writing the one would overwrite the other.
inline bool eepromLayoutFits(uint32_t countAddress, uint32_t countWords, uint32_t entryAddress, int32_t entries) {
    const uint64_t countEnd = uint64_t{countAddress} + countWords;
    const uint64_t entryEnd = uint64_t{entryAddress} + 2 * uint64_t(entries < 0 ? 0 : entries);
    if (entries < 0 || countEnd > kEepromWords || entryEnd > kEepromWords) return false;
    return entries == 0 || entryEnd <= countAddress || entryAddress >= countEnd;
}

}  // namespace jigs
