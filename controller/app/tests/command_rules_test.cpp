// The frame's one rule set for enabling its commands, the balance items, the tab order and the
// overlay colours.
#include "controller/app/command_rules.h"

#include <gtest/gtest.h>

namespace controller::app {
namespace {

// Each camera's context is changed step by step, so an expectation holds only for the flags set
// above it. Moving a line changes what the later ones ask.
TEST(CommandRules, EnablingFollowsCameraCaptureAndCapturePage) {
    CommandContext vorn{"Vorn:1"};
    // With choice 2 this camera offers the balance commands asked for here. Choice 1 refuses white
    // one-push and choice 0 refuses black off, so the test sets 2 again before it tries the busy
    // flag alone.
    vorn.exposureChoice = 2;
    EXPECT_TRUE(FrameCommandEnabled(kCmdSharpMaximum, vorn));
    EXPECT_FALSE(FrameCommandEnabled(kCmdNoiseReduction, vorn));
    EXPECT_FALSE(FrameCommandEnabled(kCmdContrastOff, vorn));
    EXPECT_FALSE(FrameCommandEnabled(kCmdExcitationShutter, vorn)) << "no microscope shutter";
    EXPECT_TRUE(FrameCommandEnabled(kCmdWhiteOnePush, vorn));
    EXPECT_TRUE(FrameCommandEnabled(kCmdBlackOnePush, vorn));
    vorn.exposureChoice = 1;
    EXPECT_FALSE(FrameCommandEnabled(kCmdWhiteOnePush, vorn));
    vorn.exposureChoice = 0;
    EXPECT_FALSE(FrameCommandEnabled(kCmdBlackOff, vorn));
    vorn.exposureChoice = 2;
    vorn.captureBusy = true;
    EXPECT_FALSE(FrameCommandEnabled(kCmdBlackManual, vorn));
    // captureBusy is still true here, so the shutter command depends on the microscope having a
    // shutter and not on the busy flag.
    vorn.microscopeHasShutter = true;
    EXPECT_TRUE(FrameCommandEnabled(kCmdExcitationShutter, vorn));

    CommandContext xalo{"Xalo:1"};
    EXPECT_TRUE(FrameCommandEnabled(kCmdContrastOff, xalo));
    EXPECT_TRUE(FrameCommandEnabled(kCmdExcitationShutter, xalo));
    // A running capture refuses even window commands such as always-on-top and the tabs, while the
    // shutter and the calibration wizard stay enabled. The shutter needs no microscopeHasShutter
    // on this camera.
    xalo.captureInProgress = true;
    for (int command : {int(kCmdSharpNormal), int(kCmdContrastOff), int(kCmdAlwaysOnTop), int(kCmdFirstTab),
                        int(kCmdStopAfterCapture), int(kCmdFullScreen)})
        EXPECT_FALSE(FrameCommandEnabled(command, xalo)) << command << " during a capture";
    EXPECT_TRUE(FrameCommandEnabled(kCmdExcitationShutter, xalo));
    EXPECT_TRUE(FrameCommandEnabled(kCmdCalibrationWizard, xalo));
    xalo.activeView = false;
    EXPECT_FALSE(FrameCommandEnabled(kCmdCalibrationWizard, xalo)) << "nothing without an active view";

    CommandContext kelo{"Kelomo:1"};
    // The same choice 2 that enables the balance commands on Vorn leaves white off refused here,
    // because the camera name also decides.
    kelo.exposureChoice = 2;
    EXPECT_TRUE(FrameCommandEnabled(kCmdNoiseReduction, kelo));
    EXPECT_FALSE(FrameCommandEnabled(kCmdWhiteOff, kelo));
    EXPECT_FALSE(FrameCommandEnabled(kCmdGrayscale, kelo));
    EXPECT_TRUE(FrameCommandEnabled(kCmdContrastOff, kelo));
    kelo.captureBusy = true;
    EXPECT_FALSE(FrameCommandEnabled(kCmdSharpNormal, kelo));
    EXPECT_FALSE(FrameCommandEnabled(kCmdContrastHigh, kelo));
}

TEST(CommandRules, TheFrameGovernsItsOwnCommandsOnly) {
    // The int casts give the braced list one element type, which the loop needs to deduce it.
    for (int id : {int(kCmdSharpNormal), int(kCmdBlackOneTouch), int(kCmdContrastHigh), int(kCmdFirstTab),
                   int(kCmdLastTab), int(kCmdPlugin), int(kCmdCalibrationWizard)})
        EXPECT_TRUE(IsFrameCommand(id)) << id;
    // 32889 and 32897 are view commands; the rest border the governed ranges.
    for (int id : {0, 32889, 32897, int(kCmdSharpNormal) - 1, int(kCmdContrastHigh) + 1, int(kCmdLastTab) + 1,
                   int(kCmdPlugin) + 1})
        EXPECT_FALSE(IsFrameCommand(id)) << id;
}

// The second argument is the chosen item. Choosing 1 or 4 while it is already the mode goes back
// to 0, choosing 0 again yields no change, and 3 is returned again each time and is not shown as
// checked.
TEST(CommandRules, BalanceItemsChooseAndCheck) {
    EXPECT_EQ(ChooseBalanceMode(0, 3), 3);
    EXPECT_EQ(ChooseBalanceMode(1, 1), 0);
    EXPECT_EQ(ChooseBalanceMode(4, 4), 0);
    EXPECT_EQ(ChooseBalanceMode(0, 0), std::nullopt);
    EXPECT_EQ(ChooseBalanceMode(3, 3), 3);
    EXPECT_TRUE(BalanceItemChecked(0, 0));
    EXPECT_TRUE(BalanceItemChecked(1, 1));
    EXPECT_TRUE(BalanceItemChecked(4, 4));
    EXPECT_FALSE(BalanceItemChecked(3, 3));
    EXPECT_FALSE(BalanceItemChecked(2, 0));
}

TEST(CommandRules, HiddenTabComesBackInItsFixedPlace) {
    std::array<int32_t, kTabCount> visible{};
    visible.fill(1);
    visible[0] = 0;  // a stored 0 never hides the capture tab
    EXPECT_EQ(ShownTabs(visible), (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8}));
    visible[2] = 0;  // colour hidden
    EXPECT_EQ(ShownTabs(visible), (std::vector<int>{0, 1, 3, 4, 5, 6, 7, 8}));
    visible[0] = 1;
    // The position is the number of shown tabs before the given one. Tabs 0 and 1 give 2 here;
    // with tab 1 hidden only tab 0 is left, which gives 1.
    EXPECT_EQ(TabInsertPosition(visible, 2), 2) << "between preview and level";
    visible[1] = 0;
    EXPECT_EQ(TabInsertPosition(visible, 2), 1);
    // Tabs 1 and 2 are hidden, so 0, 3, 4, 5, 6 and 7 come before tab 8, which makes 6.
    EXPECT_EQ(TabInsertPosition(visible, 8), 6);
}

TEST(CommandRules, ResetBorderColoursAlsoSetsTheScaleBarThickness) {
    SettingsStore store;
    // Filling every slot first lets the loop below show that the reset writes each one, and not
    // only those that had lost their default.
    store.trackerColours.fill(0x123456);
    store.textOverlay.backColor = 1;
    store.scaleLineWidth = 9;
    ResetBorderColours(store);
    for (size_t i = 0; i < store.trackerColours.size(); ++i)
        EXPECT_EQ(store.trackerColours[i], i == kColourScaleBack ? kBackSilver : kBorderYellow) << i;
    EXPECT_EQ(store.textOverlay.backColor, kBackSilver);
    EXPECT_EQ(store.scaleLineWidth, 2);
    // The commands are found by index, so the order of this table matters as well as its content.
    EXPECT_EQ(BorderColourCommands()[0].colour, kColourText);
    EXPECT_EQ(BorderColourCommands()[5].colour, kColourClip);
}

}  // namespace
}  // namespace controller::app
