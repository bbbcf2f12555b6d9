// The still capture's progress record: the estimate corrected after accumulated exposures, a
// percent that never goes back, and the count of exposures done.
#include "camera/models/capture_progress.h"

#include <gtest/gtest.h>

TEST(CaptureProgress, CorrectionFollowsTheExposuresDoneAndPercentNeverGoesBack) {
    CCaptureProgress progress;
    progress.Start(1000, 1000, 4);
    EXPECT_EQ(progress.Percent(1500, true), 50);
    // The first of four exposures took 500 ms: the rest take 1500 more.
    EXPECT_EQ(progress.AddDone(), 1);
    ASSERT_TRUE(progress.Correct(1500, 1));
    EXPECT_EQ(progress.ExpectedMs(), 2000u);
    // 600 of 2000 ms is 30 %, but 50 % was already shown.
    EXPECT_EQ(progress.Percent(1600, true), 50);
    EXPECT_EQ(progress.Percent(2400, true), 70);
    // Nothing done corrects nothing.
    EXPECT_FALSE(progress.Correct(2400, 0));
    EXPECT_EQ(progress.ExpectedMs(), 2000u);
    // Past the estimate while capturing stays below 100; the end makes it 100.
    EXPECT_EQ(progress.Percent(9000, true), 99);
    progress.End(9000);
    int32_t percent = 0, done = 0, total = 0;
    ASSERT_EQ(progress.Answer(9500, false, &percent, &done, &total), CAM_ERROR_NONE);
    EXPECT_EQ(percent, 100);
    EXPECT_EQ(done, 1);
    EXPECT_EQ(total, 4);
    EXPECT_EQ(progress.Answer(9500, false, nullptr, &done, &total), CAM_ERROR_REFUSED);
    // A new capture starts from nothing done.
    progress.Start(10000, 0, 1);
    EXPECT_EQ(progress.Done(), 0);
    EXPECT_EQ(progress.Percent(10000, true), 0);
}
