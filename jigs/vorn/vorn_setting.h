#pragma once
// The colour standalone defect setting and its steps.
#include <string>
#include <vector>

#include "jigs/vorn/vorn_jig.h"

namespace jigs::vorn {

// Bright-time entries found again among the detected ranks: an A removes the bright entry, a B
// is dropped and marks the bright entry with the B flag, a C or D is dropped.
void removeOverlaps(std::vector<Entry>& bright, Detected& d);
bool buildFinalList(const std::vector<Entry>& bright, const Detected& d, EepromList& out);
// `brightList`: a 32-bit count followed by that many entries.
int standaloneSetting(const JigCameraApi& api, const std::string& baseName, CAM_HANDLE camera,
                      const uint16_t* const frames[4], const int32_t* brightList);

}  // namespace jigs::vorn
