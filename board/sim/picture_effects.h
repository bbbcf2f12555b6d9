#pragma once
// The picture effects the simulated camera head applies to a rendered frame: its tone tables,
// a sharpness step, white gains, black offsets and noise, and the grey or 4:2:2 output kinds.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "board/sim/test_pattern.h"

class CColorFormat;

struct PictureEffectParams {
    int32_t outputKind = 0;      // 1 grey, 5 grey with `coefficients`, 4 weighted 4:2:2 (colour only)
    int32_t noiseLevel = 0;      // 0..255, added to every channel
    int32_t noiseReduction = 0;  // mask of the random part added to the noise level
    int32_t sharpness = 0;       // steps of 40 added where a channel differs from its neighbour
    CTestPattern::CBalance balance;
    double coefficients[3] = {0.29, 0.58, 0.11};  // red, green, blue weights
    // Red, green, blue and fourth tables of 256 entries; the fourth is not used on frames.
    const uint8_t* toneTables[4] = {nullptr, nullptr, nullptr, nullptr};
    // When set: blue, green and red sums of the pixels as given, before any effect (a grey frame
    // gives its one sum three times).
    uint64_t* drawnSums = nullptr;
    // The frame is held turned by 180 degrees from the frame as sent (grey frames only): the
    // effects are those of the frame as sent, in its order and with its neighbours, so turning
    // the result gives what the effects give on the frame as sent.
    bool upsideDown = false;
};

// The random sequence of the noise: state = state × 214013 + 2531011, r = state >> 16.
class CNoiseSequence {
public:
    int32_t Next();

private:
    uint32_t m_state = 1;
};

// Blue, green and red sums of `pixels` pixels of 4 bytes, or of 1 byte (grey: one sum thrice).
void SumDrawnPixels(const uint8_t* frame, size_t pixels, int32_t bytesPerPixel, uint64_t* sums);

// Applies the effects in place to a frame of width × height pixels of `bytesPerPixel` (1 or 4)
// bytes. A frame larger than `frameBytes`, or of another pixel size, or a turned frame of 4 bytes a
// pixel, is left alone (false, and nothing measured). `scratch` is reused for the 4:2:2 kind.
bool ApplyPictureEffects(uint8_t* frame, size_t frameBytes, int32_t width, int32_t height, int32_t bytesPerPixel,
                         const PictureEffectParams& params, CNoiseSequence& noise, const CColorFormat& colour,
                         std::vector<uint8_t>& scratch);
