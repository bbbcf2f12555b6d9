#pragma once
// The row kernels of the composition: each merges the new values of one source row into one
// destination row, sample by sample the larger of the two. The colour-keeping kernel works in
// integers: with f = intensity / 100 the three new samples of a pixel (c0, c1, c2) are
// ci + floor((intensity - 100) (c0 + c1 + c2) / 300), limited to the sample's range, which is the
// brightness-and-chroma formula of the composition worked out exactly.
#include <cstddef>
#include <cstdint>

namespace manager::compose {

// The colour-keeping brightness step: floor((intensity - 100) * sum / 300).
inline int64_t BrightnessStep(int32_t intensity, int64_t sum) {
    const int64_t k = (int64_t(intensity) - 100) * sum;
    return k >= 0 ? k / 300 : -((-k + 299) / 300);
}

// 8-bit pixels of three samples: `pixels` of them from `source` merged into `destination`.
void KeepHue8(uint8_t* destination, const uint8_t* source, size_t pixels, int32_t intensity);
void KeepHue16(uint16_t* destination, const uint16_t* source, size_t pixels, int32_t intensity);

}  // namespace manager::compose
