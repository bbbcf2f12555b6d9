/*
 * Measures how bright the bright end of an image is, using 256-bin histograms of the high bytes of
 * 16-bit samples. MakeHistogram48Mono counts a rectangle into the caller's histogram, scales the
 * counts up for skipped samples and finds the occupied range. BrightBandMean averages the upper
 * part of such a histogram, and PickSflChannel chooses between three channel values. The functions
 * share no state, but counts are added to what the histogram already holds, so the caller has to
 * clear it first.
 */
#include "camera/exposure/sfl_measure.h"

#include <bit>
#include <cstddef>
#include <cstring>

namespace {

constexpr uint32_t kSaturatedPixelsThatCount = 21;

// The high bytes of every sample of the rows, eight samples at a time into eight sets of
// counters, so that equal neighbouring values (smooth areas) do not wait on one another's
// increments. This runs on every frame that auto exposure measures.
uint32_t HighByte(uint64_t four, int sample) {
    // Both branches pick the byte at offset 2 x sample + 1 in memory, the same one the leftover
    // loop reads with row[2 * x + 1].
    if constexpr (std::endian::native == std::endian::little) {
        return static_cast<uint32_t>(four >> (16 * sample + 8)) & 0xFF;
    } else {
        return static_cast<uint32_t>(four >> (48 - 16 * sample)) & 0xFF;
    }
}

void CountHighBytes(uint32_t* histogram, const uint8_t* pixels, size_t rowBytes, int32_t left, int32_t top,
                    int32_t width, int32_t height, int32_t yStep) {
    constexpr int kLanes = 8;
    uint32_t local[kLanes][256] = {};
    for (int32_t y = top; y < top + height; y += yStep) {
        const uint8_t* row = pixels + static_cast<size_t>(y) * rowBytes + static_cast<size_t>(left) * 2;
        int32_t x = 0;
        for (; x + kLanes <= width; x += kLanes) {
            uint64_t first, second;
            std::memcpy(&first, row + static_cast<size_t>(x) * 2, 8);
            std::memcpy(&second, row + static_cast<size_t>(x) * 2 + 8, 8);
            for (int sample = 0; sample < 4; ++sample) {
                ++local[sample][HighByte(first, sample)];
                ++local[sample + 4][HighByte(second, sample)];
            }
        }
        // A width of 20 leaves four samples after two groups of eight. They can all go into lane 0
        // because the lanes are summed afterwards.
        for (; x < width; ++x) ++local[0][row[2 * x + 1]];
    }
    for (int bin = 0; bin < 256; ++bin) {
        uint32_t sum = 0;
        for (int lane = 0; lane < kLanes; ++lane) sum += local[lane][bin];
        histogram[bin] += sum;
    }
}

}  // namespace

SflBandMean BrightBandMean(const uint32_t* histogram, int32_t shiftPerMille) {
    SflBandMean result;
    int32_t highest = -1;
    int32_t lowest = -1;
    for (int32_t bin = 0; bin < 256; ++bin) {
        if (histogram[bin] == 0) continue;
        if (lowest < 0) lowest = bin;
        highest = bin;
    }
    if (highest < 0) return result;

    int32_t top = highest;
    // A few saturated pixels standing apart from the rest must not set the top of the band: with
    // bin 254 empty, 20 pixels in bin 255 are passed over for the next occupied bin, while 21
    // count.
    if (top == 255 && histogram[254] == 0 && histogram[255] < kSaturatedPixelsThatCount) {
        top = 255;
        for (int32_t bin = 254; bin >= 0; --bin) {
            if (histogram[bin] != 0) {
                top = bin;
                break;
            }
        }
    }
    result.top = top;
    if (lowest > top) return result;  // only the ignored saturated pixels

    // The band is the top fifth of the occupied range: with lowest 10 and top 110 it starts at 90.
    const int32_t bandStart = static_cast<int32_t>((top - lowest) * 0.8 + lowest);
    uint64_t inBand = 0;
    for (int32_t bin = bandStart; bin <= top; ++bin) inBand += histogram[bin];
    // The cut is rounded down, so at 5 per mille a band of 1000 pixels loses 5 and a band of 199
    // loses none.
    const uint64_t cut = static_cast<uint64_t>(shiftPerMille / 1000.0 * static_cast<double>(inBand));

    uint64_t toRemove = cut;
    uint64_t weighted = 0;
    // Pixels are removed from the brightest bin downwards, and what a bin cannot supply is taken
    // from the next one.
    for (int32_t bin = top; bin >= bandStart; --bin) {
        uint64_t count = histogram[bin];
        const uint64_t removed = toRemove < count ? toRemove : count;
        toRemove -= removed;
        count -= removed;
        weighted += static_cast<uint64_t>(bin) * count;
    }
    // A shift of 1000 removes the whole band; the test then avoids a division by zero and the
    // value keeps its default.
    if (inBand > cut) result.value = static_cast<int32_t>(weighted / (inBand - cut));
    return result;
}

// Returns 0 for red, 1 for green and 2 for blue. Green has to exceed red, but blue wins a tie, so
// three equal values give 2.
int32_t PickSflChannel(int32_t red, int32_t green, int32_t blue) {
    int32_t channel = green > red ? 1 : 0;
    const int32_t larger = channel == 1 ? green : red;
    if (blue >= larger) channel = 2;
    return channel;
}

int MakeHistogram48Mono(uint32_t* histogram, int32_t* lowest, int32_t* highest, int32_t* peak, int32_t imageWidth,
                        int32_t imageHeight, const uint8_t* pixels, int32_t left, int32_t top, int32_t width,
                        int32_t height, int32_t xStep, int32_t yStep) {
    // The sums are made in 64 bits so that a large offset plus size cannot overflow and pass the
    // test. A refused call leaves the histogram untouched.
    if (!histogram || !pixels || xStep < 1 || yStep < 1 || width <= 0 || height <= 0 || left < 0 || top < 0 ||
        static_cast<int64_t>(left) + width > imageWidth || static_cast<int64_t>(top) + height > imageHeight) {
        return 0;
    }
    const size_t rowBytes = static_cast<size_t>(imageWidth) * 2;
    // The fast path reads neighbouring samples, so it needs an xStep of 1; skipped rows are
    // handled on both paths.
    if (xStep == 1) {
        CountHighBytes(histogram, pixels, rowBytes, left, top, width, height, yStep);
    } else {
        for (int32_t y = top; y < top + height; y += yStep) {
            const uint8_t* row = pixels + static_cast<size_t>(y) * rowBytes;
            for (int32_t x = left; x < left + width; x += xStep) ++histogram[row[2 * x + 1]];
        }
    }
    const int64_t steps = static_cast<int64_t>(xStep) * yStep;
    if (steps > 1) {
        const int64_t all = static_cast<int64_t>(imageWidth) * imageHeight;
        const int64_t sampled = all / steps;
        if (sampled > 0) {
            for (int32_t bin = 0; bin < 256; ++bin) {
                // Scales the counts to about what a full scan would give: steps of 2 x 2 on a
                // million pixels multiply each bin by 4. Counts present before the call are scaled
                // too.
                histogram[bin] = static_cast<uint32_t>(static_cast<long double>(histogram[bin]) * all / sampled);
            }
        }
    }
    int32_t low = -1, high = -1, fullest = -1;
    uint32_t most = 0;
    for (int32_t bin = 0; bin < 256; ++bin) {
        if (histogram[bin] == 0) continue;
        if (low < 0) low = bin;
        high = bin;
        // The strict comparison gives the darkest of several equally full bins as the peak.
        if (histogram[bin] > most) {
            most = histogram[bin];
            fullest = bin;
        }
    }
    if (lowest) *lowest = low;
    if (highest) *highest = high;
    if (peak) *peak = fullest;
    return 1;
}
