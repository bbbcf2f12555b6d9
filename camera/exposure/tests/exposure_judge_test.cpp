#include <gtest/gtest.h>

#include "camera/exposure/exposure_judge.h"
#include "camera/exposure/exposure_time.h"

namespace {

TEST(ExposureJudge, StatusFromTargetValueAndEstimate) {
    struct Case {
        uint32_t target;
        double value, estimate;
        tagCAM_AE_STATUS status;
    };
    const Case cases[] = {
        {87, 87, 90, CAM_AE_CORRECT}, {87, 80, 88, CAM_AE_CORRECT}, {87, 80, 87, CAM_AE_UNDER},
        {87, 88, 95, CAM_AE_OVER},    {87, 0, 0, CAM_AE_UNDER},      {0, 0, 0, CAM_AE_UNDER},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CExposureJudge::DetermineExposureStatus(c.target, c.value, c.estimate), c.status)
            << c.target << " " << c.value << " " << c.estimate;
    }
}

TEST(ExposureJudge, VibrationNeedsFiveAlternatingStepsOfTheSameSize) {
    const int32_t alternating[5] = {1, -1, 1, -1, 1};
    const int32_t wider[5] = {2, -2, 2, -2, 2};
    const int32_t broken[5] = {1, -1, 1, 1, 1};
    const int32_t still[5] = {0, 0, 0, 0, 0};
    EXPECT_TRUE(CExposureJudge::IsSpeedIndexVibration(1, alternating, 5));
    EXPECT_FALSE(CExposureJudge::IsSpeedIndexVibration(2, alternating, 5));
    EXPECT_TRUE(CExposureJudge::IsSpeedIndexVibration(2, wider, 5));
    EXPECT_FALSE(CExposureJudge::IsSpeedIndexVibration(1, broken, 5));
    EXPECT_FALSE(CExposureJudge::IsSpeedIndexVibration(1, still, 5));
}

TEST(ExposureJudge, OscillationWidensTheBandAndSettles) {
    CExposureTimeVorn table;
    CExposureJudge judge;
    // Over the target at index 100; at 101 under it even one step up, but not two steps up: the
    // loop would jump between 100 and 101 for ever.
    const uint32_t target = 100;
    const double oneUp = table.GetApp(102) / table.GetApp(101);
    const double twoUp = table.GetApp(103) / table.GetApp(101);
    const double at101 = (target / oneUp + target / twoUp) / 2.0;
    tagCAM_AE_STATUS status = CAM_AE_NOT_JUDGED;
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(judge.Judge(table, 100, 101.0, target, 0.0), CAM_AE_OVER);
        status = judge.Judge(table, 101, at101, target, 0.0);
        if (i < 2) {
            EXPECT_EQ(status, CAM_AE_UNDER);
            EXPECT_EQ(judge.WideningStep(), 1);
        }
    }
    // After five alternating steps the band is two steps wide and the frame counts as correct.
    EXPECT_EQ(judge.WideningStep(), 2);
    EXPECT_EQ(status, CAM_AE_CORRECT);
    // A frame judged anything else narrows it again.
    EXPECT_EQ(judge.Judge(table, 101, 150.0, target, 0.0), CAM_AE_OVER);
    EXPECT_EQ(judge.WideningStep(), 1);
}

TEST(ExposureJudge, SflEstimateIncludesTheBlackOffset) {
    CExposureTimeVorn table;
    CExposureJudge plain, withOffset;
    // r = t(101) / t(100); value 80, target 87: whether 87 < est decides.
    const double r = table.GetApp(101) / table.GetApp(100);
    const double value = 87.0 / r - 0.5;  // plain estimate just below 87
    EXPECT_EQ(plain.Judge(table, 100, value, 87, 0.0), CAM_AE_UNDER);
    EXPECT_EQ(withOffset.Judge(table, 100, value, 87, 100.0), CAM_AE_CORRECT);
}

// A table of eleven times (index + 1 seconds) that, unlike the model tables, does not clamp:
// beyond its last index it answers one second, so only the judge's own rule keeps an index past
// the end from reading times that are not in the table.
class OpenEndedTable : public CExposureTime {
public:
    uint32_t GetAppDenominator(int32_t) const override { return 1; }
    uint32_t GetAppNumerator(int32_t index) const override {
        return index >= 0 && index <= kLast ? static_cast<uint32_t>(index + 1) : 1u;
    }
    double GetAdjustment(int32_t, int32_t) const override { return 0.0; }
    uint32_t GetFWDenominator(int32_t index) const override { return GetAppDenominator(index); }
    uint32_t GetFWNumerator(int32_t index) const override { return GetAppNumerator(index); }
    int32_t GetMaxIndex() const override { return kLast; }
    int32_t GetMinIndex() const override { return 0; }
    int32_t GetReference(int32_t index) const override { return ReferenceOf(GetAppNumerator(index), 1); }
    static constexpr int32_t kLast = 10;
};

TEST(ExposureJudge, LastIndexEstimatesTheValueItself) {
    const OpenEndedTable table;
    // Value 60 against target 65. One index below the last the estimate extrapolates to
    // 60 x 11 / 10 = 66, past the target: correct. At the last index and beyond it the estimate
    // is the value itself, with or without a black offset: a frame below the target at the
    // longest time is under-exposed, never "correct".
    struct Case {
        int32_t index;
        double offset;
        tagCAM_AE_STATUS status;
    };
    for (const Case& c : {Case{9, 0.0, CAM_AE_CORRECT}, Case{10, 0.0, CAM_AE_UNDER}, Case{10, 25.0, CAM_AE_UNDER},
                          Case{12, 0.0, CAM_AE_UNDER}, Case{40, 25.0, CAM_AE_UNDER}}) {
        CExposureJudge judge;
        EXPECT_EQ(judge.Judge(table, c.index, 60.0, 65, c.offset), c.status) << c.index << " " << c.offset;
    }
}

}  // namespace
