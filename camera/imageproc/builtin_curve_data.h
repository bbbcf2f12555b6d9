#pragma once
// The knots from which the built-in tone curves are built. Every knot is kept exactly by the
// built curve; builtin_curves.cpp says how the entries between knots are derived.
#include <cstdint>
#include <span>

struct CurveKnot {
    int32_t index;
    int32_t value;
};

namespace builtin_curve_data {

// Monochrome model, 4096 entries.
std::span<const CurveKnot> KeloNormal();
std::span<const CurveKnot> KeloLow();
std::span<const CurveKnot> KeloHigh();
std::span<const CurveKnot> KeloBayer();

// Colour model, 2048 entries.
std::span<const CurveKnot> VornNormal();
std::span<const CurveKnot> VornBayer();

// Successor colour model, 4096 entries.
std::span<const CurveKnot> XaloNormal();
inline constexpr int32_t kXaloBayerEnd = 3600;
inline constexpr int32_t kXaloLinearFullIndex = 3967;  // the linear curve reaches full scale here

}  // namespace builtin_curve_data
