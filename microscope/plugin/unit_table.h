#pragma once
// The unit table of a microscope, filled from the frame unit's and the focus unit's "UNIT"
// replies, and the component-category array the controller reads from it.
#include <cstdint>
#include <string>

#include "microscope/plugin/ms_protocol.h"

namespace msproto {

struct UnitTable {
    int32_t frame = 0;             // the frame answered with its name token
    int32_t focusDrive = 0;        // "FRM"
    int32_t nosepiece = 0;         // "RV" n: n + 1
    int32_t holes = 0;             // nosepiece holes
    int32_t focusKind = 0;         // "FO" 1, refined by the focus unit's reply
    int32_t reflectedKind = 0;     // "RFA" 1, "RLA" 2, "PMT" 3
    int32_t condenser = 0;         // inverted: condenser positions; upright: universal condenser present
    int32_t filterWheel[3] = {};   // position counts of wheels 1 to 3
    int32_t handSwitch = 0;        // "HS"
    int32_t mirror = 0;            // inverted "MU" / upright "CB": present
    int32_t mirrorPositions = 0;   // their position counts
    int32_t bottomPort = 0;        // inverted "BP"
    int32_t confocalDisk = 0;      // inverted: from the confocal unit's status word
    int32_t sensorHead = 1;        // upright: autofocus sensor head type from "UNITH"
};

// Decodes the frame unit's reply into the table; 8 when the frame is absent (table emptied).
int32_t DecodeFrameUnitReply(Series series, const std::string& value, UnitTable& table);
// The focus unit's reply: its first token refines the focus unit kind.
void DecodeFocusUnitReply(Series series, const std::string& value, UnitTable& table);
// The upright focus unit's "UNITH" reply: the head type; 1 when the reply is not recognised.
int32_t DecodeSensorHeadReply(const std::string& value, int32_t* headType);
// The 12 component categories, in the series' order.
void FillComponentCategories(Series series, const UnitTable& table, int32_t values[12]);

}  // namespace msproto
