/*
 * Looks up frame sizes and transfer counts from the model and the mode registers, without keeping
 * state. The order of the tests is part of the rules: in the still functions for size and capture
 * count, raw readouts are settled before the ordinary modes. Sizes and counts belong together, so
 * a change to one table usually needs the matching change in the other.
 */
#include "board/sim/frame_geometry.h"

namespace {

bool KindOneOrFive(uint8_t kind) { return kind == 1 || kind == 5; }

FrameSize Binned(uint8_t binning, FrameSize previous) {
    // Binning 0 and 1 mean the same here; a value above 2 keeps the earlier size.
    if (binning < 2) return {680, 512};
    if (binning == 2) return {340, 256};
    return previous;
}

}  // namespace

FrameSize LiveImageSize(SimModel model, uint8_t mode, uint8_t binning, uint8_t kind) {
    // Mode 1 ignores the binning; the other modes go by the binning alone, whatever the model.
    if (mode == 1) {
        switch (model) {
        case SimModel::Kelomo:
        case SimModel::Trel: return {1360, 1024};
        case SimModel::Xalo: return kind != 0 ? FrameSize{1360, 1024} : FrameSize{1360, 512};
        case SimModel::Vorn: return {1360, 512};
        }
    }
    if (binning == 2) return {340, 256};
    if (binning == 3) return {170, 128};
    return {680, 512};
}

FrameSize StillImageSize(SimModel model, const StillSettings& still, FrameSize previous) {
    const uint8_t m = still.mode;
    // Must stay ahead of the table lookup below, which uses the mode as an index into four
    // entries. It also comes before the raw modes, so a mode above 3 overrides them.
    if (m > 3) return previous;
    if (model == SimModel::Kelomo && still.rawMode >= 1 && still.rawMode <= 4) {
        // The monochrome head's readouts: the whole sensor in two halves, half, a quarter, an eighth.
        constexpr int32_t kLines[4] = {525, 525, 262, 131};
        return {1434, kLines[still.rawMode - 1]};
    }
    if (still.rawMode == 1) return {1434, 525};
    if (still.rawMode == 2) return {1434, 630};
    if (model == SimModel::Kelomo) {
        constexpr FrameSize kSizes[4] = {{170, 128}, {340, 256}, {680, 512}, {1360, 1024}};
        return kSizes[m];
    }
    if (m == 0) return Binned(still.binning, previous);
    const bool trel = model == SimModel::Trel;
    // Trel's wider lines apply to modes 2 and 3 only; mode 1 stays 1360 wide.
    const int32_t halfWidth = trel ? 690 : 680;
    const int32_t fullWidth = trel ? 1380 : 1360;
    const bool packedKind = (model == SimModel::Xalo || trel) && KindOneOrFive(still.kind);
    if (!packedKind) {
        if (m == 1) return {1360, 512};
        if (m == 2) return {halfWidth, 1536};
        return {fullWidth, 768};
    }
    if (m == 1) return {1360, 1024};
    if (m == 2) return {halfWidth, 1536};
    // Lines times transfers stay equal: 3072 * 3 without depth and 1536 * 6 with it both make
    // 9216, as do the 768 * 12 of the unpacked kinds.
    return {fullWidth, still.depth != 0 ? 1536 : 3072};
}

int32_t CaptureTransferCount(SimModel model, const StillSettings& still) {
    // Of Kelomo's raw modes only the first, with its two halves of 525 lines, takes two transfers.
    if (model == SimModel::Kelomo) return still.rawMode == 1 ? 2 : 1;
    if (still.rawMode == 1) return 2;
    if (still.rawMode == 2) return 15;
    if ((model == SimModel::Xalo || model == SimModel::Trel) && KindOneOrFive(still.kind)) {
        if (still.depth != 0) return still.mode == 2 ? 3 : still.mode == 3 ? 6 : 1;
        return still.mode == 2 || still.mode == 3 ? 3 : 1;
    }
    switch (still.mode) {
    case 1: return 2;
    case 2: return 3;
    case 3: return 12;
    default: return 1;
    }
}

// The raw mode, mode and depth play no part here.
int32_t PreCaptureTransferCount(SimModel model, const StillSettings& still) {
    if ((model == SimModel::Xalo || model == SimModel::Trel) && KindOneOrFive(still.kind)) return 1;
    return 2;
}
