#ifndef ZEPH_IMAGING_HISTOGRAM_H
#define ZEPH_IMAGING_HISTOGRAM_H
/* Red, green and blue histograms of 32-bit frames (blue, green, red, fourth byte), and of words
 * of three 10-bit fields, sampled with steps and rescaled so that the counts estimate the full
 * image.
 *
 * The image is described by its width, height and bits per pixel (only 32 is handled; a negative
 * height, as a top-down bitmap header gives it, counts as its magnitude); its rows are width x 4
 * bytes apart in pixelBytes bytes. Histograms are caller-owned arrays of 256 counters, zeroed by
 * the caller; the counts are added to them. The routines answer 1 on success and 0, changing
 * nothing, when they refuse their input: bits per pixel other than 32, a null pointer, a step
 * below 1, steps whose product leaves no whole sample per step (the rescaling would divide by
 * zero), an image larger than its buffer, or (in a region) a rectangle outside the image. */
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Whole image, rows 0, yStep, ...; columns 0, xStep, ... first and last: the lowest and highest
 * bin where any channel counts (-1 when none); each peak: the fullest bin of its channel, the
 * lowest on ties, left untouched when the channel is empty. */
int HistogramRGB32(uint32_t* histR, int32_t* peakR, uint32_t* histG, int32_t* peakG,
                   uint32_t* histB, int32_t* peakB, int32_t* first, int32_t* last,
                   int32_t imageWidth, int32_t imageHeight, int32_t bitsPerPixel,
                   const uint8_t* pixels, size_t pixelBytes, int32_t xStep, int32_t yStep);

/* The rectangle (x, y, width, height) only; first, last and peak per channel. The rescaling uses
 * the size of the whole image. */
int HistogramRGB32InRegion(uint32_t* histR, int32_t* firstR, int32_t* lastR, int32_t* peakR,
                           uint32_t* histG, int32_t* firstG, int32_t* lastG, int32_t* peakG,
                           uint32_t* histB, int32_t* firstB, int32_t* lastB, int32_t* peakB,
                           int32_t imageWidth, int32_t imageHeight, int32_t bitsPerPixel,
                           const uint8_t* pixels, size_t pixelBytes, int32_t x, int32_t y,
                           int32_t width, int32_t height, int32_t yStep, int32_t xStep);

/* As HistogramRGB32InRegion for words of three 10-bit fields (bits 0-9, 10-19, 20-29), one 32-bit
 * word a pixel: hist0, hist1 and hist2 count the fields from the lowest up, each by its top eight
 * bits (bin = field >> 2). Which colour each field holds is the caller's. */
int HistogramPacked30InRegion(uint32_t* hist0, int32_t* first0, int32_t* last0, int32_t* peak0,
                              uint32_t* hist1, int32_t* first1, int32_t* last1, int32_t* peak1,
                              uint32_t* hist2, int32_t* first2, int32_t* last2, int32_t* peak2,
                              int32_t imageWidth, int32_t imageHeight, const uint8_t* pixels,
                              size_t pixelBytes, int32_t x, int32_t y, int32_t width, int32_t height,
                              int32_t yStep, int32_t xStep);

#ifdef __cplusplus
}
#endif

#endif
