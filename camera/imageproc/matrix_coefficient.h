#pragma once
// Colour-matrix coefficients between their decimal form (sign, whole part, fraction in 1/128)
// and the camera's 16-bit word: bits 8 to 10 the whole part in two's complement, bits 0 to 6 the
// fraction, so the camera holds -4 to 3 + 127/128.
#include <cstdint>

#include "camera/core/cam_types.h"

// Sign 0 or 1, whole part and fraction not negative, fraction below 128, and the value within
// what the word can hold.
bool IsValidMatrixCoeff(const tagCAM_EST_DECIMAL& decimal);
// For a valid coefficient; a negative value with a fraction borrows one from the whole part.
uint16_t ConvertToHardwareMatrixCoeff(const tagCAM_EST_DECIMAL& decimal);
tagCAM_EST_DECIMAL ConvertToSoftwareMatrixCoeff(uint16_t word);
