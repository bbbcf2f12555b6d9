// Tone tables on 32-bit, 10:10:10 packed and 16-bit pixels. Each pixel's value depends on that
// pixel alone, so large frames are mapped in bands of rows on the band workers, the same bytes as
// one pass: a look-up per value bounds one thread well above a copy of the frame.
#include "imaging/tone_tables.h"

#include <algorithm>

#include "imaging/cpu/band_workers.h"
#include "imaging/internal/pixel_plane.h"
#include "imaging/internal/tone_kernels.h"
#include "imaging/internal/tone_plain.h"

using namespace imaging;

namespace {

// Calls map(first, count) over the frame's pixels in bands of whole rows.
template <class Map>
void mapRows(int32_t width, int32_t height, int64_t leastPerBand, const Map& map) {
    const auto w = static_cast<size_t>(width);
    const int64_t bands = bandsFor(height, int64_t{width} * height, leastPerBand);
    forRowBands(height, bands, [&](int64_t, int64_t firstRow, int64_t endRow) {
        map(static_cast<size_t>(firstRow) * w, static_cast<size_t>(endRow - firstRow) * w);
    });
}

}  // namespace

extern "C" {

int ApplyLUTRGB32(uint32_t* pixels, size_t bytes, int32_t width, int32_t height,
                  const uint8_t* lutR, const uint8_t* lutG, const uint8_t* lutB) {
    if (lutR == nullptr || lutG == nullptr || lutB == nullptr ||
        !packedImageFits(pixels, bytes, width, height, 4)) {
        return 0;
    }
    mapRows(width, height, toneRGB32LeastPerBand(kRgb32LeastPerBand), [=](size_t first, size_t count) {
        uint32_t* band = pixels + first;
        const size_t done = toneRGB32Vector(band, count, lutR, lutG, lutB);
        rgb32Plain(band + done, count - done, lutR, lutG, lutB);
    });
    return 1;
}

int ApplyLUT30(uint32_t* pixels, size_t bytes, int32_t width, int32_t height, const uint16_t* lut0,
               const uint16_t* lut1, const uint16_t* lut2) {
    if (lut0 == nullptr || lut1 == nullptr || lut2 == nullptr ||
        !packedImageFits(pixels, bytes, width, height, 4)) {
        return 0;
    }
    Packed30Fields fields;
    for (int v = 0; v < 1024; ++v) {
        fields.field0[v] = lut0[v] & 0x3FFu;
        fields.field1[v] = static_cast<uint32_t>(lut1[v] & 0x3FFu) << 10;
        fields.field2[v] = static_cast<uint32_t>(lut2[v] & 0x3FFu) << 20;
    }
    mapRows(width, height, kPacked30LeastPerBand, [=, &fields](size_t first, size_t count) { packed30Plain(pixels + first, count, fields); });
    return 1;
}

int ApplyLUT16(uint16_t* pixels, size_t bytes, int32_t width, int32_t height, const uint16_t* lut) {
    if (lut == nullptr || !packedImageFits(pixels, bytes, width, height, 2)) {
        return 0;
    }
    uint16_t shifted[4096];
    for (int v = 0; v < 4096; ++v) {
        shifted[v] = static_cast<uint16_t>((lut[v] & 0xFFFu) << 4);
    }
    // Made here once for every band: a row-cut band under its size would otherwise take the slower
    // loop, and each thread would make its own when the table changes.
    const uint16_t* full =
        int64_t{width} * height >= static_cast<int64_t>(kFullTableLeast) ? mono16FullTable(shifted) : nullptr;
    mapRows(width, height, kMono16LeastPerBand, [=, &shifted](size_t first, size_t count) {
        if (full != nullptr) {
            mono16Full(pixels + first, count, full);
        } else {
            mono16Plain(pixels + first, count, shifted);
        }
    });
    return 1;
}

}  // extern "C"
