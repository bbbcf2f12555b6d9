// Same-size copies with a mirror, a flip or a 180-degree rotation.
#include <cstring>

#include "imaging/internal/orient_kernels.h"
#include "imaging/internal/pixel_plane.h"
#include "imaging/resize.h"

using namespace imaging;

namespace {

// Both images fit their buffers and do not share a byte.
template <class T>
bool copyArgumentsValid(int32_t width, T* dst, size_t dstBytes, const T* src, size_t srcBytes,
                        int32_t height) {
    // Both pointers must be non-null even for an empty image, because packedImageFits tests them
    // before the size. It also rejects negative sides and a byte count that overflows or exceeds
    // the buffer, so the plain multiplication below cannot wrap.
    if (!packedImageFits(dst, dstBytes, width, height, sizeof(T)) ||
        !packedImageFits(src, srcBytes, width, height, sizeof(T))) {
        return false;
    }
    // Only the bytes the images occupy are compared, not the whole buffers, so two images may
    // share one allocation. Two 4 x 2 images of 32-bit pixels use 32 bytes each: a source starting
    // 32 bytes after the destination is accepted, one starting 28 bytes after is refused.
    const size_t used = static_cast<size_t>(width) * static_cast<size_t>(height) * sizeof(T);
    return !overlaps(dst, used, src, used);
}

// Checks the arguments; 1 when there is nothing to copy, 0 when refused, -1 when there is work.
template <class T>
int copyVerdict(int32_t width, T* dst, size_t dstBytes, const T* src, size_t srcBytes, int32_t height) {
    if (!copyArgumentsValid(width, dst, dstBytes, src, srcBytes, height)) {
        return 0;
    }
    // An image of width 0 may still claim a huge height. Answering 1 here keeps the callers out of
    // a long row loop that would move nothing.
    return emptyArea(width, height) ? 1 : -1;
}

// Reverses each row separately, so rows keep their order. The reverse kernel needs source and
// destination apart, which the verdict has already established.
template <class T, class ReverseFn>
int mirrorCopy(int32_t width, T* dst, size_t dstBytes, const T* src, size_t srcBytes, int32_t height,
               ReverseFn reverse) {
    // Both 0 and 1 are final answers that go straight to the caller; only -1 goes on to the
    // copying.
    if (const int verdict = copyVerdict(width, dst, dstBytes, src, srcBytes, height); verdict >= 0) {
        return verdict;
    }
    const size_t w = static_cast<size_t>(width);
    for (int32_t r = 0; r < height; ++r) {
        reverse(dst + static_cast<size_t>(r) * w, src + static_cast<size_t>(r) * w, w);
    }
    return 1;
}

template <class T>
int flipCopy(int32_t width, T* dst, size_t dstBytes, const T* src, size_t srcBytes, int32_t height) {
    if (const int verdict = copyVerdict(width, dst, dstBytes, src, srcBytes, height); verdict >= 0) {
        return verdict;
    }
    // Each source row in turn to its place from the bottom: one stream read, one written, by the
    // library's copy (which moves large blocks without reading the destination first).
    const size_t rowBytes = static_cast<size_t>(width) * sizeof(T);
    auto* d = reinterpret_cast<uint8_t*>(dst);
    const auto* s = reinterpret_cast<const uint8_t*>(src);
    for (int32_t r = 0; r < height; ++r) {
        // With height 3, source rows 0, 1 and 2 land in rows 2, 1 and 0.
        std::memcpy(d + static_cast<size_t>(height - 1 - r) * rowBytes, s + static_cast<size_t>(r) * rowBytes, rowBytes);
    }
    return 1;
}

template <class T, class ReverseFn>
int rotateCopy(int32_t width, T* dst, size_t dstBytes, const T* src, size_t srcBytes, int32_t height,
               ReverseFn reverse) {
    if (const int verdict = copyVerdict(width, dst, dstBytes, src, srcBytes, height); verdict >= 0) {
        return verdict;
    }
    // Rows are packed without gaps, so a half turn is the whole pixel sequence read backwards, in
    // one kernel call. In a 3 x 2 image the pixel at (0, 0), index 0, goes to index 5, which is
    // (2, 1).
    reverse(dst, src, static_cast<size_t>(width) * static_cast<size_t>(height));
    return 1;
}

}  // namespace

extern "C" {

// Each pixel moves as one 32-bit element, so the order of the bytes inside it is kept.
int MirrorCopy32(int32_t width, uint32_t* dst, size_t dstBytes, const uint32_t* src,
                 size_t srcBytes, int32_t height) {
    return mirrorCopy(width, dst, dstBytes, src, srcBytes, height, reverseCopy32);
}

int FlipCopy32(int32_t width, uint32_t* dst, size_t dstBytes, const uint32_t* src, size_t srcBytes,
               int32_t height) {
    return flipCopy(width, dst, dstBytes, src, srcBytes, height);
}

int Rotate180Copy32(int32_t width, uint32_t* dst, size_t dstBytes, const uint32_t* src,
                    size_t srcBytes, int32_t height) {
    return rotateCopy(width, dst, dstBytes, src, srcBytes, height, reverseCopy32);
}

int MirrorCopy16(int32_t width, uint16_t* dst, size_t dstBytes, const uint16_t* src,
                 size_t srcBytes, int32_t height) {
    return mirrorCopy(width, dst, dstBytes, src, srcBytes, height, reverseCopy16);
}

int FlipCopy16(int32_t width, uint16_t* dst, size_t dstBytes, const uint16_t* src, size_t srcBytes,
               int32_t height) {
    return flipCopy(width, dst, dstBytes, src, srcBytes, height);
}

int Rotate180Copy16(int32_t width, uint16_t* dst, size_t dstBytes, const uint16_t* src,
                    size_t srcBytes, int32_t height) {
    return rotateCopy(width, dst, dstBytes, src, srcBytes, height, reverseCopy16);
}

// The 8-bit rows are packed too: the stride is exactly the width, with no rounding to four bytes.
int Rotate180Copy8(int32_t width, uint8_t* dst, size_t dstBytes, const uint8_t* src, size_t srcBytes,
                   int32_t height) {
    return rotateCopy(width, dst, dstBytes, src, srcBytes, height, reverseCopy8);
}

}  // extern "C"
