// The orientation copy and the 8-bit tone tables of 32-bit frames in one pass over the frame.
#include "imaging/orient_tone.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "imaging/cpu/band_workers.h"
#include "imaging/internal/pixel_plane.h"
#include "imaging/histogram.h"
#include "imaging/resize.h"
#include "imaging/tone_tables.h"

using namespace imaging;

namespace {

// Rows are copied and mapped in chunks of about this many pixels: enough for the tone tables'
// large-frame path, small enough that a chunk's destination is still in the second-level cache
// when the tables go over it.
constexpr int64_t kChunkPixels = 48 * 1024;

bool knownOrientation(int32_t code) { return code == 0 || code == 1 || code == 10 || code == 11 || code == 12; }

// Destination rows [first, end) from the source rows the orientation takes them from.
bool orientRows(uint32_t* dst, const uint32_t* src, int32_t width, int32_t height, int32_t first, int32_t end,
                int32_t code) {
    const size_t w = static_cast<size_t>(width);
    const int32_t rows = end - first;
    const size_t bytes = w * static_cast<size_t>(rows) * 4;
    uint32_t* out = dst + static_cast<size_t>(first) * w;
    switch (code) {
    case 10: return MirrorCopy32(width, out, bytes, src + static_cast<size_t>(first) * w, bytes, rows) != 0;
    // Turned upside down, destination rows [first, end) are the source rows [height - end, height - first).
    case 11: return FlipCopy32(width, out, bytes, src + static_cast<size_t>(height - end) * w, bytes, rows) != 0;
    case 12: return Rotate180Copy32(width, out, bytes, src + static_cast<size_t>(height - end) * w, bytes, rows) != 0;
    default: std::memcpy(out, src + static_cast<size_t>(first) * w, bytes); return true;
    }
}

// The counts one band adds up, red, green and blue.
struct BandCounts {
    uint32_t bins[3][256];
};

// The copy of both entry points; `counted` null for no counts, else a rectangle checked to lie in
// the image and the caller's three histograms.
struct CountedArea {
    int32_t x, y, width, height;
    uint32_t* hist[3];
};

int orientToneCopy(uint32_t* dst, size_t dstBytes, const uint32_t* src, size_t srcBytes, int32_t width,
                   int32_t height, int32_t orientation, const uint8_t* lutR, const uint8_t* lutG, const uint8_t* lutB,
                   const CountedArea* counted) {
    if (!lutR || !lutG || !lutB || !knownOrientation(orientation) ||
        !packedImageFits(dst, dstBytes, width, height, 4) || !packedImageFits(src, srcBytes, width, height, 4)) {
        return 0;
    }
    const size_t used = static_cast<size_t>(width) * static_cast<size_t>(height) * 4;
    if (overlaps(dst, used, src, used)) return 0;
    if (emptyArea(width, height)) return 1;

    const int64_t bands = bandsFor(height, int64_t{width} * height);
    std::vector<BandCounts> counts;
    if (counted && !emptyArea(counted->width, counted->height)) {
        try {
            counts.resize(static_cast<size_t>(bands));
        } catch (...) {
            return 0;  // no memory for the counts: nothing written
        }
    }
    const int64_t chunkRows = std::max<int64_t>(1, kChunkPixels / width);
    const auto doRows = [&](int64_t band, int64_t first, int64_t end) {
        for (int64_t row = first; row < end; row += chunkRows) {
            const auto from = static_cast<int32_t>(row);
            const auto to = static_cast<int32_t>(std::min(end, row + chunkRows));
            const size_t offset = static_cast<size_t>(from) * static_cast<size_t>(width);
            const size_t bytes = static_cast<size_t>(to - from) * static_cast<size_t>(width) * 4;
            // The rows lie inside images already checked: none of the calls can fail.
            orientRows(dst, src, width, height, from, to, orientation);
            if (!counts.empty()) {
                // The rectangle's rows in this chunk, counted before the tables change them.
                const int32_t top = std::max(from, counted->y);
                const int32_t bottom = std::min(to, counted->y + counted->height);
                if (top < bottom) {
                    BandCounts& c = counts[static_cast<size_t>(band)];
                    int32_t first = 0, last = 0, peak[3] = {0, 0, 0};
                    HistogramRGB32InRegion(c.bins[0], &first, &last, &peak[0], c.bins[1], &first, &last, &peak[1],
                                           c.bins[2], &first, &last, &peak[2], width, to - from, 32,
                                           reinterpret_cast<const uint8_t*>(dst + offset), bytes, counted->x,
                                           top - from, counted->width, bottom - top, 1, 1);
                }
            }
            ApplyLUTRGB32(dst + offset, bytes, width, to - from, lutR, lutG, lutB);
        }
    };
    if (!counts.empty()) std::memset(counts.data(), 0, counts.size() * sizeof(BandCounts));
    forRowBands(height, bands, [&](int64_t band, int64_t first, int64_t end) { doRows(band, first, end); });
    for (const BandCounts& c : counts) {
        for (int channel = 0; channel < 3; ++channel) {
            for (int bin = 0; bin < 256; ++bin) counted->hist[channel][bin] += c.bins[channel][bin];
        }
    }
    return 1;
}

}  // namespace

extern "C" int OrientToneCopy32(uint32_t* dst, size_t dstBytes, const uint32_t* src, size_t srcBytes, int32_t width,
                                int32_t height, int32_t orientation, const uint8_t* lutR, const uint8_t* lutG,
                                const uint8_t* lutB) {
    return orientToneCopy(dst, dstBytes, src, srcBytes, width, height, orientation, lutR, lutG, lutB, nullptr);
}

extern "C" int OrientToneCountCopy32(uint32_t* dst, size_t dstBytes, const uint32_t* src, size_t srcBytes,
                                     int32_t width, int32_t height, int32_t orientation, const uint8_t* lutR,
                                     const uint8_t* lutG, const uint8_t* lutB, int32_t x, int32_t y,
                                     int32_t countWidth, int32_t countHeight, uint32_t* histR, uint32_t* histG,
                                     uint32_t* histB) {
    if (!histR || !histG || !histB || x < 0 || y < 0 || countWidth < 0 || countHeight < 0 ||
        int64_t{x} + countWidth > width || int64_t{y} + countHeight > height) {
        return 0;
    }
    const CountedArea counted{x, y, countWidth, countHeight, {histR, histG, histB}};
    return orientToneCopy(dst, dstBytes, src, srcBytes, width, height, orientation, lutR, lutG, lutB, &counted);
}
