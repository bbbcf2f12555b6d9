// The INI and registry wrappers of the controller.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "controller/support/settings_access.h"
#include "controller/support/tests/log_fixture.h"
#include "platform/user_message.h"

using namespace controller;
using namespace controllertest;

namespace {

class SettingsAccess : public LogFixture {
protected:
    // The handler is set after the base SetUp and keeps only the text of each message. It captures
    // this fixture, so TearDown has to remove it.
    void SetUp() override {
        LogFixture::SetUp();
        writeSettings("[Debug]\nLogLevel=1\n");
        InitLog(settings);
        platform::setUserMessageHandler(
            [this](platform::UserMessageKind, const std::string&, const std::string& text) { shown.push_back(text); });
    }
    void TearDown() override {
        platform::setUserMessageHandler({});
        LogFixture::TearDown();
    }
    std::vector<std::string> shown;
};

TEST_F(SettingsAccess, IniStringsComeBackWhole) {
    const std::string file = folder + "/Vorn.ini";
    // Longer than the 255-byte limit for registry values, which does not apply to INI texts.
    const std::string longText(300, 'x');
    EXPECT_EQ(WriteIniString("Text", "Caption", longText, file), 0u);
    EXPECT_EQ(ReadIniString("Text", "Caption", "none", file), longText);
    EXPECT_EQ(ReadIniString("Text", "Missing", "none", file), "none");
    EXPECT_EQ(WriteIniString("Level", "Gamma", "12", file), 0u);
    // Section and key were written as Level and Gamma; the lookup ignores case.
    EXPECT_EQ(ReadIniInt("level", "gamma", -1, file), 12);
    EXPECT_EQ(ReadIniInt("Level", "Missing", -1, file), -1);
}

// The path treats a plain file as a folder, so the INI file cannot be created. Only a non-zero
// answer is required, not a particular code.
TEST_F(SettingsAccess, FailedIniWriteAnswersAnErrorCode) {
    std::ofstream(folder + "/plain") << "a file, not a folder";
    EXPECT_NE(WriteIniString("S", "K", "V", folder + "/plain/inside.ini"), 0u);
}

TEST_F(SettingsAccess, OnOffTexts) {
    EXPECT_EQ(OnOffText(1), "ON");
    EXPECT_EQ(OnOffText(-3), "ON");
    EXPECT_EQ(OnOffText(0), "OFF");
}

TEST_F(SettingsAccess, RegistryRoundTripAndMissingValueIsLoggedWithoutBox) {
    std::string value;
    // This read must come before the write below, while the value does not exist yet. The failure
    // is reported with show flag 0, so it reaches the log but not the user.
    EXPECT_EQ(ReadRegistryValue(platform::RegistryRoot::CurrentUser, kZephRegistryKey, kCameraNameValue, value), 0);
    EXPECT_TRUE(shown.empty());
    EXPECT_NE(readFile(logPath()).find("Error : Unable to read data from Registry."), std::string::npos);

    ASSERT_EQ(WriteRegistryString(platform::RegistryRoot::CurrentUser, kZephRegistryKey, kCameraNameValue, "Vorn:1"), 1);
    ASSERT_EQ(ReadRegistryValue(platform::RegistryRoot::CurrentUser, kZephRegistryKey, kCameraNameValue, value), 1);
    EXPECT_EQ(value, "Vorn:1");
}

// The limit is checked from both sides: 254 characters and the terminator just fill the 255-byte
// buffer, while 255 characters do not fit. Writing has no such limit, so the long value is stored
// and only reading it fails.
TEST_F(SettingsAccess, RegistryValueTooLongForItsBufferIsAFailedRead) {
    const std::string longest(kRegistryValueBufferSize - 1, 'a');
    const std::string tooLong(kRegistryValueBufferSize, 'a');
    std::string value;
    ASSERT_EQ(WriteRegistryString(platform::RegistryRoot::CurrentUser, kZephRegistryKey, "Long", longest), 1);
    EXPECT_EQ(ReadRegistryValue(platform::RegistryRoot::CurrentUser, kZephRegistryKey, "Long", value), 1);
    ASSERT_EQ(WriteRegistryString(platform::RegistryRoot::CurrentUser, kZephRegistryKey, "Long", tooLong), 1);
    EXPECT_EQ(ReadRegistryValue(platform::RegistryRoot::CurrentUser, kZephRegistryKey, "Long", value), 0);
    // The failed read left the result of the earlier successful one in place.
    EXPECT_EQ(value, longest);
}

TEST_F(SettingsAccess, FailedRegistryWriteIsShown) {
    // The user's configuration folder cannot hold the registry when it is a plain file.
    const std::string config = std::getenv("XDG_CONFIG_HOME");
    std::filesystem::remove_all(config);
    std::ofstream(config) << "not a folder";
    EXPECT_EQ(WriteRegistryString(platform::RegistryRoot::CurrentUser, kZephRegistryKey, kControllerDirValue, "/opt"), 0);
    // Unlike a failed read, a failed write is reported with kShowBox.
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0], "Unable to write data to registry.");
    // The plain file is replaced by an empty folder again, so that later tests in the same process
    // can write to the registry.
    std::filesystem::remove(config);
    std::filesystem::create_directories(config);
}

}  // namespace
