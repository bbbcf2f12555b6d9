// Objective identities, autofocus table lookup and the aperture-stop conversions.
#include <gtest/gtest.h>

#include <climits>

#include "microscope/plugin/optics.h"

using namespace msoptics;

TEST(Objective, MagnificationClasses) {
    // Magnifications are in thousandths, so 1000 is 1X and 100000 is 100X. 3000 is not a listed
    // value and gives 15, the class a fresh LensIdentity starts with.
    EXPECT_EQ(MagnificationClass(1000), 0);
    EXPECT_EQ(MagnificationClass(100000), 12);
    EXPECT_EQ(MagnificationClass(3000), 15);
}

TEST(Objective, NameSplitsIntoSeriesAndSuffix) {
    std::string series, suffix;
    DecodeLensName("PLANAPO 60X OIL", &series, &suffix);
    EXPECT_EQ(series, "PLANAPO");
    EXPECT_EQ(suffix, "OIL");
    DecodeLensName("PLANFL", &series, &suffix);
    EXPECT_EQ(series, "PLANFL");
    EXPECT_EQ(suffix, "");
    DecodeLensName("PLAN 10X", &series, &suffix);
    EXPECT_EQ(suffix, "");
    const LensIdentity identity = DecodeLensData(true, "PLANAPON", "OIL", 60000);
    EXPECT_EQ(identity.series, 2);  // the longer name wins over "PLANAPO"
    EXPECT_EQ(identity.suffix, 1);
    EXPECT_EQ(identity.magnificationClass, 11);
    // An unknown series, an empty suffix and an unlisted magnification give 58, 25 and 15, the
    // default members, so an unrecognised objective equals a default LensIdentity.
    EXPECT_EQ(DecodeLensData(false, "ZZZ", "", 3000), (LensIdentity{58, 25, 15}));
}

TEST(AutofocusTable, ObservationAndPositionAreChecked) {
    AFTriple tables[kPositions][kObservations] = {};
    // The first index is the position minus one, the second the observation itself: this is
    // position 3, observation 18, the last slot of its row.
    tables[2][18].n = 5;
    tables[0][1].n = 7;
    int32_t count = 0, value = 0;
    EXPECT_EQ(GetAFParameter(tables, 18, 3, &count, &value), 0);
    EXPECT_EQ(value, 5);
    // In range, but the triple holds only zeros: the lookup answers 1 and writes 0 over the 5 left
    // by the call before.
    EXPECT_EQ(GetAFParameter(tables, 2, 1, &count, &value), 1);  // no value
    EXPECT_EQ(value, 0);
    // Observation 19 and positions outside 1 to 7 would read outside the tables.
    EXPECT_EQ(GetAFParameter(tables, 19, 1, &count, &value), 3);
    EXPECT_EQ(GetAFParameter(tables, 0, 1, &count, &value), 3);
    EXPECT_EQ(GetAFParameter(tables, 1, 8, &count, &value), 3);
    EXPECT_EQ(GetAFParameter(tables, 1, 0, &count, &value), 3);
}

TEST(ApertureStop, TableRules) {
    const StopRow table[] = {{100, 1000}, {200, 2000}, {400, 3000}};
    // Pulses outside the table take the radius of the nearest end row; nothing is extrapolated.
    EXPECT_EQ(PulseToRadius(50, table, 3), 1000);
    EXPECT_EQ(PulseToRadius(500, table, 3), 3000);
    // Halfway between pulses 200 and 400: 2000 + (300 - 200) × 1000 / 200 = 2500.
    EXPECT_EQ(PulseToRadius(300, table, 3), 2500);
    // A radius at the midpoint of rows i and i+1 takes row i's pulse.
    EXPECT_EQ(RadiusToPulse(1500, table, 3), 100);
    EXPECT_EQ(RadiusToPulse(1501, table, 3), 200);
    EXPECT_EQ(RadiusToPulse(9000, table, 3), 400);
    // Unlike RadiusToPulse, the reflected conversion interpolates between rows: 200 + (2500 -
    // 2000) × 200 / 1000 = 300.
    EXPECT_EQ(ReflectedRadiusToPulse(2500, table, 3), 300);
    // Repeated rows do not divide by zero.
    const StopRow flat[] = {{100, 1000}, {100, 1000}, {200, 2000}};
    EXPECT_EQ(PulseToRadius(100, flat, 3), 1000);
    EXPECT_EQ(ReflectedRadiusToPulse(1000, flat, 3), 100);
    // Products beyond 32 bits.
    const StopRow wide[] = {{0, 0}, {2000000000, 2000000000}};
    // The product 1000000000 × 2000000000 is 2 × 10^18, which needs 64-bit arithmetic although the
    // result fits in 32 bits.
    EXPECT_EQ(PulseToRadius(1000000000, wide, 2), 1000000000);
}

TEST(ApertureStop, RateConversionsAndTheirGuards) {
    int32_t value = -5;
    // With aperture, factor and last radius all 0 the rate itself comes back as the radius, with
    // result 0.
    EXPECT_EQ(TransmittedRateToRadius(INT_MAX, 0, 0, 0, &value), 0);
    EXPECT_EQ(value, INT_MAX);
    EXPECT_EQ(TransmittedRateToRadius(50000, 500, 12000, 0, &value), 0);
    EXPECT_EQ(value, 6000);  // 50000 × 2 × 500 × 12000 / 1e8
    EXPECT_EQ(TransmittedRadiusToRate(6000, 500, 12000, 0, &value), 0);
    EXPECT_EQ(value, 50000);
    // Without a factor the last radius sets the scale: 50000 of 100000 is half of 8000.
    EXPECT_EQ(TransmittedRateToRadius(50000, 0, 0, 8000, &value), 0);
    EXPECT_EQ(value, 4000);
    value = -5;
    // The -5 set above must survive the four guarded calls, which shows that a refused conversion
    // does not write its output.
    EXPECT_EQ(TransmittedRadiusToRate(100, 500, 0, 0, &value), 4);  // no last radius
    EXPECT_EQ(TransmittedRadiusToRate(100, 0, 12000, 0, &value), 4);
    EXPECT_EQ(ReflectedRadiusToRate(100, 0, 10000, 3000, &value), 4);
    EXPECT_EQ(ReflectedRateToRadius(100, 500, 0, 3000, &value), 4);
    EXPECT_EQ(value, -5);
    EXPECT_EQ(ReflectedRateToRadius(100000, 250, 10000, 4000, &value), 0);
    EXPECT_EQ(value, 200);  // 250 × 4000 / 50000 × 100000 / 10000
    EXPECT_EQ(ReflectedRadiusToRate(200, 250, 10000, 4000, &value), 0);
    EXPECT_EQ(value, 100000);
}
