#include "board/sim/sim_parameter_table.h"

namespace {

// The real board's number of `id` in one direction; the tables have none here.
uint32_t NumberOf(tagE_PRMID id, bool write) {
    uint32_t number = 0;
    bool table = false;
    return ParameterTarget(id, write, number, table) && !table ? number : kNoParameterNumber;
}

}  // namespace

uint32_t ParameterReadNumber(tagE_PRMID id) { return NumberOf(id, false); }

uint32_t ParameterWriteNumber(tagE_PRMID id) { return NumberOf(id, true); }
