// Display modes as the frame and the camera see them: preview-mode changes, the live zoom centre,
// the binning question, and the 16-bit capture format with its expansion.
#include "controller/app/display_mode.h"

#include <gtest/gtest.h>

#include "controller/app/view_state.h"

namespace controller::app {
namespace {

// An empty zoom means that the live zoom is left as it is, while true or false switches it.
// Staying in Full or Zoom does nothing, but Normal to Normal still switches zoom off and resizes,
// and Zoom to Normal switches it off without a resize.
TEST(DisplayMode, PreviewModeChangesSwitchZoomAndResizeAsTheFrameNeeds) {
    struct Case {
        int32_t from, to;
        std::optional<bool> zoom;
        bool resize;
    };
    const Case cases[] = {
        {kPreviewNormal, kPreviewZoom, true, true},  {kPreviewNormal, kPreviewFull, false, true},
        {kPreviewNormal, kPreviewNormal, false, true}, {kPreviewFull, kPreviewZoom, true, true},
        {kPreviewFull, kPreviewNormal, std::nullopt, true}, {kPreviewFull, kPreviewFull, std::nullopt, false},
        {kPreviewZoom, kPreviewZoom, std::nullopt, false}, {kPreviewZoom, kPreviewFull, false, true},
        {kPreviewZoom, kPreviewNormal, false, false},
    };
    for (const Case& c : cases) {
        const PreviewModeStep step = PreviewModeTransition(c.from, c.to);
        EXPECT_EQ(step.liveZoom, c.zoom) << c.from << " -> " << c.to;
        EXPECT_EQ(step.resize, c.resize) << c.from << " -> " << c.to;
    }
    // Display and preview modes are separate sets of codes, so a display mode has to pass through
    // PreviewModeOf before it can be used in a transition.
    EXPECT_EQ(PreviewModeOf(kDisplayNormal), kPreviewNormal);
    EXPECT_EQ(PreviewModeOf(kDisplayZoom), kPreviewZoom);
    EXPECT_EQ(PreviewModeOf(kDisplayFull), kPreviewFull);
    // The Full window is 1360 x 1024 and the Zoom window is exactly half of that on each side.
    EXPECT_EQ(LiveWindowSize(kPreviewFull), (PixelSize{1360, 1024}));
    EXPECT_EQ(LiveWindowSize(kPreviewZoom), (PixelSize{680, 512}));
}

TEST(DisplayMode, LiveZoomCentreIsNotSentAgainWhileUnchanged) {
    LiveZoomSender sender;
    // The centre is the scroll position plus half the 680 x 512 window: 10 + 340 = 350 and 20 +
    // 256 = 276.
    EXPECT_EQ(sender.Next(true, {10, 20}), (LiveZoomSender::Send{{350, 276}, true}));
    EXPECT_EQ(sender.Next(true, {10, 20}), std::nullopt);
    EXPECT_EQ(sender.Next(true, {0, 0}), (LiveZoomSender::Send{{340, 256}, true}));
    // With zoom off the centre for the same origin is 170, 128, half of the value sent with zoom
    // on.
    EXPECT_EQ(sender.Next(false, {0, 0}), (LiveZoomSender::Send{{170, 128}, false}));
    EXPECT_EQ(sender.Next(false, {0, 0}), (LiveZoomSender::Send{{170, 128}, false})) << "off is always sent";
    // This send makes the centre the remembered one. Without Forget the next identical call would
    // return nothing, as the second call of this test does.
    sender.Next(true, {0, 0});
    sender.Forget();
    EXPECT_NE(sender.Next(true, {0, 0}), std::nullopt) << "after a refusal the same centre goes again";
}

// Three conditions must hold together: the old mode is Normal, the new one is not, and binning is
// on. Each EXPECT_FALSE below breaks one of them.
TEST(DisplayMode, OnlyLeavingNormalModeWithBinningOnAsks) {
    EXPECT_TRUE(AsksBinningQuestion(kDisplayNormal, kDisplayZoom, true));
    EXPECT_TRUE(AsksBinningQuestion(kDisplayNormal, kDisplayFull, true));
    EXPECT_FALSE(AsksBinningQuestion(kDisplayNormal, kDisplayZoom, false));
    EXPECT_FALSE(AsksBinningQuestion(kDisplayZoom, kDisplayFull, true));
    EXPECT_FALSE(AsksBinningQuestion(kDisplayNormal, kDisplayNormal, true));
    EXPECT_EQ(BinningQuestionText(true),
              "Zoom or Full mode can be used when Preview Binning is OFF.\nDo you want to turn OFF Preview "
              "Binning?\nCCD Sensitivity Mode will be also changed to Normal");
    SettingsStore store;
    // Group 13 holds the preview binning as text, and PreviewBinningOn reads its answer from the
    // store.
    store.groups[13].text = "2x2";
    EXPECT_TRUE(PreviewBinningOn(store));
    SetPreviewBinningOff(store);
    EXPECT_FALSE(PreviewBinningOn(store));
}

TEST(DisplayMode, CaptureFormatAndExpansion) {
    // The first flag picks one channel or three and the second doubles the depth, so 8 becomes 16
    // and 24 becomes 48.
    EXPECT_EQ(CaptureBitsPerPixel(true, false), 8);
    EXPECT_EQ(CaptureBitsPerPixel(true, true), 16);
    EXPECT_EQ(CaptureBitsPerPixel(false, false), 24);
    EXPECT_EQ(CaptureBitsPerPixel(false, true), 48);
    // An id of 0 means that no question is asked. That is the answer for choice 1, and for choice
    // 3 once the first flag is false.
    EXPECT_EQ(SixteenBitQuestionId(true, 2), 61627u);
    EXPECT_EQ(SixteenBitQuestionId(true, 3), 61755u);
    EXPECT_EQ(SixteenBitQuestionId(true, 1), 0u);
    EXPECT_EQ(SixteenBitQuestionId(false, 3), 0u);

    // The sender remembers the last value it gave out and returns nothing while the value is the
    // same. The value is 1 only when both flags are true, so dropping either one sends 0 again.
    ShiftBitsSender sender;
    EXPECT_EQ(sender.Next(false, true), 0) << "the first value is always sent";
    EXPECT_EQ(sender.Next(false, false), std::nullopt) << "expand without 16 bits stays 0";
    EXPECT_EQ(sender.Next(true, true), 1);
    EXPECT_EQ(sender.Next(true, true), std::nullopt);
    EXPECT_EQ(sender.Next(true, false), 0);
}

}  // namespace
}  // namespace controller::app
