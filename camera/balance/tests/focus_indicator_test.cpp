// The focus indicator: scaling to 80, re-basing, the small-change watch and the region wait.
#include <gtest/gtest.h>

#include "camera/balance/focus_indicator_zeph.h"
#include "camera/balance/tests/support/balance_test_support.h"
#include "camera/core/image_packet_marker.h"

namespace {

using namespace balance_test;

constexpr int32_t kParamRegion = 37;
constexpr int32_t kParamMeasure = 38;

class FocusIndicator : public testing::Test {
protected:
    // Declared before the indicator, which is built from its parts and environment.
    Rig rig;
    CFocusIndicatorZeph focus{rig.Parts(), rig.environment};

    // One live frame with the measure spread over the channels (the largest counts).
    int32_t Frame(int measure) {
        // A measure of 60 gives 30, 60 and 20, so green carries the maximum.
        rig.board.SetAverages(kParamMeasure, measure / 2, measure, measure / 3);
        EXPECT_EQ(focus.CalculateIndicatorValue(), 1);
        return Value();
    }
    int32_t Value() {
        // The -1 shows through if the call fails, since a refused call writes nothing.
        int32_t value = -1, maximum = -1;
        focus.GetIndicatorValue(1, &value, &maximum, nullptr, nullptr);
        return value;
    }
    int32_t Maximum() {
        int32_t value = -1, maximum = -1;
        focus.GetIndicatorValue(1, &value, &maximum, nullptr, nullptr);
        return maximum;
    }
};

TEST_F(FocusIndicator, TheFirstMeasureReadsEighty) {
    ASSERT_EQ(focus.Start(1), 1);
    EXPECT_EQ(Frame(0), 0);  // no base yet
    // The zero frame set no base, so 60 becomes the base and reads 80.
    EXPECT_EQ(Frame(60), 80);
    // 66 * 80 / 60 = 88.
    EXPECT_EQ(Frame(66), 88);
    EXPECT_EQ(Maximum(), 88);
    int32_t value = 0, maximum = 0, measure = 0, maximumMeasure = 0;
    ASSERT_EQ(focus.GetIndicatorValue(1, &value, &maximum, &measure, &maximumMeasure), 1);
    EXPECT_EQ(measure, 66);
    EXPECT_EQ(maximumMeasure, 66);
}

TEST_F(FocusIndicator, AFarDriftReBasesAtOnce) {
    ASSERT_EQ(focus.Start(1), 1);
    EXPECT_EQ(Frame(100), 80);
    EXPECT_EQ(Frame(150), 80);  // 120 -> re-based on 150
    // The 120 never shows as a maximum, because the maximum is raised only after re-basing.
    EXPECT_EQ(Maximum(), 80);
    EXPECT_EQ(Frame(30), 80);  // 16 -> re-based on 30
    // 33 * 80 / 30 = 88, which proves that 30 is now the base.
    EXPECT_EQ(Frame(33), 88);
}

TEST_F(FocusIndicator, ALowValueThatStaysPutReBasesAfterFiveSeconds) {
    ASSERT_EQ(focus.Start(1), 1);
    EXPECT_EQ(Frame(160), 80);
    // 90 * 80 / 160 = 45, inside the band from 21 to 50 that is watched.
    EXPECT_EQ(Frame(90), 45);  // the watch starts on 45
    rig.clock.Advance(3000);
    EXPECT_EQ(Frame(96), 48);  // within 5 of 45
    rig.clock.Advance(1999);
    // Compared with the 45 that began the watch, not with the 48 before it; either way the clock
    // runs on.
    EXPECT_EQ(Frame(86), 43);  // 4999 ms: not yet
    rig.clock.Advance(1);
    EXPECT_EQ(Frame(88), 80);  // 5000 ms on: re-based on 88
    // 88 is now the base itself, so the same measure keeps reading 80.
    EXPECT_EQ(Frame(88), 80);
}

TEST_F(FocusIndicator, MovingMoreThanFiveRestartsTheWatch) {
    ASSERT_EQ(focus.Start(1), 1);
    Frame(160);
    EXPECT_EQ(Frame(90), 45);
    rig.clock.Advance(4000);
    EXPECT_EQ(Frame(78), 39);  // 6 away: the watch restarts on 39
    rig.clock.Advance(4000);
    // 38 is within 5 of 39, so the watch goes on, though 8000 ms have passed since the first one
    // began.
    EXPECT_EQ(Frame(76), 38);  // only 4000 ms since the restart
    rig.clock.Advance(1000);
    // 5000 ms after the restart the watch completes and 76 becomes the base.
    EXPECT_EQ(Frame(76), 80);
}

TEST_F(FocusIndicator, ValuesAboveFiftyStopTheWatch) {
    ASSERT_EQ(focus.Start(1), 1);
    Frame(160);
    Frame(90);                  // 45: watching
    rig.clock.Advance(4000);
    // 120 * 80 / 160 = 60, above the watched band but under 100, so the base stays at 160.
    EXPECT_EQ(Frame(120), 60);  // the watch stops
    rig.clock.Advance(1000);
    EXPECT_EQ(Frame(90), 45);   // a fresh watch
    rig.clock.Advance(4999);
    // 9999 ms after the first watch began but only 4999 ms into the second; a watch that had
    // survived the 60 would have re-based to 80.
    EXPECT_EQ(Frame(90), 45);
}

TEST_F(FocusIndicator, NothingWhileStoppedOrWaitingForTheNewRegion) {
    rig.board.SetAverages(kParamMeasure, 0, 50, 0);
    ASSERT_EQ(focus.CalculateIndicatorValue(), 1);
    // The call answers 1 while stopped, so the read count is what shows that the frame was
    // skipped.
    EXPECT_EQ(rig.board.Reads(kParamMeasure), 0);
    ASSERT_EQ(focus.Start(1), 1);
    const tagCAM_RECTANGLE_EX region{10, 10, 109, 109};
    ASSERT_EQ(focus.SetRegion(1, &region), 1);
    EXPECT_TRUE(rig.board.LastWrite(kParamRegion).has_value());
    EXPECT_TRUE(focus.Waiting());
    ASSERT_EQ(focus.CalculateIndicatorValue(), 1);
    // Running now, but waiting for the new region: still no read.
    EXPECT_EQ(rig.board.Reads(kParamMeasure), 0);
    ASSERT_EQ(focus.CancelWaitingIndicatorCalculation(), 1);
    ASSERT_EQ(focus.CalculateIndicatorValue(), 1);
    EXPECT_EQ(rig.board.Reads(kParamMeasure), 1);
    // The first measure to arrive, 50, becomes the base.
    EXPECT_EQ(Value(), 80);
    ASSERT_EQ(focus.Stop(1), 1);
    ASSERT_EQ(focus.CalculateIndicatorValue(), 1);
    EXPECT_EQ(rig.board.Reads(kParamMeasure), 1);
}

TEST_F(FocusIndicator, RegionAndCallMode) {
    // Reaches beyond the default region's far corner at 679, 511.
    const tagCAM_RECTANGLE_EX outside{0, 0, 700, 600};
    EXPECT_EQ(focus.SetRegion(1, &outside), 0);
    EXPECT_EQ(LastError(focus), 44);
    // A refused region must not start the wait, or frames would be skipped for a region that was
    // never set.
    EXPECT_FALSE(focus.Waiting());
    tagCAM_RECTANGLE_EX read{};
    ASSERT_EQ(focus.GetRegion(1, &read), 1);
    EXPECT_EQ(read, (tagCAM_RECTANGLE_EX{0, 0, 679, 511}));
    int32_t value = 0, maximum = 0;
    tagCAM_AREA_AVE_EX a{};
    EXPECT_EQ(focus.Start(0), 0);
    EXPECT_EQ(LastError(focus), CAM_ERROR_BAD_CALL);
    EXPECT_EQ(focus.GetIndicatorValue(0, &value, &maximum, nullptr, nullptr), 0);
    // The value and its maximum are required; the two measures may be null.
    EXPECT_EQ(focus.GetIndicatorValue(1, nullptr, &maximum, nullptr, nullptr), 0);
    EXPECT_EQ(focus.AvePixels(2, &a), 0);
    EXPECT_EQ(focus.Reset(0), 0);
    rig.board.FailReads(kParamMeasure, YUL_TIMEOUT);
    // Needed before the failing read: a stopped indicator answers 1 without reading the board.
    ASSERT_EQ(focus.Start(1), 1);
    EXPECT_EQ(focus.CalculateIndicatorValue(), 0);
    EXPECT_EQ(LastError(focus), CAM_ERROR_BOARD_TIMEOUT);
}

TEST_F(FocusIndicator, ResetAndRestartKeepTheBase) {
    ASSERT_EQ(focus.Start(1), 1);
    Frame(100);
    // 110 * 80 / 100 = 88 against the base of 100.
    EXPECT_EQ(Frame(110), 88);
    ASSERT_EQ(focus.Reset(1), 1);
    EXPECT_EQ(Value(), 0);
    EXPECT_EQ(Maximum(), 0);
    ASSERT_EQ(focus.Stop(1), 1);
    ASSERT_EQ(focus.Start(1), 1);
    // Had Reset or Start dropped the base, 110 would be a first measure and read 80.
    EXPECT_EQ(Frame(110), 88);  // still against the first base
}

TEST(FocusOnScene, TheValueRisesAsTheImageSharpens) {
    SceneRig rig;
    CFocusIndicatorZeph focus(rig.Parts(), rig.environment);
    ASSERT_EQ(focus.Start(1), 1);
    auto frameAt = [&](double blur) {
        rig.board.SetBlur(blur);
        EXPECT_EQ(focus.CalculateIndicatorValue(), 1);
        int32_t value = 0, maximum = 0, measure = 0, maximumMeasure = 0;
        EXPECT_EQ(focus.GetIndicatorValue(1, &value, &maximum, &measure, &maximumMeasure), 1);
        EXPECT_EQ(measure, rig.board.FocusMeasure());
        return value;
    };
    // Turning the focus ring toward sharp.
    int32_t previous = frameAt(1.2);
    EXPECT_EQ(previous, 80);
    // The steps are small enough to keep the value under 100; at 100 it would be re-based to 80
    // and the rise would break.
    for (double blur : {1.1, 1.0, 0.9}) {
        const int32_t value = frameAt(blur);
        EXPECT_GT(value, previous) << blur;
        previous = value;
    }
    // Back out of focus: the value falls and the maximum remembers the sharpest frame.
    EXPECT_EQ(frameAt(1.2), 80);
    int32_t value = 0, maximum = 0;
    focus.GetIndicatorValue(1, &value, &maximum, nullptr, nullptr);
    // Returning to the first blur did not re-base, so the maximum from the sharpest step is still
    // there.
    EXPECT_EQ(maximum, previous);
    // Much sharper than the reference: re-based on it.
    EXPECT_EQ(frameAt(0.0), 80);
}

TEST(FocusIndicatorTrel, TheMeasureComesFromTheImageInformation) {
    Rig rig;
    CAM_IMAGE_INFO information{};
    information.foot7 = 0x00204010;  // red 0x10, green 0x40, blue 0x20
    CFocusIndicatorTrel focus(rig.Parts(), &information, rig.environment);
    tagCAM_AREA_AVE_EX a{};
    // This variant ignores the call mode, where the board variant refuses anything but 1.
    ASSERT_EQ(focus.AvePixels(0, &a), 1);  // any call mode
    EXPECT_EQ(a.red, 0x10);
    EXPECT_EQ(a.green, 0x40);
    EXPECT_EQ(a.blue, 0x20);
    ASSERT_EQ(focus.Start(1), 1);
    // The largest byte, 0x40 = 64, becomes the base.
    ASSERT_EQ(focus.CalculateIndicatorValue(), 1);
    // The indicator keeps the pointer, so the change is seen at the next frame: 0x48 = 72, and 72
    // * 80 / 64 = 90.
    information.foot7 = 0x00004800;
    ASSERT_EQ(focus.CalculateIndicatorValue(), 1);
    int32_t value = 0, maximum = 0;
    focus.GetIndicatorValue(1, &value, &maximum, nullptr, nullptr);
    EXPECT_EQ(value, 90);
    // The whole path runs without a single read of the measure parameter.
    EXPECT_EQ(rig.board.Reads(kParamMeasure), 0);
}

}  // namespace
