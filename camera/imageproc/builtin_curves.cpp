// Building the built-in curves from their knots.
//
// What is known of each curve is a handful of rows (the knots); the entries between them are
// derived so that every curve keeps its knots exactly, rises monotonically and takes its shape
// from the best-known curve of the family:
// - A curve given densely enough (the monochrome normal curve, the colour model's normal curve,
//   the Bayer curves of both) is a monotone cubic through its knots, rounded to whole values.
// - A curve given by a few rows (the monochrome low and high curves, the successor's normal
//   curve) is a reference curve (the monochrome normal) plus a monotone cubic through the
//   differences at its rows (zero at both ends, fading out flat toward full scale), so it has the
//   reference's shape between rows.
// - A curve given by no rows (the low and high curves of the colour and successor models) is the
//   model's normal curve plus the monochrome model's low or high difference, taken at the same
//   relative input and scaled to the model's range.
// - The successor's Bayer curve is the monochrome Bayer curve scaled to end at 3600; the linear
//   curves are the identity (monochrome) and i * 4095 / 3967 rounded, full scale from 3967 on
//   (successor).
#include "camera/imageproc/builtin_curves.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "camera/imageproc/builtin_curve_data.h"

namespace {

constexpr int32_t kLong = 4096;
constexpr int32_t kShort = 2048;

std::vector<CPchipCurve::Knot> ToKnots(std::span<const CurveKnot> knots) {
    std::vector<CPchipCurve::Knot> out;
    for (const CurveKnot& k : knots) out.push_back({static_cast<double>(k.index), static_cast<double>(k.value)});
    return out;
}

// Rounded, limited to 0..top and made non-decreasing.
template <size_t N>
void Finish(std::array<double, N>& raw, std::array<uint16_t, N>& out, int32_t top) {
    int32_t previous = 0;
    for (size_t i = 0; i < N; ++i) {
        int32_t v = static_cast<int32_t>(std::lround(raw[i]));
        v = std::clamp(v, previous, top);
        out[i] = static_cast<uint16_t>(v);
        previous = v;
    }
}

template <size_t N>
std::array<uint16_t, N> Through(std::span<const CurveKnot> knots, int32_t top) {
    const std::vector<CPchipCurve::Knot> k = ToKnots(knots);
    const CPchipCurve curve(k);
    std::array<double, N> raw{};
    for (size_t i = 0; i < N; ++i) raw[i] = curve.At(static_cast<double>(i));
    std::array<uint16_t, N> out{};
    Finish(raw, out, top);
    return out;
}

// The differences between a curve's rows and a reference curve, as a smooth function.
struct Difference {
    std::vector<CPchipCurve::Knot> knots;
    CPchipCurve At() const { return CPchipCurve(knots, true); }
};

template <size_t N>
Difference DifferenceOf(std::span<const CurveKnot> rows, const std::array<uint16_t, N>& reference) {
    Difference d;
    for (const CurveKnot& k : rows) {
        d.knots.push_back({static_cast<double>(k.index), static_cast<double>(k.value - reference[k.index])});
    }
    return d;
}

// reference + difference(i * scaleX) * scaleY, each difference rounded so that rows stay exact.
template <size_t N>
std::array<uint16_t, N> Reshaped(const std::array<uint16_t, N>& reference, const Difference& difference, double scaleX,
                                 double scaleY, int32_t top) {
    const CPchipCurve d = difference.At();
    std::array<double, N> raw{};
    for (size_t i = 0; i < N; ++i) {
        raw[i] = reference[i] + std::round(d.At(static_cast<double>(i) * scaleX) * scaleY);
    }
    std::array<uint16_t, N> out{};
    Finish(raw, out, top);
    return out;
}

struct LongSet {
    std::array<std::array<uint16_t, kLong>, 4> rgb;  // low, normal, high, linear
    std::array<uint16_t, kLong> bayer;
};

struct ShortSet {
    std::array<std::array<uint16_t, kShort>, 3> rgb;  // low, normal, high
    std::array<uint16_t, kShort> bayer;
};

struct AllCurves {
    LongSet kelo;
    ShortSet vorn;
    LongSet xalo;
};

void Build(AllCurves& all) {
    using namespace builtin_curve_data;
    constexpr int32_t top = kLong - 1;
    constexpr int32_t topShort = kShort - 1;

    // Monochrome model.
    LongSet& k = all.kelo;
    k.rgb[1] = Through<kLong>(KeloNormal(), top);
    const Difference lowDiff = DifferenceOf(KeloLow(), k.rgb[1]);
    const Difference highDiff = DifferenceOf(KeloHigh(), k.rgb[1]);
    k.rgb[0] = Reshaped(k.rgb[1], lowDiff, 1.0, 1.0, top);
    k.rgb[2] = Reshaped(k.rgb[1], highDiff, 1.0, 1.0, top);
    for (int32_t i = 0; i < kLong; ++i) k.rgb[3][i] = static_cast<uint16_t>(i);
    k.bayer = Through<kLong>(KeloBayer(), top);

    // Colour model: the monochrome differences at the same relative input.
    ShortSet& v = all.vorn;
    v.rgb[1] = Through<kShort>(VornNormal(), topShort);
    const double toLong = static_cast<double>(top) / topShort;
    const double toShort = static_cast<double>(topShort) / top;
    v.rgb[0] = Reshaped(v.rgb[1], lowDiff, toLong, toShort, topShort);
    v.rgb[2] = Reshaped(v.rgb[1], highDiff, toLong, toShort, topShort);
    v.bayer = Through<kShort>(VornBayer(), topShort);

    // Successor colour model.
    LongSet& x = all.xalo;
    x.rgb[1] = Reshaped(k.rgb[1], DifferenceOf(XaloNormal(), k.rgb[1]), 1.0, 1.0, top);
    x.rgb[0] = Reshaped(x.rgb[1], lowDiff, 1.0, 1.0, top);
    x.rgb[2] = Reshaped(x.rgb[1], highDiff, 1.0, 1.0, top);
    const int32_t full = kXaloLinearFullIndex;
    for (int32_t i = 0; i < kLong; ++i) {
        x.rgb[3][i] = static_cast<uint16_t>(std::min(top, (2 * i * top + full) / (2 * full)));
    }
    const int32_t keloBayerEnd = k.bayer[kLong - 1];
    for (int32_t i = 0; i < kLong; ++i) {
        x.bayer[i] = static_cast<uint16_t>((2 * k.bayer[i] * kXaloBayerEnd + keloBayerEnd) / (2 * keloBayerEnd));
    }
}

const AllCurves& Curves() {
    static const AllCurves* curves = [] {
        auto* all = new AllCurves;  // lives as long as the library
        Build(*all);
        return all;
    }();
    return *curves;
}

}  // namespace

BuiltinCurve GetBuiltinCurve(IpModel model, int32_t contrast) {
    const AllCurves& all = Curves();
    switch (model) {
    case IpModel::Vorn: {
        const int32_t mode = contrast >= 0 && contrast <= 2 ? contrast : 1;
        return {all.vorn.rgb[mode], all.vorn.bayer};
    }
    case IpModel::Kelo:
    case IpModel::Xalo: {
        const LongSet& set = model == IpModel::Kelo ? all.kelo : all.xalo;
        const int32_t mode = contrast >= 0 && contrast <= 3 ? contrast : 1;
        // The linear curve's four tables are equal.
        return {set.rgb[mode], mode == 3 ? std::span<const uint16_t>(set.rgb[3]) : std::span<const uint16_t>(set.bayer)};
    }
    }
    return {};
}

void GetBuiltinCurveEntry(IpModel model, int32_t contrast, int32_t index, int32_t* red, int32_t* green, int32_t* blue,
                          int32_t* bayer) {
    const BuiltinCurve curve = GetBuiltinCurve(model, contrast);
    const size_t i = std::min(static_cast<size_t>(std::max(index, 0)), curve.rgb.size() - 1);
    *red = *green = *blue = curve.rgb[i];
    *bayer = curve.bayer[i];
}

// ---- monotone cubic ----

CPchipCurve::CPchipCurve(std::span<const Knot> knots, bool flatTop) : m_knots(knots), m_slopes(knots.size(), 0.0) {
    const size_t n = knots.size();
    if (n < 2) return;
    auto h = [&](size_t k) { return knots[k + 1].x - knots[k].x; };
    auto delta = [&](size_t k) { return (knots[k + 1].y - knots[k].y) / h(k); };
    if (n == 2) {
        m_slopes[0] = delta(0);
        m_slopes[1] = flatTop ? 0.0 : delta(0);
        return;
    }
    for (size_t k = 1; k + 1 < n; ++k) {
        const double d0 = delta(k - 1);
        const double d1 = delta(k);
        if (d0 * d1 <= 0) {
            m_slopes[k] = 0;
        } else {
            const double w1 = 2 * h(k) + h(k - 1);
            const double w2 = h(k) + 2 * h(k - 1);
            m_slopes[k] = (w1 + w2) / (w1 / d0 + w2 / d1);
        }
    }
    // Ends: the three-point estimate, kept from overshooting.
    auto end = [](double h0, double h1, double d0, double d1) {
        double d = ((2 * h0 + h1) * d0 - h0 * d1) / (h0 + h1);
        if ((d > 0) != (d0 > 0) || d0 == 0) {
            d = 0;
        } else if ((d0 > 0) != (d1 > 0) && std::fabs(d) > 3 * std::fabs(d0)) {
            d = 3 * d0;
        }
        return d;
    };
    m_slopes[0] = end(h(0), h(1), delta(0), delta(1));
    m_slopes[n - 1] = flatTop ? 0.0 : end(h(n - 2), h(n - 3), delta(n - 2), delta(n - 3));
}

double CPchipCurve::At(double x) const {
    const size_t n = m_knots.size();
    if (n == 0) return 0;
    if (n == 1 || x <= m_knots[0].x) return m_knots[0].y;
    if (x >= m_knots[n - 1].x) return m_knots[n - 1].y;
    size_t k = 0;
    while (k + 2 < n && x >= m_knots[k + 1].x) ++k;
    const double h = m_knots[k + 1].x - m_knots[k].x;
    const double t = (x - m_knots[k].x) / h;
    const double t2 = t * t;
    const double t3 = t2 * t;
    return (2 * t3 - 3 * t2 + 1) * m_knots[k].y + (t3 - 2 * t2 + t) * h * m_slopes[k] +
           (-2 * t3 + 3 * t2) * m_knots[k + 1].y + (t3 - t2) * h * m_slopes[k + 1];
}
