/*
 * Runs a rendered frame through its effects in place: tone table, sharpness, then gain with offset
 * and noise, and for colour frames the grey or 4:2:2 output. ApplyPictureEffects checks the frame,
 * takes the sums while the pixels are untouched, and hands it to the grey or the colour loop. Both
 * loops make one pass and compare a pixel with a neighbour not yet rewritten, so the visiting
 * order is part of the result. The noise sequence belongs to the caller and moves on by one draw
 * per pixel, but only when the reduction mask is not zero.
 */
#include "board/sim/picture_effects.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "board/common/color_format.h"

namespace {

constexpr int32_t kSharpnessStep = 40;
constexpr int32_t kSharpnessThreshold = 30;

uint8_t ClampByte(int32_t value) { return static_cast<uint8_t>(std::clamp(value, 0, 255)); }

// The sum is clamped while still a double, because converting an out-of-range double to a byte is
// undefined; the cast then drops the fraction. Value 101 with gain 1.25, offset 10 and black 4
// gives 132.25, stored as 132.
uint8_t Balanced(int32_t value, double gain, int32_t offset, int32_t black) {
    const double result = value * gain + offset - black;
    return static_cast<uint8_t>(std::clamp(result, 0.0, 255.0));
}

// `value` has been through the tone table, while the neighbour is read from the frame as rendered.
// The difference must exceed 30 either way: 200 against 150 with step 80 becomes 280, held at 255,
// but 200 against 170 stays 200.
uint8_t Sharpened(uint8_t value, const uint8_t* frame, size_t neighbour, size_t pixels, size_t bytes,
                  size_t channel, int32_t step) {
    // Below and to the right of the last pixel of the last row but one lies the first index past
    // the frame: with 4 × 3 pixels, 7 + 4 + 1 = 12.
    if (neighbour >= pixels) return value;
    const int32_t difference = int32_t{value} - int32_t{frame[neighbour * bytes + channel]};
    if (difference > kSharpnessThreshold || difference < -kSharpnessThreshold) return ClampByte(value + step);
    return value;
}

const uint8_t* IdentityTable() {
    static const auto table = [] {
        static uint8_t t[256];
        for (int i = 0; i < 256; ++i) t[i] = static_cast<uint8_t>(i);
        return t;
    }();
    return table;
}

const uint8_t* Table(const PictureEffectParams& params, int index) {
    return params.toneTables[index] ? params.toneTables[index] : IdentityTable();
}

// c × gain + offset − black for every byte value: the per-pixel rule looked up.
struct BalanceTable {
    uint8_t value[256];

    BalanceTable(double gain, int32_t offset, int32_t black) {
        for (int32_t c = 0; c < 256; ++c) value[c] = Balanced(c, gain, offset, black);
    }
};

// Noise adds (reduction & r) to the offset: one table per value that sum can take, when few.
constexpr int32_t kMaxTabledReduction = 63;

void ColourPixels(uint8_t* frame, int32_t width, int32_t height, const PictureEffectParams& params,
                  CNoiseSequence& noise) {
    const uint8_t* red = Table(params, 0);
    const uint8_t* green = Table(params, 1);
    const uint8_t* blue = Table(params, 2);
    const int32_t step = params.sharpness * kSharpnessStep;
    const size_t w = static_cast<size_t>(width);
    const size_t pixels = w * static_cast<size_t>(height);
    const size_t lastRowStart = pixels - w;
    const auto& gain = params.balance.gain;
    const auto& black = params.balance.black;
    // Without noise reduction the offset is the same for every pixel.
    const bool tabled = params.noiseReduction == 0;
    const BalanceTable redTable(gain[0], params.noiseLevel, black[0]);
    const BalanceTable greenTable(gain[1], params.noiseLevel, black[1]);
    const BalanceTable blueTable(gain[2], params.noiseLevel, black[2]);
    for (size_t i = 0; i < pixels; ++i) {
        uint8_t* px = frame + i * 4;
        uint8_t b = blue[px[0]];
        uint8_t g = green[px[1]];
        uint8_t r = red[px[2]];
        // The last row has no row below and is not sharpened. In the first column, i + w - 1 is
        // the last pixel of the same row.
        if (step != 0 && i < lastRowStart) {
            // Blue and red against the pixel below and to the left, green below and to the right.
            b = Sharpened(b, frame, i + w - 1, pixels, 4, 0, step);
            g = Sharpened(g, frame, i + w + 1, pixels, 4, 1, step);
            r = Sharpened(r, frame, i + w - 1, pixels, 4, 2, step);
        }
        if (tabled) {
            r = redTable.value[r];
            g = greenTable.value[g];
            b = blueTable.value[b];
        } else {
            // One draw serves all three channels; drawing per channel would shift the sequence for
            // later pixels and frames.
            const int32_t offset = params.noiseLevel + (params.noiseReduction & noise.Next());
            r = Balanced(r, gain[0], offset, black[0]);
            g = Balanced(g, gain[1], offset, black[1]);
            b = Balanced(b, gain[2], offset, black[2]);
        }
        if (params.outputKind == 1) {
            // These weights add up to 1, so no cap is needed, and the fraction is dropped: red 10,
            // green 20, blue 30 gives 18.15, stored as 18.
            const auto grey = static_cast<uint8_t>(0.587 * g + 0.299 * r + 0.114 * b);
            r = g = b = grey;
        } else if (params.outputKind == 5) {
            // The caller's weights may add up to more than 1, hence the cap before the cast.
            const double grey = params.coefficients[0] * r + params.coefficients[1] * g + params.coefficients[2] * b;
            r = g = b = static_cast<uint8_t>(std::min(grey, 255.0));
        }
        px[0] = b;
        px[1] = g;
        px[2] = r;
    }
}

// Takes the tone table that the colour loop uses for red, but the gain and black offset that it
// uses for blue.
void MonochromePixels(uint8_t* frame, int32_t width, int32_t height, const PictureEffectParams& params,
                      CNoiseSequence& noise) {
    const uint8_t* table = Table(params, 0);
    const int32_t step = params.sharpness * kSharpnessStep;
    const size_t w = static_cast<size_t>(width);
    const size_t pixels = w * static_cast<size_t>(height);
    const size_t lastRowStart = pixels - w;
    const double gain = params.balance.gain[2];
    const int32_t black = params.balance.black[2];
    const int32_t reduction = params.noiseReduction;
    // With a mask that is not negative, the masked draw lies between 0 and the mask and can index
    // the tables directly: mask 5 gives 0, 1, 4 or 5 and builds six tables. Other masks are worked
    // out pixel by pixel.
    const bool tabled = reduction >= 0 && reduction <= kMaxTabledReduction;
    std::vector<BalanceTable> balance;
    if (tabled) {
        for (int32_t extra = 0; extra <= reduction; ++extra) balance.emplace_back(gain, params.noiseLevel + extra, black);
    }
    // n counts the pixels of the frame as sent; i is where pixel n is held. Turned, the neighbour
    // n + w - 1 as sent is held at i - w + 1, which is still unchanged when i is reached.
    const bool turned = params.upsideDown;
    for (size_t n = 0; n < pixels; ++n) {
        const size_t i = turned ? pixels - 1 - n : n;
        uint8_t value = table[frame[i]];
        if (step != 0 && n < lastRowStart) {
            // Turned, with 4 × 3 pixels: n = 2 is held at 9, and its neighbour 5 at 6, which is 9
            // - 4 + 1.
            value = Sharpened(value, frame, turned ? i - w + 1 : i + w - 1, pixels, 1, 0, step);
        }
        const int32_t extra = reduction != 0 ? reduction & noise.Next() : 0;
        frame[i] = tabled ? balance[static_cast<size_t>(extra)].value[value]
                          : Balanced(value, gain, params.noiseLevel + extra, black);
    }
}

}  // namespace

// The state wraps at 2^32 and the shift keeps the sign, so draws run from -32768 to 32767; the
// first, from state 1, is 41.
int32_t CNoiseSequence::Next() {
    m_state = m_state * 214013u + 2531011u;
    return static_cast<int32_t>(m_state) >> 16;
}

void SumDrawnPixels(const uint8_t* frame, size_t pixels, int32_t bytesPerPixel, uint64_t* sums) {
    for (size_t k = 0; k < 3; ++k) sums[k] = 0;
    if (bytesPerPixel == 1) {
        uint64_t sum = 0;
        for (size_t i = 0; i < pixels; ++i) sum += frame[i];
        for (size_t k = 0; k < 3; ++k) sums[k] = sum;
        return;
    }
    for (size_t i = 0; i < pixels; ++i) {
        for (size_t k = 0; k < 3; ++k) sums[k] += frame[i * 4 + k];
    }
}

bool ApplyPictureEffects(uint8_t* frame, size_t frameBytes, int32_t width, int32_t height, int32_t bytesPerPixel,
                         const PictureEffectParams& params, CNoiseSequence& noise, const CColorFormat& colour,
                         std::vector<uint8_t>& scratch) {
    if (!frame || width <= 0 || height <= 0 || (bytesPerPixel != 1 && bytesPerPixel != 4)) return false;
    const size_t pixels = static_cast<size_t>(width) * static_cast<size_t>(height);
    if (pixels * static_cast<size_t>(bytesPerPixel) > frameBytes) return false;
    if (params.upsideDown && bytesPerPixel != 1) return false;
    if (params.drawnSums) SumDrawnPixels(frame, pixels, bytesPerPixel, params.drawnSums);
    if (bytesPerPixel == 1) {
        MonochromePixels(frame, width, height, params, noise);
        return true;
    }
    ColourPixels(frame, width, height, params, noise);
    if (params.outputKind == 4) {
        // Two pixels share four bytes and an odd width is rounded up: 5 × 2 pixels take 3 × 4 × 2
        // = 24 of the frame's 40 bytes. The rest of the frame keeps its 32-bit pixels.
        const size_t packed = (static_cast<size_t>(width) + 1) / 2 * 4 * static_cast<size_t>(height);
        scratch.resize(packed);
        colour.RGB32ToYUV422Weighted(frame, width, height, scratch.data());
        std::memcpy(frame, scratch.data(), packed);
    }
    return true;
}
