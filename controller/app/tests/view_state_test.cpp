/*
 * Checks the view's rules as plain functions from values to values: keywords, repeated menu
 * choices, focus display effects, tracker places and the conversion of a shown rectangle to stored
 * coordinates. The last test joins them to the settings file. There a store is loaded first, the
 * view and frame values are put into it, and only SaveSettings writes the file; a second store
 * then reads it back.
 */
#include "controller/app/view_state.h"

#include <gtest/gtest.h>

namespace controller::app {
namespace {

TEST(ViewState, KeywordsRoundTripAndUnknownReadsAsDefault) {
    // Each code goes to its keyword and back, so two codes sharing one keyword would fail here.
    for (int32_t mode = 0; mode < 3; ++mode) EXPECT_EQ(DisplayModeFromKeyword(DisplayModeKeyword(mode)), mode);
    for (int32_t focus = 0; focus < 4; ++focus) EXPECT_EQ(FocusDisplayFromKeyword(FocusDisplayKeyword(focus)), focus);
    for (int32_t o = 0; o < 4; ++o) EXPECT_EQ(OrientationFromKeyword(OrientationKeyword(o)), o);
    EXPECT_EQ(DisplayModeFromKeyword("huge"), kDisplayNormal);
    EXPECT_EQ(FocusDisplayFromKeyword(""), kFocusOff);
    EXPECT_EQ(OrientationFromKeyword("sideways"), kOrientNormal);
    EXPECT_EQ(DisplayModeKeyword(kDisplayNormal), "normal");
    EXPECT_EQ(OrientationKeyword(kOrientNormal), "noflip");
}

TEST(ViewState, ChoosingTheCurrentItemAgain) {
    // Choosing the current orientation again switches it off, back to normal, while another item
    // simply replaces it. Focus display follows the same rule, and off chosen again stays off.
    EXPECT_EQ(ChooseOrientation(kOrientMirror, kOrientMirror), kOrientNormal);
    EXPECT_EQ(ChooseOrientation(kOrientMirror, kOrientFlip), kOrientFlip);
    EXPECT_EQ(ChooseFocusDisplay(kFocusBar, kFocusBar), kFocusOff);
    EXPECT_EQ(ChooseFocusDisplay(kFocusOff, kFocusOff), kFocusOff);
    EXPECT_EQ(ChooseFocusDisplay(kFocusBar, kFocusProfile), kFocusProfile);
    // Codes 1 and 3 change places on the way to the camera, so an orientation must not be sent to
    // it unconverted.
    const int codes[] = {0, 3, 2, 1};
    for (int32_t o = 0; o < 4; ++o) EXPECT_EQ(OrientationCameraCode(o), codes[o]);
}

TEST(ViewState, FocusDisplayShowsOneFrameAndMeasuresForBarAndValue) {
    EXPECT_TRUE(FocusDisplayApply(kFocusBar).focusFrameShown);
    EXPECT_TRUE(FocusDisplayApply(kFocusValue).measureFocus);
    EXPECT_TRUE(FocusDisplayApply(kFocusProfile).profileFrameShown);
    // The profile has its own frame and needs no focus measurement; switching to it therefore ends
    // the measuring that bar and value use.
    EXPECT_FALSE(FocusDisplayApply(kFocusProfile).measureFocus);
    const FocusDisplayEffect off = FocusDisplayApply(kFocusOff);
    EXPECT_FALSE(off.focusFrameShown || off.profileFrameShown || off.measureFocus);
}

TEST(ViewState, StandardTrackerPlacesInListOrder) {
    const auto& places = StandardTrackerPlaces();
    ASSERT_EQ(places.size(), 9u);
    EXPECT_STREQ(places.front().name, "SCALE");
    // Tests address places by position, so the list order is part of the contract. This rectangle
    // is 400 x 400 and centred on 680 x 512: 140 columns remain on either side and 56 rows above
    // and below.
    EXPECT_EQ(places[6].defaultRect, (PixelRect{140, 56, 540, 456}));
    EXPECT_EQ(places[6].minimum, (PixelSize{64, 64}));
    EXPECT_STREQ(places.back().name, "TIME");
}

TEST(ViewState, PixelPitchWithoutTrackersIsTheDefault) {
    const PixelPitch none = ScalePixelPitch({});
    EXPECT_DOUBLE_EQ(none.x, 12.9);
    EXPECT_DOUBLE_EQ(none.y, 12.9);
    // With two pitches the result is 6.45, neither their mean of 9.675 nor the 12.9 used when the
    // list is empty.
    EXPECT_DOUBLE_EQ(ScalePixelPitch({{6.45, 6.45}, {12.9, 12.9}}).x, 6.45);
}

TEST(ViewState, EditTextNeedsAnExistingSelection) {
    EXPECT_FALSE(EditTextEnabled(std::nullopt, 3));
    // The selection is a zero-based index, so with three items 3 is already past the end; a stale
    // index after a deletion is refused this way.
    EXPECT_FALSE(EditTextEnabled(3, 3));
    EXPECT_TRUE(EditTextEnabled(0, 1));
}

TEST(ViewState, StoredRectIsInNormalCoordinatesAndLeavesTheShownRectAlone) {
    const PixelRect shown{100, 50, 160, 110};
    // A separate copy is passed so that the later comparison with the original would reveal a
    // conversion done in place.
    PixelRect copy = shown;
    // Zoom mode, offset (200, 100): canvas 300..360 x 150..210 on 1360 x 1024, half on 680 x 512.
    EXPECT_EQ(StoredTrackerRect(copy, kDisplayZoom, {200, 100}, kOrientNormal), (PixelRect{150, 75, 180, 105}));
    EXPECT_EQ(copy, shown);
    // Full mode ignores the scroll offset and only halves: 100 becomes 50 and 160 becomes 80.
    EXPECT_EQ(StoredTrackerRect(shown, kDisplayFull, {200, 100}, kOrientNormal), (PixelRect{50, 25, 80, 55}));
    // Mirroring on a width of 680 swaps the edges: the new left is 680 - 160 = 520 and the new
    // right 680 - 100 = 580, so left stays below right. Flipping does the same on 512 rows, 512 -
    // 110 = 402, and 180 degrees does both.
    EXPECT_EQ(StoredTrackerRect(shown, kDisplayNormal, {}, kOrientMirror), (PixelRect{520, 50, 580, 110}));
    EXPECT_EQ(StoredTrackerRect(shown, kDisplayNormal, {}, kOrientFlip), (PixelRect{100, 402, 160, 462}));
    EXPECT_EQ(StoredTrackerRect(shown, kDisplayNormal, {}, kOrient180), (PixelRect{520, 402, 580, 462}));
}

}  // namespace
}  // namespace controller::app

#include "controller/app/frame_settings.h"
#include "controller/app/settings_file.h"
#include "platform/profile.h"
#include "platform/tests/support/test_env.h"

namespace controller::app {
namespace {

// The view's and the frame's values go through the settings file under their own keys.
TEST(ViewState, ViewAndFrameValuesRoundTripThroughTheSettingsFile) {
    const std::string file = testenv::makeTempFolder("viewstate") + "/XaloController.ini";
    const SettingsCamera camera{"Xalo:1", false, false};
    SettingsStore store;
    LoadSettings(store, file, 1, camera);
    ViewState view;
    LoadViewSettings(store, view);
    EXPECT_EQ(view.displayMode, kDisplayNormal);
    EXPECT_TRUE(view.flickerRestraint);  // table default "ON"

    // Display mode and flicker restraint move away from the values just checked, so the later read
    // cannot pass on defaults alone.
    view.displayMode = kDisplayZoom;
    view.orientation = kOrientMirror;
    view.clip = true;
    view.flickerRestraint = false;
    view.focusDisplay = kFocusProfile;
    view.sixteenBit = true;
    view.expand = true;
    SaveViewSettings(store, view);
    FrameImageSettings frame{kSharpMaximum, kContrastOff, true};
    SaveFrameSettings(store, frame, true);
    // The checks below read this file, so a failed save has to end the test here.
    ASSERT_EQ(0u, SaveSettings(store, file, 1, camera, file));
    // Reading the file directly pins the keywords themselves; a round trip alone would also pass
    // if writer and reader agreed on a wrong word.
    EXPECT_EQ("zoom", platform::profileString("Preview", "PreviewMode", "", file));
    EXPECT_EQ("mirror", platform::profileString("Image", "ImageOrientation", "", file));
    EXPECT_EQ("max", platform::profileString("Image", "Sharpness", "", file));
    EXPECT_EQ("profile", platform::profileString("Focus", "Focus", "", file));
    EXPECT_EQ("ON", platform::profileString("Image", "ExpandTo16bits", "", file));

    // A fresh store holds nothing from the first one, so these values can only come from the file.
    SettingsStore again;
    LoadSettings(again, file, 1, camera);
    ViewState read;
    LoadViewSettings(again, read);
    EXPECT_EQ(read.displayMode, kDisplayZoom);
    EXPECT_EQ(read.orientation, kOrientMirror);
    EXPECT_TRUE(read.clip);
    EXPECT_FALSE(read.flickerRestraint);
    EXPECT_EQ(read.focusDisplay, kFocusProfile);
    EXPECT_TRUE(read.sixteenBit);
    EXPECT_TRUE(read.expand);
    const FrameImageSettings frameRead = LoadFrameSettings(again, "Xalo:1", true);
    EXPECT_EQ(frameRead.sharpness, kSharpMaximum);
    EXPECT_EQ(frameRead.contrast, kContrastOff);
    EXPECT_TRUE(frameRead.grey);
}

}  // namespace
}  // namespace controller::app
