#pragma once
// Jig_Sieve: the frame filters of the calibration jigs, exported as one class.
#include <cstdint>

#define JIG_SIEVE_API __attribute__((visibility("default")))

class JIG_SIEVE_API CJigExportFilter {
public:
    // destination = per-pixel sum of frames[0..3] / divisor; nothing is written when the
    // divisor is not positive or a pointer is null.
    static void NormalizePicture(uint16_t** frames, uint16_t* destination, int32_t divisor, uint32_t width,
                                 uint32_t height);
    // Per-plane median of the 2 x 2 mosaic; note the number of rows comes first.
    static void MedianFilter(uint16_t* source, uint16_t* destination, uint32_t height, uint32_t width,
                             uint32_t kernelWidth, uint32_t kernelHeight);
    // Per-plane box mean of the 2 x 2 mosaic.
    static void MeanFilter(uint16_t* source, uint16_t* destination, uint32_t width, uint32_t height,
                           uint32_t kernelWidth, uint32_t kernelHeight);
};
