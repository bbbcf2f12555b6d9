// The shutter tables: the rows the camera's documentation fixes, and the rules every row keeps.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <set>

#include "camera/exposure/exposure_time.h"
#include "camera/exposure/exposure_time_tables.h"

namespace {

// One expected table row: the exposure time at an index, as a reduced fraction of a second.
struct Row {
    int32_t index;
    uint32_t numerator;
    uint32_t denominator;
};

TEST(ExposureTimeKelomo, GivenRows) {
    const Row rows[] = {{0, 1, 44000},  {13, 1, 4000}, {14, 3, 10000}, {15, 1, 3200}, {100, 1, 254},
                        {200, 3, 250},  {300, 9, 125}, {341, 1, 8},    {400, 49, 100}, {456, 1, 1},
                        {500, 5, 1},    {555, 10, 1},  {590, 30, 1},   {620, 60, 1},  {660, 100, 1},
                        {680, 300, 1},  {710, 600, 1}};
    CExposureTimeKelomo table;
    for (const Row& r : rows) {
        EXPECT_EQ(table.GetAppNumerator(r.index), r.numerator) << r.index;
        EXPECT_EQ(table.GetAppDenominator(r.index), r.denominator) << r.index;
        // The firmware getters are held to the same reduced fractions as the application getters,
        // so row 300 must give 9/125 from both pairs.
        EXPECT_EQ(table.GetFWNumerator(r.index), r.numerator) << r.index;
        EXPECT_EQ(table.GetFWDenominator(r.index), r.denominator) << r.index;
    }
    // Stored unreduced, reported reduced.
    EXPECT_EQ(KelomoTimeTable()[300].numerator, 72u);
    // 72/1000 has the common divisor 8, which gives the 9/125 expected above.
    EXPECT_EQ(KelomoTimeTable()[300].denominator, 1000u);
    // The reference is a whole number: 0.072 s gives 7200, that is, units of 1/100000 s.
    EXPECT_EQ(table.GetReference(300), 7200);
    EXPECT_EQ(table.GetMinIndex(), 0);
    EXPECT_EQ(table.GetMaxIndex(), 710);
}

TEST(ExposureTimeKelomo, WholeSecondsFromThirtySeconds) {
    CExposureTimeKelomo table;
    // One second per index here, ten seconds per index in the next loop. Index 660 is in both
    // ranges, and both formulas must give 100 s there.
    for (int32_t i = 590; i <= 660; ++i) EXPECT_EQ(table.GetApp(i), 30.0 + (i - 590)) << i;
    for (int32_t i = 660; i <= 710; ++i) EXPECT_EQ(table.GetApp(i), 100.0 + 10.0 * (i - 660)) << i;
}

TEST(ExposureTimeVorn, GivenRows) {
    const Row rows[] = {{0, 1, 44000}, {50, 1, 420}, {100, 1, 179}, {150, 1, 113}, {200, 5, 131},
                        {248, 1, 8},   {287, 1, 1},  {300, 23, 10}, {335, 10, 1},  {350, 15, 1},
                        {370, 30, 1},  {400, 60, 1}};
    CExposureTimeVorn table;
    for (const Row& r : rows) {
        EXPECT_EQ(table.GetAppNumerator(r.index), r.numerator) << r.index;
        EXPECT_EQ(table.GetAppDenominator(r.index), r.denominator) << r.index;
    }
    // Unlike the other model's getters, these give the stored words unreduced: 10/262 goes with
    // the application's 5/131, the same time.
    EXPECT_EQ(table.GetFWNumerator(200), 10u);
    EXPECT_EQ(table.GetFWDenominator(200), 262u);
    EXPECT_EQ(table.GetMaxIndex(), 400);
}

TEST(ExposureTimeVorn, GivenCompensationRows) {
    CExposureTimeVorn table;
    // Entries run from step -6 to step 6, so step 0 is entry 6. Positive steps shorten the time;
    // from step -2 on, this row stays at the table's shortest time.
    const double index0[13] = {1.0 / 15000, 1.0 / 18000, 1.0 / 27000, 1.0 / 27000, 1.0 / 44000,
                               1.0 / 44000, 1.0 / 44000, 1.0 / 44000, 1.0 / 44000, 1.0 / 44000,
                               1.0 / 44000, 1.0 / 44000, 1.0 / 44000};
    // Three steps make about one stop: 1/179 at step 0, 1/360 at step 3, 1/90 at step -3.
    const double index100[13] = {1.0 / 45,  1.0 / 58,  1.0 / 72,  1.0 / 90,  1.0 / 114, 1.0 / 144, 1.0 / 179,
                                 1.0 / 230, 1.0 / 290, 1.0 / 360, 1.0 / 460, 1.0 / 590, 1.0 / 750};
    // 60 s is the longest row, so negative steps have nowhere to go and stay at 60.
    const double index400[13] = {60, 60, 60, 60, 60, 60, 60, 47, 37, 30, 23, 18.7, 15};
    for (int32_t step = -6; step <= 6; ++step) {
        EXPECT_DOUBLE_EQ(table.GetAdjustment(0, step), index0[step + 6]) << step;
        EXPECT_DOUBLE_EQ(table.GetAdjustment(100, step), index100[step + 6]) << step;
        EXPECT_DOUBLE_EQ(table.GetAdjustment(400, step), index400[step + 6]) << step;
    }
}

TEST(ExposureTime, StepsBeyondSixAreClamped) {
    CExposureTimeKelomo kelomo;
    CExposureTimeVorn vorn;
    // The casts give both list entries one pointer type, without which the loop's list could not
    // be deduced.
    for (const CExposureTime* table : {static_cast<const CExposureTime*>(&kelomo),
                                       static_cast<const CExposureTime*>(&vorn)}) {
        // Both ends and two inner rows, every index valid in both tables.
        for (int32_t index : {0, 100, 250, table->GetMaxIndex()}) {
            EXPECT_EQ(table->GetAdjustment(index, 9), table->GetAdjustment(index, 6));
            EXPECT_EQ(table->GetAdjustment(index, -9), table->GetAdjustment(index, -6));
        }
    }
}

TEST(ExposureTimeKelomo, CompensationIsComputedAndHeldInTheTable) {
    CExposureTimeKelomo table;
    EXPECT_DOUBLE_EQ(table.GetAdjustment(456, 3), 0.5);   // 1 s, one stop shorter
    EXPECT_DOUBLE_EQ(table.GetAdjustment(456, -3), 2.0);
    EXPECT_DOUBLE_EQ(table.GetAdjustment(456, 0), 1.0);
    // One stop shorter would be 1/88000, which is below the first row.
    EXPECT_DOUBLE_EQ(table.GetAdjustment(0, 3), 1.0 / 44000);   // held at the shortest
    EXPECT_DOUBLE_EQ(table.GetAdjustment(710, -3), 600.0);       // held at the longest
}

// Rules every row keeps, whatever its values.
void ExpectTableRules(const CExposureTime& table) {
    std::set<int32_t> references;
    for (int32_t i = table.GetMinIndex(); i <= table.GetMaxIndex(); ++i) {
        if (i > table.GetMinIndex()) {
            // Strictly rising: two rows with equal times fail as well.
            EXPECT_GT(table.GetApp(i), table.GetApp(i - 1)) << i;
        }
        // insert reports false for a value already present, so two rows sharing a reference fail
        // here.
        EXPECT_TRUE(references.insert(table.GetReference(i)).second) << i;
        EXPECT_EQ(table.GetReference(i), CExposureTime::ReferenceOf(table.GetAppNumerator(i),
                                                                    table.GetAppDenominator(i)))
            << i;
        // Both firmware words must fit in 16 bits.
        EXPECT_LE(table.GetFWNumerator(i), 0xFFFFu) << i;
        EXPECT_LE(table.GetFWDenominator(i), 0xFFFFu) << i;
        // Only the application fraction has to be reduced; the firmware pair may keep a common
        // factor, as 10/262 does.
        EXPECT_EQ(std::gcd(table.GetAppNumerator(i), table.GetAppDenominator(i)), 1u) << i;
        EXPECT_DOUBLE_EQ(static_cast<double>(table.GetFWNumerator(i)) / table.GetFWDenominator(i), table.GetApp(i))
            << i;
    }
}

TEST(ExposureTime, EveryRowKeepsTheRules) {
    ExpectTableRules(CExposureTimeKelomo());
    ExpectTableRules(CExposureTimeVorn());
}

TEST(ExposureTimeVorn, FirmwareWordsAndCompensationTimesComeFromTheTable) {
    CExposureTimeVorn table;
    std::set<std::pair<uint32_t, uint32_t>> times;
    // Filled completely before the checks, because a negative step can point to a row further on.
    for (int32_t i = 0; i <= 400; ++i) times.insert({table.GetAppNumerator(i), table.GetAppDenominator(i)});
    for (int32_t i = 0; i <= 400; ++i) {
        const VornTimeRow& row = VornTimeTable()[i];
        EXPECT_LE(row.fwNumerator, 975u) << i;
        EXPECT_LE(row.fwDenominator, 44000u) << i;
        // Entry 6 is step 0, which must be the row's own time.
        EXPECT_EQ(row.steps[6][0], row.appNumerator) << i;
        EXPECT_EQ(row.steps[6][1], row.appDenominator) << i;
        for (int s = 0; s < 13; ++s) {
            // Numerator and denominator are compared as written, so an equal time in unreduced
            // form would fail.
            EXPECT_TRUE(times.count({row.steps[s][0], row.steps[s][1]})) << i << " step " << s - 6;
            // Close to t x 2^(-s/3) within the table's range: never more than a third of a stop
            // off, except at the table's ends and in the rows given as they are.
            if (i == 0 || i == 100 || i == 400) continue;
            // At index 370 (30 s), step -6 asks for 120 s and is clamped to 60. Row 0 has to be
            // skipped: its step -6 holds 1/15000 where the formula gives 1/11000, about 0.45 stop
            // away.
            const double wanted = std::clamp(table.GetApp(i) * std::pow(2.0, -(s - 6) / 3.0), table.GetApp(0),
                                             table.GetApp(400));
            const double got = static_cast<double>(row.steps[s][0]) / row.steps[s][1];
            // log2 of the ratio is the error in stops, and fabs treats too long and too short
            // alike. The bound is strict, so being off by one whole step fails.
            EXPECT_LT(std::fabs(std::log2(got / wanted)), 1.0 / 3.0) << i << " step " << s - 6;
        }
    }
}

}  // namespace
