/*
 * Turns black point, white point, gamma and output range into lookup tables, then sends pixels
 * through them while a rectangle is copied and scaled into another buffer. A table set starts
 * zero-filled, so BuildLevelLut has to run before ApplyLutScaled gives anything but zeros, and
 * FreeLevelLut ends it. ApplyLutScaled does the argument and bounds checks up front, because the
 * row loops under it check nothing. Scaling picks single source pixels without blending.
 */
#include "manager/image/level_lut.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

namespace {

bool AllowedForm(int32_t channels, int32_t bytes) {
    return (bytes == 1 && (channels == 1 || channels == 3 || channels == 4)) || (bytes == 2 && (channels == 1 || channels == 3));
}

// Equal points would divide by zero, so they are handled first as a step. A black point above the
// white point inverts the ramp: black 200, white 100 and v 150 give -50 / -100 = 0.5.
double Fraction(double v, const LEVEL_PARAM& p) {
    if (p.white == p.black) return v >= p.black ? 1.0 : 0.0;
    const double t = (v - p.black) / double(p.white - p.black);
    return t < 0 ? 0 : t > 1 ? 1 : t;
}

// Gamma is used directly as the exponent, so values above 1 darken the middle. Black 50, white
// 150, gamma 2 and output 0 to 255 turn 100 into 0.5 squared times 255 = 63.75.
double Curve(double v, const LEVEL_PARAM& p) {
    return p.outLow + double(p.outHigh - p.outLow) * std::pow(Fraction(v, p), p.gamma);
}

template <typename T>
void Fill(T* table, size_t entries, const LEVEL_PARAM* channel, const LEVEL_PARAM& all) {
    // The channel curve runs first and its fractional result goes into the common curve.
    // Truncation happens once, at the end: 63.75 passed through a plain 0 to 255 common curve is
    // stored as 63. Output points have to fit T, as the cast keeps just the low bits: 256 in a
    // byte table becomes 0.
    for (size_t v = 0; v < entries; ++v) {
        const double e = channel ? Curve(double(v), *channel) : double(v);
        table[v] = T(int64_t(std::trunc(Curve(e, all))));
    }
}

int64_t RowsNeeded(const IMAGE_BUFFER& b) { return b.height < 0 ? -int64_t(b.height) : b.height; }

// Whether every row and column the walk touches lies inside the buffer.
bool RectInside(const IMAGE_BUFFER& b, int32_t x, int32_t y, int32_t width, int32_t height) {
    const int64_t rows = RowsNeeded(b);
    if (width <= 0 || x < 0 || int64_t(x) + width > b.width) return false;
    // A negative height walks upward: y 9 with height -10 covers rows 0 to 9.
    const int64_t first = height >= 0 ? y : int64_t(y) + height + 1;
    const int64_t last = height >= 0 ? int64_t(y) + height - 1 : y;
    if (height == 0) return true;
    if (first < 0 || last >= rows) return false;
    // 16-bit rows are taken as packed, without regard to bytesPerLine. Row computes its offsets by
    // the same rule, so the two have to change together.
    const uint64_t lineBytes = b.bytesPerChannel == 2 ? uint64_t(b.width) * b.channels * 2 : uint64_t(b.bytesPerLine);
    if (b.bytesPerChannel == 1 && uint64_t(b.bytesPerLine) < uint64_t(b.width) * b.channels) return false;
    // A bufferBytes of 0 switches the size test off and leaves the decision to the limits above.
    return b.bufferBytes == 0 || uint64_t(rows) * lineBytes <= b.bufferBytes;
}

template <typename T>
T* Row(const IMAGE_BUFFER& b, int64_t row) {
    const size_t line = b.bytesPerChannel == 2 ? size_t(b.width) * b.channels * 2 : size_t(b.bytesPerLine);
    return reinterpret_cast<T*>(static_cast<uint8_t*>(b.pixels) + size_t(row) * line);
}

// One row without scaling: the source and destination rows never overlap the tables.
template <typename T>
void LookUpRow(T* __restrict d, const T* __restrict p, int32_t width, int channels, bool bgr,
               const T* __restrict t0, const T* __restrict t1, const T* __restrict t2, const T* __restrict t3) {
    if (channels == 1) {
        for (int32_t j = 0; j < width; ++j) d[j] = t0[p[j]];
        return;
    }
    // Blue, green, red bytes take tables 3, 2, 1; red, green, blue samples tables 1, 2, 3.
    const T* __restrict first = bgr ? t3 : t1;
    const T* __restrict third = bgr ? t1 : t3;
    // With four channels the step is 4 but three samples are written, so the fourth destination
    // byte keeps its old value.
    for (int32_t j = 0; j < width; ++j, p += channels, d += channels) {
        const T a = first[p[0]], b = t2[p[1]], c = third[p[2]];
        d[0] = a;
        d[1] = b;
        d[2] = c;
    }
}

// 16-bit colour rows four pixels at a time: twelve samples in three 64-bit words, all looked up
// before any is stored; one load and one store per four samples instead of one per sample.
inline uint64_t LoadWord(const uint16_t* p) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}

// Looks up the k-th 16-bit sample and returns it in the same bit position, so four results can be
// joined with OR. Taking the low bits as the first sample in memory relies on a little-endian
// machine.
inline uint64_t Sample(const uint16_t* __restrict t, uint64_t word, int k) {
    return uint64_t(t[(word >> (16 * k)) & 0xFFFF]) << (16 * k);
}

template <>
void LookUpRow<uint16_t>(uint16_t* __restrict d, const uint16_t* __restrict p, int32_t width, int channels, bool bgr,
                         const uint16_t* __restrict t0, const uint16_t* __restrict t1, const uint16_t* __restrict t2,
                         const uint16_t* __restrict t3) {
    if (channels == 1) {
        for (int32_t j = 0; j < width; ++j) d[j] = t0[p[j]];
        return;
    }
    const uint16_t* __restrict a = bgr ? t3 : t1;
    const uint16_t* __restrict b = t2;
    const uint16_t* __restrict c = bgr ? t1 : t3;
    int32_t j = 0;
    for (; j + 4 <= width; j += 4, p += 12, d += 12) {
        const uint64_t w0 = LoadWord(p), w1 = LoadWord(p + 4), w2 = LoadWord(p + 8);
        // Three samples per pixel against four per word shift the tables along: a b c a, then b c
        // a b, then c a b c. The pattern starts again after four pixels.
        const uint64_t o0 = Sample(a, w0, 0) | Sample(b, w0, 1) | Sample(c, w0, 2) | Sample(a, w0, 3);
        const uint64_t o1 = Sample(b, w1, 0) | Sample(c, w1, 1) | Sample(a, w1, 2) | Sample(b, w1, 3);
        const uint64_t o2 = Sample(c, w2, 0) | Sample(a, w2, 1) | Sample(b, w2, 2) | Sample(c, w2, 3);
        std::memcpy(d, &o0, 8);
        std::memcpy(d + 4, &o1, 8);
        std::memcpy(d + 8, &o2, 8);
    }
    for (; j < width; ++j, p += 3, d += 3) {
        const uint16_t x = a[p[0]], y = b[p[1]], z = c[p[2]];
        d[0] = x;
        d[1] = y;
        d[2] = z;
    }
}

template <typename T>
void Apply(const IMAGE_BUFFER& dst, const IMAGE_RECT& dr, const IMAGE_BUFFER& src, const IMAGE_RECT& sr,
           const LEVEL_LUT& lut) {
    const int channels = dst.channels;
    const double sx = double(sr.width) / dr.width, sy = double(sr.height) / dr.height;
    std::vector<int32_t> columns(size_t(dr.width));
    // Offsets are in samples, not pixels, and cut down to whole columns: 100 source columns onto
    // 40 give sx 2.5 and columns 0, 2, 5, 7 and so on.
    for (int32_t j = 0; j < dr.width; ++j) columns[size_t(j)] = (sr.x + int32_t(sx * j)) * channels;
    const T* t0 = static_cast<const T*>(lut.tables[0]);
    const T* t1 = static_cast<const T*>(lut.tables[1]);
    const T* t2 = static_cast<const T*>(lut.tables[2]);
    const T* t3 = static_cast<const T*>(lut.tables[3]);
    const bool bgr = sizeof(T) == 1;  // 8-bit colour pixels are blue, green, red
    const bool unscaled = sr.width == dr.width;  // every column in turn: no column table needed
    for (int32_t i = 0; i < dr.height; ++i) {
        // A negative source height makes sy negative and mirrors the image: sr.y 9, height -10 and
        // 5 destination rows read rows 9, 7, 5, 3, 1.
        const T* s = Row<const T>(src, sr.y + int64_t(sy * i));
        T* d = Row<T>(dst, int64_t(dr.y) + i) + size_t(dr.x) * channels;
        if (unscaled) {
            LookUpRow(d, s + size_t(sr.x) * channels, dr.width, channels, bgr, t0, t1, t2, t3);
            continue;
        }
        if (channels == 1) {
            for (int32_t j = 0; j < dr.width; ++j) d[j] = t0[s[columns[size_t(j)]]];
            continue;
        }
        for (int32_t j = 0; j < dr.width; ++j) {
            const T* p = s + columns[size_t(j)];
            T* q = d + size_t(j) * channels;
            if (bgr) {
                q[2] = t1[p[2]];
                q[1] = t2[p[1]];
                q[0] = t3[p[0]];
            } else {
                q[0] = t1[p[0]];
                q[1] = t2[p[1]];
                q[2] = t3[p[2]];
            }
        }
    }
}

}  // namespace

extern "C" {

int IsValidImageBuffer(const IMAGE_BUFFER* b) {
    return b && b->pixels && b->height != 0 && b->width > 0 && (b->bytesPerChannel == 1 || b->bytesPerChannel == 2) &&
           (b->channels == 1 || b->channels == 3) && b->bytesPerLine > 0;
}

// Row 0 of the destination gets the last source row. The buffers must not overlap, as an in-place
// flip would read rows already overwritten. Zero rows count as success.
int FlipRowsCopy(int32_t bytesPerRow, int32_t rows, void* destination, const void* source) {
    if (!destination || !source || bytesPerRow < 0 || rows < 0) return 0;
    auto* d = static_cast<uint8_t*>(destination);
    const auto* s = static_cast<const uint8_t*>(source);
    for (int32_t r = 0; r < rows; ++r)
        std::memcpy(d + size_t(r) * size_t(bytesPerRow), s + size_t(rows - 1 - r) * size_t(bytesPerRow), size_t(bytesPerRow));
    return 1;
}

LEVEL_LUT* CreateLevelLut(int32_t channels, int32_t bytesPerSample) {
    if (!AllowedForm(channels, bytesPerSample)) return nullptr;
    auto* lut = new (std::nothrow) LEVEL_LUT{channels, bytesPerSample, {nullptr, nullptr, nullptr, nullptr}};
    if (!lut) return nullptr;
    const size_t bytes = bytesPerSample == 1 ? 256 : 65536 * 2;
    // One channel needs table 0 only; colour images use tables 1 to 3 (0 stays unfilled).
    const int last = channels == 1 ? 0 : 3;
    for (int t = 0; t <= last; ++t) {
        lut->tables[t] = new (std::nothrow) uint8_t[bytes]();
        if (!lut->tables[t]) {
            // Slots not reached yet are still null, and deleting null does nothing, so a
            // half-built set can be freed this way.
            FreeLevelLut(lut);
            return nullptr;
        }
    }
    return lut;
}

int FreeLevelLut(LEVEL_LUT* lut) {
    if (!lut) return 0;
    for (void* table : lut->tables) delete[] static_cast<uint8_t*>(table);
    delete lut;
    return 1;
}

int BuildLevelLut(LEVEL_LUT* lut, const LEVEL_PARAM params[4]) {
    if (!lut || !params || !AllowedForm(lut->channels, lut->bytesPerSample)) return 0;
    const size_t entries = lut->bytesPerSample == 1 ? 256 : 65536;
    if (lut->channels == 1) {
        if (lut->bytesPerSample == 1) Fill(static_cast<uint8_t*>(lut->tables[0]), entries, nullptr, params[0]);
        else Fill(static_cast<uint16_t*>(lut->tables[0]), entries, nullptr, params[0]);
        return 1;
    }
    // Each colour table joins its own curve with the common one in params[0], so a change to
    // params[0] means refilling all three.
    for (int k = 1; k <= 3; ++k) {
        if (lut->bytesPerSample == 1) Fill(static_cast<uint8_t*>(lut->tables[k]), entries, &params[k], params[0]);
        else Fill(static_cast<uint16_t*>(lut->tables[k]), entries, &params[k], params[0]);
    }
    return 1;
}

int ApplyLutScaled(const IMAGE_BUFFER* destination, const IMAGE_RECT* destinationRect, const IMAGE_BUFFER* source,
                   const IMAGE_RECT* sourceRect, const LEVEL_LUT* lut) {
    if (!destination || !destinationRect || !source || !sourceRect || !lut || !destination->pixels || !source->pixels)
        return 0;
    const IMAGE_BUFFER& dst = *destination;
    if (!AllowedForm(dst.channels, dst.bytesPerChannel)) return 0;
    if (destinationRect->height <= 0) return 1;
    // For the tables, just one channel against colour matters: a set made for 3 channels also
    // serves 4-channel pixels.
    if (source->channels != dst.channels || source->bytesPerChannel != dst.bytesPerChannel ||
        lut->bytesPerSample != dst.bytesPerChannel || (dst.channels == 1) != (lut->channels == 1))
        return 0;
    const IMAGE_RECT& dr = *destinationRect;
    const IMAGE_RECT& sr = *sourceRect;
    // Also guarantees a destination width above 0, which the division for lastColumn needs.
    if (!RectInside(dst, dr.x, dr.y, dr.width, dr.height)) return 0;
    // The rows and columns the scaled walk reaches.
    const double sy = double(sr.height) / dr.height;
    // Computed like the walk in Apply, so the test covers the rows really read: 10 source rows
    // onto 5 give sy 2 and a last row of sr.y + 8.
    const int32_t lastRow = sr.y + int32_t(sy * (dr.height - 1));
    const int32_t lastColumn = sr.x + int32_t(double(sr.width) / dr.width * (dr.width - 1));
    if (sr.width <= 0 || sr.x < 0 || lastColumn >= source->width) return 0;
    // A negative source height makes lastRow the smaller of the two, so they are put in order
    // first.
    const int32_t low = std::min(sr.y, lastRow), high = std::max(sr.y, lastRow);
    if (!RectInside(*source, sr.x, low, 1, high - low + 1)) return 0;
    if (dst.bytesPerChannel == 1) Apply<uint8_t>(dst, dr, *source, sr, *lut);
    else Apply<uint16_t>(dst, dr, *source, sr, *lut);
    return 1;
}

}  // extern "C"
