#include "board/sim/output_packing.h"

#include <algorithm>
#include <cstring>

namespace {

PackForm FirstByteForm(uint8_t depth) { return depth != 0 ? PackForm::FirstByteX4 : PackForm::FirstByte; }

}  // namespace

OutputPlan LiveOutputPlan(SimModel model, uint8_t mode, uint8_t kind, uint8_t depth) {
    if (model == SimModel::Xalo) {
        // Grey is packed at every size; the other kinds are rendered aside only at full resolution.
        if (kind == 1 || kind == 5) return {OutputPath::Packed, FirstByteForm(depth)};
        if (mode != 1 || kind == 0) return {};
        if (kind == 4) return {OutputPath::Packed, PackForm::Copy422};
        return {OutputPath::Withheld, PackForm::None};
    }
    if (model == SimModel::Trel) {
        // Colour at 2 bytes a channel: one word a pixel, each channel widened to 10 bits, as the
        // camera's copy and its 10-bit tone tables take it (and as the head sends its stills).
        if (kind == 0 && depth == 1) return {OutputPath::Packed, PackForm::Ten30};
        if (kind == 1 || kind == 5) return {OutputPath::Packed, FirstByteForm(depth)};
        if (kind == 4 && mode == 1) return {OutputPath::Packed, PackForm::Copy422};
    }
    return {};
}

OutputPlan StillOutputPlan(SimModel model, uint8_t kind, uint8_t depth) {
    if (!PacksOutput(model)) return {};
    // Colour at 2 bytes a channel keeps one word a pixel, each channel widened to 10 bits.
    if (kind == 0) return depth != 0 ? OutputPlan{OutputPath::Packed, PackForm::Ten30} : OutputPlan{};
    if (kind == 1 || kind == 5) return {OutputPath::Packed, FirstByteForm(depth)};
    return {OutputPath::Withheld, PackForm::None};
}

size_t PackedBytes(PackForm form, int32_t width, int32_t height) {
    if (width <= 0 || height <= 0) return 0;
    const size_t pixels = static_cast<size_t>(width) * static_cast<size_t>(height);
    switch (form) {
    case PackForm::FirstByte: return pixels;
    case PackForm::FirstByteX4: return pixels * 2;
    case PackForm::Ten30: return pixels * 4;
    case PackForm::Copy422: return pixels * 2;
    case PackForm::None: return 0;
    }
    return 0;
}

size_t PackFrame(PackForm form, const uint8_t* source, int32_t width, int32_t height, uint8_t* out, size_t outBytes) {
    if (!source || !out) return 0;
    // Whole output values only: a value that does not fit is not written.
    const size_t unit = form == PackForm::Ten30 ? 4 : form == PackForm::FirstByteX4 ? 2 : 1;
    const size_t total = std::min(PackedBytes(form, width, height), outBytes) / unit * unit;
    switch (form) {
    case PackForm::FirstByte:
        for (size_t i = 0; i < total; ++i) out[i] = source[i * 4];
        break;
    case PackForm::FirstByteX4:
        for (size_t i = 0; 2 * i + 2 <= total; ++i) {
            const uint16_t value = static_cast<uint16_t>(source[i * 4] * 4);
            out[2 * i] = static_cast<uint8_t>(value);
            out[2 * i + 1] = static_cast<uint8_t>(value >> 8);
        }
        break;
    case PackForm::Ten30:
        for (size_t i = 0; 4 * i + 4 <= total; ++i) {
            const uint8_t* px = source + i * 4;
            const uint32_t value = (uint32_t{px[0]} << 2) | (uint32_t{px[1]} << 12) | (uint32_t{px[2]} << 22);
            for (size_t k = 0; k < 4; ++k) out[4 * i + k] = static_cast<uint8_t>(value >> (8 * k));
        }
        break;
    case PackForm::Copy422:
        std::memcpy(out, source, total);
        break;
    case PackForm::None:
        return 0;
    }
    return total;
}
