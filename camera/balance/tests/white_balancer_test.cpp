// The white balancer: gains, mode, region, and the one-push calibration on simulated frames.
#include <gtest/gtest.h>

#include <cmath>

#include "camera/balance/tests/support/balance_test_support.h"
#include "camera/balance/wb_gain_code.h"
#include "camera/balance/white_balancer_zeph.h"
#include "camera/core/image_packet_marker.h"

namespace {

using namespace balance_test;

constexpr int32_t kParamRegion = 23;
constexpr int32_t kParamAverages = 25;
constexpr int32_t kParamGains = 26;

// The expected words follow from counting 1/128 steps: 0.1 is 12.8 steps, rounded to 13 (0x000D),
// and 1.999 is 255.87, rounded to 256 and so a whole 2. The value read back is compared with the
// rounded gain, not with the input, because anything between two steps is lost.
TEST(WhiteBalanceGainCode, WholePartHighByteFractionLowSevenBits) {
    struct Case {
        double gain;
        uint16_t word;
        double readBack;
    };
    const Case cases[] = {
        {1.0, 0x0100, 1.0},  {1.5, 0x0140, 1.5},       {2.0, 0x0200, 2.0},       {0.1, 0x000D, 13 / 128.0},
        {4.0, 0x0400, 4.0},  {0.625, 0x0050, 0.625},   {5.0, 0x0500, 5.0},
        // A fraction that rounds up to a whole carries into the whole part.
        {1.999, 0x0200, 2.0}, {4.998, 0x0500, 5.0},    {0.9999, 0x0100, 1.0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(EncodeWhiteBalanceGain(c.gain), c.word) << c.gain;
        EXPECT_DOUBLE_EQ(DecodeWhiteBalanceGain(EncodeWhiteBalanceGain(c.gain)), c.readBack) << c.gain;
    }
}

// Each test gets a fresh rig and a balancer that accepts on the third frame. The rig is declared
// first because the balancer is built from pointers to its members and has to be destroyed before
// them.
class WhiteBalancer : public testing::Test {
protected:
    Rig rig;
    CWhiteBalancerVorn wb{rig.Parts(), 3, rig.environment};
};

TEST_F(WhiteBalancer, GainsAreWrittenAndKeptAsTheCameraReadsThem) {
    ASSERT_EQ(wb.SetRGBGain(1, 1.999, 1.0, 0.5), 1);
    // 0.5 is 64 steps, hence 0x0040. The getter below answers the decoded words, so it gives 2.0
    // where 1.999 was asked for.
    EXPECT_EQ(rig.board.LastWrite(kParamGains), (std::vector<uint16_t>{0x0200, 0x0100, 0x0040}));
    double r = 0, g = 0, b = 0;
    ASSERT_EQ(wb.GetRGBGain(1, &r, &g, &b), 1);
    EXPECT_DOUBLE_EQ(r, 2.0);
    EXPECT_DOUBLE_EQ(g, 1.0);
    EXPECT_DOUBLE_EQ(b, 0.5);

    rig.board.ClearWrites();
    // The first two values lie just outside the range 0.1 to 5.0. NaN compares false with both
    // limits and is refused the same way.
    for (double bad : {0.09, 5.01, std::nan("")}) {
        EXPECT_EQ(wb.SetRGBGain(1, 1.0, bad, 1.0), 0);
        EXPECT_EQ(LastError(wb), 49);
    }
    // Mode 0 is not the synchronous call mode, so the call fails before the gains are looked at.
    EXPECT_EQ(wb.SetRGBGain(0, 1.0, 1.0, 1.0), 0);
    EXPECT_EQ(LastError(wb), CAM_ERROR_BAD_CALL);
    // A refused call reaches neither the camera nor the stored gains, which still hold the 2.0
    // from the first call.
    EXPECT_TRUE(rig.board.Writes().empty());
    ASSERT_EQ(wb.GetRGBGain(1, &r, &g, &b), 1);
    EXPECT_DOUBLE_EQ(r, 2.0);
}

// Modes 0 and 1 are refused as unsupported (50) and 3 as out of range (47). None of them disturbs
// the stored mode, which is 2 from the start.
TEST_F(WhiteBalancer, ModesOtherThanTwoAreRefused) {
    tagCAM_WB_MODE mode{};
    EXPECT_EQ(wb.SetMode(1, static_cast<tagCAM_WB_MODE>(1)), 0);
    EXPECT_EQ(LastError(wb), 50);
    EXPECT_EQ(wb.SetMode(1, static_cast<tagCAM_WB_MODE>(0)), 0);
    EXPECT_EQ(LastError(wb), 50);
    EXPECT_EQ(wb.SetMode(1, static_cast<tagCAM_WB_MODE>(3)), 0);
    EXPECT_EQ(LastError(wb), 47);
    ASSERT_EQ(wb.GetMode(1, &mode), 1);
    EXPECT_EQ(mode, 2);
    EXPECT_EQ(wb.SetMode(1, static_cast<tagCAM_WB_MODE>(2)), 1);
}

TEST_F(WhiteBalancer, RegionGoesToTheCameraInSensorCoordinates) {
    const tagCAM_RECTANGLE_EX region{100, 50, 199, 149};
    ASSERT_EQ(wb.SetRegion(1, &region), 1);
    const auto words = rig.board.LastWrite(kParamRegion);
    ASSERT_TRUE(words.has_value());
    tagCAM_CCD_REGION sensor{};
    // The expected words come from the rig's own converter, so this checks that the balancer
    // passes the converted region on in the order x, y, width, height, and not the conversion
    // itself.
    ASSERT_TRUE(rig.converter.ConvertToCCDCoordinates(region, &sensor));
    EXPECT_EQ(*words, (std::vector<uint16_t>{static_cast<uint16_t>(sensor.x), static_cast<uint16_t>(sensor.y),
                                             static_cast<uint16_t>(sensor.width), static_cast<uint16_t>(sensor.height)}));
    tagCAM_RECTANGLE_EX read{};
    ASSERT_EQ(wb.GetRegion(1, &read), 1);
    EXPECT_EQ(read, region);

    // The right edge 5000 lies far beyond the live field, whose last column is 679.
    const tagCAM_RECTANGLE_EX outside{0, 0, 5000, 100};
    EXPECT_EQ(wb.SetRegion(1, &outside), 0);
    EXPECT_EQ(LastError(wb), 48);
    ASSERT_EQ(wb.SetRegion(1, nullptr), 1);  // the whole live field
    ASSERT_EQ(wb.GetRegion(1, &read), 1);
    EXPECT_EQ(read, (tagCAM_RECTANGLE_EX{0, 0, 679, 511}));
}

// The first two frames must end with done at 0 and no read of the averages; the third reads them
// once and finishes. Green is the reference, so averages of 100, 200 and 50 give red 200 / 100 =
// 2.0, green 1.0 and blue 200 / 50 = 4.0.
TEST_F(WhiteBalancer, AveragesAreReadOnlyAfterTheAcceptCount) {
    rig.board.SetAverages(kParamAverages, 100, 200, 50);
    ASSERT_EQ(wb.CalibrateBalance(0), 1);
    int done = -1;
    for (int frame = 1; frame <= 2; ++frame) {
        wb.NotifyCalibrationRequestAcceptance();
        ASSERT_EQ(wb.ExecCalibrationProcess(&done), 1);
        EXPECT_EQ(done, 0);
    }
    EXPECT_EQ(rig.board.Reads(kParamAverages), 0);
    wb.NotifyCalibrationRequestAcceptance();  // the third frame
    ASSERT_EQ(wb.ExecCalibrationProcess(&done), 1);
    EXPECT_EQ(done, 1);
    EXPECT_EQ(rig.board.Reads(kParamAverages), 1);
    EXPECT_FALSE(wb.Calibrating());
    double r = 0, g = 0, b = 0;
    wb.GetRGBGain(1, &r, &g, &b);
    EXPECT_DOUBLE_EQ(r, 2.0);
    EXPECT_DOUBLE_EQ(g, 1.0);
    EXPECT_DOUBLE_EQ(b, 4.0);
}

// A zero red or blue average cannot be divided by. The other two cases give a red gain of 200 / 10
// = 20, above 5.0, and 5 / 100 = 0.05, below 0.1. All four report 45, the error for averages,
// rather than the gain error 49 of a direct setter call.
TEST_F(WhiteBalancer, UnusableAveragesFailWithoutChangingTheGains) {
    struct Case {
        int red, green, blue;
    };
    const Case cases[] = {{0, 100, 100}, {100, 100, 0}, {10, 200, 100}, {100, 5, 100}};  // 20x and 0.05x too
    for (const Case& c : cases) {
        rig.board.SetAverages(kParamAverages, c.red, c.green, c.blue);
        ASSERT_EQ(wb.CalibrateBalance(0), 1);
        for (int frame = 0; frame < 3; ++frame) wb.NotifyCalibrationRequestAcceptance();
        int done = 0;
        EXPECT_EQ(wb.ExecCalibrationProcess(&done), 0);
        // A failure also ends the calibration, which is why the next case can start one without
        // stopping this one first.
        EXPECT_EQ(done, 1);
        EXPECT_EQ(LastError(wb), 45);
        double r = 0, g = 0, b = 0;
        wb.GetRGBGain(1, &r, &g, &b);
        EXPECT_DOUBLE_EQ(r, 1.0);
        EXPECT_DOUBLE_EQ(b, 1.0);
    }
}

// A running calibration refuses a second start and every setter tried here, while reading the
// gains and the averages stays possible. Stopping it opens the setters again.
TEST_F(WhiteBalancer, WhileCalibratingNothingThatChangesTheBalanceIsAllowed) {
    ASSERT_EQ(wb.CalibrateBalance(0), 1);
    EXPECT_EQ(wb.CalibrateBalance(0), 0);
    EXPECT_EQ(LastError(wb), CAM_ERROR_NOT_ENABLED);
    EXPECT_EQ(wb.SetRGBGain(1, 1, 1, 1), 0);
    EXPECT_EQ(LastError(wb), CAM_ERROR_NOT_ENABLED);
    EXPECT_EQ(wb.SetRegion(1, nullptr), 0);
    EXPECT_EQ(wb.SetMode(1, static_cast<tagCAM_WB_MODE>(2)), 0);
    double r = 0, g = 0, b = 0;
    EXPECT_EQ(wb.GetRGBGain(1, &r, &g, &b), 1);
    tagCAM_AREA_AVE_EX a{};
    EXPECT_EQ(wb.AvePixels(1, &a), 1);
    ASSERT_EQ(wb.StopCalibration(), 1);
    EXPECT_EQ(wb.SetRGBGain(1, 1, 1, 1), 1);
    // Only start modes 0 and 1 exist; with no calibration running, 2 is refused as a bad call and
    // not as a disabled one.
    EXPECT_EQ(wb.CalibrateBalance(2), 0);
    EXPECT_EQ(LastError(wb), CAM_ERROR_BAD_CALL);
}

// The limit counts from the start of the calibration and is inclusive: at 999 ms the step still
// answers 1 with done at 0, at 1000 ms it fails with 46. No frame is announced, so the averages
// are never read.
TEST_F(WhiteBalancer, TimeOutEndsTheCalibration) {
    wb.SetTimeout(1000);
    ASSERT_EQ(wb.CalibrateBalance(0), 1);
    rig.clock.Advance(999);
    int done = -1;
    ASSERT_EQ(wb.ExecCalibrationProcess(&done), 1);
    EXPECT_EQ(done, 0);
    rig.clock.Advance(1);
    EXPECT_EQ(wb.ExecCalibrationProcess(&done), 0);
    EXPECT_EQ(done, 1);
    EXPECT_EQ(LastError(wb), 46);
    EXPECT_FALSE(wb.Calibrating());
    EXPECT_EQ(rig.board.Reads(kParamAverages), 0);
}

// No time-out is set here, so even 10,000,000 ms on the test clock leave the calibration waiting
// for its frames.
TEST_F(WhiteBalancer, NoTimeOutNeverExpires) {
    ASSERT_EQ(wb.CalibrateBalance(0), 1);
    rig.clock.Advance(10'000'000);
    int done = -1;
    ASSERT_EQ(wb.ExecCalibrationProcess(&done), 1);
    EXPECT_EQ(done, 0);
    EXPECT_TRUE(wb.Calibrating());
}

TEST_F(WhiteBalancer, SynchronousCalibrationWithoutFramesEndsAtItsBound) {
    // No live frames and no time-out: the wait gives up at its bound instead of holding the
    // caller for ever, and the calibration is stopped.
    rig.clock.StepEveryReading(1000);
    rig.environment.syncWaitMs = 30000;
    CWhiteBalancerVorn waiting(rig.Parts(), 3, rig.environment);
    EXPECT_EQ(waiting.CalibrateBalance(1), 0);
    EXPECT_EQ(LastError(waiting), 46);
    EXPECT_FALSE(waiting.Calibrating());
    // With a time-out the bound is the time-out and a grace.
    waiting.SetTimeout(2000);
    // The first wait left no calibration behind, otherwise this start would be refused as not
    // enabled instead of failing with 46.
    EXPECT_EQ(waiting.CalibrateBalance(1), 0);
    EXPECT_EQ(LastError(waiting), 46);
}

// With a null board, setting gains only stores them, and the calibration still counts its three
// frames but then succeeds without touching the gains. AvePixels answers 1 and leaves the caller's
// structure as it was, so red is still 7.
TEST_F(WhiteBalancer, WithoutABoardCalibrationSucceedsOnTheStoredValues) {
    Rig offline;
    CWhiteBalancerVorn alone({nullptr, &offline.converter, &offline.errors}, 3, offline.environment);
    ASSERT_EQ(alone.SetRGBGain(1, 1.5, 1.0, 1.25), 1);
    ASSERT_EQ(alone.CalibrateBalance(0), 1);
    for (int frame = 0; frame < 3; ++frame) alone.NotifyCalibrationRequestAcceptance();
    int done = 0;
    EXPECT_EQ(alone.ExecCalibrationProcess(&done), 1);
    EXPECT_EQ(done, 1);
    double r = 0, g = 0, b = 0;
    alone.GetRGBGain(1, &r, &g, &b);
    EXPECT_DOUBLE_EQ(r, 1.5);
    tagCAM_AREA_AVE_EX a{7, 8, 9};
    EXPECT_EQ(alone.AvePixels(1, &a), 1);
    EXPECT_EQ(a.red, 7);
}

// ---- on simulated frames ----

TEST(WhiteBalanceOnScene, OnePushMakesTheRegionNeutralAndStaysThere) {
    SceneRig rig;
    // The checkerboard's two squares come out as 41 and 10 in red, 82 and 20 in green, and 131 and
    // 33 in blue, so the averages are about 26, 51 and 82.
    rig.board.SetLight(0.5, 1.0, 1.6);
    CWhiteBalancerVorn wb(rig.Parts(), 3, rig.environment);
    const tagCAM_RECTANGLE_EX region{68, 51, 611, 459};
    ASSERT_EQ(wb.SetRegion(1, &region), 1);
    const tagCAM_AREA_AVE_EX before = rig.board.LitOutputAverages();
    EXPECT_GT(before.blue - before.red, 40);  // a strong cast

    double gains[2][3] = {};
    for (int push = 0; push < 2; ++push) {
        ASSERT_EQ(wb.CalibrateBalance(0), 1);
        int done = 0;
        // Three frames are enough; the limit of ten keeps a calibration that never finishes from
        // hanging the test.
        for (int frame = 0; frame < 10 && !done; ++frame) {
            wb.NotifyCalibrationRequestAcceptance();
            ASSERT_EQ(wb.ExecCalibrationProcess(&done), 1);
        }
        ASSERT_EQ(done, 1);
        wb.GetRGBGain(1, &gains[push][0], &gains[push][1], &gains[push][2]);
        // These averages include the gains just written, so they are what has to come out neutral.
        const tagCAM_AREA_AVE_EX after = rig.board.LitOutputAverages();
        EXPECT_NEAR(after.red, after.green, 1) << "push " << push;
        EXPECT_NEAR(after.blue, after.green, 1) << "push " << push;
    }
    // The ideal gains undo the light: 1 / 0.5 = 2.0 and 1 / 1.6 = 0.625. The tolerance covers the
    // averages being whole numbers, such as 51 / 26 = 1.96.
    EXPECT_NEAR(gains[0][0], 2.0, 0.05);
    EXPECT_NEAR(gains[0][2], 0.625, 0.02);
    // The camera measures before its gains, so a second push finds the same gains.
    for (int k = 0; k < 3; ++k) EXPECT_DOUBLE_EQ(gains[1][k], gains[0][k]);
}

TEST(WhiteBalanceOnScene, SynchronousCalibrationWaitsForTheLiveFrames) {
    SceneRig rig;
    rig.board.SetLight(1.3, 1.0, 0.7);
    rig.clock.StepEveryReading(1);  // a bound even if the frames never finish it
    rig.environment.syncWaitMs = 20000;
    CWhiteBalancerVorn wb(rig.Parts(), 3, rig.environment);
    // The frames must already be running, because the synchronous call below blocks this thread.
    // Being declared after the balancer, the frame thread is joined before the balancer is
    // destroyed.
    LiveFrames<CWhiteBalancerVorn> camera(wb, 1'000'000);
    ASSERT_EQ(wb.CalibrateBalance(1), 1);
    EXPECT_FALSE(wb.Calibrating());
    const tagCAM_AREA_AVE_EX after = rig.board.LitOutputAverages();
    EXPECT_NEAR(after.red, after.green, 1);
    EXPECT_NEAR(after.blue, after.green, 1);
}

TEST(WhiteBalanceOnScene, SynchronousCalibrationReportsAFailedCalibration) {
    SceneRig rig;
    // Every red pixel is 0, so the step on the frame thread fails with 45. That result has to
    // reach the thread waiting in CalibrateBalance, which must not answer 1 just because the
    // calibration ended.
    rig.board.SetLight(0.0, 1.0, 1.0);  // no red at all
    rig.clock.StepEveryReading(1);
    rig.environment.syncWaitMs = 20000;
    CWhiteBalancerVorn wb(rig.Parts(), 3, rig.environment);
    LiveFrames<CWhiteBalancerVorn> camera(wb, 1'000'000);
    EXPECT_EQ(wb.CalibrateBalance(1), 0);
    EXPECT_EQ(LastError(wb), 45);
}

// ---- other models ----

TEST(WhiteBalancerTrel, AveragesComeFromTheImageInformation) {
    Rig rig;
    CAM_IMAGE_INFO information{};
    information.foot7 = 200 | (100 << 8) | (50 << 16);  // red, green, blue as the FOOT packet carries them
    // The balancer keeps the pointer to the image information, so the record has to outlive it.
    CWhiteBalancerTrel wb(rig.Parts(), &information, 3, rig.environment);
    tagCAM_AREA_AVE_EX a{};
    ASSERT_EQ(wb.AvePixels(1, &a), 1);
    EXPECT_EQ(a.red, 200);
    EXPECT_EQ(a.green, 100);
    EXPECT_EQ(a.blue, 50);
    ASSERT_EQ(wb.CalibrateBalance(0), 1);
    for (int frame = 0; frame < 3; ++frame) wb.NotifyCalibrationRequestAcceptance();
    int done = 0;
    ASSERT_EQ(wb.ExecCalibrationProcess(&done), 1);
    double r = 0, g = 0, b = 0;
    wb.GetRGBGain(1, &r, &g, &b);
    // Green 100 over red 200 gives 0.5, and over blue 50 gives 2.0. The board's averages are never
    // read on the way.
    EXPECT_DOUBLE_EQ(r, 0.5);
    EXPECT_DOUBLE_EQ(b, 2.0);
    EXPECT_EQ(rig.board.Reads(kParamAverages), 0);
}

// The settings, the averages and the calibration start are all refused, but the calls made for
// every frame and the time-out still answer 1. A frame loop can therefore call them on this model
// without meeting an error, and done is set from 7 to 0 to report that nothing ended.
TEST(WhiteBalancerKelo, RefusesEveryBalancingOperation) {
    CWhiteBalancerKelo wb;
    double v = 0;
    tagCAM_WB_MODE mode{};
    tagCAM_RECTANGLE_EX region{};
    tagCAM_AREA_AVE_EX a{};
    const int results[] = {
        wb.CalibrateBalance(0),        wb.SetMode(1, mode),  wb.GetMode(1, &mode),        wb.SetRegion(1, nullptr),
        wb.GetRegion(1, &region),      wb.SetRGBGain(1, 1, 1, 1), wb.GetRGBGain(1, &v, &v, &v), wb.AvePixels(1, &a),
    };
    for (int result : results) EXPECT_EQ(result, 0);
    EXPECT_EQ(LastError(wb), CAM_ERROR_NOT_SUPPORTED);
    int done = 7;
    EXPECT_EQ(wb.NotifyCalibrationRequestAcceptance(), 1);
    EXPECT_EQ(wb.ExecCalibrationProcess(&done), 1);
    EXPECT_EQ(done, 0);
    EXPECT_EQ(wb.SetTimeout(100), 1);
}

}  // namespace
