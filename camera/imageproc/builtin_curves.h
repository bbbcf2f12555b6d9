#pragma once
// The built-in tone curves, used when a default-curve file is missing or malformed. Per model and
// contrast mode: one table for R, G and B (they are equal) and one Bayer table, each of the
// model's table length. Built once, on first use, from the knots of builtin_curve_data.
#include <cstdint>
#include <span>
#include <vector>

enum class IpModel : int32_t { Kelo, Vorn, Xalo };

struct BuiltinCurve {
    std::span<const uint16_t> rgb;
    std::span<const uint16_t> bayer;
};

// A contrast mode the model has no curve for gives the normal curve.
BuiltinCurve GetBuiltinCurve(IpModel model, int32_t contrast);
// Entry `index` (limited to the table) of the four tables R, G, B and Bayer.
void GetBuiltinCurveEntry(IpModel model, int32_t contrast, int32_t index, int32_t* red, int32_t* green, int32_t* blue,
                          int32_t* bayer);

// Monotone cubic through knots (Fritsch-Carlson), so a curve never overshoots between two rows.
class CPchipCurve {
public:
    struct Knot {
        double x;
        double y;
    };
    // flatTop: the slope at the last knot is 0 (a difference that fades out toward full scale).
    explicit CPchipCurve(std::span<const Knot> knots, bool flatTop = false);
    double At(double x) const;

private:
    std::span<const Knot> m_knots;
    std::vector<double> m_slopes;
};
