// Searching the shutter table: snapping times, nearest and exact references, table indexes.
#include <gtest/gtest.h>

#include "camera/exposure/tests/exposure_test_support.h"

namespace {

using namespace exposure_test;

// The rig is declared before the controller because members are built in that order and the
// controller takes its parts and environment from the rig.
struct Search : ::testing::Test {
    Search() : controller(rig.Parts(), rig.environment) {}
    Rig rig;
    CExposureControllerVorn controller;  // index 99: 1/182, 100: 1/179, 101: 1/177; 400: 60 s
};

TEST_F(Search, SnapTakesTheLongestTimeNotLonger) {
    struct Case {
        double seconds;
        int32_t index, lower, upper;
    };
    // A time between two entries takes the shorter one: 1/178 s lies between index 100 (1/179 s)
    // and 101 (1/177 s) and gives 100. Below the first entry the answer stays 0; at index 400
    // there is no longer neighbour, so both bounds are 400.
    const Case cases[] = {
        {0.0, 0, 0, 1},
        {1e-9, 0, 0, 1},
        {1.0 / 44000, 0, 0, 1},
        {1.0 / 179, 100, 100, 101},
        {1.0 / 178, 100, 100, 101},
        {1.0 / 180, 99, 99, 100},
        {59.9, 399, 399, 400},
        {60.0, 400, 400, 400},
        {600.0, 400, 400, 400},
    };
    for (const Case& c : cases) {
        int32_t lower = -1, upper = -1;
        EXPECT_EQ(controller.BinarySearchNearestShutterSpeed(c.seconds, &lower, &upper), c.index) << c.seconds;
        EXPECT_EQ(lower, c.lower) << c.seconds;
        EXPECT_EQ(upper, c.upper) << c.seconds;
    }
}

TEST_F(Search, ContinuityFindsTheNearestReference) {
    // References: 1/182 -> 549, 1/179 -> 559, 1/177 -> 565.
    struct Case {
        int32_t reference;
        bool found;
        int32_t index;
    };
    // A reference is the time in seconds times 100000, rounded: 1/179 s is 558.7, so 559.
    // References below 2 or above 6000000 (60 s) are refused rather than moved to the nearest end.
    const Case cases[] = {
        {1, false, 0},     {2, true, 0},      {559, true, 100},     {561, true, 100},
        {562, true, 100},  // a tie goes to the shorter time
        {563, true, 101},  {554, true, 99},   {555, true, 100},     {6000000, true, 400},
        {6000001, false, 0},
    };
    for (const Case& c : cases) {
        int32_t index = -1;
        EXPECT_EQ(controller.ContinuityBinarySearch(c.reference, &index), c.found) << c.reference;
        if (c.found) {
            EXPECT_EQ(index, c.index) << c.reference;
        }
    }
}

TEST_F(Search, DispersionAndSpeedIndexNeedExactTimes) {
    int32_t index = -1;
    EXPECT_TRUE(controller.DispersionBinarySearch(559, &index));
    EXPECT_EQ(index, 100);
    // One away from the exact reference is already a miss here, where the continuity search would
    // settle on the neighbour.
    EXPECT_FALSE(controller.DispersionBinarySearch(560, &index));
    EXPECT_EQ(controller.GetSpeedIndex({1, 179}), 100);
    // A fraction of equal value finds the same entry; a time between entries or a zero denominator
    // gives -1.
    EXPECT_EQ(controller.GetSpeedIndex({2, 358}), 100);
    EXPECT_EQ(controller.GetSpeedIndex({1, 178}), -1);
    EXPECT_EQ(controller.GetSpeedIndex({1, 0}), -1);
    EXPECT_EQ(controller.GetSpeedIndex({60, 1}), 400);
}

TEST(SearchKelomo, UnreducedTimesAreFoundByValue) {
    Rig rig(true);
    CExposureControllerKelo controller(rig.Parts(), rig.environment);
    // 9/125 and 72/1000 are both 0.072 s, so comparing numerators and denominators one by one
    // would miss one of them.
    EXPECT_EQ(controller.GetSpeedIndex({9, 125}), 300);
    EXPECT_EQ(controller.GetSpeedIndex({72, 1000}), 300);
    EXPECT_EQ(controller.BinarySearchNearestShutterSpeed(1000.0), 710);
}

}  // namespace
