#ifndef ZEPH_MANAGER_IMAGE_SHADING_H
#define ZEPH_MANAGER_IMAGE_SHADING_H
/* Shading correction: by a quadratic surface fitted to block means of the image, or by a smoothed
 * reference picture of an empty field. Both keep the centre's brightness and scale every other
 * pixel by centre / local. Progress goes to an optional callback that may cancel. */
#include <stdint.h>

#include "manager/image/level_lut.h"

#ifdef __cplusplus
extern "C" {
#endif

/* s(x, y) = c0 + c1 x + c2 y + c3 x y + c4 x^2 + c5 y^2 */
typedef struct tagSHADING_SURFACE {
    double c[6];
} SHADING_SURFACE;

/* Returns 0 to cancel. */
typedef int (*SHADING_PROGRESS)(void* user, int32_t percent, int32_t reserved);

/* The last percent reported within one run; each run has its own. */
typedef struct tagSHADING_PROGRESS_STATE {
    int32_t last;
    SHADING_PROGRESS callback;
    void* user;
} SHADING_PROGRESS_STATE;

int ReportProgress(SHADING_PROGRESS_STATE* state, int32_t percent);

int ComputeShadingSurface(SHADING_SURFACE* surface, double* secondResult, const IMAGE_BUFFER* source,
                          SHADING_PROGRESS callback, void* user);
int CorrectShadingBySurface(const IMAGE_BUFFER* destination, const IMAGE_BUFFER* source, const IMAGE_RECT* region,
                            const SHADING_SURFACE* surface, SHADING_PROGRESS callback, void* user);
int CorrectShadingByReference(const IMAGE_BUFFER* destination, const IMAGE_BUFFER* source,
                              const IMAGE_BUFFER* reference, const IMAGE_RECT* region, SHADING_PROGRESS callback,
                              void* user);

int FitShadingSurface8(SHADING_SURFACE* surface, const uint8_t* plane, int32_t width, int32_t height);
int FitShadingSurface16(SHADING_SURFACE* surface, const uint16_t* plane, int32_t width, int32_t height);
double BlockMean8(const uint8_t* plane, int32_t width, int32_t height, int32_t x, int32_t y, int32_t blockWidth,
                  int32_t blockHeight);
double BlockMean16(const uint16_t* plane, int32_t width, int32_t height, int32_t x, int32_t y, int32_t blockWidth,
                   int32_t blockHeight);
int FitQuadraticSurface(SHADING_SURFACE* surface, const double* xs, const double* ys, const double* values, int32_t n);
/* matrix: n x n row by row; fails unless exactly symmetric and non-singular. */
int SolveSymmetricSystem(const double* matrix, int32_t rows, int32_t columns, const double* rhs, int32_t rhsCount,
                         double* solution);
int MakeGrayPlane16(const IMAGE_BUFFER* source, uint16_t* plane, int32_t width, int32_t height);
int MedianFilterPlane(uint16_t* destination, const uint16_t* source, int32_t width, int32_t height,
                      int32_t windowWidth, int32_t windowHeight);
int MeanFilterPlane(uint16_t* destination, const uint16_t* source, int32_t width, int32_t height,
                    int32_t windowWidth, int32_t windowHeight);
void SortAscending16(uint16_t* values, int32_t count);
double ShadingSurfaceAt(const SHADING_SURFACE* surface, double x, double y);

#ifdef __cplusplus
}
#endif

#endif
