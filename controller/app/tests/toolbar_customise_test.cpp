// Customising the toolbar: what may be added, removed and moved, Reset, the options, and what is
// stored afterwards.
#include <gtest/gtest.h>

#include "controller/app/toolbar_customise.h"
#include "platform/profile.h"
#include "platform/tests/support/test_env.h"

namespace controller::app {
namespace {

using Ids = std::vector<uint32_t>;
// The kit is the set of buttons that may be shown. Its order also sets the order in which
// Available lists them.
const Ids kKit = {0x80C3, 0x8079, 0x8098, 0xE146};

TEST(ToolbarCustomiser, AvailableButtonsAreTheKitsNotShownPlusASeparator) {
    // The state holds the shown buttons, then the text option, then the icon option. An id of 0 is
    // a separator.
    ToolbarCustomiser customiser("Vorn:1", {{0x80C3, 0, 0xE146}, 2, 0}, kKit);
    EXPECT_EQ((Ids{0x8079, 0x8098, 0}), customiser.Available());

    EXPECT_TRUE(customiser.Insert(0x8098, 1));
    EXPECT_EQ((Ids{0x80C3, 0x8098, 0, 0xE146}), customiser.Buttons());
    EXPECT_FALSE(customiser.Insert(0x8098, 0));  // already shown
    EXPECT_FALSE(customiser.Insert(0x1234, 0));  // not a button of the kit
    EXPECT_TRUE(customiser.Insert(0, 99));        // separators repeat; past the end appends
    EXPECT_EQ((Ids{0x80C3, 0x8098, 0, 0xE146, 0}), customiser.Buttons());
    // 0x8098 has left the list because it is now shown. The separator stays on offer however often
    // it is used, here already twice.
    EXPECT_EQ((Ids{0x8079, 0}), customiser.Available());
}

TEST(ToolbarCustomiser, RemoveAndMoveKeepWithinTheList) {
    ToolbarCustomiser customiser("Vorn:1", {{0x80C3, 0, 0xE146}, 2, 0}, kKit);
    // The first button cannot go up, the last cannot go down, and index 3 lies past the end of
    // three. Each call returns false and leaves the list unchanged, as the next comparison relies
    // on.
    EXPECT_FALSE(customiser.MoveUp(0));
    EXPECT_FALSE(customiser.MoveDown(2));
    EXPECT_FALSE(customiser.Remove(3));
    EXPECT_TRUE(customiser.MoveDown(0));
    EXPECT_EQ((Ids{0, 0x80C3, 0xE146}), customiser.Buttons());
    EXPECT_TRUE(customiser.MoveUp(2));
    EXPECT_EQ((Ids{0, 0xE146, 0x80C3}), customiser.Buttons());
    EXPECT_TRUE(customiser.Remove(1));
    EXPECT_EQ((Ids{0, 0x80C3}), customiser.Buttons());
    // A removed button is on offer again at its place in the kit's order, ahead of the separator
    // that closes the list.
    EXPECT_EQ((Ids{0x8079, 0x8098, 0xE146, 0}), customiser.Available());
}

TEST(ToolbarCustomiser, ResetBringsBackTheModelsDefaultsAndOptions) {
    const Ids colourKit = ParseToolbarButtons(DefaultToolbarButtons("Vorn:1"));
    ToolbarCustomiser customiser("Vorn:1", {{0xE146}, 0, 1}, colourKit);
    EXPECT_TRUE(customiser.SetTextOption(kToolbarTextRight));
    // Values outside an option's range are refused and the earlier one stays, so the text option
    // is still the one set just before.
    EXPECT_FALSE(customiser.SetTextOption(3));
    EXPECT_FALSE(customiser.SetIconOption(-1));
    EXPECT_EQ(kToolbarTextRight, customiser.TextOption());
    // Reset replaces the options as well as the buttons: the text option becomes 2 and the icon
    // option 0, whatever was set before.
    customiser.Reset();
    EXPECT_EQ(colourKit, customiser.Buttons());
    EXPECT_EQ(2, customiser.TextOption());
    EXPECT_EQ(0, customiser.IconOption());

    // The monochrome family's list: no grey button, the excitation shutter at the end.
    const Ids monoKit = ParseToolbarButtons(DefaultToolbarButtons("Kelomo:1"));
    // Starts with no buttons, so what Reset shows can only come from the defaults chosen by the
    // camera name.
    ToolbarCustomiser mono("Kelomo:1", {{}, 2, 0}, monoKit);
    mono.Reset();
    EXPECT_EQ(monoKit, mono.Buttons());
}

TEST(ToolbarCustomiser, TheCustomisedStateIsStoredAndRestored) {
    const std::string file = testenv::makeTempFolder("toolbar") + "/ZephController.ini";
    const Ids kit = ParseToolbarButtons(DefaultToolbarButtons("Vorn:1"));
    ToolbarCustomiser customiser("Vorn:1", RestoreToolbarState(kit, "Vorn:1", file, true), kit);
    // Drops 0x80C3, the first default button, so the stored text has to begin with the second one.
    customiser.Remove(0);
    customiser.SetIconOption(kToolbarIconLarge);
    ASSERT_EQ(0u, SaveToolbarState(customiser.State(), file));
    // Ids are stored as upper-case hex without a prefix, separated by commas; 14 characters cover
    // three ids of four digits and two commas.
    EXPECT_EQ("8079,807A,80C0", platform::profileString("DockingBarState-ToolBarEx-59392", "buttons", "", file).substr(0, 14));
    const ToolbarState back = RestoreToolbarState(kit, "Vorn:1", file, true);
    // The removed button is still in the kit passed in, so it stays away only because the stored
    // list wins.
    EXPECT_EQ(customiser.Buttons(), back.buttons);
    EXPECT_EQ(1, back.iconOption);
    EXPECT_EQ(2, back.textOption);
}

TEST(ToolbarButtonNames, KnownIdsSeparatorsAndUnknownIds) {
    EXPECT_EQ("Capture", ToolbarButtonName(0x80C3));
    EXPECT_EQ("Open or close excitation light shutter", ToolbarButtonName(0x80E4));
    EXPECT_EQ("Separator", ToolbarButtonName(0));
    // An id without a name is shown as its hex digits, so the result is not empty.
    EXPECT_EQ("1234", ToolbarButtonName(0x1234));
}

}  // namespace
}  // namespace controller::app
