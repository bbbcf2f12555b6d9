#include "manager/image/composition.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

int64_t Rows(const IMAGE_BUFFER& b) { return b.height < 0 ? -int64_t(b.height) : b.height; }

size_t LineBytes(const IMAGE_BUFFER& b) {
    return b.bytesPerChannel == 2 ? size_t(b.width) * size_t(b.channels) * 2 : size_t(b.bytesPerLine);
}

template <typename T>
T* PictureRow(const IMAGE_BUFFER& b, int64_t y) {
    const int64_t stored = b.height > 0 ? y : Rows(b) - 1 - y;
    return reinterpret_cast<T*>(static_cast<uint8_t*>(b.pixels) + size_t(stored) * LineBytes(b));
}

bool Holds(const IMAGE_BUFFER& b) {
    if (!IsValidImageBuffer(&b)) return false;
    if (b.bytesPerChannel == 1 && uint64_t(b.bytesPerLine) < uint64_t(b.width) * b.channels) return false;
    return b.bufferBytes == 0 || uint64_t(Rows(b)) * LineBytes(b) <= b.bufferBytes;
}

bool Inside(const IMAGE_RECT& r, const IMAGE_BUFFER& b) {
    if (r.width <= 0 || r.height <= 0) return true;  // nothing to walk
    return r.x >= 0 && r.y >= 0 && int64_t(r.x) + r.width <= b.width && int64_t(r.y) + r.height <= Rows(b);
}

struct Hue {
    double angle = -1;
    double magnitude = 0;
};

Hue HueOf(double r, double g, double b) {
    const double y = g - b, x = 2 * r - g - b;
    Hue h;
    h.magnitude = std::sqrt(x * x + y * y);
    h.angle = (x == 0 && y == 0) ? -1 : std::atan2(y, x);
    return h;
}

// New red, green, blue from brightness E and the chroma's two components c cos a and c sin a.
// A hair above zero keeps results exact where the division rounds down.
void FromHue(double E, double cosPart, double sinPart, double out[3]) {
    const double v[3] = {(E + cosPart) / 3, (2 * E + 3 * sinPart - cosPart) / 6, (2 * E - 3 * sinPart - cosPart) / 6};
    for (int i = 0; i < 3; ++i) out[i] = v[i] < 0 ? 0 : std::trunc(v[i] + 1e-7);
}

template <typename T>
void Merge(T& sample, double value, double maximum) {
    const double limited = std::min(value, maximum);
    if (limited > sample) sample = T(limited);
}

enum class Kernel { kGray, kTint, kKeepHue, kAssignHue };

template <typename T>
void Compose(const IMAGE_BUFFER& dst, const IMAGE_RECT* dstRects, const COLOR_REF* colors, const int32_t* intensities,
             const IMAGE_BUFFER* sources, const IMAGE_RECT* srcRects, int32_t count, Kernel kernel) {
    const double maximum = sizeof(T) == 1 ? 255 : 65535;
    const bool colorOut = dst.channels >= 3;
    const int dc = dst.channels;
    for (int32_t i = 0; i < count; ++i) {
        const IMAGE_BUFFER& src = sources[i];
        const IMAGE_RECT D = dstRects ? dstRects[i] : IMAGE_RECT{0, 0, dst.width, int32_t(Rows(dst))};
        const IMAGE_RECT S = srcRects[i];
        if (D.width <= 0 || D.height <= 0) continue;
        const double f = intensities[i] / 100.0;
        const COLOR_REF color = colors ? colors[i] : 0xFFFFFF;
        const double cr = (color & 0xFF) / 255.0, cg = ((color >> 8) & 0xFF) / 255.0, cb = ((color >> 16) & 0xFF) / 255.0;
        const Hue assigned = HueOf(color & 0xFF, (color >> 8) & 0xFF, (color >> 16) & 0xFF);
        const double assignedCos = std::cos(assigned.angle), assignedSin = std::sin(assigned.angle);
        const double rx = double(S.width) / D.width, ry = double(S.height) / D.height;
        const int sc = src.channels;
        for (int32_t j = 0; j < D.height; ++j) {
            const T* s = PictureRow<const T>(src, S.y + int64_t(ry * j));
            T* d = PictureRow<T>(dst, int64_t(D.y) + j);
            for (int32_t k = 0; k < D.width; ++k) {
                const T* p = s + size_t(S.x + int64_t(rx * k)) * sc;
                T* q = d + size_t(D.x + k) * dc;
                if (kernel == Kernel::kGray) {
                    Merge(q[0], std::floor(f * p[0] + 0.5), maximum);
                    continue;
                }
                double rgb[3];
                if (kernel == Kernel::kTint) {
                    rgb[0] = std::floor(p[0] * cr * f + 0.5);
                    rgb[1] = std::floor(p[0] * cg * f + 0.5);
                    rgb[2] = std::floor(p[0] * cb * f + 0.5);
                } else {
                    // 8-bit pixels hold blue, green, red; 16-bit pixels red, green, blue.
                    const double R = sizeof(T) == 1 ? p[2] : p[0], G = p[1], B = sizeof(T) == 1 ? p[0] : p[2];
                    const double E = f * (R + G + B);
                    const double y = G - B, x = 2 * R - G - B;
                    if (kernel == Kernel::kKeepHue) {
                        // c cos a and c sin a of the pixel's own angle are x and y themselves.
                        FromHue(E, x, y, rgb);
                    } else {
                        const double c = assigned.magnitude >= 0.01 ? std::sqrt(x * x + y * y) : 0;
                        FromHue(E, c * assignedCos, c * assignedSin, rgb);
                    }
                }
                if (!colorOut) continue;
                if (sizeof(T) == 1) {
                    Merge(q[2], rgb[0], maximum);
                    Merge(q[1], rgb[1], maximum);
                    Merge(q[0], rgb[2], maximum);
                } else {
                    Merge(q[0], rgb[0], maximum);
                    Merge(q[1], rgb[1], maximum);
                    Merge(q[2], rgb[2], maximum);
                }
            }
        }
    }
}

}  // namespace

extern "C" {

void IntersectImageRect(IMAGE_RECT* out, const IMAGE_RECT* a, const IMAGE_RECT* b) {
    const int64_t x = std::max(a->x, b->x), y = std::max(a->y, b->y);
    const int64_t right = std::min(int64_t(a->x) + a->width - 1, int64_t(b->x) + b->width - 1);
    const int64_t bottom = std::min(int64_t(a->y) + a->height - 1, int64_t(b->y) + b->height - 1);
    const int64_t width = right - x + 1, height = bottom - y + 1;
    *out = width > 0 && height > 0 ? IMAGE_RECT{int32_t(x), int32_t(y), int32_t(width), int32_t(height)}
                                   : IMAGE_RECT{int32_t(x), int32_t(y), 0, 0};
}

void ClipSourceRect(IMAGE_RECT* d, IMAGE_RECT* s, int32_t sourceWidth, int32_t sourceHeight) {
    if (s->width == 0 || s->height == 0) {
        *d = IMAGE_RECT{d->x, d->y, 0, 0};
        return;
    }
    const double rx = double(d->width) / s->width, ry = double(d->height) / s->height;
    const IMAGE_RECT whole{0, 0, sourceWidth, sourceHeight};
    IMAGE_RECT clipped;
    IntersectImageRect(&clipped, s, &whole);
    d->x += int32_t(std::floor((clipped.x - s->x) * rx));
    d->y += int32_t(std::floor((clipped.y - s->y) * ry));
    d->width = int32_t(clipped.width * rx);
    d->height = int32_t(clipped.height * ry);
    *s = clipped;
}

int ComposeDispatch(const IMAGE_BUFFER* destination, const IMAGE_RECT* destinationRects, const COLOR_REF* colors,
                    const int32_t* intensities, const IMAGE_BUFFER* sources, const IMAGE_RECT* sourceRects,
                    int32_t count, int32_t mode) {
    if (!destination || !sources || !sourceRects || !intensities || count <= 0 || !Holds(*destination)) return 0;
    const IMAGE_BUFFER& first = sources[0];
    for (int32_t i = 0; i < count; ++i) {
        const IMAGE_BUFFER& s = sources[i];
        if (s.channels != first.channels || s.bytesPerChannel != first.bytesPerChannel || !Holds(s)) return 0;
        const IMAGE_RECT D = destinationRects ? destinationRects[i] : IMAGE_RECT{0, 0, destination->width, int32_t(Rows(*destination))};
        // The kernels walk these rectangles: both must lie inside their pictures.
        if (!Inside(D, *destination) || !Inside(sourceRects[i], s)) return 0;
    }
    const int dc = destination->channels, db = destination->bytesPerChannel;
    const int sc = first.channels, sb = first.bytesPerChannel;
    Kernel kernel;
    if (db != sb) return 0;
    if (mode == 0 && dc == 1 && sc == 1) kernel = Kernel::kGray;
    else if (mode == 1 && dc == 3 && sc == 1) kernel = Kernel::kTint;
    else if (mode == 0 && dc == 3 && sc == 3) kernel = Kernel::kKeepHue;
    else if (mode == 1 && dc == 3 && sc == 3) kernel = Kernel::kAssignHue;
    else return 0;
    std::memset(destination->pixels, 0, size_t(Rows(*destination)) * LineBytes(*destination));
    if (db == 1) Compose<uint8_t>(*destination, destinationRects, colors, intensities, sources, sourceRects, count, kernel);
    else Compose<uint16_t>(*destination, destinationRects, colors, intensities, sources, sourceRects, count, kernel);
    return 1;
}

int ComposeImages(const IMAGE_BUFFER* destination, const COLOR_REF* colors, const int32_t* intensities,
                  const IMAGE_BUFFER* const* sources, const IMAGE_RECT* sourceRects, int32_t count, int32_t mode) {
    if (!destination || !sources || !sourceRects || count <= 0) return 0;
    std::vector<IMAGE_BUFFER> copies;
    std::vector<IMAGE_RECT> destinationRects, sourceRectsClipped;
    for (int32_t i = 0; i < count; ++i) {
        if (!sources[i]) return 0;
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
