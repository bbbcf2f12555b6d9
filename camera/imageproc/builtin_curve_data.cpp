// The knots of the built-in tone curves, in one place. They are the rows known of each curve;
// the ends (0 at index 0, full scale at the last index) are part of every R, G, B curve.
#include "camera/imageproc/builtin_curve_data.h"

namespace builtin_curve_data {
namespace {

constexpr CurveKnot kKeloNormal[] = {
    {0, 0},       {1, 3},       {16, 50},     {64, 202},    {256, 838},
    {512, 1605},  {1024, 2573}, {2048, 3444}, {3072, 3851}, {4095, 4095},
};
constexpr CurveKnot kKeloLow[] = {{0, 0}, {256, 1289}, {1024, 2565}, {2048, 3336}, {4095, 4095}};
constexpr CurveKnot kKeloHigh[] = {{0, 0}, {256, 732}, {1024, 2430}, {2048, 3627}, {4095, 4095}};
constexpr CurveKnot kKeloBayer[] = {{0, 0}, {256, 761}, {1024, 1961}, {2048, 2947}, {4000, 3578}, {4095, 3586}};

constexpr CurveKnot kVornNormal[] = {
    {0, 0}, {8, 25}, {128, 419}, {256, 802}, {512, 1291}, {1024, 1740}, {1536, 1931}, {2047, 2047},
};
constexpr CurveKnot kVornBayer[] = {{0, 0}, {128, 388}, {512, 983}, {1024, 1479}, {2047, 1800}};

constexpr CurveKnot kXaloNormal[] = {{0, 0}, {256, 838}, {1024, 2583}, {2048, 3481}, {3072, 3862}, {4095, 4095}};

}  // namespace

std::span<const CurveKnot> KeloNormal() { return kKeloNormal; }
std::span<const CurveKnot> KeloLow() { return kKeloLow; }
std::span<const CurveKnot> KeloHigh() { return kKeloHigh; }
std::span<const CurveKnot> KeloBayer() { return kKeloBayer; }
std::span<const CurveKnot> VornNormal() { return kVornNormal; }
std::span<const CurveKnot> VornBayer() { return kVornBayer; }
std::span<const CurveKnot> XaloNormal() { return kXaloNormal; }

}  // namespace builtin_curve_data
