// Channel range and level mapping. Plain loops: the compiler vectorises them at -O3, and the
// results follow the fixed-point rules of the packed originals exactly.
#include "imaging/channel_levels.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>

namespace {

// The last row needs only its pixels, not its padding: 10 x 3 pixels of three bytes with 32 bytes
// per line need 32 * 2 + 30 = 94 bytes. Callers check the format first, so the channel count and
// sample size are positive when they are cast to unsigned here.
bool fitsBuffer(const IMAGE_BUFFER& image) {
    if (image.pixels == nullptr || image.width <= 0 || image.height <= 0) {
        return false;
    }
    const uint64_t rowBytes = uint64_t(image.width) * uint64_t(image.channels) * uint64_t(image.bytesPerChannel);
    if (image.bytesPerLine < 0 || uint64_t(image.bytesPerLine) < rowBytes) {
        return false;
    }
    const uint64_t needed = uint64_t(image.bytesPerLine) * uint64_t(image.height - 1) + rowBytes;
    return needed <= image.bufferBytes;
}

// The accepted formats have at most four channels, which bounds the pair index into kOrder and the
// four-entry tables and maps further down.
bool supportedFormat(const IMAGE_BUFFER& image, bool allowSixteenBitFour) {
    if (image.bytesPerChannel == 1) {
        return image.channels == 1 || image.channels == 3 || image.channels == 4;
    }
    if (image.bytesPerChannel == 2) {
        return image.channels == 1 || image.channels == 3 || (allowSixteenBitFour && image.channels == 4);
    }
    return false;
}

// Byte offset within a pixel of the channel that range pair k describes.
int sampleOffset(int channels, int bytesPerChannel, int pair) {
    if (bytesPerChannel == 1 && channels >= 3) {
        // The order swaps 0 and 2 and is its own inverse, so it turns a pair into a byte offset
        // and an offset back into its pair.
        static constexpr int kOrder[4] = {2, 1, 0, 3};
        return kOrder[pair];
    }
    return pair;
}

// Makes one pass over the region per channel. The region must be non-empty and inside the image
// and both steps at least 1, which GetChannelMinMax checks; range needs one entry per channel.
template <class Sample>
void measure(CHANNEL_RANGE* range, const IMAGE_BUFFER& image, const CHANNEL_REGION& region, int32_t columnStep,
             int32_t rowStep) {
    const int channels = image.channels;
    const auto* base = static_cast<const uint8_t*>(image.pixels);
    for (int k = 0; k < channels; ++k) {
        const int offset = sampleOffset(channels, image.bytesPerChannel, k);
        const auto* first = reinterpret_cast<const Sample*>(base + size_t(region.y) * size_t(image.bytesPerLine)) +
                            size_t(region.x) * channels + offset;
        // Starting from a sample of the region keeps low <= high and needs no sentinel values.
        int32_t low = *first;
        int32_t high = *first;
        for (int32_t y = region.y; y < region.y + region.height; y += rowStep) {
            const auto* row = reinterpret_cast<const Sample*>(base + size_t(y) * size_t(image.bytesPerLine));
            for (int32_t x = region.x; x < region.x + region.width; x += columnStep) {
                const int32_t s = row[size_t(x) * channels + offset];
                low = std::min(low, s);
                high = std::max(high, s);
            }
        }
        range[k].low = low;
        range[k].high = high;
    }
}

// Per-channel mapping of one 8-bit sample: the packed original's fixed point (gain in 1/256,
// 16-bit product, shift by 8, saturating add), with the distance from the input low end held
// inside the input span so that a sample outside the range cannot wrap.
struct ByteMap {
    uint8_t table[256];

    ByteMap(const CHANNEL_RANGE& in, const CHANNEL_RANGE& out) {
        // An empty or reversed input range gets a span of 1, which avoids a division by zero and
        // turns the mapping into a step just above in.low.
        const int32_t span = in.low < in.high ? in.high - in.low : 1;
        // For input 50 to 150 and output 0 to 255 the gain is 65280 / 100 = 652; sample 100 then
        // has d = 50 and gives 32600 >> 8 = 127.
        const int32_t gain = ((out.high - out.low) * 256) / span;
        for (int32_t s = 0; s < 256; ++s) {
            const int32_t d = std::clamp(s - in.low, 0, span);
            // For an output span of 0 to 255 the product is at most 255 * 256 = 65280, so the mask
            // changes nothing.
            const uint32_t p = uint32_t(d * gain) & 0xFFFFu;
            const int32_t q = int32_t(p >> 8);
            const int32_t r = std::clamp(q + out.low, -32768, 32767);
            table[s] = uint8_t(std::clamp(r, 0, 255));
        }
    }
};

struct WordMap {
    int32_t low;
    int32_t outLow;
    // Must stay declared before gain: members are initialised in declaration order, and gain
    // divides by span.
    int32_t span;
    uint32_t gain;

    WordMap(const CHANNEL_RANGE& in, const CHANNEL_RANGE& out)
        : low(in.low), outLow(out.low), span(in.low < in.high ? in.high - in.low : 1),
          gain(uint32_t(int64_t(out.high - out.low) * 65536) / uint32_t(span)) {}

    uint16_t operator()(uint16_t s) const {
        const uint32_t d = uint32_t(std::clamp(int32_t(s) - low, 0, span));
        // Adding 32768 rounds to the nearest. For an output span of 0 to 65535, d * gain is at
        // most 65535 * 65536, and the sum still fits in 32 bits. Input 1000 to 3000 onto 0 to
        // 65535 has gain 2147450, so sample 2000 gives 32767.
        const uint32_t scaled = (d * gain + 32768u) >> 16;
        return uint16_t(std::clamp<int64_t>(int64_t(outLow) + scaled, 0, 65535));
    }
};

void mapBytes(IMAGE_BUFFER& dst, const CHANNEL_RANGE* outRange, const IMAGE_BUFFER& src,
              const CHANNEL_RANGE* inRange) {
    const int channels = src.channels;
    uint8_t tables[4][256];
    for (int k = 0; k < channels; ++k) {
        const ByteMap map(inRange[k], outRange[k]);
        // Tables are stored by byte offset, not by pair, so the pixel loop can index them directly
        // with k.
        std::copy(std::begin(map.table), std::end(map.table), tables[sampleOffset(channels, 1, k)]);
    }
    for (int32_t y = 0; y < src.height; ++y) {
        const auto* in = static_cast<const uint8_t*>(src.pixels) + size_t(y) * size_t(src.bytesPerLine);
        auto* out = static_cast<uint8_t*>(dst.pixels) + size_t(y) * size_t(dst.bytesPerLine);
        for (int32_t x = 0; x < src.width; ++x, in += channels, out += channels) {
            for (int k = 0; k < channels; ++k) {
                // Each sample is read before its own place is written and is not read again, so
                // source and destination may be the same image.
                out[k] = tables[k][in[k]];
            }
        }
    }
}

void mapWords(IMAGE_BUFFER& dst, const CHANNEL_RANGE* outRange, const IMAGE_BUFFER& src,
              const CHANNEL_RANGE* inRange) {
    const int channels = src.channels;
    // WordMap has no default constructor, so all four entries start as channel 0's map; the loop
    // replaces those of the other channels in use. Range entries past the channel count are not
    // read.
    WordMap maps[4] = {WordMap(inRange[0], outRange[0]), WordMap(inRange[0], outRange[0]),
                       WordMap(inRange[0], outRange[0]), WordMap(inRange[0], outRange[0])};
    for (int k = 1; k < channels; ++k) {
        maps[k] = WordMap(inRange[k], outRange[k]);
    }
    for (int32_t y = 0; y < src.height; ++y) {
        // The stride counts bytes, so the row is located through a byte pointer before the cast to
        // 16-bit samples.
        const auto* in = reinterpret_cast<const uint16_t*>(static_cast<const uint8_t*>(src.pixels) +
                                                           size_t(y) * size_t(src.bytesPerLine));
        auto* out = reinterpret_cast<uint16_t*>(static_cast<uint8_t*>(dst.pixels) + size_t(y) * size_t(dst.bytesPerLine));
        for (int32_t x = 0; x < src.width; ++x, in += channels, out += channels) {
            for (int k = 0; k < channels; ++k) {
                out[k] = maps[k](in[k]);
            }
        }
    }
}

}  // namespace

extern "C" int GetChannelMinMax(CHANNEL_RANGE* range, const IMAGE_BUFFER* image, const CHANNEL_REGION* region,
                                int32_t columnStep, int32_t rowStep) {
    // The order matters: null pointers are ruled out before anything is dereferenced, and the
    // format before fitsBuffer multiplies its fields.
    if (range == nullptr || image == nullptr || region == nullptr || !supportedFormat(*image, false) ||
        !fitsBuffer(*image) || columnStep < 1 || rowStep < 1) {
        return IMAGE_FAILED;
    }
    const CHANNEL_REGION& r = *region;
    // Comparing with image->width - r.x avoids the overflow that r.x + r.width could cause. An
    // origin beyond the edge leaves a difference of 0 or less, which any positive width exceeds.
    if (r.x < 0 || r.y < 0 || r.width <= 0 || r.height <= 0 || r.width > image->width - r.x ||
        r.height > image->height - r.y) {
        return IMAGE_FAILED;
    }
    if (image->bytesPerChannel == 1) {
        measure<uint8_t>(range, *image, r, columnStep, rowStep);
    } else {
        measure<uint16_t>(range, *image, r, columnStep, rowStep);
    }
    return IMAGE_OK;
}

extern "C" int MapLevels(IMAGE_BUFFER* destination, const CHANNEL_RANGE* outputRange, const IMAGE_BUFFER* source,
                         const CHANNEL_RANGE* inputRange) {
    if (destination == nullptr || source == nullptr || outputRange == nullptr || inputRange == nullptr ||
        !supportedFormat(*source, false) || !supportedFormat(*destination, false)) {
        return IMAGE_FAILED;
    }
    // Different formats or sizes cannot be mapped one onto the other: that is a failure, not a
    // silent success.
    if (destination->channels != source->channels || destination->bytesPerChannel != source->bytesPerChannel ||
        destination->width != source->width || destination->height != source->height) {
        return IMAGE_FAILED;
    }
    if (!fitsBuffer(*source) || !fitsBuffer(*destination)) {
        return IMAGE_FAILED;
    }
    if (source->bytesPerChannel == 1) {
        mapBytes(*destination, outputRange, *source, inputRange);
    } else {
        mapWords(*destination, outputRange, *source, inputRange);
    }
    return IMAGE_OK;
}
