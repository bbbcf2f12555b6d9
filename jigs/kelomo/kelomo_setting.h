#pragma once
// The monochrome standalone defect setting and its steps.
#include <string>
#include <vector>

#include "jigs/kelomo/kelomo_jig.h"

namespace jigs::kelomo {

// Bright-time entries found again among the detected ranks: an A1 to A3 removes the bright
// entry, a B is dropped and the bright entry stays (rank 8), a C or D is dropped.
void removeOverlaps(std::vector<Entry>& bright, Detected& d);
bool buildFinalList(const std::vector<Entry>& bright, const Detected& d, EepromList& out);
void computeFinalCodes(EepromList& list);
// `brightList`: a 32-bit count followed by that many entries.
int standaloneSetting(const JigCameraApi& api, const std::string& baseName, CAM_HANDLE camera,
                      const uint16_t* const frames[4], const int32_t* brightList);

}  // namespace jigs::kelomo
