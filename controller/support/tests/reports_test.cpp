// Reports: what is logged, what the user is shown, and the range notice of the settings pages.
#include <gtest/gtest.h>

#include <cmath>

#include "controller/support/reports.h"
#include "controller/support/string_ids.h"
#include "controller/support/string_table.h"
#include "controller/support/tests/log_fixture.h"
#include "platform/user_message.h"

using namespace controller;
using namespace controllertest;

namespace {

struct Shown {
    platform::UserMessageKind kind;
    std::string caption;
    std::string text;
};

class Reports : public LogFixture {
protected:
    // The base SetUp must run first, as it creates the folder and the settings path used here. The
    // handler captures this fixture, so TearDown removes it before the fixture is destroyed.
    void SetUp() override {
        LogFixture::SetUp();
        writeSettings("[Debug]\nLogLevel=2\n");
        InitLog(settings);
        platform::setUserMessageHandler([this](platform::UserMessageKind kind, const std::string& caption,
                                               const std::string& text) { shown.push_back({kind, caption, text}); });
    }
    void TearDown() override {
        platform::setUserMessageHandler({});
        LogFixture::TearDown();
    }
    std::vector<Shown> shown;
};

TEST_F(Reports, ShowFlagMustBeExactlyOneAndTheBoxHasNoPrefix) {
    // The flag 2 is non-zero but not kShowBox, so this report is logged without being shown. That
    // is why the log ends up with two lines for one shown message.
    ReportMessage(1, IDS_SHARED_MEMORY_CREATE_FAILED, 2);
    EXPECT_TRUE(shown.empty());
    ReportMessage(1, IDS_SHARED_MEMORY_CREATE_FAILED, kShowBox);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].text, "Failed to create the shared memory.");
    EXPECT_EQ(shown[0].kind, platform::UserMessageKind::Error);
    EXPECT_FALSE(shown[0].caption.empty());
    const auto lines = readLines(logPath());
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1], "2024/03/16 12:00:00 Error : Failed to create the shared memory.");
}

// Level 3 lies above LogLevel=2, so the log stays empty, but the show flag is judged separately
// and the user still gets the text.
TEST_F(Reports, ShownEvenWhenTheLevelIsNotLogged) {
    ReportMessage(3, IDS_START_MANAGER_FIRST, kShowBox);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].text, "Please start Zeph Manager application first.");
    EXPECT_EQ(readFile(logPath()), "");
}

// The code is added only for IDS_CAMERA_ERROR_RESTART. The second report passes the same 148 with
// another text, and its message comes without it.
TEST_F(Reports, CameraErrorBoxCarriesTheCodeButTheLogDoesNot) {
    ReportErrorWithCode(1, IDS_CAMERA_ERROR_RESTART, 148, kShowBox);
    ReportErrorWithCode(1, IDS_SHARED_MEMORY_READ_FAILED, 148, kShowBox);
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].text, LoadControllerString(IDS_CAMERA_ERROR_RESTART) + " (148)");
    EXPECT_EQ(shown[1].text, "Failed to read data from the shared memory.");
    const std::string log = readFile(logPath());
    // The fixed time stamp 2024/03/16 12:00:00 does not contain 148, so it cannot cause a false
    // match.
    EXPECT_EQ(log.find("148"), std::string::npos);
    EXPECT_NE(log.find("Error : Error received from the camera."), std::string::npos);
}

// The box puts a line break between the texts, while the log joins them with nothing in between,
// so that one report stays one log line.
TEST_F(Reports, TwoMessagesAreJoinedInTheLogAndOnTwoLinesInTheBox) {
    ReportTwoMessages(1, IDS_CAMERA_CREATE_FAILED, IDS_MANAGER_START_FAILED, kShowBox);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].text, "Failed to create the camera object.\nZeph Manager could not be started.");
    EXPECT_EQ(readLines(logPath()).at(0),
              "2024/03/16 12:00:00 Error : Failed to create the camera object.Zeph Manager could not be started.");
}

TEST(StringTable, JapaneseFallsBackToEnglishAndUnknownIdsAreEmpty) {
    SetStringLanguage(kLanguageJapanese);
    EXPECT_EQ(LoadControllerString(IDS_CALLER_IS_TWAIN), "The caller is TWAIN host.");
    // The language is shared by the whole process, so it is set back to English for the tests that
    // follow.
    SetStringLanguage(kLanguageEnglish);
    EXPECT_EQ(LoadControllerString(1), "");
    // The lookup stops at the first entry with a matching id, so the text of a second entry with
    // that id could never be reached.
    for (size_t i = 0; i < kControllerStringCount; ++i) {
        for (size_t j = i + 1; j < kControllerStringCount; ++j) {
            EXPECT_NE(kControllerStrings[i].id, kControllerStrings[j].id) << "duplicate id";
        }
    }
}

// The tail is what must follow the label and the blank line after it: the notice and the range.
struct RangeCase {
    int controlId;
    double minimum;
    double maximum;
    const char* tail;
};

class RangeMessages : public ::testing::TestWithParam<RangeCase> {};

TEST_P(RangeMessages, LabelHeadingAndRange) {
    const RangeCase& c = GetParam();
    EXPECT_EQ(FormatRangeMessage(c.controlId, IDS_CALLER_IS_MANAGER, c.minimum, c.maximum),
              std::string("The caller is Zeph Manager.\n\n") + c.tail);
}

INSTANTIATE_TEST_SUITE_P(
    Controls, RangeMessages,
    ::testing::Values(
        RangeCase{1224, 1, 100, "Input data is out of range, so the closest data is set.\nRange 1 - 100\n"},
        RangeCase{1133, 0.5, 2.25, "Input data was out of range, so the closest data was set.\nRange 0.50 - 2.25"},
        RangeCase{1000, -1.9, 7.9, "Input data was out of range, so the closest data was set.\nRange -1 - 7\n"},
        RangeCase{1000, NAN, 1e300, "Input data was out of range, so the closest data was set.\nRange 0 - 2147483647\n"}));

// A code without a text of its own is named in the answer, so the number is not lost.
TEST(SystemMessages, KnownCodesHaveTextsAndOthersSayUnknown) {
    EXPECT_EQ(FormatSystemMessage(5), "Access is denied.");
    EXPECT_EQ(FormatSystemMessage(99999), "Unknown error 99999.");
}

}  // namespace
