/*
 * Forwards the exported static methods to the jigs filters and drops their bool result, so a
 * refused call shows only as an unchanged destination.
 */
#include "jigs/sieve/jig_sieve.h"

#include "jigs/sieve/frame_filters.h"

void CJigExportFilter::NormalizePicture(uint16_t** frames, uint16_t* destination, int32_t divisor, uint32_t width,
                                        uint32_t height) {
    jigs::normalizePicture(frames, destination, divisor, width, height);
}

// Height comes before width here, unlike in MeanFilter(), and the call below swaps them back. Both
// have the same type, so the compiler will not notice a mix-up.
void CJigExportFilter::MedianFilter(uint16_t* source, uint16_t* destination, uint32_t height, uint32_t width,
                                    uint32_t kernelWidth, uint32_t kernelHeight) {
    jigs::medianFilter(source, destination, width, height, kernelWidth, kernelHeight);
}

void CJigExportFilter::MeanFilter(uint16_t* source, uint16_t* destination, uint32_t width, uint32_t height,
                                  uint32_t kernelWidth, uint32_t kernelHeight) {
    jigs::meanFilter(source, destination, width, height, kernelWidth, kernelHeight);
}
