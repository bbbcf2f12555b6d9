// The toolbar's stored order and options, and the plug-in manager's binding.
#include <gtest/gtest.h>

#include "controller/app/toolbar_state.h"
#include "platform/profile.h"
#include "platform/tests/support/test_env.h"

namespace controller::app {
namespace {

// Holds one separator and only a few of the model's default buttons, so the tests can show both
// reuse and skipping.
const std::vector<uint32_t> kCurrent = {0x80C3, 0x8079, 0, 0x8098, 0xE146};

class ToolbarStateTest : public testing::Test {
protected:
    // The test framework builds a new fixture object for each test, so each one starts with its
    // own file and no stored value.
    std::string file = testenv::makeTempFolder("toolbar") + "/ZephController.ini";
    void store(const std::string& buttons) {
        platform::writeProfileString("DockingBarState-ToolBarEx-59392", "buttons", buttons.c_str(), file);
    }
};

TEST_F(ToolbarStateTest, StoredOrderPicksExistingButtonsAndSkipsUnknownIds) {
    // Hex digits are read in either case. Buttons the stored text leaves out, here 0x8079 and
    // 0x8098, are not added back.
    store("80c3,0,E146");
    EXPECT_EQ((std::vector<uint32_t>{0x80C3, 0, 0xE146}), RestoreToolbarState(kCurrent, "Vorn:1", file, false).buttons);
    store("E146,1234,8079");
    EXPECT_EQ((std::vector<uint32_t>{0xE146, 0x8079}), RestoreToolbarState(kCurrent, "Vorn:1", file, false).buttons);
    store("");
    EXPECT_EQ(kCurrent, RestoreToolbarState(kCurrent, "Vorn:1", file, false).buttons);  // empty keeps them
    // No stored value: the model's default list, each id meeting the first button it names.
    const std::string fresh = testenv::makeTempFolder("toolbar") + "/ZephController.ini";
    // Default ids that the current toolbar lacks are skipped, while its one separator serves again
    // for each 0 in the list. That leaves six separators side by side, which are not merged.
    EXPECT_EQ((std::vector<uint32_t>{0x80C3, 0x8079, 0x8098, 0, 0, 0, 0, 0, 0xE146}),
              RestoreToolbarState(kCurrent, "Vorn:1", fresh, false).buttons);
}

TEST_F(ToolbarStateTest, LongListsAreReadWholeAndOptionsRoundTrip) {
    std::vector<uint32_t> many;
    for (int i = 0; i < 80; ++i) many.push_back(0x8000u + uint32_t(i));
    std::vector<uint32_t> current = many;
    // 80 ids of four digits and 79 commas make 399 characters, so a reader with a short fixed
    // buffer would lose the end of the list.
    store(FormatToolbarButtons(many));  // about 400 characters
    EXPECT_EQ(many, RestoreToolbarState(current, "Vorn:1", file, false).buttons);

    ASSERT_EQ(0u, SaveToolbarState({{0x80C3, 0, 0xE146}, 1, 3}, file));
    // Another model's name is passed on purpose: the stored list has to win over that model's
    // defaults.
    const ToolbarState back = RestoreToolbarState(kCurrent, "Kelomo:1", file, true);
    EXPECT_EQ((std::vector<uint32_t>{0x80C3, 0, 0xE146}), back.buttons);
    EXPECT_EQ(1, back.textOption);
    EXPECT_EQ(3, back.iconOption);
}

TEST(ToolbarDefaults, ModelListsAndParsing) {
    EXPECT_EQ("DockingBarState-ToolBarEx-59392", ToolbarSection("DockingBarState", 59392));
    const auto colour = ParseToolbarButtons(DefaultToolbarButtons("Vorn:1"));
    const auto mono = ParseToolbarButtons(DefaultToolbarButtons("Kelomo:1"));
    EXPECT_EQ(33u, colour.size());
    EXPECT_EQ(32u, mono.size());
    EXPECT_NE(colour.end(), std::find(colour.begin(), colour.end(), 0x808Au));  // Grayscale
    EXPECT_EQ(mono.end(), std::find(mono.begin(), mono.end(), 0x808Au));
    EXPECT_NE(mono.end(), std::find(mono.begin(), mono.end(), 0x80E4u));        // excitation shutter
    // Spaces and lower case are accepted. The unreadable "zz" and the empty piece after the last
    // comma are dropped; reading them as 0 would add separators nobody asked for.
    EXPECT_EQ((std::vector<uint32_t>{0x80C3, 0, 0xE146}), ParseToolbarButtons("80C3, 0 ,e146,zz,"));
}

// The plug-in folder is empty, so Load fails. Running the configuration then returns 0 instead of
// calling into a library, and a second Load fails in the same way, leaving the binding unloaded.
TEST(Plugvault, AbsentLibraryDoesNothingAndMayBeTriedAgain) {
    PlugvaultBinding binding(testenv::makeTempFolder("plugins"));
    EXPECT_FALSE(binding.Load());
    EXPECT_EQ(0, binding.RunPluginConfig(nullptr));
    EXPECT_FALSE(binding.Load());
    EXPECT_FALSE(binding.IsLoaded());
}

}  // namespace
}  // namespace controller::app
