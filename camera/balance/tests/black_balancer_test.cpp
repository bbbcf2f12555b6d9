// The black balancer: offsets and their binning correction, the software mode, and the one-push
// calibration on simulated dark frames.
#include <gtest/gtest.h>

#include <numeric>
#include <vector>

#include "camera/balance/black_balancer_zeph.h"
#include "camera/balance/tests/support/balance_test_support.h"

namespace {

using namespace balance_test;

// Parameter numbers with which the tests preset and inspect the simulated board.
constexpr int32_t kParamRegion = 30;
constexpr int32_t kParamBlackLevel = 31;
constexpr int32_t kParamAverages = 32;
constexpr int32_t kParamOffsets = 33;

// The three words of one offset write, in the order red, green, blue.
std::vector<uint16_t> Offsets(int r, int g, int b) {
    return {static_cast<uint16_t>(r), static_cast<uint16_t>(g), static_cast<uint16_t>(b)};
}

class BlackBalancer : public testing::Test {
protected:
    // Declared before the balancer, which is built from its parts and environment.
    Rig rig;
    CBlackBalancerZeph bb{rig.Parts(), 3, rig.environment};

    // One calibration driven frame by frame; the result of its step.
    int Calibrate() {
        // Mode 0 returns at once, so this one thread can then pass the frames and run the step
        // itself. Mode 1 would block here with nobody to deliver frames.
        EXPECT_EQ(bb.CalibrateBalance(0), 1);
        for (int frame = 0; frame < 3; ++frame) bb.NotifyCalibrationRequestAcceptance();
        int done = 0;
        const int result = bb.ExecCalibrationProcess(&done);
        // The step reports an end for a failed calibration too; only its result tells the two
        // apart.
        EXPECT_EQ(done, 1);
        return result;
    }
};

TEST(OffsetCorrection, CoefficientsPerBinning) {
    for (int32_t binning = 0; binning < 4; ++binning) {
        EXPECT_EQ(CBlackBalancerZeph::GetOffsetCorrectionCoef(0, binning), 1.0);
        // With correction on, the coefficient doubles with each binning step: 1, 2, 4, 8.
        EXPECT_EQ(CBlackBalancerZeph::GetOffsetCorrectionCoef(1, binning), 1 << binning);
    }
}

TEST_F(BlackBalancer, OffsetsAreCorrectedForTheLiveBinning) {
    ASSERT_EQ(bb.SetRGBOffsetCorrection(1), 1);
    ASSERT_EQ(bb.SetLVBinningMode(2), 1);
    ASSERT_EQ(bb.SetRGBOffset(1, 100, 100, 100), 1);
    // Binning 2 divides by 4, so 100 goes out as 25, while GetRGBOffset still answers the
    // uncorrected 100.
    EXPECT_EQ(rig.board.LastWrite(kParamOffsets), Offsets(25, 25, 25));
    int16_t r = 0, g = 0, b = 0;
    ASSERT_EQ(bb.GetRGBOffset(1, &r, &g, &b), 1);
    EXPECT_EQ(r, 100);
    ASSERT_EQ(bb.GetRGBHWOffset(&r, &g, &b), 1);
    EXPECT_EQ(r, 25);

    // Rounded to the nearest whole; the still binning is used when asked for.
    ASSERT_EQ(bb.SetSIABinningMode(3), 1);
    ASSERT_EQ(bb.SetRGBOffset(1, 102, 20, 6), 1);
    // 102 / 4 = 25.5 gives 26, 20 / 4 = 5, and 6 / 4 = 1.5 gives 2, so halves round up.
    EXPECT_EQ(rig.board.LastWrite(kParamOffsets), Offsets(26, 5, 2));
    ASSERT_EQ(bb.CorrectCurrentRGBOffset(1, 1), 1);
    // The second argument 1 picks the still binning 3, a division by 8: 12.75 gives 13, 2.5 gives
    // 3 and 0.75 gives 1.
    EXPECT_EQ(rig.board.LastWrite(kParamOffsets), Offsets(13, 3, 1));
    EXPECT_EQ(bb.CorrectCurrentRGBOffset(1, 2), 0);
    EXPECT_EQ(LastError(bb), CAM_ERROR_REFUSED);

    // Without correction, nothing is sent again.
    ASSERT_EQ(bb.SetRGBOffsetCorrection(0), 1);
    // Cleared first, so that an empty list proves the next call sent nothing.
    rig.board.ClearWrites();
    ASSERT_EQ(bb.CorrectCurrentRGBOffset(1, 0), 1);
    EXPECT_TRUE(rig.board.Writes().empty());
    EXPECT_EQ(bb.SetRGBOffsetCorrection(2), 0);
    EXPECT_EQ(LastError(bb), CAM_ERROR_REFUSED);
}

TEST_F(BlackBalancer, OffsetsOfTenBitsOrMoreAreRefused) {
    // 1024 needs an eleventh bit; 1023, accepted below, is the largest offset.
    EXPECT_EQ(bb.SetRGBOffset(1, 1024, 0, 0), 0);
    EXPECT_EQ(LastError(bb), 55);
    EXPECT_EQ(bb.SetRGBOffset(1, 0, 0, 1023), 1);
    // The offsets are valid here; the call mode 0 alone causes the refusal.
    EXPECT_EQ(bb.SetRGBOffset(0, 0, 0, 0), 0);
    EXPECT_EQ(LastError(bb), CAM_ERROR_BAD_CALL);
}

TEST_F(BlackBalancer, ModeAndRegion) {
    EXPECT_EQ(bb.SetMode(1, static_cast<tagCAM_BB_MODE>(1)), 0);
    EXPECT_EQ(LastError(bb), 53);
    EXPECT_EQ(bb.SetMode(1, static_cast<tagCAM_BB_MODE>(0)), 1);
    // The left edge of -5 lies outside the image.
    const tagCAM_RECTANGLE_EX outside{-5, 0, 100, 100};
    EXPECT_EQ(bb.SetRegion(1, &outside), 0);
    EXPECT_EQ(LastError(bb), 54);
    const tagCAM_RECTANGLE_EX region{10, 20, 110, 120};
    ASSERT_EQ(bb.SetRegion(1, &region), 1);
    EXPECT_TRUE(rig.board.LastWrite(kParamRegion).has_value());
    tagCAM_RECTANGLE_EX read{};
    ASSERT_EQ(bb.GetRegion(1, &read), 1);
    EXPECT_EQ(read, region);
}

TEST_F(BlackBalancer, CalibrationTakesTheLargestAverageAboveThePresentLevel) {
    rig.board.SetAverages(kParamAverages, 10, 12, 11);
    // The high byte 0x03 must not count: taken whole, the word would be a level of 776 and the
    // offset would end at 0 instead of 64.
    rig.board.SetValue(kParamBlackLevel, {0x0308});  // low byte: P = 8
    ASSERT_EQ(Calibrate(), 1);
    EXPECT_EQ(rig.board.LastWrite(kParamOffsets), Offsets(64, 64, 64));  // 12 * 16 - 8 * 16

    // Below the present level the offset is 0.
    rig.board.SetAverages(kParamAverages, 3, 4, 5);
    ASSERT_EQ(Calibrate(), 1);
    EXPECT_EQ(rig.board.LastWrite(kParamOffsets), Offsets(0, 0, 0));

    // An offset that the camera cannot take.
    rig.board.SetAverages(kParamAverages, 100, 80, 90);
    // With a level of 0 the offset would be 100 * 16 = 1600, above the limit of 1023.
    rig.board.SetValue(kParamBlackLevel, {0});
    EXPECT_EQ(Calibrate(), 0);
    EXPECT_EQ(LastError(bb), 51);
}

TEST_F(BlackBalancer, CalibrationScalesByTheLiveBinning) {
    ASSERT_EQ(bb.SetRGBOffsetCorrection(1), 1);
    ASSERT_EQ(bb.SetLVBinningMode(1), 1);
    // The coefficient of 2 applies to the average but not to the present level; scaling both would
    // give 384 instead of 512.
    rig.board.SetAverages(kParamAverages, 20, 20, 20);
    rig.board.SetValue(kParamBlackLevel, {8});
    ASSERT_EQ(Calibrate(), 1);
    // 2 * 320 - 128 = 512 as the current offset; 256 sent for binning 1.
    EXPECT_EQ(rig.board.LastWrite(kParamOffsets), Offsets(256, 256, 256));
    int16_t r = 0, g = 0, b = 0;
    bb.GetRGBOffset(1, &r, &g, &b);
    EXPECT_EQ(r, 512);
}

TEST_F(BlackBalancer, SoftwareModeKeepsZeroOffsetsInTheCamera) {
    ASSERT_EQ(bb.SetRGBOffset(1, 40, 50, 60), 1);
    std::vector<uint8_t> t8(768);
    // T8[i] = i in the first 256 entries, the part announced by the length passed below.
    std::iota(t8.begin(), t8.begin() + 256, 0);
    ASSERT_EQ(bb.SetSWBBMode(1, t8.data(), 256, nullptr, 0), 1);
    EXPECT_TRUE(bb.SoftwareMode());
    // The camera gets zeros in software mode, because the offsets are then applied in the driver.
    EXPECT_EQ(rig.board.LastWrite(kParamOffsets), Offsets(0, 0, 0));
    int16_t r = 0, g = 0, b = 0;
    ASSERT_EQ(bb.GetRGBHWOffset(&r, &g, &b), 1);
    // Still the offsets that were set, not the zeros just written to the camera.
    EXPECT_EQ(r, 40);
    EXPECT_EQ(b, 60);
    // Offsets set meanwhile stay in the driver.
    ASSERT_EQ(bb.SetRGBOffset(1, 30, 30, 30), 1);
    EXPECT_EQ(rig.board.LastWrite(kParamOffsets), Offsets(0, 0, 0));
    // Turning it off sends them to the camera again.
    ASSERT_EQ(bb.SetSWBBMode(0, t8.data(), 256, nullptr, 0), 1);
    EXPECT_EQ(rig.board.LastWrite(kParamOffsets), Offsets(30, 30, 30));
    rig.board.ClearWrites();
    ASSERT_EQ(bb.SetSWBBMode(0, nullptr, 0, nullptr, 0), 1);  // already off: nothing
    EXPECT_TRUE(rig.board.Writes().empty());
}

TEST_F(BlackBalancer, SoftwareModeThatTheCameraRefusesIsNotEntered) {
    ASSERT_EQ(bb.SetRGBOffset(1, 40, 50, 60), 1);
    // The failing write is the one that would send the zero offsets, so the mode has to stay off.
    rig.board.FailWrites(kParamOffsets, YUL_IO_ERROR);
    EXPECT_EQ(bb.SetSWBBMode(1, nullptr, 0, nullptr, 0), 0);
    EXPECT_EQ(LastError(bb), CAM_ERROR_BOARD_IO);
    EXPECT_FALSE(bb.SoftwareMode());
}

TEST_F(BlackBalancer, TablesTooShortForAnAverageAreRefused) {
    // Averages run up to 255, so a table needs 256 entries; 100 is far too short and the 255 below
    // is one short.
    std::vector<uint8_t> t8(100);
    std::vector<int16_t> t16(255);
    EXPECT_EQ(bb.SetSWBBMode(1, t8.data(), 100, nullptr, 0), 0);
    EXPECT_EQ(LastError(bb), CAM_ERROR_REFUSED);
    EXPECT_EQ(bb.SetSWBBMode(1, nullptr, 0, t16.data(), 255), 0);
    EXPECT_FALSE(bb.SoftwareMode());
    // The lengths are tested before anything is sent, so a refusal leaves the camera untouched.
    EXPECT_TRUE(rig.board.Writes().empty());
}

TEST_F(BlackBalancer, SoftwareEvaluationThroughTheTables) {
    std::vector<uint8_t> t8(768);
    std::iota(t8.begin(), t8.begin() + 256, 0);
    std::vector<int16_t> t16(1024);
    // Halving makes T16[20] = 10, which differs from T8[20] = 20 and so shows which table was
    // used.
    for (int i = 0; i < 1024; ++i) t16[i] = static_cast<int16_t>(i / 2);
    ASSERT_EQ(bb.SetRGBOffset(1, 64, 0, 0), 1);
    ASSERT_EQ(bb.SetOBCorrection(32), 1);
    ASSERT_EQ(bb.SetSWBBMode(1, t8.data(), 256, t16.data(), 1024), 1);
    // All three results below come from the 20; the 200 and 90 must not show through.
    rig.board.SetAverages(kParamAverages, 20, 200, 90);
    tagCAM_AREA_AVE_EX a{};
    // 8-bit table: T8[20] + (64 >> 4) - (32 >> 4) for all three.
    ASSERT_EQ(bb.AvePixels(1, &a), 1);
    EXPECT_EQ(a.red, 22);
    EXPECT_EQ(a.green, 22);
    EXPECT_EQ(a.blue, 22);
    // 16-bit table: 64 + T16[20] - 32.
    ASSERT_EQ(bb.SelectLUT(2), 1);
    ASSERT_EQ(bb.AvePixels(1, &a), 1);
    EXPECT_EQ(a.green, 42);
    // A value below zero stays at zero rather than turning into a huge average.
    ASSERT_EQ(bb.SetOBCorrection(1000), 1);
    ASSERT_EQ(bb.AvePixels(1, &a), 1);
    EXPECT_EQ(a.red, 0);
    // The 8-bit table goes below zero as well: 20 + 4 - 62 = -38.
    ASSERT_EQ(bb.SelectLUT(1), 1);
    ASSERT_EQ(bb.AvePixels(1, &a), 1);
    EXPECT_EQ(a.red, 0);
}

TEST_F(BlackBalancer, MonochromeWeights) {
    rig.board.SetAverages(kParamAverages, 100, 200, 51);
    tagCAM_AREA_AVE_EX a{};
    ASSERT_EQ(bb.AvePixels(1, &a), 1);
    // Until the coefficients are in use, each channel comes back as measured.
    EXPECT_EQ(a.green, 200);
    ASSERT_EQ(bb.SetBBCoefficientUse(1), 1);
    ASSERT_EQ(bb.AvePixels(1, &a), 1);
    EXPECT_EQ(a.red, 153);  // trunc(29.9 + 117.4 + 5.814)
    EXPECT_EQ(a.blue, a.red);
    // Weights of 1.0 add up to 351, which is held at 255.
    ASSERT_EQ(bb.SetCustomBWCoefficient(1.0, 1.0, 1.0), 1);
    ASSERT_EQ(bb.AvePixels(1, &a), 1);
    EXPECT_EQ(a.red, 255);
}

TEST_F(BlackBalancer, TimeOutAndBoundedSynchronousWait) {
    bb.SetTimeout(500);
    ASSERT_EQ(bb.CalibrateBalance(0), 1);
    // No frame has passed, so the request is not ready and only the time-out can end it; exactly
    // 500 ms is enough.
    rig.clock.Advance(500);
    int done = 0;
    EXPECT_EQ(bb.ExecCalibrationProcess(&done), 0);
    EXPECT_EQ(done, 1);
    EXPECT_EQ(LastError(bb), 52);

    // Each reading moves the clock by 1000 ms, so the bound of 20000 ms is reached without really
    // waiting that long.
    rig.clock.StepEveryReading(1000);
    rig.environment.syncWaitMs = 20000;
    CBlackBalancerZeph waiting(rig.Parts(), 3, rig.environment);
    // Nobody delivers frames or signals an end here, so the wait can only run into its bound.
    EXPECT_EQ(waiting.CalibrateBalance(1), 0);
    EXPECT_EQ(LastError(waiting), 52);
    // A failed wait must also stop the request, or it would still be running after the caller has
    // its error.
    EXPECT_FALSE(waiting.Calibrating());
}

// ---- on simulated dark frames ----

TEST(BlackBalanceOnScene, OnePushBringsTheHighestChannelToThePresentLevel) {
    SceneRig rig;
    rig.board.SetBlackLevels(14, 19, 16);
    // The highest channel, green at 19, should come down to this 8.
    rig.board.SetPresentBlackLevel(8);
    rig.clock.StepEveryReading(1);
    rig.environment.syncWaitMs = 20000;
    CBlackBalancerZeph bb(rig.Parts(), 3, rig.environment);
    const tagCAM_RECTANGLE_EX region{100, 100, 399, 299};
    ASSERT_EQ(bb.SetRegion(1, &region), 1);
    const tagCAM_AREA_AVE_EX before = rig.board.DarkOutputAverages();
    EXPECT_EQ(before.green, 19);
    {
        LiveFrames<CBlackBalancerZeph> camera(bb, 1'000'000);
        // Mode 1 blocks until the end, so the helper has to pass frames and run the step in the
        // meantime.
        ASSERT_EQ(bb.CalibrateBalance(1), 1);
    }
    const tagCAM_AREA_AVE_EX after = rig.board.DarkOutputAverages();
    EXPECT_EQ(after.green, 8);
    // The offset of 176 takes 176 / 16 = 11 from each channel: 14 becomes 3, 19 becomes 8 and 16
    // becomes 5.
    EXPECT_EQ(after.red, 3);  // one common offset for every channel
    EXPECT_EQ(after.blue, 5);
    int16_t r = 0, g = 0, b = 0;
    bb.GetRGBOffset(1, &r, &g, &b);
    EXPECT_EQ(r, 176);  // (19 - 8) * 16

    // Measured before the offsets, a second push keeps them.
    LiveFrames<CBlackBalancerZeph> camera(bb, 1'000'000);
    // The averages still read 19 for green, so the result is 176 again; measured after the
    // offsets, green would read 8 and the offset would fall to 0.
    ASSERT_EQ(bb.CalibrateBalance(1), 1);
    bb.GetRGBOffset(1, &r, &g, &b);
    EXPECT_EQ(r, 176);
}

}  // namespace
