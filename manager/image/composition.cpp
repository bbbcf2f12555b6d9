/*
 * Fills a destination picture with the brightest value per sample found among several scaled and
 * weighted sources. ComposeImages spreads each source rectangle over the whole destination and
 * clips it, then hands over to ComposeDispatch, which checks buffers and rectangles and picks one
 * kernel for all sources. Compose turns each source into a SourcePlan, and the plan's Row merges
 * one source row at a time. Prepare must run before Row, because Row relies on the column offsets,
 * tables and factors worked out there. The pixel loops do no bounds checks of their own, so they
 * depend on the tests in ComposeDispatch.
 */
#include "manager/image/composition.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "manager/image/composition_kernels.h"

namespace {

// The height is widened before it is negated, so even the most negative 32-bit value has a valid
// row count.
int64_t Rows(const IMAGE_BUFFER& b) { return b.height < 0 ? -int64_t(b.height) : b.height; }

// Bytes from one stored row to the next. 16-bit rows are taken as packed and bytesPerLine is
// ignored: 3 pixels of 3 channels give 18 bytes. 8-bit rows use bytesPerLine, which may include
// padding.
size_t LineBytes(const IMAGE_BUFFER& b) {
    return b.bytesPerChannel == 2 ? size_t(b.width) * size_t(b.channels) * 2 : size_t(b.bytesPerLine);
}

template <typename T>
T* PictureRow(const IMAGE_BUFFER& b, int64_t y) {
    // With height -4, picture row 0 is stored row 3 and picture row 3 is stored row 0.
    const int64_t stored = b.height > 0 ? y : Rows(b) - 1 - y;
    return reinterpret_cast<T*>(static_cast<uint8_t*>(b.pixels) + size_t(stored) * LineBytes(b));
}

bool Holds(const IMAGE_BUFFER& b) {
    if (!IsValidImageBuffer(&b)) return false;
    // Only 8-bit rows need this test, as LineBytes derives the 16-bit row length from the width
    // itself.
    if (b.bytesPerChannel == 1 && uint64_t(b.bytesPerLine) < uint64_t(b.width) * b.channels) return false;
    // A bufferBytes of 0 means that no size was given, so the extent of the rows is not checked.
    return b.bufferBytes == 0 || uint64_t(Rows(b)) * LineBytes(b) <= b.bufferBytes;
}

// The sums are made in 64 bits, so a large x plus width cannot wrap round and pass as inside.
bool Inside(const IMAGE_RECT& r, const IMAGE_BUFFER& b) {
    if (r.width <= 0 || r.height <= 0) return true;  // nothing to walk
    return r.x >= 0 && r.y >= 0 && int64_t(r.x) + r.width <= b.width && int64_t(r.y) + r.height <= Rows(b);
}

// Colour direction and strength of a pixel; a grey one has magnitude 0 and the placeholder angle
// -1.
struct Hue {
    double angle = -1;
    double magnitude = 0;
};

Hue HueOf(double r, double g, double b) {
    // Together with the sum r + g + b, these two components determine the pixel, and FromHue is
    // their inverse. Pure red 255, 0, 0 gives x = 510 and y = 0, hence angle 0 and magnitude 510.
    const double y = g - b, x = 2 * r - g - b;
    Hue h;
    h.magnitude = std::sqrt(x * x + y * y);
    h.angle = (x == 0 && y == 0) ? -1 : std::atan2(y, x);
    return h;
}

// New red, green, blue from brightness E and the chroma's two components c cos a and c sin a.
// A hair above zero keeps results exact where the division rounds down.
void FromHue(double E, double cosPart, double sinPart, double out[3]) {
    // With E = r + g + b, cosPart = 2r - g - b and sinPart = g - b, the three terms reduce to r, g
    // and b. Any change to the axes in HueOf must be matched here. Strong chroma at low brightness
    // can make a term negative, which becomes 0.
    const double v[3] = {(E + cosPart) / 3, (2 * E + 3 * sinPart - cosPart) / 6, (2 * E - 3 * sinPart - cosPart) / 6};
    for (int i = 0; i < 3; ++i) out[i] = v[i] < 0 ? 0 : std::trunc(v[i] + 1e-7);
}

template <typename T>
void Merge(T& sample, double value, double maximum) {
    // Limiting and comparing happen before the conversion to T, so a value above the range cannot
    // wrap and a negative one leaves the sample alone.
    const double limited = std::min(value, maximum);
    if (limited > sample) sample = T(limited);
}

enum class Kernel { kGray, kTint, kKeepHue, kAssignHue };

// One source's share of the work, worked out before the pixel loops: where its rows and columns
// come from, and the kernel's constants.
template <typename T>
struct SourcePlan {
    static constexpr double kMaximum = sizeof(T) == 1 ? 255 : 65535;

    const IMAGE_BUFFER* src = nullptr;
    int dc = 1;  // destination channels
    IMAGE_RECT D{}, S{};
    double ry = 0;
    // The first sample of each destination column's source pixel, relative to the row; empty
    // when the columns map one to one (the source row is used as it stands).
    std::vector<int64_t> columns;
    std::vector<T> gathered;  // one scaled source row
    Kernel kernel = Kernel::kGray;
    int32_t intensity = 100;
    double f = 1, cr = 1, cg = 1, cb = 1;
    bool assignedChroma = false;
    double assignedCos = 0, assignedSin = 0;
    // 8-bit grey and tint: the new value of every sample value, 0 where it adds nothing.
    std::vector<uint8_t> tables[3];

    void Prepare(const IMAGE_BUFFER& source, int destinationChannels, const IMAGE_RECT& d, const IMAGE_RECT& s,
                 Kernel mode, int32_t percent, COLOR_REF color) {
        // Expects a destination rectangle that is not empty, since its width and height are
        // divisors below; Compose skips the empty ones.
        src = &source;
        dc = destinationChannels;
        D = d;
        S = s;
        kernel = mode;
        intensity = percent;
        f = percent / 100.0;
        cr = (color & 0xFF) / 255.0;
        cg = ((color >> 8) & 0xFF) / 255.0;
        cb = ((color >> 16) & 0xFF) / 255.0;
        const Hue assigned = HueOf(color & 0xFF, (color >> 8) & 0xFF, (color >> 16) & 0xFF);
        // A grey colour has no direction to assign. The chroma is then dropped and the pixel comes
        // out grey, which also keeps the placeholder angle from having any effect.
        assignedChroma = assigned.magnitude >= 0.01;
        assignedCos = std::cos(assigned.angle);
        assignedSin = std::sin(assigned.angle);
        const double rx = double(S.width) / D.width;
        ry = double(S.height) / D.height;
        const int sc = source.channels;
        // Each destination column takes the source pixel at or before its scaled position, without
        // blending. With S.x = 10, S.width = 2, D.width = 4 and 3 channels, rx is 0.5 and the
        // offsets are 30, 30, 33, 33.
        if (rx != 1) {
            columns.resize(size_t(D.width));
            for (int32_t k = 0; k < D.width; ++k) columns[size_t(k)] = (S.x + int64_t(rx * k)) * sc;
            gathered.resize(size_t(D.width) * size_t(sc));
        }
        // An 8-bit sample has just 256 values, so the floating-point work is done once per value
        // instead of once per pixel. Grey needs one table, tint one each for red, green and blue.
        if (sizeof(T) == 1 && (kernel == Kernel::kGray || kernel == Kernel::kTint)) {
            const double factors[3] = {cr, cg, cb};
            for (int c = 0; c < (kernel == Kernel::kGray ? 1 : 3); ++c) {
                tables[c].resize(256);
                for (int v = 0; v < 256; ++v) {
                    const double value =
                        kernel == Kernel::kGray ? std::floor(f * v + 0.5) : std::floor(v * factors[c] * f + 0.5);
                    // At 150 percent a grey sample of 101 becomes 152, while 200 would become 300
                    // and is held at 255. A negative intensity gives 0, which never wins the
                    // maximum.
                    tables[c][size_t(v)] = uint8_t(value <= 0 ? 0 : std::min(value, kMaximum));
                }
            }
        }
    }

    // Merges source row j of this source's rectangle into `d`, the destination's row D.y + j.
    void Row(T* d, int32_t j) {
        const T* s = PictureRow<const T>(*src, S.y + int64_t(ry * j));
        const int sc = src->channels;
        // S.x is added here only for unscaled rows; the column offsets already contain it, so
        // adding it for both would shift the source twice.
        if (columns.empty()) {
            s += size_t(S.x) * size_t(sc);
        } else {
            T* out = gathered.data();
            for (size_t k = 0; k < columns.size(); ++k, out += sc) std::memcpy(out, s + columns[k], size_t(sc) * sizeof(T));
            s = gathered.data();
        }
        d += size_t(D.x) * size_t(dc);
        const size_t width = size_t(D.width);
        switch (kernel) {
        // The kernel adds one step to all three samples of a pixel, so it needs no knowledge of
        // whether red or blue comes first.
        case Kernel::kKeepHue:
            if constexpr (sizeof(T) == 1) manager::compose::KeepHue8(d, s, width, intensity);
            else manager::compose::KeepHue16(d, s, width, intensity);
            return;
        case Kernel::kGray:
            if constexpr (sizeof(T) == 1) {
                const uint8_t* t = tables[0].data();
                for (size_t k = 0; k < width; ++k) d[k] = std::max(d[k], t[s[k]]);
            } else {
                for (size_t k = 0; k < width; ++k) Merge(d[k], std::floor(f * s[k] + 0.5), kMaximum);
            }
            return;
        case Kernel::kTint:
            for (size_t k = 0; k < width; ++k, d += 3) {
                if constexpr (sizeof(T) == 1) {
                    // Blue, green, red bytes.
                    d[2] = std::max(d[2], tables[0][s[k]]);
                    d[1] = std::max(d[1], tables[1][s[k]]);
                    d[0] = std::max(d[0], tables[2][s[k]]);
                } else {
                    // 16-bit pixels are stored red first, the reverse of the 8-bit branch, so the
                    // factors go to the opposite ends.
                    Merge(d[0], std::floor(s[k] * cr * f + 0.5), kMaximum);
                    Merge(d[1], std::floor(s[k] * cg * f + 0.5), kMaximum);
                    Merge(d[2], std::floor(s[k] * cb * f + 0.5), kMaximum);
                }
            }
            return;
        // Keeps each pixel's brightness and chroma strength but turns its hue to the assigned one.
        // Red 100, green 50, blue 50 at 100 percent has E = 200 and c = 100; assigning pure blue
        // gives 43, 43, 113, and assigning a grey gives 66 for all three.
        case Kernel::kAssignHue:
            for (size_t k = 0; k < width; ++k, s += 3, d += 3) {
                // 8-bit pixels hold blue, green, red; 16-bit pixels red, green, blue.
                const double R = sizeof(T) == 1 ? s[2] : s[0], G = s[1], B = sizeof(T) == 1 ? s[0] : s[2];
                const double E = f * (R + G + B);
                const double y = G - B, x = 2 * R - G - B;
                const double c = assignedChroma ? std::sqrt(x * x + y * y) : 0;
                double rgb[3];
                FromHue(E, c * assignedCos, c * assignedSin, rgb);
                const int red = sizeof(T) == 1 ? 2 : 0, blue = 2 - red;
                Merge(d[red], rgb[0], kMaximum);
                Merge(d[1], rgb[1], kMaximum);
                Merge(d[blue], rgb[2], kMaximum);
            }
            return;
        }
    }
};

// Whether two buffers share any byte.
bool Overlap(const IMAGE_BUFFER& a, const IMAGE_BUFFER& b) {
    // The ranges are half open, so buffers that merely touch do not count as overlapping.
    const auto* a0 = static_cast<const uint8_t*>(a.pixels);
    const auto* b0 = static_cast<const uint8_t*>(b.pixels);
    return a0 < b0 + size_t(Rows(b)) * LineBytes(b) && b0 < a0 + size_t(Rows(a)) * LineBytes(a);
}

// Each destination row is cleared and every source merged into it while it is in the cache; only
// where a source shares memory with the destination is the whole destination cleared first and
// the sources merged one after the other, as the order of the work then shows in the result.
template <typename T>
void Compose(const IMAGE_BUFFER& dst, const IMAGE_RECT* dstRects, const COLOR_REF* colors, const int32_t* intensities,
             const IMAGE_BUFFER* sources, const IMAGE_RECT* srcRects, int32_t count, Kernel kernel) {
    std::vector<SourcePlan<T>> plans;
    plans.reserve(size_t(count));
    bool shared = false;
    for (int32_t i = 0; i < count; ++i) {
        const IMAGE_RECT D = dstRects ? dstRects[i] : IMAGE_RECT{0, 0, dst.width, int32_t(Rows(dst))};
        // An empty rectangle adds nothing and would make Prepare divide by zero.
        if (D.width <= 0 || D.height <= 0) continue;
        plans.emplace_back();
        // Without colours white is used, which makes all three tint factors 1.
        plans.back().Prepare(sources[i], dst.channels, D, srcRects[i], kernel, intensities[i], colors ? colors[i] : 0xFFFFFF);
        shared = shared || Overlap(dst, sources[i]);
    }
    const int64_t rows = Rows(dst);
    const size_t line = LineBytes(dst);
    // Here a source may read what the clearing or an earlier source left behind, so the order of
    // the sources matters. In the loop below it does not, because a maximum is the same in any
    // order.
    if (shared) {
        std::memset(dst.pixels, 0, size_t(rows) * line);
        for (SourcePlan<T>& plan : plans)
            for (int32_t j = 0; j < plan.D.height; ++j) plan.Row(PictureRow<T>(dst, int64_t(plan.D.y) + j), j);
        return;
    }
    for (int64_t y = 0; y < rows; ++y) {
        T* d = PictureRow<T>(dst, y);
        // Every row is cleared, even one no source covers, so old destination content never
        // survives into the result.
        std::memset(d, 0, line);
        for (SourcePlan<T>& plan : plans)
            if (y >= plan.D.y && y < int64_t(plan.D.y) + plan.D.height) plan.Row(d, int32_t(y - plan.D.y));
    }
}

}  // namespace

extern "C" {

// Works with inclusive right and bottom edges: x 0 width 10 and x 6 width 10 share columns 6 to 9,
// so the width is 9 - 6 + 1 = 4. The result is written last, so `out` may be the same rectangle as
// `a` or `b`.
void IntersectImageRect(IMAGE_RECT* out, const IMAGE_RECT* a, const IMAGE_RECT* b) {
    const int64_t x = std::max(a->x, b->x), y = std::max(a->y, b->y);
    const int64_t right = std::min(int64_t(a->x) + a->width - 1, int64_t(b->x) + b->width - 1);
    const int64_t bottom = std::min(int64_t(a->y) + a->height - 1, int64_t(b->y) + b->height - 1);
    const int64_t width = right - x + 1, height = bottom - y + 1;
    *out = width > 0 && height > 0 ? IMAGE_RECT{int32_t(x), int32_t(y), int32_t(width), int32_t(height)}
                                   : IMAGE_RECT{int32_t(x), int32_t(y), 0, 0};
}

// Cuts the source rectangle to its picture and shrinks the destination in proportion. With d 200
// wide at x 0, s 100 wide at x -50 and a picture 80 wide, rx is 2, s becomes x 0 width 50 and d
// becomes x 100 width 100.
void ClipSourceRect(IMAGE_RECT* d, IMAGE_RECT* s, int32_t sourceWidth, int32_t sourceHeight) {
    if (s->width == 0 || s->height == 0) {
        *d = IMAGE_RECT{d->x, d->y, 0, 0};
        return;
    }
    const double rx = double(d->width) / s->width, ry = double(d->height) / s->height;
    const IMAGE_RECT whole{0, 0, sourceWidth, sourceHeight};
    IMAGE_RECT clipped;
    IntersectImageRect(&clipped, s, &whole);
    // The offset needs the unclipped s->x, so *s may be replaced only after d has been adjusted.
    d->x += int32_t(std::floor((clipped.x - s->x) * rx));
    d->y += int32_t(std::floor((clipped.y - s->y) * ry));
    d->width = int32_t(clipped.width * rx);
    d->height = int32_t(clipped.height * ry);
    *s = clipped;
}

// Returns 0 for any refused argument before a pixel is written, and 1 once the destination has
// been filled. `colors` may be null, the other arrays may not, except that null destination
// rectangles stand for the whole destination.
int ComposeDispatch(const IMAGE_BUFFER* destination, const IMAGE_RECT* destinationRects, const COLOR_REF* colors,
                    const int32_t* intensities, const IMAGE_BUFFER* sources, const IMAGE_RECT* sourceRects,
                    int32_t count, int32_t mode) {
    if (!destination || !sources || !sourceRects || !intensities || count <= 0 || !Holds(*destination)) return 0;
    const IMAGE_BUFFER& first = sources[0];
    for (int32_t i = 0; i < count; ++i) {
        const IMAGE_BUFFER& s = sources[i];
        // One kernel and one sample type serve the whole call, so all sources must agree with the
        // first.
        if (s.channels != first.channels || s.bytesPerChannel != first.bytesPerChannel || !Holds(s)) return 0;
        const IMAGE_RECT D = destinationRects ? destinationRects[i] : IMAGE_RECT{0, 0, destination->width, int32_t(Rows(*destination))};
        // The kernels walk these rectangles: both must lie inside their pictures.
        if (!Inside(D, *destination) || !Inside(sourceRects[i], s)) return 0;
    }
    const int dc = destination->channels, db = destination->bytesPerChannel;
    const int sc = first.channels, sb = first.bytesPerChannel;
    Kernel kernel;
    if (db != sb) return 0;
    // Mode 0 needs equal channel counts, and mode 1 needs a three-channel destination; a grey
    // source for a colour destination is therefore accepted only in mode 1.
    if (mode == 0 && dc == 1 && sc == 1) kernel = Kernel::kGray;
    else if (mode == 1 && dc == 3 && sc == 1) kernel = Kernel::kTint;
    else if (mode == 0 && dc == 3 && sc == 3) kernel = Kernel::kKeepHue;
    else if (mode == 1 && dc == 3 && sc == 3) kernel = Kernel::kAssignHue;
    else return 0;
    if (db == 1) Compose<uint8_t>(*destination, destinationRects, colors, intensities, sources, sourceRects, count, kernel);
    else Compose<uint16_t>(*destination, destinationRects, colors, intensities, sources, sourceRects, count, kernel);
    return 1;
}

// A source whose rectangle misses its picture ends up with an empty destination rectangle and is
// skipped, not refused. If that happens to all of them, the result is a cleared destination and a
// return of 1.
int ComposeImages(const IMAGE_BUFFER* destination, const COLOR_REF* colors, const int32_t* intensities,
                  const IMAGE_BUFFER* const* sources, const IMAGE_RECT* sourceRects, int32_t count, int32_t mode) {
    if (!destination || !sources || !sourceRects || count <= 0) return 0;
    std::vector<IMAGE_BUFFER> copies;
    std::vector<IMAGE_RECT> destinationRects, sourceRectsClipped;
    for (int32_t i = 0; i < count; ++i) {
        if (!sources[i]) return 0;
        // Copies only the description of the buffer; the pixels stay where they are.
        // ComposeDispatch wants the descriptions in one contiguous array.
        copies.push_back(*sources[i]);
        IMAGE_RECT d{0, 0, destination->width, int32_t(Rows(*destination))};
        IMAGE_RECT s = sourceRects[i];
        ClipSourceRect(&d, &s, sources[i]->width, int32_t(Rows(*sources[i])));
        destinationRects.push_back(d);
        sourceRectsClipped.push_back(s);
    }
    return ComposeDispatch(destination, destinationRects.data(), colors, intensities, copies.data(),
                           sourceRectsClipped.data(), count, mode);
}

}  // extern "C"
