/*
 * Converts frames between 32-bit pixels, with blue in byte 0 and red in byte 2, and 4:2:2 pairs
 * stored as Y0 U Y1 V. Two loop helpers walk the frame and each conversion supplies the arithmetic
 * for one pair or pixel; the in-place conversion has its own loop and uses tables filled by the
 * constructor. Chroma comes in two forms, centred on 128 or as signed bytes around 0, and a frame
 * must be decoded with the form it was encoded in.
 */
#include "board/common/color_format.h"

#include <algorithm>
#include <cstddef>

namespace {

// Reads a chroma byte as two's complement: 127 stays 127 and 200 becomes -56.
int32_t asSigned(uint8_t value) { return static_cast<int8_t>(value); }

// Limits to the signed range and stores the bit pattern: 200 is kept as 127, and -1 becomes byte
// 255.
uint8_t clampSigned8(int32_t value) {
    return static_cast<uint8_t>(static_cast<int8_t>(std::clamp(value, -128, 127)));
}

// The cast drops the fraction, so 99.9 gives 99. Limiting comes first because converting an
// out-of-range double to a byte is undefined.
uint8_t clampDouble(double value) {
    return static_cast<uint8_t>(std::clamp(value, 0.0, 255.0));
}

// Rounds up, so a row of 5 pixels takes 3 pairs. Widening before the addition keeps the largest
// int32_t from overflowing.
size_t pairsPerRow(int32_t width) { return (static_cast<size_t>(width) + 1) / 2; }

// Calls pair(first, second, out) for every pair of a 32-bit frame; an odd row's last pixel is
// its own partner.
template <typename PairRule>
void forEachRgbPair(const uint8_t* source, int32_t width, int32_t height, uint8_t* destination,
                    PairRule pair) {
    if (!source || !destination || width <= 0 || height <= 0) return;
    const size_t pairs = pairsPerRow(width);
    const size_t w = static_cast<size_t>(width);
    for (size_t row = 0; row < static_cast<size_t>(height); ++row) {
        // Rows have no padding on either side: at width 5 an input row is 20 bytes and an output
        // row 12. The pair rules write out[0] before they finish reading the first pixel, so
        // source and destination must not overlap.
        const uint8_t* in = source + row * w * 4;
        uint8_t* out = destination + row * pairs * 4;
        for (size_t p = 0; p < pairs; ++p) {
            const uint8_t* first = in + 2 * p * 4;
            const uint8_t* second = (2 * p + 1 < w) ? first + 4 : first;
            pair(first, second, out + p * 4);
        }
    }
}

// Calls pixel(y, u, v, out) for every pixel of a 4:2:2 frame; an odd row's last pair gives
// one pixel only.
template <typename PixelRule>
void forEachYuvPixel(const uint8_t* source, int32_t width, int32_t height, uint8_t* destination,
                     PixelRule pixel) {
    if (!source || !destination || width <= 0 || height <= 0) return;
    const size_t pairs = pairsPerRow(width);
    const size_t w = static_cast<size_t>(width);
    // From the last pair back, each pair read whole before its pixels are written: an output
    // pixel never starts before its input pair, so the destination may be the source buffer.
    for (size_t row = static_cast<size_t>(height); row-- > 0;) {
        const uint8_t* in = source + row * pairs * 4;
        uint8_t* out = destination + row * w * 4;
        for (size_t p = pairs; p-- > 0;) {
            const uint8_t* q = in + p * 4;
            const int32_t y0 = q[0], u = q[1], y1 = q[2], v = q[3];
            // At width 5 the last pair has p = 2, and 2 * 2 + 1 is not below 5, so its y1 is
            // dropped instead of spilling into the next row.
            if (2 * p + 1 < w) pixel(y1, u, v, out + (2 * p + 1) * 4);
            pixel(y0, u, v, out + 2 * p * 4);
        }
    }
}

int32_t averageLuma(const uint8_t* px) { return (px[0] + px[1] + px[2]) / 3; }

}  // namespace

CColorFormat::CColorFormat() {
    // Index 0 stands for -127 and index 511 for 384, hence the shift by 127 in Clamp: 300 is found
    // at 427 and gives 255.
    for (int32_t i = 0; i < 512; ++i) m_clamp[i] = static_cast<uint8_t>(std::clamp(i - 127, 0, 255));
    for (int32_t k = 0; k < 256; ++k) {
        const int32_t s = asSigned(static_cast<uint8_t>(k));
        // Fixed-point factors 359/256 and 227/128, the same values the float conversions use. For
        // s = 100 they give 140 and 177; the shift rounds negatives down, so -100 gives -141 for
        // red.
        m_red[k] = (s * 359) >> 8;
        m_blue[k] = (s * 227) >> 7;
    }
    for (int32_t v = 0; v < 256; ++v) {
        const int32_t sv = asSigned(static_cast<uint8_t>(v));
        for (int32_t u = 0; u < 256; ++u) {
            const int32_t su = asSigned(static_cast<uint8_t>(u));
            // Rows are v and columns u, and the lookup must use the same order. With sv = 100 and
            // su = 50 the entry is 181550 >> 11 = 88, which is later subtracted from luma.
            m_green[v * 256 + u] = (sv * 1463 + su * 705) >> 11;
        }
    }
}

uint8_t CColorFormat::Clamp(int32_t value) const {
    // The table covers what the conversions produce from byte inputs; anything wider saturates.
    if (value >= -127 && value <= 384) return m_clamp[value + 127];
    return value < 0 ? 0 : 255;
}

void CColorFormat::RGB32ToYUV422Average(const uint8_t* source, int32_t width, int32_t height,
                                        uint8_t* destination) const {
    forEachRgbPair(source, width, height, destination,
                   [this](const uint8_t* p0, const uint8_t* p1, uint8_t* out) {
                       const int32_t y0 = averageLuma(p0);
                       const int32_t y1 = averageLuma(p1);
                       // Chroma is the pair's mean blue or red minus this mean luma, plus 128. Two
                       // pixels of blue 200, green 100, red 60 give luma 120, U 208 and V 68.
                       const int32_t a = (y0 + y1) >> 1;
                       out[0] = static_cast<uint8_t>(y0);
                       out[1] = Clamp(((p0[0] + p1[0]) >> 1) - a + 128);
                       out[2] = static_cast<uint8_t>(y1);
                       out[3] = Clamp(((p0[2] + p1[2]) >> 1) - a + 128);
                   });
}

// Takes chroma from the first pixel alone; the second adds only its luma and so gets its
// neighbour's colour when decoded.
void CColorFormat::RGB32ToYUV422FirstPixel(const uint8_t* source, int32_t width, int32_t height,
                                           uint8_t* destination) const {
    forEachRgbPair(source, width, height, destination,
                   [this](const uint8_t* p0, const uint8_t* p1, uint8_t* out) {
                       const int32_t y0 = averageLuma(p0);
                       out[0] = static_cast<uint8_t>(y0);
                       out[1] = Clamp(p0[0] - y0 + 128);
                       out[2] = static_cast<uint8_t>(averageLuma(p1));
                       out[3] = Clamp(p0[2] - y0 + 128);
                   });
}

void CColorFormat::RGB32ToYUV422Weighted(const uint8_t* source, int32_t width, int32_t height,
                                         uint8_t* destination) const {
    forEachRgbPair(source, width, height, destination,
                   [](const uint8_t* p0, const uint8_t* p1, uint8_t* out) {
                       // The weights add up to 256, so white stays at 255 after the shift.
                       const int32_t y0 = (150 * p0[1] + 77 * p0[2] + 29 * p0[0]) >> 8;
                       const int32_t y1 = (150 * p1[1] + 77 * p1[2] + 29 * p1[0]) >> 8;
                       const int32_t a = (y0 + y1) >> 1;
                       out[0] = static_cast<uint8_t>(y0);
                       // Chroma is a signed byte here, with grey at 0. The scaling fits the range:
                       // a pure blue pair has luma 28, and 227 * 9 >> 4 gives 127.
                       out[1] = clampSigned8(((((p0[0] + p1[0]) >> 1) - a) * 9) >> 4);
                       out[2] = static_cast<uint8_t>(y1);
                       out[3] = clampSigned8(((((p0[2] + p1[2]) >> 1) - a) * 91) >> 7);
                   });
}

void CColorFormat::YUV422ToRGB32Fast(const uint8_t* source, int32_t width, int32_t height,
                                     uint8_t* destination) const {
    forEachYuvPixel(source, width, height, destination,
                    [this](int32_t y, int32_t u, int32_t v, uint8_t* out) {
                        // Undoes the plain-average encoding: Y 120, U 208, V 68 give back 200, 100
                        // and 60. Byte 3 of the output pixel is left as it was.
                        out[0] = Clamp(y + u - 128);
                        out[1] = Clamp(y - (u - 128) - (v - 128));
                        out[2] = Clamp(y + v - 128);
                    });
}

void CColorFormat::YUV422ToRGB32Float(const uint8_t* source, int32_t width, int32_t height,
                                      uint8_t* destination) const {
    forEachYuvPixel(source, width, height, destination,
                    [](int32_t y, int32_t u, int32_t v, uint8_t* out) {
                        const double su = asSigned(static_cast<uint8_t>(u));
                        const double sv = asSigned(static_cast<uint8_t>(v));
                        // Expects signed chroma, as RGB32ToYUV422Weighted writes it.
                        out[0] = clampDouble(y + 1.7734375 * su);
                        out[1] = clampDouble(y - 0.34423828125 * su - 0.71435546875 * sv);
                        out[2] = clampDouble(y + 1.40234375 * sv);
                    });
}

void CColorFormat::YUV422ToRGB32FloatOffset(const uint8_t* source, int32_t width, int32_t height,
                                            uint8_t* destination) const {
    forEachYuvPixel(source, width, height, destination,
                    [](int32_t y, int32_t u, int32_t v, uint8_t* out) {
                        // Same factors as YUV422ToRGB32Float, but for chroma centred on 128.
                        const double cu = u - 128;
                        const double cv = v - 128;
                        out[0] = clampDouble(y + 1.7734375 * cu);
                        out[1] = clampDouble(y - 0.34423828125 * cu - 0.71435546875 * cv);
                        out[2] = clampDouble(y + 1.40234375 * cv);
                    });
}

// Integer counterpart of YUV422ToRGB32Float, for signed chroma. The buffer must be sized for the
// output, width * height * 4 bytes: a row of 4 pixels comes in as 8 bytes and leaves as 16.
void CColorFormat::YUV422ToRGB32InPlace(uint8_t* buffer, int32_t width, int32_t height) const {
    if (!buffer || width <= 0 || height <= 0) return;
    const size_t pairs = pairsPerRow(width);
    const size_t w = static_cast<size_t>(width);
    // Output pixel (row, 2p) starts at or after input pair (row, p), so walking from the end
    // reads every pair before its bytes are overwritten.
    for (size_t row = static_cast<size_t>(height); row-- > 0;) {
        for (size_t p = pairs; p-- > 0;) {
            const uint8_t* q = buffer + (row * pairs + p) * 4;
            // Copied to locals because the first pair of the frame shares its address with its own
            // output.
            const int32_t y0 = q[0], u = q[1], y1 = q[2], v = q[3];
            const int32_t blue = m_blue[u];
            const int32_t red = m_red[v];
            const int32_t green = m_green[v * 256 + u];
            auto put = [&](int32_t y, uint8_t* out) {
                out[0] = Clamp(y + blue);
                out[1] = Clamp(y - green);
                out[2] = Clamp(y + red);
            };
            uint8_t* out = buffer + (row * w + 2 * p) * 4;
            if (2 * p + 1 < w) put(y1, out + 4);
            put(y0, out);
        }
    }
}
