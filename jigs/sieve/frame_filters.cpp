/*
 * Averages four frames into one and smooths single frames of a 2 x 2 mosaic. The median and mean
 * filters take the frame apart into four half-size planes, filter each on its own and put them
 * back, so that pixels of different mosaic positions never mix. Arguments are checked before the
 * planes are taken, because the plane helpers rely on even frame sizes and usable kernels.
 * normalizePicture() works pixel by pixel and needs no planes.
 */
#include "jigs/sieve/frame_filters.h"

#include <algorithm>
#include <vector>

namespace jigs {
namespace {

using Plane = std::vector<uint16_t>;

// Odd sizes are refused because halving would lose the last row or column. A kernel of 0 would
// make `kw - 1` wrap around in meanPlane().
bool mosaicArgumentsValid(const uint16_t* source, const uint16_t* destination, uint32_t width, uint32_t height,
                          uint32_t kernelWidth, uint32_t kernelHeight) {
    return source && destination && width >= 2 && height >= 2 && width % 2 == 0 && height % 2 == 0 &&
           kernelWidth >= 1 && kernelHeight >= 1;
}

// Plane p (0..3): even/odd row (p / 2), even/odd column (p % 2).
Plane takePlane(const uint16_t* frame, uint32_t width, uint32_t height, int p) {
    const uint32_t w = width / 2, h = height / 2;
    Plane plane(size_t{w} * h);
    // In a frame 8 wide, plane 3 takes its pixel x = 1, y = 0 from index (0 + 1) * 8 + 2 + 1 = 11,
    // which is row 1, column 3. putPlane() uses the same formula in reverse.
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x)
            plane[size_t{y} * w + x] = frame[size_t{2 * y + p / 2} * width + 2 * x + p % 2];
    return plane;
}

void putPlane(const Plane& plane, uint16_t* frame, uint32_t width, uint32_t height, int p) {
    const uint32_t w = width / 2, h = height / 2;
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x)
            frame[size_t{2 * y + p / 2} * width + 2 * x + p % 2] = plane[size_t{y} * w + x];
}

// Computes medians where the whole kernel fits and fills the border from the nearest results. It
// needs a kernel no larger than the plane, which medianFilter() ensures.
Plane medianPlane(const Plane& in, uint32_t w, uint32_t h, uint32_t kw, uint32_t kh) {
    Plane out(in.size(), 0);
    const uint32_t hw = kw / 2, hh = kh / 2;
    std::vector<uint16_t> window(size_t{kw} * kh);
    for (uint32_t y = 0; y + kh <= h; ++y) {
        for (uint32_t x = 0; x + kw <= w; ++x) {
            size_t n = 0;
            for (uint32_t j = 0; j < kh; ++j)
                for (uint32_t i = 0; i < kw; ++i) window[n++] = in[size_t{y + j} * w + x + i];
            // Puts just the middle value in place, which is cheaper than a full sort. It reorders
            // the window, which is refilled for each pixel. For an even count the upper middle is
            // taken: with 4 values, index 2, the third smallest.
            std::nth_element(window.begin(), window.begin() + n / 2, window.end());
            out[size_t{y + hh} * w + x + hw] = window[n / 2];
        }
    }
    // In a plane 10 wide, a kernel of 3 gives results in columns 1 to 8; column 0 then copies
    // column 1, and column 9 copies column 8.
    for (uint32_t y = 0; y < h; ++y) {
        uint16_t* row = &out[size_t{y} * w];
        for (uint32_t x = 0; x < hw; ++x) row[x] = row[hw];
        for (uint32_t x = w - hw; x < w; ++x) row[x] = row[w - hw - 1];
    }
    // Runs after the rows are filled, so that the corners copy finished pixels instead of the
    // initial zeros.
    for (uint32_t x = 0; x < w; ++x) {
        for (uint32_t y = 0; y < hh; ++y) out[size_t{y} * w + x] = out[size_t{hh} * w + x];
        for (uint32_t y = h - hh; y < h; ++y) out[size_t{y} * w + x] = out[size_t{h - hh - 1} * w + x];
    }
    return out;
}

Plane meanPlane(const Plane& in, uint32_t w, uint32_t h, uint32_t kw, uint32_t kh) {
    Plane out(in.size(), 0);
    // An even kernel acts like the next smaller odd one: widths 3 and 4 both give a radius of 1.
    // The values are signed so that `x - rw` can go below 0 before it is clipped.
    const int64_t rw = (kw - 1) / 2, rh = (kh - 1) / 2;
    for (int64_t y = 0; y < h; ++y) {
        for (int64_t x = 0; x < w; ++x) {
            const int64_t x0 = std::max<int64_t>(0, x - rw), x1 = std::min<int64_t>(w - 1, x + rw);
            const int64_t y0 = std::max<int64_t>(0, y - rh), y1 = std::min<int64_t>(h - 1, y + rh);
            uint64_t sum = 0;
            for (int64_t j = y0; j <= y1; ++j)
                for (int64_t i = x0; i <= x1; ++i) sum += in[size_t(j * w + i)];
            // Divides by the pixels really inside the plane: a 3 x 3 kernel has 9 in the middle
            // but 4 in a corner, so the edges are not darkened.
            const uint64_t count = uint64_t(x1 - x0 + 1) * uint64_t(y1 - y0 + 1);
            out[size_t(y * w + x)] = static_cast<uint16_t>(sum / count);
        }
    }
    return out;
}

// `filter` must return a plane of the same size as the one it gets, since putPlane() reads it with
// the same dimensions.
template <typename PlaneFilter>
void filterPlanes(const uint16_t* source, uint16_t* destination, uint32_t width, uint32_t height, PlaneFilter filter) {
    Plane out[4];
    for (int p = 0; p < 4; ++p) out[p] = filter(takePlane(source, width, height, p));
    // Source and destination may be one buffer: every plane is read before any is written.
    for (int p = 0; p < 4; ++p) putPlane(out[p], destination, width, height, p);
}

}  // namespace

bool normalizePicture(const uint16_t* const frames[4], uint16_t* destination, int32_t divisor, uint32_t width,
                      uint32_t height) {
    if (!frames || !destination || divisor <= 0) return false;
    for (int f = 0; f < 4; ++f)
        if (!frames[f]) return false;
    const size_t pixels = size_t{width} * height;
    const uint32_t d = static_cast<uint32_t>(divisor);
    for (size_t i = 0; i < pixels; ++i) {
        // Four 16-bit values reach at most 262140, so the sum fits in 32 bits. Values of 100, 101,
        // 102 and 104 give 407, and a divisor of 4 makes that 101. Index i is read from all frames
        // before it is written, so the destination may be one of them.
        const uint32_t sum = uint32_t{frames[0][i]} + frames[1][i] + frames[2][i] + frames[3][i];
        destination[i] = static_cast<uint16_t>(sum / d);
    }
    return true;
}

bool medianFilter(const uint16_t* source, uint16_t* destination, uint32_t width, uint32_t height, uint32_t kernelWidth,
                  uint32_t kernelHeight) {
    if (!mosaicArgumentsValid(source, destination, width, height, kernelWidth, kernelHeight)) return false;
    const uint32_t w = width / 2, h = height / 2;
    // The limit is the plane, not the frame: a frame 8 wide has planes 4 wide, so a kernel of 5 is
    // refused.
    if (kernelWidth > w || kernelHeight > h) return false;
    filterPlanes(source, destination, width, height,
                 [&](const Plane& in) { return medianPlane(in, w, h, kernelWidth, kernelHeight); });
    return true;
}

bool meanFilter(const uint16_t* source, uint16_t* destination, uint32_t width, uint32_t height, uint32_t kernelWidth,
                uint32_t kernelHeight) {
    if (!mosaicArgumentsValid(source, destination, width, height, kernelWidth, kernelHeight)) return false;
    const uint32_t w = width / 2, h = height / 2;
    // No upper limit on the kernel is needed, because meanPlane() clips its window to the plane.
    filterPlanes(source, destination, width, height,
                 [&](const Plane& in) { return meanPlane(in, w, h, kernelWidth, kernelHeight); });
    return true;
}

}  // namespace jigs
