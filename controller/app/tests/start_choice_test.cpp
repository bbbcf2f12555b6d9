// Which camera a start of the controller drives.
#include <gtest/gtest.h>

#include "controller/app/start_choice.h"
#include "controller/support/string_table.h"
#include "platform/profile.h"
#include "platform/tests/support/test_env.h"

namespace controller::app {
namespace {

using Args = std::vector<std::string>;

// The option counts only at the start of an argument: a path that merely contains "-C" and the
// longer "--Camera" give no value. The name may be joined to the option or be the next argument,
// so a closing "-C" with nothing after it gives no value either.
TEST(StartChoice, CommandLineOptionIsOneArgumentFollowedByTheName) {
    EXPECT_EQ("Xalo:1", CameraFromCommandLine({"ZephController", "-C", "Xalo:1"}).value());
    EXPECT_EQ("Vorn:2", CameraFromCommandLine({"ZephController", "-CVorn:2"}).value());
    EXPECT_EQ("Xalo:1", CameraFromCommandLine({"ZephController", "-C", "Xalo:1", "--more"}).value());
    EXPECT_FALSE(CameraFromCommandLine({"ZephController", "/data/run-Cells/x.ini"}).has_value());
    EXPECT_FALSE(CameraFromCommandLine({"ZephController", "--Camera"}).has_value());
    EXPECT_FALSE(CameraFromCommandLine({"ZephController", "-C"}).has_value());
    EXPECT_FALSE(CameraFromCommandLine({"ZephController"}).has_value());
}

TEST(StartChoice, KnownNamesMustHaveBeenEnumerated) {
    EXPECT_TRUE(IsKnownCameraName("Vorn:1", "", "Vorn:1"));
    EXPECT_TRUE(IsKnownCameraName("Vorn:1", "Xalo:1", "Xalo:1"));
    EXPECT_FALSE(IsKnownCameraName("Vorn:1", "", "Xalo:1"));
    // Equal to the first name and still refused, so matching an enumerated name is not enough by
    // itself.
    EXPECT_FALSE(IsKnownCameraName("Sim:1", "", "Sim:1"));
    // With one camera the second name is empty. An empty candidate would equal it, so it has to be
    // refused separately.
    EXPECT_FALSE(IsKnownCameraName("Vorn:1", "", ""));
}

TEST(StartChoice, ChoosesFromCommandLineStoredChoiceOrDialog) {
    int asked = 0;
    auto ask = [&](std::optional<std::string> answer) {
        return [&asked, answer](const std::string&, const std::string&) {
            ++asked;
            return answer;
        };
    };
    // Mode and stored are the settings before the start, first and second the enumerated cameras,
    // with an empty second meaning one camera. A missing dialogAnswer means cancel, and is also
    // used where no dialog is expected, since dialogs then has to be 0.
    struct Case {
        const char* name;
        std::string mode, stored, first, second;
        Args args;
        std::optional<std::string> dialogAnswer;
        bool cancelled;
        std::string camera, modeAfter;
        int dialogs;
    };
    // The stored camera is taken without asking only when the mode is ON and the name is present.
    // Picking by -C or through the dialog leaves the mode OFF, even where it was ON before.
    const Case cases[] = {
        {"unknown -C name with one camera", "OFF", "CameraName", "Vorn:1", "", {"p", "-C", "Xalo:1"}, {}, false,
         "Vorn:1", "OFF", 0},
        {"-C picks the second camera", "ON", "Vorn:1", "Vorn:1", "Xalo:1", {"p", "-C", "Xalo:1"}, {}, false, "Xalo:1",
         "OFF", 0},
        {"stored choice with mode ON", "ON", "Xalo:1", "Vorn:1", "Xalo:1", {"p"}, {}, false, "Xalo:1", "ON", 0},
        {"mode OFF asks", "OFF", "Xalo:1", "Vorn:1", "Xalo:1", {"p"}, "Vorn:1", false, "Vorn:1", "OFF", 1},
        {"stored name not present asks", "ON", "Kelomo:1", "Vorn:1", "Xalo:1", {"p"}, "Xalo:1", false, "Xalo:1",
         "OFF", 1},
        {"cancel ends the start", "OFF", "Vorn:1", "Vorn:1", "Xalo:1", {"p"}, std::nullopt, true, "", "OFF", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // One counter serves all cases, so without this reset later cases would add to earlier
        // counts.
        asked = 0;
        // Not const, because ChooseCamera writes the mode, the stored camera and the first
        // camera's name back into it.
        StartSettings settings{c.mode, c.stored, "Port1Name", "Port2Name"};
        const CameraChoice choice = ChooseCamera(settings, c.first, c.second, c.args, ask(c.dialogAnswer));
        EXPECT_EQ(c.cancelled, choice.cancelled);
        EXPECT_EQ(c.dialogs, asked);
        EXPECT_EQ(c.modeAfter, settings.mode);
        // A cancelled start has no camera to compare; only the flag, the dialog count and the mode
        // are checked for it.
        if (!c.cancelled) {
            EXPECT_EQ(c.camera, choice.camera);
            EXPECT_EQ(c.camera, settings.storedCamera);
            EXPECT_EQ(!c.second.empty(), choice.twoCameras);
            EXPECT_EQ(c.first, settings.firstCamera);
        }
    }
}

// Two cameras of the same model are listed by full name, as the word before the colon would not
// tell them apart. CameraForEntry turns such a word back into the full name.
TEST(StartChoice, SelectionListsNamesOrModelWords) {
    EXPECT_EQ((std::vector<std::string>{"Xalo:1", "Xalo:2"}), SelectionEntries("Xalo:1", "Xalo:2"));
    EXPECT_EQ((std::vector<std::string>{"Vorn", "Xalo"}), SelectionEntries("Vorn:1", "Xalo:2"));
    EXPECT_EQ("Xalo:2", CameraForEntry("Xalo", "Vorn:1", "Xalo:2"));
}

TEST(StartChoice, StartSettingsDefaultsAndRoundTrip) {
    const std::string file = testenv::makeTempFolder("start") + "/ZephController.ini";
    const StartSettings defaults = LoadStartSettings(file);
    EXPECT_EQ("OFF", defaults.mode);
    EXPECT_EQ("CameraName", defaults.storedCamera);
    EXPECT_EQ("Port2Name", defaults.secondCamera);
    platform::writeProfileString("PortComposition", "Port1", "", file);
    EXPECT_EQ("Port1Name", LoadStartSettings(file).firstCamera);  // empty keeps the default
    ASSERT_EQ(0u, SaveStartSettings({"ON", "Xalo:1", "Vorn:1", "Xalo:1"}, file));
    // Written after the full save to show that it replaces the mode alone: the three names read
    // back below are still those saved before.
    ASSERT_EQ(0u, SaveStartMode("OFF", file));
    const StartSettings back = LoadStartSettings(file);
    EXPECT_EQ("OFF", back.mode);
    EXPECT_EQ("Xalo:1", back.storedCamera);
    EXPECT_EQ("Vorn:1", back.firstCamera);
    EXPECT_EQ("Xalo:1", back.secondCamera);
}

TEST(StartChoice, LanguageFollowsTheSystemAndTheCameraFile) {
    const std::string file = testenv::makeTempFolder("language") + "/VornController.ini";
    EXPECT_EQ(kLanguageEnglish, ChooseLanguage(false, file));
    EXPECT_EQ(kLanguageJapanese, ChooseLanguage(true, file));
    // The entry in the file wins over the system flag, which by itself gave Japanese two lines
    // earlier.
    platform::writeProfileString("Debug", "OSLanguage", "english", file);
    EXPECT_EQ(kLanguageEnglish, ChooseLanguage(true, file));
}

}  // namespace
}  // namespace controller::app
