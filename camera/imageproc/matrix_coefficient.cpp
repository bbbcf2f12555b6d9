/*
 * Checks decimal matrix coefficients and converts them to and from the camera's word, counting in
 * steps of 1/128.
 */
#include "camera/imageproc/matrix_coefficient.h"

namespace {

constexpr int32_t kSteps = 128;
constexpr int32_t kLowestSteps = -4 * kSteps;
constexpr int32_t kHighestSteps = 4 * kSteps - 1;

}  // namespace

bool IsValidMatrixCoeff(const tagCAM_EST_DECIMAL& d) {
    if ((d.sign != 0 && d.sign != 1) || d.integer < 0 || d.integer > 4 || d.fraction < 0 || d.fraction >= kSteps) {
        return false;
    }
    // A whole part of 4 passes only as exactly -4, which is -512 steps.
    const int32_t steps = d.integer * kSteps + d.fraction;
    return d.sign == 0 ? steps <= kHighestSteps : -steps >= kLowestSteps;
}

uint16_t ConvertToHardwareMatrixCoeff(const tagCAM_EST_DECIMAL& d) {
    const int32_t w = d.integer;
    const int32_t f = d.fraction;
    if (d.sign == 0) return static_cast<uint16_t>((((w + (f >> 7)) << 8) & 0x7FF) | (f & 0x7F));
    // Rounds the whole part down so the fraction stays positive: -1.5 becomes -2 + 64/128, word
    // 0x640.
    return static_cast<uint16_t>((((-w - ((f + 127) >> 7)) << 8) & 0x7FF) | (-f & 0x7F));
}

tagCAM_EST_DECIMAL ConvertToSoftwareMatrixCoeff(uint16_t word) {
    int32_t whole = (word >> 8) & 0x7;
    if (whole & 0x4) whole -= 8;  // three-bit two's complement
    const int32_t v = whole * kSteps + (word & 0x7F);
    const int32_t magnitude = v < 0 ? -v : v;
    return {v < 0 ? 1 : 0, magnitude / kSteps, magnitude % kSteps};
}
