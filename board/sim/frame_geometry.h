#pragma once
// Frame sizes and transfer counts of the simulated head, from its mode registers.
#include <cstdint>

#include "board/sim/sim_model.h"

struct FrameSize {
    int32_t width = 0;
    int32_t height = 0;
    bool operator==(const FrameSize&) const = default;
};

// Live frames: byte 0 of registers 0600 (mode), 0601 (binning) and 0602 (output kind).
FrameSize LiveImageSize(SimModel model, uint8_t mode, uint8_t binning, uint8_t kind);

struct StillSettings {
    uint8_t rawMode = 0;  // 0F01
    uint8_t mode = 0;     // 0700
    uint8_t binning = 0;  // 0701
    uint8_t kind = 0;     // 0702
    uint8_t depth = 0;    // 0703
};

// Still frames; a mode outside 0 to 3 (or a binning the table does not know) keeps `previous`.
FrameSize StillImageSize(SimModel model, const StillSettings& still, FrameSize previous);
// Transfers (parts) of one still capture, and of its pre-capture.
int32_t CaptureTransferCount(SimModel model, const StillSettings& still);
int32_t PreCaptureTransferCount(SimModel model, const StillSettings& still);
