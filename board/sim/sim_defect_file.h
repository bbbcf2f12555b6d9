#pragma once
// The pixel-defect list that the calibration jigs write into the camera's EEPROM, kept by the
// simulator in one INI file per model: ".\JIGLIB\<Model>PixelDefects.ini" in its data folder.
// Section "PixelDefectCnt" holds the counts, sections "PixelDefect_%d" (from 1) one defect each,
// every bit field as its own decimal key. Words outside the count block and the defects (the
// cooling words, say) are kept in section "EepromWords", keyed by their decimal address.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "board/sim/sim_model.h"

class CSimDefectFile {
public:
    // EEPROM word addresses: the count block, and the first defect (two words per defect).
    static constexpr uint16_t kCountIndex = 0x2000;
    static constexpr uint16_t kFirstDefectIndex = 0x2008;
    // The defects run to the end of the EEPROM: room for the longest list the jigs keep.
    static constexpr uint32_t kEepromWords = 16384;

    CSimDefectFile(const std::string& dataFolder, SimModel model);

    const std::string& Path() const { return m_path; }

    // Writes `count` words stored from EEPROM address `index`; words past the EEPROM's end are
    // not kept. False when the file could not be written.
    bool WriteWords(uint16_t index, const uint16_t* words, size_t count);
    // Fills words read back from address `index` for `bytes` bytes; missing keys read 0.
    // Values that are not numbers read 0 and are named in `problems`.
    void ReadWords(uint16_t index, uint16_t* out, size_t bytes, std::vector<std::string>& problems) const;

private:
    SimModel m_model;
    std::string m_path;
};
