#pragma once
// The brightness measure of SFL auto exposure: the mean level of the brightest fifth of a
// channel's range, after dropping the brightest HistgramShift per mille of those pixels.
#include <cstdint>

struct SflBandMean {
    int32_t value = 0;  // the band's mean level
    int32_t top = 255;  // the bin taken as the top of the histogram
};

// Over one 256-bin histogram. Bin 255 counts as the top only when bin 254 holds pixels or bin
// 255 holds at least 21: a few saturated pixels do not decide the exposure.
SflBandMean BrightBandMean(const uint32_t* histogram, int32_t shiftPerMille);

// The channel SFL follows (0 red, 1 green, 2 blue): the larger of red and green (red on a tie),
// then blue when it is at least as large.
int32_t PickSflChannel(int32_t red, int32_t green, int32_t blue);

// Histogram of the high byte of every step-th 16-bit sample of the rectangle (rows of
// imageWidth samples). With a step above 1 the counts are scaled by N / trunc(N / (xStep x
// yStep)) with N = imageWidth x imageHeight. lowest, highest and peak: the non-empty bins
// (-1 when none). 0, changing nothing, when the rectangle is not inside the image or a step is
// below 1.
int MakeHistogram48Mono(uint32_t* histogram, int32_t* lowest, int32_t* highest, int32_t* peak, int32_t imageWidth,
                        int32_t imageHeight, const uint8_t* pixels, int32_t left, int32_t top, int32_t width,
                        int32_t height, int32_t xStep, int32_t yStep);
