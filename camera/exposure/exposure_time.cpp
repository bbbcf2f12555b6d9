/*
 * Turns a table index into a shutter time for two kinds of camera model. The base class builds
 * seconds and fractions from the virtual accessors, and those clamp the index before they touch a
 * row. The monochrome class reduces its stored pair and computes the rest on each call, while the
 * colour class reads prepared values from its row. Nothing is cached, so the calls need no order.
 */
#include "camera/exposure/exposure_time.h"

#include <cmath>
#include <numeric>

#include "camera/exposure/exposure_time_tables.h"

double CExposureTime::GetApp(int32_t index) const {
    return static_cast<double>(GetAppNumerator(index)) / GetAppDenominator(index);
}

tagCAM_RATIONAL CExposureTime::GetAppRational(int32_t index) const {
    return {GetAppNumerator(index), GetAppDenominator(index)};
}

// For example 1/60 s gives 1666.67 + 0.5, cut to 1667. A zero denominator gives -1, which no real
// fraction yields.
int32_t CExposureTime::ReferenceOf(uint32_t numerator, uint32_t denominator) {
    if (denominator == 0) return -1;
    const double reference = static_cast<double>(numerator) / denominator * 100000.0 + 0.5;
    // Tested before the cast, because converting a double too large for int32_t is undefined; the
    // key saturates from about 21474.8 s.
    return reference >= 2147483647.0 ? INT32_MAX : static_cast<int32_t>(reference);
}

int32_t CExposureTime::ClampIndex(int32_t index) const {
    if (index < GetMinIndex()) return GetMinIndex();
    if (index > GetMaxIndex()) return GetMaxIndex();
    return index;
}

// ---- monochrome ----

namespace {

// There is no bounds check here, so callers pass an index already clamped.
const KelomoTimeRow& KelomoRow(int32_t index) { return KelomoTimeTable()[static_cast<size_t>(index)]; }

// A stored 20/1000 has the divisor 20 and comes out as 1/50.
uint32_t KelomoDivisor(const KelomoTimeRow& row) { return std::gcd(row.denominator, row.numerator); }

}  // namespace

uint32_t CExposureTimeKelomo::GetAppDenominator(int32_t index) const {
    const KelomoTimeRow& row = KelomoRow(ClampIndex(index));
    return row.denominator / KelomoDivisor(row);
}

uint32_t CExposureTimeKelomo::GetAppNumerator(int32_t index) const {
    const KelomoTimeRow& row = KelomoRow(ClampIndex(index));
    return row.numerator / KelomoDivisor(row);
}

uint32_t CExposureTimeKelomo::GetFWDenominator(int32_t index) const { return GetAppDenominator(index); }
uint32_t CExposureTimeKelomo::GetFWNumerator(int32_t index) const { return GetAppNumerator(index); }

int32_t CExposureTimeKelomo::GetReference(int32_t index) const {
    return ReferenceOf(GetAppNumerator(index), GetAppDenominator(index));
}

// A positive step shortens the time: step 3 turns 1/50 s into 1/100 s and step -3 into 1/25 s. The
// result is held within the table's range but need not be one of its entries.
double CExposureTimeKelomo::GetAdjustment(int32_t index, int32_t step) const {
    const double x = GetApp(index) * std::pow(2.0, -ClampStep(step) / 3.0);
    const double longest = GetApp(GetMaxIndex());
    const double shortest = GetApp(GetMinIndex());
    if (x >= longest) return longest;
    if (x <= shortest) return shortest;
    return x;
}

// ---- colour ----

namespace {

const VornTimeRow& VornRow(int32_t index) { return VornTimeTable()[static_cast<size_t>(index)]; }

}  // namespace

uint32_t CExposureTimeVorn::GetAppDenominator(int32_t index) const { return VornRow(ClampIndex(index)).appDenominator; }
uint32_t CExposureTimeVorn::GetAppNumerator(int32_t index) const { return VornRow(ClampIndex(index)).appNumerator; }
uint32_t CExposureTimeVorn::GetFWDenominator(int32_t index) const { return VornRow(ClampIndex(index)).fwDenominator; }
uint32_t CExposureTimeVorn::GetFWNumerator(int32_t index) const { return VornRow(ClampIndex(index)).fwNumerator; }

int32_t CExposureTimeVorn::GetReference(int32_t index) const {
    return static_cast<int32_t>(VornRow(ClampIndex(index)).reference);
}

double CExposureTimeVorn::GetAdjustment(int32_t index, int32_t step) const {
    // Steps -6 to 6 map to rows 0 to 12, and each pair holds the numerator first.
    const uint32_t* pair = VornRow(ClampIndex(index)).steps[ClampStep(step) + 6];
    return static_cast<double>(pair[0]) / pair[1];
}
