// Affine nearest-neighbour samplers in 16.16 fixed point, and the resizing oriented copies built
// on them.
#include <algorithm>
#include <cmath>

#include "imaging/block_copies.h"
#include "imaging/image_buffer.h"
#include "imaging/internal/fixed_point_walk.h"
#include "imaging/internal/gather_kernels.h"
#include "imaging/internal/pixel_plane.h"
#include "imaging/resize.h"

namespace imaging {
namespace {

// One whole pixel in 16.16. The upper bits of a position give the pixel (pos >> 16) and the lower
// 16 its fraction, so a step of 1.5 pixels is 98304.
constexpr double kOne = 65536.0;
constexpr double kLimit = 4611686018427387904.0;  // 2^62: far beyond any image, short of overflow

// Expects v already multiplied by kOne and drops its fraction toward zero. NaN, infinities and
// magnitudes from 2^62 up are refused because casting a double that does not fit int64_t is
// undefined; *out then stays as it was.
bool toFixed(double v, int64_t* out) {
    if (!std::isfinite(v) || std::fabs(v) >= kLimit) {
        return false;
    }
    *out = static_cast<int64_t>(std::trunc(v));
    return true;
}

}  // namespace

// Turns the placement, which maps source to destination, into the walk that finds the source
// position of each destination pixel: the start belongs to pixel (0, 0), the column and row steps
// to one pixel right and one down. With scale 2 and offset 10, startX is -327680 (-5 pixels) and
// columnX is 32768, so destination column 10 lands on source column 0. On failure the walk may be
// partly written and must not be used.
bool invertPlacement(const IMAGE_TRANSFORM& t, FixedPointWalk* walk) {
    const double a = t.m[0], b = t.m[1], c = t.m[2], d = t.m[3];
    const double e = t.offset[0], f = t.offset[1];
    if (b == 0.0 && c == 0.0) {
        // Axis-aligned: each axis on its own, 65536 x (-offset) / scale and 65536 / scale, so that
        // the steps are exactly those of the resizing copies.
        if (a == 0.0 || d == 0.0) {
            return false;
        }
        // sample() takes its faster path when exactly these two steps are zero. A shear that
        // truncates to zero in the general case below gets there too.
        walk->columnY = 0;
        walk->rowX = 0;
        return toFixed(kOne * -e / a, &walk->startX) && toFixed(kOne * -f / d, &walk->startY) &&
               toFixed(kOne / a, &walk->columnX) && toFixed(kOne / d, &walk->rowY);
    }
    // A zero determinant means the placement has no inverse. The finite test is separate because
    // an overflowed product can give infinity or NaN, and NaN compares unequal to zero.
    const double det = a * d - b * c;
    if (det == 0.0 || !std::isfinite(det)) {
        return false;
    }
    // source = inverse x (destination - offset)
    const double ia = d / det, ib = -b / det, ic = -c / det, id = a / det;
    // One destination column moves the source by (ia, ic), one row by (ib, id). For m = {0, -1, 1,
    // 0} the determinant is 1, so a column step changes only y, by -65536, and a row step only x,
    // by +65536.
    return toFixed(kOne * (ia * -e + ib * -f), &walk->startX) &&
           toFixed(kOne * (ic * -e + id * -f), &walk->startY) && toFixed(kOne * ia, &walk->columnX) &&
           toFixed(kOne * ic, &walk->columnY) && toFixed(kOne * ib, &walk->rowX) &&
           toFixed(kOne * id, &walk->rowY);
}

namespace {

// The accumulated positions never leave 64 bits, whatever placement a caller hands in.
bool walkStaysInRange(const FixedPointWalk& w, int32_t dstWidth, int32_t dstHeight) {
    // Widened before negating, so even the lowest int64_t has a magnitude. The products need 128
    // bits as well: a step near 2^62 times a width near 2^31 reaches about 2^93.
    const auto mag = [](int64_t v) { return static_cast<__int128>(v < 0 ? -static_cast<__int128>(v) : v); };
    const __int128 limit = static_cast<__int128>(1) << 62;
    // The sum of magnitudes bounds every partial sum whatever the signs. Counting the full width
    // and height, not one less, also covers the last increment that the loops in sample() make
    // after the final pixel.
    const __int128 reachX = mag(w.startX) + mag(w.columnX) * dstWidth + mag(w.rowX) * dstHeight;
    const __int128 reachY = mag(w.startY) + mag(w.columnY) * dstWidth + mag(w.rowY) * dstHeight;
    return reachX < limit && reachY < limit;
}

// With size 4 the last inside position is 262143; 262144 >> 16 is already 4. A size of 0 has no
// inside position.
inline bool inside(int64_t pos, int32_t size) { return pos >= 0 && (pos >> 16) < size; }

// Destination columns [first, end) whose source column lies inside: the positions change
// monotonically along a row, so the inside ones form one run.
void insideColumns(int64_t start, int64_t step, int32_t dstWidth, int32_t srcWidth, int32_t* first,
                   int32_t* end) {
    *first = dstWidth;
    *end = dstWidth;
    int64_t x = start;
    int32_t j = 0;
    // With start -65536, step 32768, 8 destination and 2 source columns, j stops at 2 here and at
    // 6 below, giving the run [2, 6). If nothing is inside, both ends become dstWidth: sample()
    // then zeroes whole rows and gathers nothing.
    for (; j < dstWidth && !inside(x, srcWidth); ++j, x += step) {
    }
    *first = j;
    for (; j < dstWidth && inside(x, srcWidth); ++j, x += step) {
    }
    *end = j;
}

// Picks `count` source pixels of one row by column index.
template <class T>
void gatherRow(T* out, const T* in, const int32_t* index, size_t count, int32_t maxIndex, size_t readableBytes) {
    // Anything that is not 4 bytes wide goes to the 2-byte kernel, so a pixel type of another size
    // would need its own branch.
    if constexpr (sizeof(T) == 4) {
        gatherPixels4(reinterpret_cast<uint8_t*>(out), reinterpret_cast<const uint8_t*>(in), index, count);
    } else {
        gatherPixels2(reinterpret_cast<uint8_t*>(out), reinterpret_cast<const uint8_t*>(in), index, count, maxIndex,
                      readableBytes);
    }
}

// Relies on transform() for checked sizes and a walk that cannot overflow. Destination pixels are
// written before all source pixels have been read, so the two images must not overlap.
template <class T>
void sample(T* dst, int32_t dstWidth, int32_t dstHeight, const T* src, int32_t srcWidth,
            int32_t srcHeight, const FixedPointWalk& w) {
    const size_t dw = static_cast<size_t>(dstWidth);
    if (w.columnY == 0 && w.rowX == 0) {
        // Axis-aligned: every row reads the same source columns. Zero what falls outside first,
        // then fill the inside run chunk by chunk from a table of source columns.
        int32_t first = 0, end = 0;
        insideColumns(w.startX, w.columnX, dstWidth, srcWidth, &first, &end);
        const size_t srcBytes = static_cast<size_t>(srcWidth) * static_cast<size_t>(srcHeight) * sizeof(T);
        int64_t y = w.startY;
        for (int32_t i = 0; i < dstHeight; ++i, y += w.rowY) {
            T* out = dst + static_cast<size_t>(i) * dw;
            if (!inside(y, srcHeight)) {
                std::fill(out, out + dw, T{0});
                continue;
            }
            std::fill(out, out + first, T{0});
            std::fill(out + end, out + dw, T{0});
        }
        // Bounds the index table on the stack whatever the image width. The chunks form the outer
        // loop so that one table serves every row before the next is built.
        constexpr int32_t kChunk = 2048;
        int32_t index[kChunk];
        for (int32_t c0 = first; c0 < end; c0 += kChunk) {
            const int32_t n = end - c0 < kChunk ? end - c0 : kChunk;
            // Integer steps make this product equal to the sum of c0 single steps, so no seam
            // appears between chunks.
            int64_t x = w.startX + static_cast<int64_t>(c0) * w.columnX;
            for (int32_t t = 0; t < n; ++t, x += w.columnX) {
                // The narrowing is lossless: columns in [first, end) were found inside, so the
                // value lies in 0 to srcWidth - 1.
                index[t] = static_cast<int32_t>(x >> 16);
            }
            // The columns only rise or only fall along the row, so the largest is at one end; a
            // mirrored walk has it at index[0]. The loop condition guarantees n is at least 1.
            const int32_t maxIndex = index[0] > index[n - 1] ? index[0] : index[n - 1];
            y = w.startY;
            for (int32_t i = 0; i < dstHeight; ++i, y += w.rowY) {
                if (!inside(y, srcHeight)) {
                    continue;
                }
                const size_t rowStart = static_cast<size_t>(y >> 16) * static_cast<size_t>(srcWidth);
                gatherRow(dst + static_cast<size_t>(i) * dw + static_cast<size_t>(c0), src + rowStart, index,
                          static_cast<size_t>(n), maxIndex, srcBytes - rowStart * sizeof(T));
            }
        }
        return;
    }
    // The row start is kept apart from the running position, so pixel (j, i) sits at exactly start
    // + j x column step + i x row step.
    int64_t rowStartX = w.startX;
    int64_t rowStartY = w.startY;
    for (int32_t i = 0; i < dstHeight; ++i, rowStartX += w.rowX, rowStartY += w.rowY) {
        T* out = dst + static_cast<size_t>(i) * dw;
        int64_t x = rowStartX;
        int64_t y = rowStartY;
        for (int32_t j = 0; j < dstWidth; ++j, x += w.columnX, y += w.columnY) {
            // Both coordinates are tested before the index is formed; a negative one would turn
            // into a huge size_t.
            out[j] = inside(x, srcWidth) && inside(y, srcHeight)
                         ? src[static_cast<size_t>(y >> 16) * static_cast<size_t>(srcWidth) +
                               static_cast<size_t>(x >> 16)]
                         : T{0};
        }
    }
}

template <class T>
int transform(T* dst, size_t dstBytes, int32_t dstWidth, const T* src, size_t srcBytes,
              int32_t srcWidth, int32_t srcHeight, const IMAGE_TRANSFORM* placement, int32_t dstHeight) {
    if (placement == nullptr || !packedImageFits(dst, dstBytes, dstWidth, dstHeight, sizeof(T)) ||
        !packedImageFits(src, srcBytes, srcWidth, srcHeight, sizeof(T))) {
        return 0;
    }
    FixedPointWalk walk;
    // The walk is range-checked only once it is completely filled in. Both tests precede the
    // empty-area answer, so an unusable placement gives 0 even for an empty destination.
    if (!invertPlacement(*placement, &walk) || !walkStaysInRange(walk, dstWidth, dstHeight)) {
        return 0;
    }
    if (emptyArea(dstWidth, dstHeight)) {
        return 1;
    }
    sample(dst, dstWidth, dstHeight, src, srcWidth, srcHeight, walk);
    return 1;
}

// Equal sizes go to the block copies passed in; other sizes become a placement for transform(). An
// unknown orientation is refused before the buffers are looked at.
template <class T>
int resizeOrient(T* dst, size_t dstBytes, int32_t dstWidth, int32_t dstHeight, const T* src,
                 size_t srcBytes, int32_t srcWidth, int32_t srcHeight, int32_t orientation,
                 int (*mirror)(int32_t, T*, size_t, const T*, size_t, int32_t),
                 int (*flip)(int32_t, T*, size_t, const T*, size_t, int32_t),
                 int (*rotate)(int32_t, T*, size_t, const T*, size_t, int32_t)) {
    bool reverseX = false;
    bool reverseY = false;
    switch (orientation) {
    case IMAGE_ORIENT_NONE:
    case IMAGE_ORIENT_NONE_ALT:
        break;
    case IMAGE_ORIENT_MIRROR:
        reverseX = true;
        break;
    case IMAGE_ORIENT_FLIP:
        reverseY = true;
        break;
    case IMAGE_ORIENT_ROTATE180:
        reverseX = reverseY = true;
        break;
    default:
        return 0;
    }
    if (!packedImageFits(dst, dstBytes, dstWidth, dstHeight, sizeof(T)) ||
        !packedImageFits(src, srcBytes, srcWidth, srcHeight, sizeof(T))) {
        return 0;
    }
    if (dstWidth == srcWidth && dstHeight == srcHeight) {
        if (reverseX && reverseY) {
            return rotate(srcWidth, dst, dstBytes, src, srcBytes, srcHeight);
        }
        if (reverseX) {
            return mirror(srcWidth, dst, dstBytes, src, srcBytes, srcHeight);
        }
        if (reverseY) {
            return flip(srcWidth, dst, dstBytes, src, srcBytes, srcHeight);
        }
        return CopyBytes64(dst, src, static_cast<size_t>(srcWidth) * static_cast<size_t>(srcHeight) * sizeof(T));
    }
    // Must come before the scales are computed: a destination side of 0 would give scale 0, which
    // invertPlacement() refuses, though there is simply nothing to write.
    if (dstWidth == 0 || dstHeight == 0) {
        return 1;
    }
    if (srcWidth == 0 || srcHeight == 0) {
        // Every destination position falls outside an empty frame.
        for (size_t i = 0; i < static_cast<size_t>(dstWidth) * static_cast<size_t>(dstHeight); ++i) {
            dst[i] = 0;
        }
        return 1;
    }
    // The frame scaled by k per axis and, on a reversed axis, turned about the destination's
    // last pixel: destination = -k x source + (n - 1).
    const double kx = static_cast<double>(dstWidth) / srcWidth;
    const double ky = static_cast<double>(dstHeight) / srcHeight;
    // Value-initialised, so m[1] and m[2] are zero and invertPlacement() takes its axis-aligned
    // branch.
    IMAGE_TRANSFORM placement{};
    placement.m[0] = reverseX ? -kx : kx;
    placement.m[3] = reverseY ? -ky : ky;
    // Mirroring 4 columns to 8 gives scale -2 and offset 7, hence startX 229376 (3.5 pixels) and
    // columnX -32768. The destination columns then read source columns 3, 3, 2, 2, 1, 1, 0, 0.
    placement.offset[0] = reverseX ? dstWidth - 1.0 : 0.0;
    placement.offset[1] = reverseY ? dstHeight - 1.0 : 0.0;
    return transform(dst, dstBytes, dstWidth, src, srcBytes, srcWidth, srcHeight, &placement, dstHeight);
}

}  // namespace
}  // namespace imaging

using namespace imaging;

extern "C" {

int Transform32(uint32_t* dst, size_t dstBytes, int32_t dstWidth, const uint32_t* src,
                size_t srcBytes, int32_t srcWidth, int32_t srcHeight,
                const IMAGE_TRANSFORM* placement, int32_t dstHeight) {
    return transform(dst, dstBytes, dstWidth, src, srcBytes, srcWidth, srcHeight, placement, dstHeight);
}

int Transform16(uint16_t* dst, size_t dstBytes, int32_t dstWidth, const uint16_t* src,
                size_t srcBytes, int32_t srcWidth, int32_t srcHeight,
                const IMAGE_TRANSFORM* placement, int32_t dstHeight) {
    return transform(dst, dstBytes, dstWidth, src, srcBytes, srcWidth, srcHeight, placement, dstHeight);
}

int ResizeOrient32(uint32_t* dst, size_t dstBytes, int32_t dstWidth, int32_t dstHeight,
                   const uint32_t* src, size_t srcBytes, int32_t srcWidth, int32_t srcHeight,
                   int32_t orientation) {
    // The three copies must match the pixel width; transposing width and height is not among the
    // orientations handled.
    return resizeOrient(dst, dstBytes, dstWidth, dstHeight, src, srcBytes, srcWidth, srcHeight,
                        orientation, MirrorCopy32, FlipCopy32, Rotate180Copy32);
}

int ResizeOrient16(uint16_t* dst, size_t dstBytes, int32_t dstWidth, int32_t dstHeight,
                   const uint16_t* src, size_t srcBytes, int32_t srcWidth, int32_t srcHeight,
                   int32_t orientation) {
    return resizeOrient(dst, dstBytes, dstWidth, dstHeight, src, srcBytes, srcWidth, srcHeight,
                        orientation, MirrorCopy16, FlipCopy16, Rotate180Copy16);
}

}  // extern "C"
