// Sampled RGB histograms of 32-bit frames and of words of three 10-bit fields for automatic exposure.
#include "imaging/histogram.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "imaging/cpu/band_workers.h"
#include "imaging/internal/extent.h"

using namespace imaging;

namespace {

constexpr int kBins = 256;

struct Counters {
    uint32_t* r;
    uint32_t* g;
    uint32_t* b;
};

struct ChannelCounts {
    uint32_t bins[3][kBins];
};

constexpr int kLanes = 4;
using LaneCounts = uint32_t[kLanes][3][kBins];

// Where the three counted channels sit in a 32-bit word: each bin is the eight bits from its shift.
template <unsigned Shift0, unsigned Shift1, unsigned Shift2>
struct Layout {
    static constexpr unsigned shift[3] = {Shift0, Shift1, Shift2};
};
using LayoutRGB32 = Layout<16, 8, 0>;     // red, green, blue bytes
using LayoutPacked30 = Layout<2, 12, 22>;  // the top eight bits of each 10-bit field, lowest first

// Counts the three channels of `samples` pixels `step` bytes apart. Neighbouring pixels often
// share values; a set of counters per lane lets their increments proceed side by side instead of
// waiting on one another. A step known when compiling (whole rows, the usual case) saves an
// address computation a pixel.
template <class L, size_t FixedStep>
inline __attribute__((always_inline)) void countRow(const uint8_t* line, size_t step, int64_t samples,
                                                    LaneCounts& local) {
    if constexpr (FixedStep != 0) step = FixedStep;
    int64_t i = 0;
    for (; i + kLanes <= samples; i += kLanes) {
        for (int lane = 0; lane < kLanes; ++lane) {
            uint32_t px;
            std::memcpy(&px, line + static_cast<size_t>(i + lane) * step, 4);
            ++local[lane][0][(px >> L::shift[0]) & 0xFF];
            ++local[lane][1][(px >> L::shift[1]) & 0xFF];
            ++local[lane][2][(px >> L::shift[2]) & 0xFF];
        }
    }
    for (; i < samples; ++i) {
        uint32_t px;
        std::memcpy(&px, line + static_cast<size_t>(i) * step, 4);
        ++local[0][0][(px >> L::shift[0]) & 0xFF];
        ++local[0][1][(px >> L::shift[1]) & 0xFF];
        ++local[0][2][(px >> L::shift[2]) & 0xFF];
    }
}

// Counts the sampled pixels of rows [y, y + height) of a rectangle, adding them to `out`.
template <class L>
void countBand(const uint8_t* pixels, size_t rowBytes, int64_t x, int64_t y, int64_t width, int64_t height,
               int64_t xStep, int64_t yStep, ChannelCounts& out) {
    LaneCounts local = {};  // 12 KiB on the stack: stays in the first-level cache
    const size_t step = static_cast<size_t>(xStep) * 4;
    const int64_t samples = (width + xStep - 1) / xStep;
    for (int64_t row = y; row < y + height; row += yStep) {
        const uint8_t* line = pixels + static_cast<size_t>(row) * rowBytes + static_cast<size_t>(x) * 4;
        if (xStep == 1) {
            countRow<L, 4>(line, step, samples, local);
        } else {
            countRow<L, 0>(line, step, samples, local);
        }
    }
    for (int c = 0; c < 3; ++c) {
        for (int bin = 0; bin < kBins; ++bin) {
            uint32_t sum = 0;
            for (int lane = 0; lane < kLanes; ++lane) {
                sum += local[lane][c][bin];
            }
            out.bins[c][bin] += sum;
        }
    }
}

// Counts the sampled pixels of a rectangle into the caller's arrays. Large rectangles are split
// into bands of whole sampled rows, counted side by side and summed: the counts are the same as
// from one pass.
template <class L>
void countRectangle(const uint8_t* pixels, size_t rowBytes, int64_t x, int64_t y, int64_t width,
                    int64_t height, int64_t xStep, int64_t yStep, Counters out) {
    if (emptyArea(width, height)) {
        return;
    }
    const int64_t sampledRows = (height + yStep - 1) / yStep;
    const int64_t bands = bandsFor(sampledRows, sampledRows * ((width + xStep - 1) / xStep));
    std::vector<ChannelCounts> counts;
    try {
        counts.resize(static_cast<size_t>(bands));
    } catch (...) {
        // No memory for the bands' counters: one pass below, never an exception out of a C routine.
    }
    if (!counts.empty()) {
        forRowBands(sampledRows, bands, [&](int64_t b, int64_t firstRow, int64_t endRow) {
            countBand<L>(pixels, rowBytes, x, y + firstRow * yStep, width, (endRow - firstRow) * yStep, xStep, yStep,
                      counts[static_cast<size_t>(b)]);
        });
    }
    uint32_t* channels[3] = {out.r, out.g, out.b};
    const auto add = [&channels](const ChannelCounts& c) {
        for (int channel = 0; channel < 3; ++channel) {
            for (int bin = 0; bin < kBins; ++bin) {
                channels[channel][bin] += c.bins[channel][bin];
            }
        }
    };
    if (counts.empty()) {
        ChannelCounts whole{};
        countBand<L>(pixels, rowBytes, x, y, width, height, xStep, yStep, whole);
        add(whole);
        return;
    }
    for (const auto& c : counts) {
        add(c);
    }
}

// Checks shared by both routines; gives the row count and the rescaling factor (0 for none).
bool validImage(int32_t imageWidth, int32_t imageHeight, int32_t bitsPerPixel, const uint8_t* pixels,
                size_t pixelBytes, int32_t xStep, int32_t yStep, int64_t* rows, long double* factor) {
    if (bitsPerPixel != 32 || pixels == nullptr || imageWidth < 0 || xStep < 1 || yStep < 1) {
        return false;
    }
    *rows = std::llabs(static_cast<long long>(imageHeight));
    if (!productFits(pixelBytes, static_cast<uint64_t>(imageWidth), static_cast<uint64_t>(*rows), 4)) {
        return false;
    }
    *factor = 0;
    const int64_t stepArea = static_cast<int64_t>(xStep) * yStep;
    if (stepArea != 1) {
        const int64_t total = static_cast<int64_t>(imageWidth) * *rows;
        const int64_t wholeSamples = total / stepArea;
        if (wholeSamples == 0) {
            return false;
        }
        *factor = static_cast<long double>(total) / static_cast<long double>(wholeSamples);
    }
    return true;
}

// count x factor, truncated; kept within the counter.
uint32_t rescale(uint32_t count, long double factor) {
    const long double v = std::truncl(static_cast<long double>(count) * factor);
    return v >= 4294967295.0L ? 0xFFFFFFFFu : static_cast<uint32_t>(v);
}

// Peak bookkeeping of one channel: the first bin holding more than any bin before it.
struct PeakTracker {
    uint32_t largest = 0;
    void see(uint32_t count, int bin, int32_t* peak) {
        if (count > largest) {
            largest = count;
            *peak = bin;
        }
    }
};

// The region routines: three channels laid out as L, each with its first, last and peak bin.
template <class L>
int regionHistogram(uint32_t* const hists[3], int32_t* const firsts[3], int32_t* const lasts[3],
                    int32_t* const peaks[3], int32_t imageWidth, int32_t imageHeight, int32_t bitsPerPixel,
                    const uint8_t* pixels, size_t pixelBytes, int32_t x, int32_t y, int32_t width, int32_t height,
                    int32_t yStep, int32_t xStep) {
    for (int c = 0; c < 3; ++c) {
        if (hists[c] == nullptr || firsts[c] == nullptr || lasts[c] == nullptr || peaks[c] == nullptr) {
            return 0;
        }
    }
    int64_t rows = 0;
    long double factor = 0;
    if (!validImage(imageWidth, imageHeight, bitsPerPixel, pixels, pixelBytes, xStep, yStep, &rows,
                    &factor)) {
        return 0;
    }
    const uint64_t rowBytes = static_cast<uint64_t>(imageWidth) * 4;
    if (rows > INT32_MAX || height < 0 ||
        !rectangleFits(pixelBytes, rowBytes, imageWidth, 4, x, y, width, height) ||
        static_cast<int64_t>(y) + height > rows) {
        return 0;
    }
    countRectangle<L>(pixels, static_cast<size_t>(rowBytes), x, y, width, height, xStep, yStep,
                   Counters{hists[0], hists[1], hists[2]});
    PeakTracker trackers[3];
    for (int c = 0; c < 3; ++c) {
        *firsts[c] = -1;
        *lasts[c] = -1;
    }
    for (int bin = 0; bin < kBins; ++bin) {
        if (hists[0][bin] == 0 && hists[1][bin] == 0 && hists[2][bin] == 0) {
            continue;
        }
        for (int c = 0; c < 3; ++c) {
            uint32_t& count = hists[c][bin];
            if (factor != 0) {
                count = rescale(count, factor);
            }
            if (count == 0) {
                continue;
            }
            if (*firsts[c] == -1) {
                *firsts[c] = bin;
            }
            *lasts[c] = bin;
            trackers[c].see(count, bin, peaks[c]);
        }
    }
    return 1;
}

}  // namespace

extern "C" {

int HistogramRGB32(uint32_t* histR, int32_t* peakR, uint32_t* histG, int32_t* peakG,
                   uint32_t* histB, int32_t* peakB, int32_t* first, int32_t* last,
                   int32_t imageWidth, int32_t imageHeight, int32_t bitsPerPixel,
                   const uint8_t* pixels, size_t pixelBytes, int32_t xStep, int32_t yStep) {
    if (histR == nullptr || histG == nullptr || histB == nullptr || peakR == nullptr ||
        peakG == nullptr || peakB == nullptr || first == nullptr || last == nullptr) {
        return 0;
    }
    int64_t rows = 0;
    long double factor = 0;
    if (!validImage(imageWidth, imageHeight, bitsPerPixel, pixels, pixelBytes, xStep, yStep, &rows,
                    &factor)) {
        return 0;
    }
    countRectangle<LayoutRGB32>(pixels, static_cast<size_t>(imageWidth) * 4, 0, 0, imageWidth, rows, xStep, yStep,
                   Counters{histR, histG, histB});
    *first = -1;
    *last = -1;
    PeakTracker r, g, b;
    for (int bin = 0; bin < kBins; ++bin) {
        if (histR[bin] == 0 && histG[bin] == 0 && histB[bin] == 0) {
            continue;
        }
        if (factor != 0) {
            histR[bin] = rescale(histR[bin], factor);
            histG[bin] = rescale(histG[bin], factor);
            histB[bin] = rescale(histB[bin], factor);
        }
        if (*first == -1) {
            *first = bin;
        }
        *last = bin;
        r.see(histR[bin], bin, peakR);
        g.see(histG[bin], bin, peakG);
        b.see(histB[bin], bin, peakB);
    }
    return 1;
}

int HistogramRGB32InRegion(uint32_t* histR, int32_t* firstR, int32_t* lastR, int32_t* peakR,
                           uint32_t* histG, int32_t* firstG, int32_t* lastG, int32_t* peakG,
                           uint32_t* histB, int32_t* firstB, int32_t* lastB, int32_t* peakB,
                           int32_t imageWidth, int32_t imageHeight, int32_t bitsPerPixel,
                           const uint8_t* pixels, size_t pixelBytes, int32_t x, int32_t y,
                           int32_t width, int32_t height, int32_t yStep, int32_t xStep) {
    uint32_t* const hists[3] = {histR, histG, histB};
    int32_t* const firsts[3] = {firstR, firstG, firstB};
    int32_t* const lasts[3] = {lastR, lastG, lastB};
    int32_t* const peaks[3] = {peakR, peakG, peakB};
    return regionHistogram<LayoutRGB32>(hists, firsts, lasts, peaks, imageWidth, imageHeight, bitsPerPixel, pixels,
                                        pixelBytes, x, y, width, height, yStep, xStep);
}

int HistogramPacked30InRegion(uint32_t* hist0, int32_t* first0, int32_t* last0, int32_t* peak0,
                              uint32_t* hist1, int32_t* first1, int32_t* last1, int32_t* peak1,
                              uint32_t* hist2, int32_t* first2, int32_t* last2, int32_t* peak2,
                              int32_t imageWidth, int32_t imageHeight, const uint8_t* pixels,
                              size_t pixelBytes, int32_t x, int32_t y, int32_t width, int32_t height,
                              int32_t yStep, int32_t xStep) {
    uint32_t* const hists[3] = {hist0, hist1, hist2};
    int32_t* const firsts[3] = {first0, first1, first2};
    int32_t* const lasts[3] = {last0, last1, last2};
    int32_t* const peaks[3] = {peak0, peak1, peak2};
    // One 32-bit word a pixel: the image checks are those of 32-bit frames.
    return regionHistogram<LayoutPacked30>(hists, firsts, lasts, peaks, imageWidth, imageHeight, 32, pixels,
                                           pixelBytes, x, y, width, height, yStep, xStep);
}

}  // extern "C"
