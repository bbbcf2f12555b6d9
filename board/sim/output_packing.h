#pragma once
// How the newer heads (Xalo, Trel) hand a rendered 32-bit frame to the board: as it is, packed
// to one or two bytes per pixel, as three 10-bit channels in 32-bit words, or as 4:2:2 pairs
// already in the frame. A kind that the head does not pack leaves the board's buffer as it was.
#include <cstddef>
#include <cstdint>

#include "board/sim/sim_model.h"

enum class OutputPath {
    Direct,    // the frame goes out as rendered
    Packed,    // rendered aside, then packed by `PackForm`
    Withheld,  // rendered aside, and nothing reaches the board's buffer
};

enum class PackForm {
    None,
    FirstByte,     // the first byte of each pixel
    FirstByteX4,   // the first byte of each pixel × 4, as a 16-bit value
    Copy422,       // the first width × height × 2 bytes as they are
    Ten30,         // the first three bytes × 4 as three 10-bit fields of a 32-bit word, lowest first
};

struct OutputPlan {
    OutputPath path = OutputPath::Direct;
    PackForm form = PackForm::None;
};

// Live frames: byte 0 of 0600 (mode), 0602 (kind), 0603 (depth).
OutputPlan LiveOutputPlan(SimModel model, uint8_t mode, uint8_t kind, uint8_t depth);
// Still frames: byte 0 of 0702 (kind), 0703 (depth).
OutputPlan StillOutputPlan(SimModel model, uint8_t kind, uint8_t depth);

// Bytes a packed frame takes.
size_t PackedBytes(PackForm form, int32_t width, int32_t height);
// Packs a rendered 32-bit frame (`source`, width × height × 4 bytes) into `out`, writing no
// more than `outBytes`. Returns the bytes written.
size_t PackFrame(PackForm form, const uint8_t* source, int32_t width, int32_t height, uint8_t* out, size_t outBytes);
