#pragma once
// Checks for whole images of tightly packed rows.
#include <cstddef>
#include <cstdint>

#include "imaging/internal/extent.h"

namespace imaging {

// A width x height image of `pixelBytes`-byte pixels without row padding fits in `bytes`.
inline bool packedImageFits(const void* pixels, size_t bytes, int32_t width, int32_t height,
                            uint64_t pixelBytes) {
    return pixels != nullptr && width >= 0 && height >= 0 &&
           productFits(bytes, static_cast<uint64_t>(width), static_cast<uint64_t>(height), pixelBytes);
}

// Whether two byte ranges share any byte.
inline bool overlaps(const void* a, size_t aBytes, const void* b, size_t bBytes) {
    const auto x = reinterpret_cast<uintptr_t>(a);
    const auto y = reinterpret_cast<uintptr_t>(b);
    return aBytes != 0 && bBytes != 0 && x < y + bBytes && y < x + aBytes;
}

}  // namespace imaging
