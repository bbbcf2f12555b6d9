/*
 * Checks the pure rules that turn stored keywords and menu choices into the frame's settings and
 * into the values sent to the camera. A keyword is first read into a small state number under the
 * rules of the camera, and that state is then mapped to a camera value or written back as a
 * keyword. The same camera names decide which choices are offered at all. The remaining tests
 * cover the shutter signals, the size of the full-screen picture and the start-up warnings. The
 * tests share no state and may run in any order.
 */
#include "controller/app/frame_settings.h"

#include <gtest/gtest.h>

namespace controller::app {
namespace {

TEST(FrameSettings, KeywordsReadWithTheCameraRules) {
    EXPECT_EQ(SharpnessFromKeyword("MAX", true), kSharpMaximum);
    EXPECT_EQ(SharpnessFromKeyword("NoiseReduction", false), kSharpNoiseReduction);
    // The second argument says that the camera is a colour one. A keyword the camera does not
    // support reads as normal, just as an unknown word does.
    EXPECT_EQ(SharpnessFromKeyword("NoiseReduction", true), kSharpNormal);  // colour cameras have none
    EXPECT_EQ(SharpnessFromKeyword("sharpest", false), kSharpNormal);
    EXPECT_EQ(ContrastFromKeyword("OFF", "Xalo:1"), kContrastOff);
    EXPECT_EQ(ContrastFromKeyword("OFF", "Vorn:2"), kContrastNormal);
    EXPECT_EQ(ContrastFromKeyword("low", "Vorn:1"), kContrastLow);
    EXPECT_EQ(ContrastFromKeyword("?", "Xalo:1"), kContrastNormal);
    // The round trip needs a monochrome camera for sharpness and Xalo for contrast, since other
    // cameras would read noise reduction or OFF back as normal.
    for (int state = 0; state < 4; ++state) {
        EXPECT_EQ(SharpnessFromKeyword(SharpnessKeyword(state), false), state);
        EXPECT_EQ(ContrastFromKeyword(ContrastKeyword(state), "Xalo:1"), state);
    }
    EXPECT_EQ(DefaultContrastKeyword(true), "OFF");
}

TEST(FrameSettings, CameraValues) {
    // The arrays are indexed by state. The camera's numbering differs from the states: 0 and 1 are
    // swapped, and sharpness state 3 is sent as 4.
    const int sharp[] = {1, 0, 2, 4}, contrast[] = {1, 0, 2, 3};
    for (int state = 0; state < 4; ++state) {
        EXPECT_EQ(SharpnessCameraValue(state), sharp[state]);
        EXPECT_EQ(ContrastCameraValue(state), contrast[state]);
    }
    // Without the first flag the value is 0 whatever the second one says; the second only turns 1
    // into 5.
    EXPECT_EQ(ColourModeValue(false, true), 0);
    EXPECT_EQ(ColourModeValue(true, false), 1);
    EXPECT_EQ(ColourModeValue(true, true), 5);
}

TEST(FrameSettings, ChoosingTheCheckedContrastSwitchesItOff) {
    // Choosing the checked item again means off, but only where the camera has an off state, so
    // Vorn keeps low.
    EXPECT_EQ(ChooseContrast(kContrastLow, kContrastLow, "Xalo:1"), kContrastOff);
    EXPECT_EQ(ChooseContrast(kContrastLow, kContrastLow, "Vorn:1"), kContrastLow);
    EXPECT_EQ(ChooseContrast(kContrastOff, kContrastOff, "Xalo:1"), kContrastOff);
    EXPECT_EQ(ChooseContrast(kContrastLow, kContrastHigh, "Xalo:1"), kContrastHigh);
    EXPECT_TRUE(ContrastOffAvailable("Xalo:2", false));
    // The second flag withdraws the off item even on a camera name that otherwise offers it.
    EXPECT_FALSE(ContrastOffAvailable("Xalo:2", true));
    EXPECT_FALSE(ContrastOffAvailable("Vorn:1", false));
    EXPECT_TRUE(NoiseReductionAvailable("Kelomo:1"));
    EXPECT_FALSE(NoiseReductionAvailable("Xalo:1"));
}

// The two values use different codes for one shutter state: true gives flag 0 with trigger 1,
// false gives flag 1 with trigger 2. Both come from one call so that they cannot disagree.
TEST(FrameSettings, ShutterFlagAndTriggerStateMoveTogether) {
    EXPECT_EQ(ExcitationShutterSignals(true).microscopeFlag, 0);
    EXPECT_EQ(ExcitationShutterSignals(true).triggerState, 1);
    EXPECT_EQ(ExcitationShutterSignals(false).microscopeFlag, 1);
    EXPECT_EQ(ExcitationShutterSignals(false).triggerState, 2);
}

TEST(FrameSettings, FullScreenPictureKeepsTheLiveAspect) {
    // The picture keeps 1360 : 1024 and fills the tighter side. On this screen the height limits:
    // 1080 x 1360 / 1024 = 1434.4, cut to 1434.
    EXPECT_EQ(FullScreenPictureSize(1920, 1080).width, 1434);
    EXPECT_EQ(FullScreenPictureSize(1920, 1080).height, 1080);
    EXPECT_EQ(FullScreenPictureSize(1024, 1024).width, 1024);
    // Here the width limits, and 1024 x 1024 / 1360 gives 771.
    EXPECT_EQ(FullScreenPictureSize(1024, 1024).height, 771);
}

TEST(FrameSettings, StartUpWarnings) {
    // One side below 1280 x 1024 is enough for the warning, and exactly that size passes. The
    // stored switch is compared without regard to case.
    EXPECT_TRUE(ShouldWarnScreenSize(1279, 1024, "TRUE"));
    EXPECT_TRUE(ShouldWarnScreenSize(1920, 1023, "true"));
    EXPECT_FALSE(ShouldWarnScreenSize(1280, 1024, "TRUE"));
    EXPECT_FALSE(ShouldWarnScreenSize(800, 600, "FALSE"));
    EXPECT_TRUE(ShouldWarnColourDepth(16, "TRUE"));
    EXPECT_FALSE(ShouldWarnColourDepth(24, "TRUE"));
    EXPECT_FALSE(ShouldWarnColourDepth(32, "TRUE"));
    EXPECT_FALSE(ShouldWarnColourDepth(16, "FALSE"));
    // This is the text that keeps the warnings above silent at the next start.
    EXPECT_STREQ(RestoreAfterWarning(false), "FALSE");
}

}  // namespace
}  // namespace controller::app
