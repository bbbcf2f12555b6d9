// The built-in curves keep every known row and the shapes every curve must have.
#include <gtest/gtest.h>

#include <algorithm>

#include "camera/imageproc/builtin_curves.h"

namespace {

// One expected entry: table[index] must equal value, where bayer picks the curve's Bayer table
// instead of its RGB table.
struct Row {
    IpModel model;
    int32_t contrast;
    bool bayer;
    int32_t index;
    int32_t value;
};

// The rows known of the curves, hand-copied.
const Row kKnownRows[] = {
    {IpModel::Kelo, 1, false, 1, 3},       {IpModel::Kelo, 1, false, 16, 50},
    {IpModel::Kelo, 1, false, 64, 202},    {IpModel::Kelo, 1, false, 256, 838},
    {IpModel::Kelo, 1, false, 512, 1605},  {IpModel::Kelo, 1, false, 1024, 2573},
    {IpModel::Kelo, 1, false, 2048, 3444}, {IpModel::Kelo, 1, false, 3072, 3851},
    {IpModel::Kelo, 1, false, 4095, 4095}, {IpModel::Kelo, 0, false, 256, 1289},
    {IpModel::Kelo, 0, false, 1024, 2565}, {IpModel::Kelo, 0, false, 2048, 3336},
    {IpModel::Kelo, 2, false, 256, 732},   {IpModel::Kelo, 2, false, 1024, 2430},
    {IpModel::Kelo, 2, false, 2048, 3627}, {IpModel::Kelo, 1, true, 256, 761},
    {IpModel::Kelo, 1, true, 1024, 1961},  {IpModel::Kelo, 1, true, 2048, 2947},
    {IpModel::Kelo, 1, true, 4000, 3578},  {IpModel::Kelo, 1, true, 4095, 3586},
    {IpModel::Kelo, 3, false, 1234, 1234}, {IpModel::Vorn, 1, false, 8, 25},
    {IpModel::Vorn, 1, false, 128, 419},   {IpModel::Vorn, 1, false, 256, 802},
    {IpModel::Vorn, 1, false, 512, 1291},  {IpModel::Vorn, 1, false, 1024, 1740},
    {IpModel::Vorn, 1, false, 1536, 1931}, {IpModel::Vorn, 1, false, 2047, 2047},
    {IpModel::Vorn, 1, true, 128, 388},    {IpModel::Vorn, 1, true, 512, 983},
    {IpModel::Vorn, 1, true, 1024, 1479},  {IpModel::Vorn, 1, true, 2047, 1800},
    {IpModel::Xalo, 1, false, 256, 838},   {IpModel::Xalo, 1, false, 1024, 2583},
    {IpModel::Xalo, 1, false, 2048, 3481}, {IpModel::Xalo, 1, false, 3072, 3862},
    {IpModel::Xalo, 3, false, 100, 103},   {IpModel::Xalo, 3, false, 1000, 1032},
    {IpModel::Xalo, 3, false, 2000, 2065}, {IpModel::Xalo, 3, false, 3000, 3097},
    {IpModel::Xalo, 3, false, 3967, 4095}, {IpModel::Xalo, 1, true, 4095, 3600},
};

TEST(BuiltinCurves, KeepEveryKnownRow) {
    for (const Row& row : kKnownRows) {
        const BuiltinCurve curve = GetBuiltinCurve(row.model, row.contrast);
        const auto& table = row.bayer ? curve.bayer : curve.rgb;
        // An assertion rather than an expectation, so an index beyond the table ends the test
        // before the read below.
        ASSERT_LT(static_cast<size_t>(row.index), table.size());
        EXPECT_EQ(table[row.index], row.value) << "model " << static_cast<int>(row.model) << " contrast "
                                               << row.contrast << (row.bayer ? " Bayer" : " RGB") << " index "
                                               << row.index;
    }
}

// What a model's curves must look like. Contrast modes 0 to contrasts - 1 are checked, and
// bayerEnd is the last Bayer entry, which lies below full scale.
struct ModelShape {
    IpModel model;
    size_t length;
    int32_t contrasts;
    int32_t bayerEnd;
};

// Vorn has three contrast modes because it has no linear curve; its mode 3 gives the normal one,
// as UnknownContrastGivesTheNormalCurve checks.
const ModelShape kShapes[] = {{IpModel::Kelo, 4096, 4, 3586}, {IpModel::Vorn, 2048, 3, 1800}, {IpModel::Xalo, 4096, 4, 3600}};

TEST(BuiltinCurves, RiseFromZeroToFullScaleAndShareTheBayerCurve) {
    for (const ModelShape& shape : kShapes) {
        // The reference for the Bayer comparison: every contrast mode except the linear one must
        // carry the same Bayer table as mode 1.
        const BuiltinCurve normal = GetBuiltinCurve(shape.model, 1);
        for (int32_t contrast = 0; contrast < shape.contrasts; ++contrast) {
            SCOPED_TRACE(testing::Message() << "model " << static_cast<int>(shape.model) << " contrast " << contrast);
            const BuiltinCurve curve = GetBuiltinCurve(shape.model, contrast);
            ASSERT_EQ(curve.rgb.size(), shape.length);
            ASSERT_EQ(curve.bayer.size(), shape.length);
            EXPECT_EQ(curve.rgb.front(), 0);
            // Full scale is the largest index, so 4095 for a table of 4096 entries and 2047 for
            // one of 2048.
            EXPECT_EQ(curve.rgb.back(), shape.length - 1);
            // Equal neighbours are allowed; only a drop fails. Stopping at the first drop avoids
            // thousands of follow-up messages.
            for (size_t i = 1; i < shape.length; ++i) ASSERT_GE(curve.rgb[i], curve.rgb[i - 1]) << i;
            if (contrast == 3) {
                // The linear curve's four tables are equal.
                EXPECT_TRUE(std::equal(curve.rgb.begin(), curve.rgb.end(), curve.bayer.begin()));
                // The checks below do not fit the linear mode: its Bayer table ends at full scale
                // with the RGB table, for example at 4095 rather than 3586 for Kelo.
                continue;
            }
            EXPECT_TRUE(std::equal(curve.bayer.begin(), curve.bayer.end(), normal.bayer.begin()));
            EXPECT_EQ(curve.bayer.front(), 0);
            EXPECT_EQ(curve.bayer.back(), shape.bayerEnd);
            for (size_t i = 1; i < shape.length; ++i) ASSERT_GE(curve.bayer[i], curve.bayer[i - 1]) << i;
        }
    }
}

TEST(BuiltinCurves, ContrastModesDiffer) {
    // Low lifts the shadows, high deepens them, both against the normal curve.
    for (IpModel model : {IpModel::Kelo, IpModel::Vorn, IpModel::Xalo}) {
        // An eighth of the table, a point in the shadows: entry 512 of 4096, or entry 256 of 2048.
        // The curves meet at both ends, so they can be told apart only in between.
        const size_t quarter = GetBuiltinCurve(model, 1).rgb.size() / 8;
        EXPECT_GT(GetBuiltinCurve(model, 0).rgb[quarter], GetBuiltinCurve(model, 1).rgb[quarter]);
        EXPECT_LT(GetBuiltinCurve(model, 2).rgb[quarter], GetBuiltinCurve(model, 1).rgb[quarter]);
    }
}

// Comparing the data pointers demands the very same storage, not just equal values. The cases
// cover a mode the model lacks, one above the range and one below it.
TEST(BuiltinCurves, UnknownContrastGivesTheNormalCurve) {
    EXPECT_EQ(GetBuiltinCurve(IpModel::Vorn, 3).rgb.data(), GetBuiltinCurve(IpModel::Vorn, 1).rgb.data());
    EXPECT_EQ(GetBuiltinCurve(IpModel::Kelo, 9).rgb.data(), GetBuiltinCurve(IpModel::Kelo, 1).rgb.data());
    EXPECT_EQ(GetBuiltinCurve(IpModel::Xalo, -1).rgb.data(), GetBuiltinCurve(IpModel::Xalo, 1).rgb.data());
}

TEST(PchipCurve, PassesItsKnotsAndNeverOvershoots) {
    // The knots rise, stay level and then fall, so the curve has a flat stretch and a change of
    // direction, where a plain cubic spline would overshoot.
    const CPchipCurve::Knot knots[] = {{0, 0}, {10, 100}, {20, 100}, {30, 50}};
    const CPchipCurve curve(knots);
    for (const auto& k : knots) EXPECT_DOUBLE_EQ(curve.At(k.x), k.y);
    // Steps of 0.5 and 0.25 are exact in binary, so these loops land on the knots and include both
    // end points.
    for (double x = 10; x <= 20; x += 0.5) EXPECT_NEAR(curve.At(x), 100.0, 1e-9) << x;  // flat stays flat
    // The knot values span 0 to 100, so any value outside that range is an overshoot; 1e-9 allows
    // for rounding.
    for (double x = 0; x <= 30; x += 0.25) {
        EXPECT_GE(curve.At(x), -1e-9);
        EXPECT_LE(curve.At(x), 100.0 + 1e-9);
    }
}

}  // namespace
