// The orientation copy and the 8-bit tone tables of 32-bit frames in one pass over the frame.
#include "imaging/orient_tone.h"

#include <algorithm>
#include <cstring>

#include "imaging/internal/band_workers.h"
#include "imaging/internal/pixel_plane.h"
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

}  // namespace

extern "C" int OrientToneCopy32(uint32_t* dst, size_t dstBytes, const uint32_t* src, size_t srcBytes, int32_t width,
                                int32_t height, int32_t orientation, const uint8_t* lutR, const uint8_t* lutG,
                                const uint8_t* lutB) {
    if (!lutR || !lutG || !lutB || !knownOrientation(orientation) ||
        !packedImageFits(dst, dstBytes, width, height, 4) || !packedImageFits(src, srcBytes, width, height, 4)) {
        return 0;
    }
    const size_t used = static_cast<size_t>(width) * static_cast<size_t>(height) * 4;
    if (overlaps(dst, used, src, used)) return 0;
    if (emptyArea(width, height)) return 1;

    const int64_t chunkRows = std::max<int64_t>(1, kChunkPixels / width);
    const auto doRows = [&](int64_t first, int64_t end) {
        for (int64_t row = first; row < end; row += chunkRows) {
            const auto from = static_cast<int32_t>(row);
            const auto to = static_cast<int32_t>(std::min(end, row + chunkRows));
            const size_t offset = static_cast<size_t>(from) * static_cast<size_t>(width);
            // Both cannot fail: the rows lie inside images already checked.
            orientRows(dst, src, width, height, from, to, orientation);
            ApplyLUTRGB32(dst + offset, static_cast<size_t>(to - from) * static_cast<size_t>(width) * 4, width,
                          to - from, lutR, lutG, lutB);
        }
    };
    const int64_t bands = bandsFor(height, int64_t{width} * height);
    forRowBands(height, bands, [&](int64_t, int64_t first, int64_t end) { doRows(first, end); });
    return 1;
}
