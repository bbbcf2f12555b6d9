#pragma once
// The three built-in moving test patterns.
//
// The patterns are defined column by column: over the byte columns i = 0 .. R − 2 of a frame
// with R bytes per row (the last byte of each row is left as it was) and, within a column, over
// the rows j, with a phase P that moves on with every byte written. They are drawn here row by
// row, producing exactly the same bytes, which is several times faster on large frames.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace testpattern {

// Draws kind 0, 1 or 2 into frame (rowBytes × height bytes) and moves the phase on as the
// column-by-column rule does. `scratch` is reused between calls. Returns false for other kinds.
bool drawBuiltinPattern(int32_t kind, uint8_t* frame, size_t rowBytes, size_t height,
                        uint8_t& phase, std::vector<uint8_t>& scratch);

}  // namespace testpattern
